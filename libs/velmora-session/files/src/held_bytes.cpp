#include "velmora_session/held_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "velmora_session/atomic_file.hpp"
#include "velmora_session/fd.hpp"

namespace velmora_session {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Large enough that a read costs little more than its copy, small enough that
// whoever follows along starts early.
constexpr std::size_t kReadPiece = std::size_t{4} << 20;

// Mapped memory that is faulted in a large page at a time where the system
// allows it: filling a fresh buffer of a large file a small page at a time
// costs more than copying the file.
struct Mapping {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;

  explicit Mapping(std::size_t wanted) {
    size = (std::max<std::size_t>(wanted, 1) + kHugePage - 1) / kHugePage * kHugePage;
    void* p =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data = static_cast<std::uint8_t*>(p);
    if (size >= 2 * kHugePage) ::madvise(p, size, MADV_HUGEPAGE);  // advice only
  }
  ~Mapping() { ::munmap(data, size); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
};

}  // namespace

struct HeldBytes::Buffer {
  explicit Buffer(std::size_t wanted) : memory(wanted), data(memory.data), capacity(memory.size) {}

  Mapping memory;
  std::uint8_t* data;
  std::size_t capacity = 0;
  // Bytes below `used` are written once and never change.
  std::size_t used = 0;
};

namespace {

// Room for the updates of an editing session on top of `size` bytes; it costs
// address space only until it is written.
std::size_t capacity_for(std::size_t size) { return size + size / 2 + (std::size_t{64} << 10); }

}  // namespace

std::expected<HeldBytes, std::error_code> HeldBytes::read_file(const std::filesystem::path& path,
                                                               const ReadProgress& progress) {
  auto opened = detail::open_regular_file(path);
  if (!opened) return std::unexpected(opened.error());
  const int fd = opened->first.get();
  const std::uint64_t size = opened->second;

  // The size is a hint only: the file may change while it is read.
  auto buffer = std::make_shared<Buffer>(capacity_for(static_cast<std::size_t>(size)));
  for (;;) {
    if (buffer->used > kMaxReadSize) return std::unexpected(make_error_code(FileRefusal::TooLarge));
    if (buffer->used == buffer->capacity) {
      auto larger = std::make_shared<Buffer>(capacity_for(buffer->capacity));
      std::memcpy(larger->data, buffer->data, buffer->used);
      larger->used = buffer->used;
      buffer = std::move(larger);
    }
    // Read in pieces only for someone who follows along: one read is cheapest.
    const std::size_t room = buffer->capacity - buffer->used;
    const ssize_t n = ::read(fd, buffer->data + buffer->used, progress ? std::min(room, kReadPiece) : room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(detail::last_error());
    }
    if (n == 0) break;
    buffer->used += static_cast<std::size_t>(n);
    if (progress) progress(Snapshot(buffer, buffer->data, buffer->used));
  }
  HeldBytes held;
  held.current_ = Snapshot(buffer, buffer->data, buffer->used);
  held.buffer_ = std::move(buffer);
  return held;
}

HeldBytes HeldBytes::copy_of(std::span<const std::uint8_t> bytes) {
  HeldBytes held;
  held.current_ = held.extended(Snapshot(), bytes);
  return held;
}

Snapshot HeldBytes::extended(const Snapshot& base, std::span<const std::uint8_t> tail) {
  const bool at_end = buffer_ && base.data() == buffer_->data && base.size() == buffer_->used;
  if (!at_end || tail.size() > buffer_->capacity - buffer_->used) {
    auto fresh = std::make_shared<Buffer>(capacity_for(base.size() + tail.size()));
    if (!base.empty()) std::memcpy(fresh->data, base.data(), base.size());
    fresh->used = base.size();
    buffer_ = std::move(fresh);
  }
  // Nobody holds a view past `used`, so these bytes are written before anyone reads them.
  if (!tail.empty()) std::memcpy(buffer_->data + buffer_->used, tail.data(), tail.size());
  buffer_->used += tail.size();
  return Snapshot(buffer_, buffer_->data, buffer_->used);
}

bool one_begins_other(const Snapshot& a, const Snapshot& b) {
  // Two views of live bytes that start at one address start in one buffer.
  return a.data() != nullptr && a.data() == b.data();
}

}  // namespace velmora_session
