#include "velmora_session/working_folder.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <velmora_utf/utf.hpp>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velmora_session/fd.hpp"
#include "velmora_session/working_store.hpp"

namespace velmora_session {
namespace {

using detail::Fd;
using detail::last_error;

constexpr std::string_view kWorkingPrefix = "velmora-working-";
constexpr std::string_view kLockPrefix = "velmora-";
constexpr std::string_view kLockSuffix = ".lock";

SessionError folder_error(const std::filesystem::path& folder, std::string_view what) {
  return SessionError::io(
      fmt::format("the working-copy folder {} {}", velmora_utf::utf8_lossy(folder.native()), what));
}

std::filesystem::path lock_path(const std::filesystem::path& folder, pid_t pid) {
  return folder / fmt::format("{}{}{}", kLockPrefix, pid, kLockSuffix);
}

std::optional<pid_t> parse_pid(std::string_view digits) {
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

struct Owned {
  pid_t pid;
  bool is_lock;
};

// The process a folder entry belongs to: "velmora-working-{pid}-..." (working
// copies and their temporary siblings) or "velmora-{pid}.lock".
std::optional<Owned> owner_of(std::string_view name) {
  if (name.starts_with(kWorkingPrefix)) {
    name.remove_prefix(kWorkingPrefix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    if (auto pid = parse_pid(name.substr(0, dash))) return Owned{*pid, false};
    return std::nullopt;
  }
  if (name.starts_with(kLockPrefix) && name.ends_with(kLockSuffix)) {
    name.remove_prefix(kLockPrefix.size());
    name.remove_suffix(kLockSuffix.size());
    if (auto pid = parse_pid(name)) return Owned{*pid, true};
  }
  return std::nullopt;
}

// The lock on the file at `path`, when no other open file holds it; also
// checks that the file locked is still the one at `path` (not one removed
// meanwhile by another instance's clean-up).
std::optional<Fd> try_lock(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  struct stat held {
  }, named{};
  if (::fstat(fd.get(), &held) != 0 || ::lstat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev) {
    return std::nullopt;
  }
  return fd;
}

bool process_may_run(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Files named with this process's id before it took its lock were left by an
// earlier process that had the same id.
void remove_own_leftovers(const std::filesystem::path& folder) {
  const std::string prefix = fmt::format("{}{}-", kWorkingPrefix, ::getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().filename().native().starts_with(prefix)) ::unlink(entry.path().c_str());
  }
}

std::optional<Fd> take_own_lock(const std::filesystem::path& folder) {
  // Another instance's clean-up may hold it for a moment, when it found a
  // lock file left by an earlier process with this id.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (auto fd = try_lock(lock_path(folder, ::getpid()))) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace

SessionResult<std::filesystem::path> working_folder_path() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    return std::filesystem::path(runtime) / "velmora";
  }
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(SessionError::io(ec));
  return temp / fmt::format("velmora-{}", ::geteuid());
}

SessionResult<void> make_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(
        folder_error(folder, fmt::format("cannot be created: {}", last_error().message())));
  }
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(folder_error(folder, "is not a folder"));
    return std::unexpected(folder_error(folder, fmt::format("cannot be opened: {}", last_error().message())));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(SessionError::io(last_error()));
  if (st.st_uid != ::geteuid()) return std::unexpected(folder_error(folder, "belongs to another user"));
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    return std::unexpected(
        folder_error(folder, fmt::format("cannot be made private: {}", last_error().message())));
  }
  return {};
}

SessionResult<std::filesystem::path> working_folder() {
  static std::mutex claim_mutex;
  static bool claimed = false;
  // Held until the process ends: the sign that this instance still runs.
  static std::optional<Fd> own_lock;

  auto folder = working_folder_path();
  if (!folder) return std::unexpected(folder.error());
  if (auto made = make_private_folder(*folder); !made) return std::unexpected(made.error());
  std::lock_guard guard(claim_mutex);
  if (!claimed) {
    remove_own_leftovers(*folder);
    own_lock = take_own_lock(*folder);
    remove_abandoned_working_copies(*folder);
    claimed = true;
  }
  return folder;
}

void remove_abandoned_working_copies(const std::filesystem::path& folder) {
  struct Left {
    bool has_lock = false;
    std::vector<std::filesystem::path> files;
  };
  std::map<pid_t, Left> by_process;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const auto owner = owner_of(entry.path().filename().native());
    if (!owner || owner->pid == ::getpid()) continue;
    Left& left = by_process[owner->pid];
    if (owner->is_lock) {
      left.has_lock = true;
    } else {
      left.files.push_back(entry.path());
    }
  }
  for (const auto& [pid, left] : by_process) {
    // Without a lock file only a process id that no process has is sure to be free.
    if (!left.has_lock && process_may_run(pid)) continue;
    // Holding the lock keeps a new process with this id from starting its
    // work until its predecessor's files are gone.
    const std::filesystem::path lock = lock_path(folder, pid);
    auto held = try_lock(lock);
    if (!held) continue;
    for (const auto& file : left.files) ::unlink(file.c_str());
    ::unlink(lock.c_str());
  }
}

}  // namespace velmora_session
