/*
 * Reads whole files and writes them by way of a temporary sibling, so that a reader of the target
 * finds the old content or the new, not a mixture. replace_file fills the sibling, optionally
 * flushes it, and renames it over the target; a failure before the rename leaves the target
 * untouched. write_new_file shares the creating step but writes under the final name directly.
 * Failures are answered as system error codes.
 */
#include "velmora_session/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

namespace velmora_session {
namespace {

// Call it straight after the failing call, before another one can overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close (delayed write errors) is seen.
  std::error_code close() {
    int fd = fd_;
    // Cleared before closing so that the destructor does not close the same number again, which
    // may by then belong to another file.
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code{} : last_error();
  }

 private:
  int fd_;
};

// One write may take only part: if 4 of 10 bytes go out, the loop goes on at offset 4 with 6 left.
std::error_code write_all(int fd, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

// Creates `path` exclusively with `mode`, writes and closes it; removes it on failure.
std::error_code create_and_write(const std::filesystem::path& path, mode_t mode,
                                 std::span<const std::uint8_t> bytes, std::optional<mode_t> chmod_to,
                                 bool sync) {
  // O_EXCL fails when the name exists, so the unlink below can only concern a file created here; a
  // failed open returns before it.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) return last_error();
  std::error_code ec = write_all(fd.get(), bytes);
  // The umask can narrow the mode given to open; fchmod sets the exact bits.
  if (!ec && chmod_to && ::fchmod(fd.get(), *chmod_to) != 0) ec = last_error();
  if (!ec && sync && ::fsync(fd.get()) != 0) ec = last_error();
  // Closes after a failure too, but the earlier error is the one reported.
  std::error_code close_ec = fd.close();
  if (!ec) ec = close_ec;
  if (ec) ::unlink(path.c_str());
  return ec;
}

// Renaming over a link would replace the link itself; its real path makes the rename replace the
// file behind it.
std::filesystem::path resolve_link(const std::filesystem::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  char buf[PATH_MAX];
  if (::realpath(target.c_str(), buf) == nullptr) return target;  // a dangling link is replaced itself
  return std::filesystem::path(buf);
}

// Flushes the folder entry that the rename changed. A bare name such as "a.pdf" has no parent
// path, hence ".".
void sync_folder(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the data itself is already on the device
  ::close(fd);
}

}  // namespace

// Adds to the full name, so the sibling shares the target's folder and the rename stays within it.
std::filesystem::path sibling_path(const std::filesystem::path& target, std::string_view suffix) {
  std::filesystem::path out = target;
  out += std::string(suffix);
  return out;
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  // Opening a folder read-only succeeds, so it is refused here.
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(EISDIR, std::system_category()));
  std::vector<std::uint8_t> out;
  // The size is a hint only: the file may change while it is read.
  std::size_t capacity = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 64 * 1024;
  // The spare byte lets a 100-byte file reach its end in a 101-byte buffer without growing.
  out.resize(capacity);
  std::size_t used = 0;
  for (;;) {
    // A read into no space returns 0 and would pass for the end of the file.
    if (used == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return out;
}

std::expected<void, std::error_code> write_new_file(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> bytes) {
  if (std::error_code ec = create_and_write(path, 0600, bytes, std::nullopt, false))
    return std::unexpected(ec);
  return {};
}

std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::string_view temp_suffix,
                                                  std::span<const std::uint8_t> bytes,
                                                  const ReplaceOptions& options) {
  const std::filesystem::path final_target = options.follow_target_link ? resolve_link(target) : target;
  const std::filesystem::path temp = sibling_path(final_target, temp_suffix);

  mode_t create_mode = 0600;
  std::optional<mode_t> chmod_to;
  if (options.mode == FileMode::KeepTarget) {
    struct stat st {};
    if (::stat(final_target.c_str(), &st) == 0) {
      // Keeps the permission bits of the file being replaced.
      chmod_to = st.st_mode & 07777;
    } else {
      create_mode = 0666;  // the umask applies, as for any new file
    }
  }
  if (std::error_code ec = create_and_write(temp, create_mode, bytes, chmod_to, options.sync)) {
    return std::unexpected(ec);
  }
  if (::rename(temp.c_str(), final_target.c_str()) != 0) {
    // Saved first, as unlink may change errno.
    std::error_code ec = last_error();
    ::unlink(temp.c_str());
    return std::unexpected(ec);
  }
  if (options.sync) sync_folder(final_target);
  return {};
}

}  // namespace velmora_session
