/*
 * Holds a file's bytes in memory and can hand pages back to the system, to be read again from the
 * same open descriptor when needed. read() loads the whole file once and gives out a view;
 * release_all() and keep_only() do nothing before that. Both leave the address range mapped, so
 * views keep their addresses, but a page given back reads as zeros until keep_only() asks for it
 * again. Pages are read back only while the file still looks as it did after the first read.
 */
#include "velmora_session/paged_file.hpp"

#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <new>

#include "velmora_session/atomic_file.hpp"

namespace velmora_session {

namespace {

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Calls `each(first, count)` for every stretch of consecutive indices.
template <class Each>
void for_each_stretch(const std::vector<std::size_t>& indices, Each each) {
  for (std::size_t i = 0; i < indices.size();) {
    std::size_t end = i + 1;
    while (end < indices.size() && indices[end] == indices[end - 1] + 1) ++end;
    each(indices[i], end - i);
    i = end;
  }
}

// Guards against mixing pages of two versions of a file: a changed size or modification time, or
// another file altogether, counts as different.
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

  explicit Mapping(std::size_t wanted) {
    const std::size_t page = page_size();
    // Rounds up to whole pages, at least one: with pages of 4096 bytes, 10000 becomes 12288.
    size = (std::max<std::size_t>(wanted, 1) + page - 1) / page * page;
    void* p =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data = static_cast<std::uint8_t*>(p);
    ::madvise(p, size, MADV_NOHUGEPAGE);  // advice only
  }
  ~Mapping() { ::munmap(data, size); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // The memory may move, so this is usable only while read() is still filling it, before any view
  // exists. If it fails, the old mapping stays valid and the destructor still frees it.
  void grow() {
    void* p = ::mremap(data, size, size * 2, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data = static_cast<std::uint8_t*>(p);
    size *= 2;
  }
};

PagedFile::PagedFile(detail::Fd fd, std::uint64_t size_hint) : fd_(std::move(fd)), size_hint_(size_hint) {}
PagedFile::PagedFile(PagedFile&&) noexcept = default;
PagedFile& PagedFile::operator=(PagedFile&&) noexcept = default;
PagedFile::~PagedFile() = default;

std::expected<PagedFile, std::error_code> PagedFile::open(const std::filesystem::path& path) {
  auto opened = detail::open_regular_file(path);
  if (!opened) return std::unexpected(opened.error());
  return PagedFile(std::move(opened->first), opened->second);
}

std::expected<pdfobj::SharedBytes, std::error_code> PagedFile::read() {
  if (!memory_) {
    // The size is a hint only: the file may change while it is read.
    auto memory = std::make_shared<Mapping>(static_cast<std::size_t>(size_hint_) + 1);
    std::size_t used = 0;
    for (;;) {
      if (used > kMaxReadSize) return std::unexpected(make_error_code(FileRefusal::TooLarge));
      // A full mapping must grow first, as a read of 0 bytes would look like the end of the file.
      if (used == memory->size) memory->grow();
      const ssize_t n = ::read(fd_.get(), memory->data + used, memory->size - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(detail::last_error());
      }
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
    }
    // This is the state that read_again compares with before it fetches any page.
    if (::fstat(fd_.get(), &read_state_) != 0) return std::unexpected(detail::last_error());
    memory_ = std::move(memory);
    used_ = used;
  }
  return pdfobj::SharedBytes(memory_, memory_->data, used_);
}

void PagedFile::release_all() {
  if (!memory_) return;
  ::madvise(memory_->data, memory_->size, MADV_DONTNEED);
  // With no page listed as kept, the next keep_only reads all the pages it wants from the file.
  kept_.clear();
}

std::error_code PagedFile::keep_only(std::span<const std::span<const std::uint8_t>> pieces) {
  if (!memory_) return {};
  const std::size_t page = page_size();
  const std::uint8_t* begin = memory_->data;
  std::vector<std::size_t> wanted;
  for (std::span<const std::uint8_t> piece : pieces) {
    // Empty pieces and those not wholly inside the bytes read are skipped, not treated as errors.
    if (piece.empty() || piece.data() < begin || piece.data() + piece.size() > begin + used_) continue;
    const std::size_t from = static_cast<std::size_t>(piece.data() - begin);
    // Takes in every page the piece touches: with 4096-byte pages, 200 bytes at offset 4000 end at
    // byte 4199 and need pages 0 and 1.
    for (std::size_t p = from / page; p <= (from + piece.size() - 1) / page; ++p) wanted.push_back(p);
  }
  // Pieces may come in any order and share pages; the set differences and for_each_stretch need
  // sorted, unique indices.
  std::ranges::sort(wanted);
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

  std::vector<std::size_t> unwanted, missing;
  // With {1, 2, 5} kept and {2, 3} wanted, pages 1 and 5 are given back, 3 is read and 2 stays
  // untouched.
  std::ranges::set_difference(kept_, wanted, std::back_inserter(unwanted));
  std::ranges::set_difference(wanted, kept_, std::back_inserter(missing));
  for_each_stretch(unwanted, [&](std::size_t first, std::size_t count) {
    ::madvise(memory_->data + first * page, count * page, MADV_DONTNEED);
  });
  kept_.clear();
  if (std::error_code failure = read_again(missing)) {
    // Some pages may have been filled and others not, so all are dropped and none is listed as
    // kept.
    release_all();
    return failure;
  }
  kept_ = std::move(wanted);
  return {};
}

// Reads the memory pages `pages` (ascending) from the file.
std::error_code PagedFile::read_again(const std::vector<std::size_t>& pages) {
  if (pages.empty()) return {};
  struct stat now {};
  if (::fstat(fd_.get(), &now) != 0) return detail::last_error();
  if (!same_file_state(now, read_state_)) return make_error_code(FileRefusal::Changed);
  const std::size_t page = page_size();
  std::error_code failure;
  for_each_stretch(pages, [&](std::size_t first, std::size_t count) {
    const std::size_t from = first * page;
    // The last page may be only partly filled: with 10000 bytes used and 4096-byte pages, page 2
    // starts at 8192 and holds 1808.
    const std::size_t length = std::min(count * page, used_ - from);
    for (std::size_t done = 0; !failure && done < length;) {
      const ssize_t n =
          ::pread(fd_.get(), memory_->data + from + done, length - done, static_cast<off_t>(from + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failure = detail::last_error();
      // The file ended before bytes that were there at the first read, so it has become shorter
      // since the check above.
      if (n == 0) failure = make_error_code(FileRefusal::Changed);
      if (n > 0) done += static_cast<std::size_t>(n);
    }
  });
  return failure;
}

// Leads to the open file itself, even after its name was changed or removed. It works only within
// this process and while this object holds the descriptor.
std::filesystem::path PagedFile::open_file_path() const { return fmt::format("/proc/self/fd/{}", fd_.get()); }

}  // namespace velmora_session
