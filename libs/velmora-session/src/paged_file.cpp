/*
 * Reads a regular file into anonymous memory whose pages can later be dropped and read again from
 * the same descriptor. `read` fills the memory once, `release_all` gives its pages back while the
 * addresses stay reserved, and `keep_only` reloads the pages that the given pieces need. Reloaded
 * pages have to match the first read, so the file's state is recorded by `read` and compared
 * before reloading.
 */
#include "paged_file.hpp"

#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <new>
#include <optional>

#include <velmora_session/atomic_file.hpp>
#include <velmora_utf/utf.hpp>

namespace velmora_session::detail {

namespace {

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t round_up(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

// Calls `each(first, count)` for every stretch of consecutive indices.
template <class Each>
void for_each_stretch(const std::vector<std::size_t>& indices, Each each) {
  // Needs sorted, distinct indices: 2, 3, 4, 9 gives the calls (2, 3) and (9, 1).
  for (std::size_t i = 0; i < indices.size();) {
    std::size_t end = i + 1;
    while (end < indices.size() && indices[end] == indices[end - 1] + 1) ++end;
    each(indices[i], end - i);
    i = end;
  }
}

bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

// Anonymous memory filled a small page at a time: a page read back holds only
// what is used, not a large page around it.
struct PagedFile::Mapping {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;

  explicit Mapping(std::size_t wanted) : size(round_up(std::max<std::size_t>(wanted, 1), page_size())) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data = static_cast<std::uint8_t*>(p);
    ::madvise(p, size, MADV_NOHUGEPAGE);  // advice only
  }
  ~Mapping() { ::munmap(data, size); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // Doubling may move the block, so earlier pointers into it become invalid; `read` calls this
  // only before the memory is handed out.
  void grow() {
    void* p = ::mremap(data, size, size * 2, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data = static_cast<std::uint8_t*>(p);
    size *= 2;
  }
};

PagedFile::PagedFile(std::string path, Fd fd, std::uint64_t size_hint)
    : path_(std::move(path)), fd_(std::move(fd)), size_hint_(size_hint) {}

PagedFile::~PagedFile() = default;

SessionResult<PagedFile> PagedFile::open(const std::string& path) {
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(SessionError::file_io(path, opened.error()));
  return PagedFile(path, std::move(opened->first), opened->second);
}

SessionResult<pdfobj::SharedBytes> PagedFile::read() {
  if (!memory_) {
    // The size is a hint only: the file may change while it is read.
    auto memory = std::make_shared<Mapping>(static_cast<std::size_t>(size_hint_) + 1);
    std::size_t used = 0;
    for (;;) {
      if (used > kMaxReadSize) return std::unexpected(SessionError::file_io(path_, make_error_code(FileRefusal::TooLarge)));
      // The mapping starts at least one byte larger than the hint, so a file of exactly the hinted
      // size still has room for the read that returns 0, and no growth is needed.
      if (used == memory->size) memory->grow();
      const ssize_t n = ::read(fd_.get(), memory->data + used, memory->size - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(SessionError::file_io(path_, last_error()));
      }
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
    }
    if (::fstat(fd_.get(), &read_state_) != 0)
      return std::unexpected(SessionError::file_io(path_, last_error()));
    memory_ = std::move(memory);
    used_ = used;
  }
  return pdfobj::SharedBytes(memory_, memory_->data, used_);
}

// The mapping itself stays, so spans into it keep their addresses but read as zeros until
// keep_only loads their pages again.
void PagedFile::release_all() {
  if (!memory_) return;
  ::madvise(memory_->data, memory_->size, MADV_DONTNEED);
  kept_.clear();
}

// `kept_` lists pages loaded here, not those still present from `read`, so release_all has to come
// first if the rest is to leave memory. Pieces that are empty or outside the read bytes are
// skipped.
SessionResult<void> PagedFile::keep_only(std::span<const std::span<const std::uint8_t>> pieces) {
  if (!memory_) return {};
  const std::size_t page = page_size();
  const std::uint8_t* begin = memory_->data;
  std::vector<std::size_t> wanted;
  for (std::span<const std::uint8_t> piece : pieces) {
    if (piece.empty() || piece.data() < begin || piece.data() + piece.size() > begin + used_) continue;
    const std::size_t from = static_cast<std::size_t>(piece.data() - begin);
    // With 4096-byte pages, a piece of 200 bytes at offset 4000 ends at byte 4199 and needs pages
    // 0 and 1.
    for (std::size_t p = from / page; p <= (from + piece.size() - 1) / page; ++p) wanted.push_back(p);
  }
  std::ranges::sort(wanted);
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

  std::vector<std::size_t> unwanted, missing;
  std::ranges::set_difference(kept_, wanted, std::back_inserter(unwanted));
  std::ranges::set_difference(wanted, kept_, std::back_inserter(missing));
  for_each_stretch(unwanted, [&](std::size_t first, std::size_t count) {
    ::madvise(memory_->data + first * page, count * page, MADV_DONTNEED);
  });
  std::optional<SessionError> failure;
  if (!missing.empty()) {
    struct stat now {};
    if (::fstat(fd_.get(), &now) != 0) {
      failure = SessionError::file_io(path_, last_error());
    } else if (!same_file_state(now, read_state_)) {
      failure = changed();
    }
  }
  for_each_stretch(missing, [&](std::size_t first, std::size_t count) {
    if (failure) return;
    const std::size_t from = first * page;
    // The last page may reach past the file's end, so the length stops at `used_`.
    const std::size_t length = std::min(count * page, used_ - from);
    for (std::size_t done = 0; done < length;) {
      const ssize_t n =
          ::pread(fd_.get(), memory_->data + from + done, length - done, static_cast<off_t>(from + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failure = SessionError::file_io(path_, last_error());
      // End of file before `used_` means the file got shorter after the check above.
      if (n == 0) failure = changed();
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  });
  // Some stretches may be loaded and others not, so everything is dropped and `kept_` matches the
  // memory again.
  if (failure) {
    release_all();
    return std::unexpected(std::move(*failure));
  }
  kept_ = std::move(wanted);
  return {};
}

// Names the open descriptor rather than the path, so it leads to the same file even if the path
// was replaced. It holds only in this process and while `fd_` is open.
std::string PagedFile::open_file_path() const { return fmt::format("/proc/self/fd/{}", fd_.get()); }

SessionError PagedFile::changed() const {
  return SessionError::io(
      fmt::format("{}: the file changed while it was being compared", velmora_utf::utf8_lossy(path_)));
}

}  // namespace velmora_session::detail
