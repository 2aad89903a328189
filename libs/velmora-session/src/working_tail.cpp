// Working-copy writes that touch only the end of the file: an incremental
// update is appended, undoing one is a truncation.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "velmora_session/fd.hpp"
#include "velmora_session/working_store.hpp"

namespace velmora_session {
namespace {

SessionError last_error() { return SessionError::io(std::error_code(errno, std::system_category())); }

// Writes all of `bytes` at `offset`.
bool write_at(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

}  // namespace

SessionResult<void> FsWorkingStore::write_tail(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> bytes,
                                               std::size_t current_size) {
  const detail::Fd file(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  const int fd = file.get();
  // A working copy that is gone (a temporary-files cleaner) is written anew.
  if (fd < 0) return write(path, bytes);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  // Only a file of the length last written can be trusted to begin with those bytes.
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != current_size)
    return write(path, bytes);

  const auto old_size = static_cast<off_t>(current_size);
  if (bytes.size() <= current_size) {
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return std::unexpected(last_error());
    return {};
  }
  // The update is on the device before it counts; on any failure the file is
  // cut back to its previous end.
  int error = 0;
  if (!write_at(fd, bytes.subspan(current_size), old_size) || ::fdatasync(fd) != 0 || ::fstat(fd, &st) != 0) {
    error = errno;
  } else if (static_cast<std::uint64_t>(st.st_size) != bytes.size()) {
    error = EIO;
  }
  if (error == 0) return {};
  ::ftruncate(fd, old_size);
  return std::unexpected(SessionError::io(std::error_code(error, std::system_category())));
}

}  // namespace velmora_session
