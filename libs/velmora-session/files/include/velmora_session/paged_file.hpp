#pragma once
// A file read whole into memory that goes back to the system once the file is
// parsed. What was parsed from it keeps pointing into that memory; before a
// part of the file is used again, the memory pages holding it are read again
// from the file, which stays open, and the pages no longer used are handed
// back. A reader of two long files side by side, a page at a time, then holds
// what it parsed and one page's pieces of each file, not both files.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include <pdfobj/object.hpp>
#include <velmora_session/fd.hpp>

namespace velmora_session {

class PagedFile {
 public:
  /// Opens the regular file at `path` as read_whole_file does.
  static std::expected<PagedFile, std::error_code> open(const std::filesystem::path& path);

  PagedFile(PagedFile&&) noexcept;
  PagedFile& operator=(PagedFile&&) noexcept;
  ~PagedFile();

  /// Reads the whole file (once); its bytes, whole until `release_all`.
  std::expected<pdfobj::SharedBytes, std::error_code> read();
  /// Hands every memory page back: the bytes read as zeros until kept again.
  void release_all();
  /// Reads the memory pages holding `pieces` from the file again where they
  /// were handed back, and hands every other page back. A piece that is not
  /// part of the bytes is passed over. A file changed since it was read is
  /// FileRefusal::Changed: its bytes would no longer be the ones parsed. On
  /// failure every page is handed back.
  std::error_code keep_only(std::span<const std::span<const std::uint8_t>> pieces);

  /// A path by which the very file read here is opened while this lives,
  /// even after its own path names another file.
  std::filesystem::path open_file_path() const;

 private:
  struct Mapping;
  PagedFile(detail::Fd fd, std::uint64_t size_hint);
  std::error_code read_again(const std::vector<std::size_t>& pages);

  detail::Fd fd_;
  std::uint64_t size_hint_ = 0;
  std::shared_ptr<Mapping> memory_;
  std::size_t used_ = 0;
  struct stat read_state_ {};
  std::vector<std::size_t> kept_;  // ascending indices of the memory pages held
};

}  // namespace velmora_session
