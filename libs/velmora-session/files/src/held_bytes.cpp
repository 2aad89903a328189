#include "velmora_session/held_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "velmora_session/atomic_file.hpp"
#include "velmora_session/fd.hpp"

namespace velmora_session {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Large enough that a read costs little more than its copy, small enough that
// whoever follows along starts early.
constexpr std::size_t kReadPiece = std::size_t{4} << 20;
// From this size a file is read by several threads at once (see PieceReader),
// this many besides the caller.
constexpr std::uint64_t kReadAlongsideFrom = std::uint64_t{16} << 20;
constexpr unsigned kReadHelpers = 2;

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

// Reads up to `size` bytes at `offset` into `into`; fewer only at the end of the file.
std::expected<std::size_t, std::error_code> read_at(int fd, std::uint8_t* into, std::size_t size,
                                                    std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(detail::last_error());
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// The first `size` bytes of a file read a piece at a time by this thread and
// by helpers, each piece at its own offset: filling fresh memory from the
// page cache is bound by one core, and a large file is read in a fraction of
// the time. Progress is told from this thread, each time the pieces read
// without a gap from the start grow. Answers how many bytes from the start
// were read: fewer than `size` when the file has become shorter.
class PieceReader {
 public:
  PieceReader(int fd, std::uint8_t* into, std::size_t size)
      : fd_(fd), into_(into), size_(size), got_((size + kReadPiece - 1) / kReadPiece) {}

  std::expected<std::size_t, std::error_code> run(unsigned helpers, const HeldBytes::ReadProgress& progress,
                                                  const std::shared_ptr<const void>& owner) {
    // Should telling progress throw, the helpers stop after their piece and are waited for.
    std::vector<std::jthread> started;
    struct StopFirst {
      std::atomic<bool>& stop;
      ~StopFirst() { stop = true; }
    } stop_first{stop_};
    for (unsigned i = 0; i < helpers; ++i) {
      try {
        started.emplace_back([this] { read_pieces(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers, or none: this thread reads what is left
      }
    }
    std::size_t told = 0;
    auto tell = [&](std::size_t prefix) {
      if (progress && prefix > told) progress(Snapshot(owner, into_, prefix));
      told = std::max(told, prefix);
    };
    // This thread reads too, telling progress after each of its pieces.
    while (read_one()) tell(contiguous().first);
    std::pair<std::size_t, bool> prefix;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        prefix = contiguous_locked();
        if (prefix.second || finished_ == got_.size()) break;
        lock.unlock();
        tell(prefix.first);
        lock.lock();
        // Woken by every piece a helper finishes.
        piece_done_.wait(lock, [&] { return contiguous_locked() != prefix || finished_ == got_.size(); });
      }
    }
    stop_ = true;
    for (std::jthread& t : started) t.join();
    if (error_) return std::unexpected(error_);
    tell(prefix.first);
    return prefix.first;
  }

 private:
  // Claims and reads the next piece; false when none is left.
  bool read_one() {
    if (stop_) return false;
    // A piece once claimed is read, so that every piece before the end is.
    const std::size_t index = next_.fetch_add(1);
    if (index >= got_.size()) return false;
    const std::size_t offset = index * kReadPiece;
    auto read = read_at(fd_, into_ + offset, std::min(kReadPiece, size_ - offset), offset);
    {
      std::lock_guard lock(mutex_);
      if (read) {
        got_[index] = *read;
      } else {
        got_[index] = 0;
        if (!error_) error_ = read.error();
      }
      ++finished_;
      // A short piece is the end of the file: later pieces are not wanted.
      if (!read || *read < std::min(kReadPiece, size_ - offset)) stop_ = true;
    }
    piece_done_.notify_all();
    return true;
  }
  void read_pieces() {
    while (read_one()) {
    }
  }

  // The bytes read without a gap from the start, and whether they end short of
  // `size_` for good (the file ended there, or a read failed).
  std::pair<std::size_t, bool> contiguous() {
    std::lock_guard lock(mutex_);
    return contiguous_locked();
  }
  std::pair<std::size_t, bool> contiguous_locked() const {
    std::size_t prefix = 0;
    for (std::size_t i = 0; i < got_.size(); ++i) {
      const std::size_t wanted = std::min(kReadPiece, size_ - i * kReadPiece);
      if (!got_[i]) return {prefix, false};
      prefix += *got_[i];
      if (*got_[i] < wanted || error_) return {prefix, true};
    }
    return {prefix, true};
  }

  const int fd_;
  std::uint8_t* const into_;
  const std::size_t size_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable piece_done_;
  std::vector<std::optional<std::size_t>> got_;  // bytes each piece read, once read
  std::size_t finished_ = 0;
  std::error_code error_;
};

}  // namespace

std::expected<HeldBytes, std::error_code> HeldBytes::read_file(const std::filesystem::path& path,
                                                               const ReadProgress& progress) {
  auto opened = detail::open_regular_file(path);
  if (!opened) return std::unexpected(opened.error());
  const int fd = opened->first.get();
  const std::uint64_t size = opened->second;

  // The size is a hint only: the file may change while it is read.
  auto buffer = std::make_shared<Buffer>(capacity_for(static_cast<std::size_t>(size)));
  if (size >= kReadAlongsideFrom) {
    PieceReader pieces(fd, buffer->data, static_cast<std::size_t>(size));
    auto read = pieces.run(kReadHelpers, progress, buffer);
    if (!read) return std::unexpected(read.error());
    buffer->used = *read;
  }
  // What the file holds past its size when it was opened (or all of a small
  // file), up to its end.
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
    const ssize_t n = ::pread(fd, buffer->data + buffer->used, progress ? std::min(room, kReadPiece) : room,
                              static_cast<off_t>(buffer->used));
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
