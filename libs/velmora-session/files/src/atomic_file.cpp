/*
 * Reads regular files whole, up to a size limit, and writes files so that a half-written one does
 * not appear under its final name. Except in write_new_file, the bytes go to a temporary file in
 * the target's own folder, which is then renamed or linked to the final name. The free functions
 * take all bytes at once through create_and_write; StreamedFile takes them in calls of write()
 * between begin() or begin_new() and one finishing call, replace_target() or
 * create_under_free_name(). A StreamedFile dropped before that removes its temporary file.
 * Failures come back as error codes, with a category of their own for FileRefusal.
 */
#include "velmora_session/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "velmora_session/fd.hpp"

namespace velmora_session {
namespace {

using detail::Fd;
using detail::last_error;
using detail::write_all;

// Atomic so that threads calling short_temp_name at the same time still get different numbers.
std::atomic<std::uint64_t> next_temp_name{0};

class FileRefusalCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "velmora file"; }
  std::string message(int value) const override {
    switch (static_cast<FileRefusal>(value)) {
      case FileRefusal::NotRegular:
        return "not a regular file (folders, pipes and devices cannot be opened)";
      case FileRefusal::TooLarge:
        // The shift turns bytes into whole GiB: a limit of 4 << 30 bytes would print as 4.
        return fmt::format("the file is larger than {} GiB, the most this program reads", kMaxReadSize >> 30);
      case FileRefusal::Changed:
        return "the file changed while it was being read";
    }
    // Reached for a number that is no FileRefusal value, since an error_code can carry any int.
    return "unknown file refusal";
  }
};

// Creates `path` exclusively with `mode`, writes and closes it; removes it on failure.
std::error_code create_and_write(const std::filesystem::path& path, mode_t mode,
                                 std::span<const std::uint8_t> bytes, std::optional<mode_t> chmod_to,
                                 bool sync) {
  // O_EXCL makes an existing file or link of that name an error instead of something to overwrite.
  // A failed open therefore returns without unlinking: whatever has the name was not made here.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) return last_error();
  std::error_code ec = write_all(fd.get(), bytes);
  // The bits change only once the bytes are written, so a file created with 0600 stays closed to
  // other users until it is complete. Unlike the mode given to open, fchmod is not cut down by the
  // umask.
  if (!ec && chmod_to && ::fchmod(fd.get(), *chmod_to) != 0) ec = last_error();
  // Must come before the caller's rename: otherwise a crash could leave the final name on a file
  // whose data never reached the device.
  if (!ec && sync && ::fsync(fd.get()) != 0) ec = last_error();
  // Closed by hand because some file systems report a failed write only at this point. An earlier
  // error takes precedence over this one.
  std::error_code close_ec = fd.close();
  if (!ec) ec = close_ec;
  if (ec) ::unlink(path.c_str());
  return ec;
}

// Gives the file a link leads to, so that a later rename replaces that file and the link survives.
// A path that is missing or is no link comes back unchanged.
std::filesystem::path resolve_link(const std::filesystem::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  char buf[PATH_MAX];
  if (::realpath(target.c_str(), buf) == nullptr) return target;  // a dangling link is replaced itself
  return std::filesystem::path(buf);
}

void sync_folder(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  // A bare name such as "a.pdf" has an empty parent path, which open would reject; it lies in the
  // current folder.
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the data itself is already on the device
  ::close(fd);
}

// Renames `temp` over `target`; when that fails, removes `temp`.
std::error_code rename_over(const std::filesystem::path& temp, const std::filesystem::path& target,
                            bool sync) {
  // rename switches the name in one step, so whoever opens the target gets the old file or the new
  // one. It cannot cross file systems, hence a temporary file beside the target.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // Taken before unlink, which may overwrite errno.
    std::error_code ec = last_error();
    ::unlink(temp.c_str());
    return ec;
  }
  // The new name is an entry in the folder, so the folder needs a sync of its own for the rename
  // to outlast a crash.
  if (sync) sync_folder(target);
  return {};
}

}  // namespace

// One object for the whole program, because error categories compare by address: codes from a
// second instance would not equal these.
const std::error_category& file_refusal_category() {
  static const FileRefusalCategory category;
  return category;
}

