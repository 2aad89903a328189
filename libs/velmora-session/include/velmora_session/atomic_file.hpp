#pragma once
// The project's one way to write a file that must never be seen half-written:
// the bytes go to a sibling temporary file that is created exclusively (never
// through a symbolic link, never over an existing file), which then replaces the
// target by a rename. A failure removes the temporary file and leaves the
// target as it was.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmora_session {

/// How the new file's permission bits are chosen.
enum class FileMode {
  /// 0600: the file may hold a user's content in a shared folder.
  Private,
  /// The replaced file's permission bits; a new file gets the usual default
  /// (0666 less the umask).
  KeepTarget,
};

struct ReplaceOptions {
  FileMode mode = FileMode::Private;
  /// Flush the data to the device before the rename (files the user keeps).
  bool sync = false;
  /// When the target is a symbolic link, replace the file it leads to and keep the link.
  bool follow_target_link = false;
};

/// `target` with `suffix` appended to its last component, so it lies in the same folder.
std::filesystem::path sibling_path(const std::filesystem::path& target, std::string_view suffix);

/// Reads a whole file.
std::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(const std::filesystem::path& path);

/// Creates `path` exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) and writes `bytes` to it.
/// A failure removes what was created; an existing file or link at `path` is an error.
std::expected<void, std::error_code> write_new_file(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> bytes);

/// Writes `bytes` to the sibling `target` + `temp_suffix` (created as write_new_file
/// does) and renames it over `target`. Pick a suffix no other writer uses at the same
/// time: a file already at the temporary path makes the write fail, never touched.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::string_view temp_suffix,
                                                  std::span<const std::uint8_t> bytes,
                                                  const ReplaceOptions& options = {});

inline std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                         std::string_view temp_suffix, std::string_view text,
                                                         const ReplaceOptions& options = {}) {
  return replace_file(target, temp_suffix,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
}

}  // namespace velmora_session
