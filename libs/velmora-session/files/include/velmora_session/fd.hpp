#pragma once
// An owned file descriptor, closed when it goes.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>

namespace velmora_session::detail {

inline std::error_code last_error() { return {errno, std::system_category()}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close (delayed write errors) is seen.
  std::error_code close() {
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? std::error_code{} : last_error();
  }

 private:
  int fd_;
};

/// Opens a regular file of at most kMaxReadSize bytes for reading, without
/// blocking on a pipe that has no writer; answers the descriptor and the size
/// the file has now.
std::expected<std::pair<Fd, std::uint64_t>, std::error_code> open_regular_file(
    const std::filesystem::path& path);

/// Writes all of `bytes` to `fd`, going on after interrupted or short writes.
std::error_code write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace velmora_session::detail