std::error_code make_error_code(FileRefusal refusal) {
  return {static_cast<int>(refusal), file_refusal_category()};
}

namespace detail {

// write may take fewer bytes than it is given, so the loop carries on behind them: if 60 of 100
// are taken, the next call gets p + 60 and 40. An empty span succeeds without a call.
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

// Opens first and then checks the descriptor, so the checks concern the very file that will be
// read, even if the path comes to name another one meanwhile.
std::expected<std::pair<Fd, std::uint64_t>, std::error_code> open_regular_file(
    const std::filesystem::path& path) {
  // Non-blocking so that opening a pipe with no writer returns at once.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  // Folders get the system's own "is a directory" code; pipes, devices and sockets get NotRegular.
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(EISDIR, std::system_category()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(FileRefusal::NotRegular));
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxReadSize)
    return std::unexpected(make_error_code(FileRefusal::TooLarge));
  return std::pair<Fd, std::uint64_t>(std::move(fd), static_cast<std::uint64_t>(st.st_size));
}

}  // namespace detail

std::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(const std::filesystem::path& path) {
  auto opened = detail::open_regular_file(path);
  if (!opened) return std::unexpected(opened.error());
  auto& [fd, size] = *opened;
  std::vector<std::uint8_t> out;
  // The size is a hint only: the file may change while it is read.
  std::size_t capacity = size > 0 ? static_cast<std::size_t>(size) + 1 : 64 * 1024;
  // The extra byte leaves room for the read that finds the end: a 1000-byte file fills 1000 of
  // 1001 bytes, and the next read returns 0 without the buffer having doubled. Size 0 starts at 64
  // KiB, since files such as those in /proc report no size yet have content.
  out.resize(capacity);
  std::size_t used = 0;
  for (;;) {
    // Checked here as well as at opening, because the file may have grown past the limit since.
    if (used > kMaxReadSize) return std::unexpected(make_error_code(FileRefusal::TooLarge));
    // A full buffer must grow before the read: a request for 0 bytes returns 0, which would pass
    // for the end of the file.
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

// The process id keeps running processes apart, the counter the calls within one: process 4711
// gets .velmora-tmp-4711-0, then .velmora-tmp-4711-1.
std::string short_temp_name() {
  return fmt::format(".velmora-tmp-{}-{}", ::getpid(), next_temp_name.fetch_add(1));
}

// Writes straight to `path`, without a temporary name or a sync, so others can see the file while
// it is still incomplete. Fails if the name is taken.
std::expected<void, std::error_code> write_new_file(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> bytes) {
  if (std::error_code ec = create_and_write(path, 0600, bytes, std::nullopt, false))
    return std::unexpected(ec);
  return {};
}

std::expected<void, std::error_code> write_new_file_atomically(const std::filesystem::path& target,
                                                               std::string_view temp_name,
                                                               std::span<const std::uint8_t> bytes,
                                                               const ReplaceOptions& options) {
  const std::filesystem::path temp = target.parent_path() / temp_name;
  const mode_t create_mode = options.mode == FileMode::Private ? 0600 : 0666;
  if (std::error_code ec = create_and_write(temp, create_mode, bytes, std::nullopt, options.sync)) {
    return std::unexpected(ec);
  }
  // A hard link never replaces a file; where the file system has none, a
  // rename that refuses to replace does the same.
  std::error_code ec;
  // Gives the finished file a second name, the target; the unlink below then takes away the first.
  // A file or link already at the target makes this fail with EEXIST, which is passed on.
  if (::link(temp.c_str(), target.c_str()) != 0) {
    ec = last_error();
    if (ec.value() == EPERM || ec.value() == ENOTSUP || ec.value() == EOPNOTSUPP) {
      ec = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0
               ? std::error_code{}
               : last_error();
    }
  }
  ::unlink(temp.c_str());
  if (ec) return std::unexpected(ec);
  if (options.sync) sync_folder(target);
  return {};
}

std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::string_view temp_name,
                                                  std::span<const std::uint8_t> bytes,
                                                  const ReplaceOptions& options) {
  // Resolved before the temporary path is built, because the temporary file has to lie in the
  // folder of the file really replaced, not in that of the link.
  const std::filesystem::path final_target = options.follow_target_link ? resolve_link(target) : target;
  const std::filesystem::path temp = final_target.parent_path() / temp_name;

  mode_t create_mode = 0600;
  std::optional<mode_t> chmod_to;
  if (options.mode == FileMode::KeepTarget) {
    struct stat st {};
    if (::stat(final_target.c_str(), &st) == 0) {
      // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644. The file
      // is still created with 0600 and gets these bits after its content.
      chmod_to = st.st_mode & 07777;
    } else {
      create_mode = 0666;  // the umask applies, as for any new file
    }
  }
  if (std::error_code ec = create_and_write(temp, create_mode, bytes, chmod_to, options.sync)) {
    return std::unexpected(ec);
  }
  if (std::error_code ec = rename_over(temp, final_target, options.sync)) return std::unexpected(ec);
  return {};
}

std::expected<void, std::error_code> create_file_exclusively(const std::filesystem::path& target,
                                                             std::string_view temp_name,
                                                             std::span<const std::uint8_t> bytes, bool sync) {
  const std::filesystem::path temp = target.parent_path() / temp_name;
  if (std::error_code ec = create_and_write(temp, 0666, bytes, std::nullopt, sync))
    return std::unexpected(ec);
  // Renames only if the target name is free, decided by the kernel in one step; a separate check
  // beforehand could be outrun by another process.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    std::error_code ec = last_error();
    // A file system without the no-replace rename: a hard link never replaces either.
    if (ec == std::errc::invalid_argument || ec == std::errc::function_not_supported ||
        ec == std::errc::not_supported) {
      ec = ::link(temp.c_str(), target.c_str()) == 0 ? std::error_code{} : last_error();
    }
    ::unlink(temp.c_str());
    if (ec) return std::unexpected(ec);
  }
  if (sync) sync_folder(target);
  return {};
}

namespace {

// `name` for k = 1, else "{base} {k}{extension}".
std::filesystem::path numbered_target(const std::filesystem::path& dir, const std::string& name,
                                      std::uint64_t k) {
  // For k = 2, "report.pdf" becomes "report 2.pdf" and "archive.tar.gz" becomes "archive.tar
  // 2.gz", as only the last dot counts.
  if (k == 1) return dir / name;
  const std::size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  return dir / (base + " " + std::to_string(k) + extension);
}

}  // namespace

std::expected<std::filesystem::path, std::error_code> create_under_free_name(
    const std::filesystem::path& dir, const std::string& name, std::span<const std::uint8_t> bytes,
    bool sync) {
  for (std::uint64_t k = 1;; ++k) {
    const std::filesystem::path target = numbered_target(dir, name, k);
    auto done = create_file_exclusively(target, short_temp_name(), bytes, sync);
    if (done) return target;
    // Only a taken name leads to the next number; with an error such as a full disk, the loop
    // would otherwise never end. Every attempt writes the bytes again under a new temporary name.
    if (done.error() != std::errc::file_exists) return std::unexpected(done.error());
  }
}

}  // namespace velmora_session

namespace velmora_session {
namespace {

// Gives `temp` the new name `target`; when a file (or a link) has that name
// already, fails with file_exists and `temp` stays.
std::error_code rename_without_replacing(const std::filesystem::path& temp,
                                         const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  std::error_code ec = last_error();
  // A file system without the no-replace rename: a hard link never replaces either.
  if (ec != std::errc::invalid_argument && ec != std::errc::function_not_supported &&
      ec != std::errc::not_supported)
    return ec;
  // When this fails `temp` is left alone, so the caller can try another name with the same file.
  if (::link(temp.c_str(), target.c_str()) != 0) return last_error();
  ::unlink(temp.c_str());
  return {};
}

}  // namespace

std::expected<StreamedFile, std::error_code> StreamedFile::open_temp(std::filesystem::path target,
                                                                     std::string_view temp_name,
                                                                     unsigned mode,
                                                                     const ReplaceOptions& options) {
  std::filesystem::path temp = target.parent_path() / temp_name;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  // The object exists only if this call created the file, so abandon() cannot remove one that
  // somebody else made.
  return StreamedFile(std::move(target), std::move(temp), fd, options);
}

std::expected<StreamedFile, std::error_code> StreamedFile::begin(const std::filesystem::path& target,
                                                                 std::string_view temp_name,
                                                                 const ReplaceOptions& options) {
  std::filesystem::path final_target = options.follow_target_link ? resolve_link(target) : target;
  // A file that takes an existing file's permission bits stays private until
  // it has them.
  struct stat st {};
  const bool to_umask = options.mode == FileMode::KeepTarget && ::stat(final_target.c_str(), &st) != 0;
  return open_temp(std::move(final_target), temp_name, to_umask ? 0666 : 0600, options);
}

std::expected<StreamedFile, std::error_code> StreamedFile::begin_new(const std::filesystem::path& target,
                                                                     std::string_view temp_name, bool sync) {
  // Private here only keeps replace_target from copying an existing file's bits; the file itself
  // is created with 0666 less the umask.
  return open_temp(target, temp_name, 0666, ReplaceOptions{.mode = FileMode::Private, .sync = sync});
}

// The source is left with descriptor -1, which turns its destructor into a no-op; otherwise it
// would delete the temporary file now owned here.
StreamedFile::StreamedFile(StreamedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      options_(other.options_),
      failed_(other.failed_) {}

StreamedFile& StreamedFile::operator=(StreamedFile&& other) noexcept {
  if (this != &other) {
    // Drops this object's own unfinished file first. Without the self-check above, assigning an
    // object to itself would delete its file.
    abandon();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    fd_ = std::exchange(other.fd_, -1);
    options_ = other.options_;
    failed_ = other.failed_;
  }
  return *this;
}

StreamedFile::~StreamedFile() { abandon(); }

void StreamedFile::abandon() {
  // A negative descriptor means finished, failed at closing or moved from: nothing is left to
  // remove.
  if (fd_ < 0) return;
  ::close(std::exchange(fd_, -1));
  ::unlink(temp_.c_str());
}

std::expected<void, std::error_code> StreamedFile::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  // The first failure sticks: later calls return it without writing, and close_temp refuses to
  // finish, so a file with a gap never gets the final name.
  if (!failed_) failed_ = detail::write_all(fd_, bytes);
  if (failed_) return std::unexpected(failed_);
  return {};
}

// Ends the writing, and on failure removes the temporary file. The mode is set before the sync so
// that the sync covers it too.
std::error_code StreamedFile::close_temp(bool keep_target_mode) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  std::error_code ec = failed_;
  struct stat st {};
  if (!ec && keep_target_mode && ::stat(target_.c_str(), &st) == 0 && ::fchmod(fd_, st.st_mode & 07777) != 0)
    ec = last_error();
  if (!ec && options_.sync && ::fsync(fd_) != 0) ec = last_error();
  // The descriptor is given up even when close fails, since Linux has released the number by then
  // and a second close could hit another file.
  if (::close(std::exchange(fd_, -1)) != 0 && !ec) ec = last_error();
  if (ec) ::unlink(temp_.c_str());
  return ec;
}

std::expected<void, std::error_code> StreamedFile::replace_target() {
  if (std::error_code ec = close_temp(options_.mode == FileMode::KeepTarget)) return std::unexpected(ec);
  if (std::error_code ec = rename_over(temp_, target_, options_.sync)) return std::unexpected(ec);
  return {};
}

std::expected<std::filesystem::path, std::error_code> StreamedFile::create_under_free_name() {
  // Closed once, before the loop: unlike the free function of this name, each attempt renames the
  // same finished file and writes nothing again.
  if (std::error_code ec = close_temp(false)) return std::unexpected(ec);
  const std::filesystem::path dir = target_.parent_path();
  const std::string name = target_.filename().string();
  for (std::uint64_t k = 1;; ++k) {
    const std::filesystem::path target = numbered_target(dir, name, k);
    std::error_code ec = rename_without_replacing(temp_, target);
    if (ec == std::errc::file_exists) continue;
    if (ec) {
      ::unlink(temp_.c_str());
      return std::unexpected(ec);
    }
    if (options_.sync) sync_folder(target);
    return target;
  }
}

}  // namespace velmora_session
