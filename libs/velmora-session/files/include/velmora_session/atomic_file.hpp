#pragma once
// The project's one way to read a file whole and to write a file that must never
// be seen half-written: the bytes go to a temporary file in the target's folder
// that is created exclusively (never through a symbolic link, never over an
// existing file), which then becomes the target by a rename. A failure removes
// the temporary file and leaves the target as it was.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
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

/// Why read_whole_file refuses a file that the system would let it read.
enum class FileRefusal {
  NotRegular = 1,
  TooLarge,
  /// A file read earlier is no longer the file it was (PagedFile).
  Changed,
};
const std::error_category& file_refusal_category();
std::error_code make_error_code(FileRefusal refusal);

/// The largest file read_whole_file reads.
inline constexpr std::uint64_t kMaxReadSize = std::uint64_t{2} << 30;

/// Reads a whole regular file of at most kMaxReadSize bytes. The file is opened
/// without blocking and checked on the opened descriptor, so a pipe or a device
/// is refused (FileRefusal::NotRegular) instead of waiting or reading without end.
std::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(const std::filesystem::path& path);

/// A short temporary name, unique in this process, for writing into a folder
/// the user chose: its length does not depend on the target's name, so a target
/// whose name is near the file system's limit can still be replaced.
std::string short_temp_name();

/// Creates `path` exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) and writes `bytes` to it.
/// A failure removes what was created; an existing file or link at `path` is an error.
std::expected<void, std::error_code> write_new_file(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> bytes);

/// Writes `bytes` to a new file `target` that must not exist yet: through
/// `temp_name` in the same folder, then linked into place, so the target is
/// never seen half-written and an existing file (or one made meanwhile) is
/// never replaced: that fails with `file_exists`.
std::expected<void, std::error_code> write_new_file_atomically(const std::filesystem::path& target,
                                                               std::string_view temp_name,
                                                               std::span<const std::uint8_t> bytes,
                                                               const ReplaceOptions& options);

/// Writes `bytes` to the file `temp_name` in the target's folder (created as
/// write_new_file does) and renames it over `target`. Pick a name no other writer
/// uses at the same time: a file already there makes the write fail, never touched.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::string_view temp_name,
                                                  std::span<const std::uint8_t> bytes,
                                                  const ReplaceOptions& options = {});

inline std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                         std::string_view temp_name, std::string_view text,
                                                         const ReplaceOptions& options = {}) {
  return replace_file(target, temp_name,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
}

/// Writes `bytes` as replace_file does, but `target` must be a new name: when a
/// file (or a link) already has it, the write fails with file_exists and nothing
/// is left behind. The new file gets the usual default mode (0666 less the umask).
std::expected<void, std::error_code> create_file_exclusively(const std::filesystem::path& target,
                                                             std::string_view temp_name,
                                                             std::span<const std::uint8_t> bytes, bool sync);

/// Writes `bytes` as a new file in `dir` under `name`, or else the first free
/// of "{base} 2{extension}", "{base} 3{extension}", ...: a file (or link) that
/// has a name is never replaced. The path written.
std::expected<std::filesystem::path, std::error_code> create_under_free_name(
    const std::filesystem::path& dir, const std::string& name, std::span<const std::uint8_t> bytes,
    bool sync);

/// A file written piece by piece that must never be seen half-written: the
/// pieces go to a temporary file in the target's folder (created as
/// write_new_file does), which takes the target's name only when finished. One
/// dropped unfinished, after a failure or a cancel, removes the temporary file
/// and leaves the target as it was.
class StreamedFile {
 public:
  /// Starts the temporary file `temp_name` beside `target`; `options` are
  /// replace_file's.
  static std::expected<StreamedFile, std::error_code> begin(const std::filesystem::path& target,
                                                            std::string_view temp_name,
                                                            const ReplaceOptions& options = {});
  /// Starts a file that create_under_free_name will place: it gets the usual
  /// default mode (0666 less the umask), as a new file does.
  static std::expected<StreamedFile, std::error_code> begin_new(const std::filesystem::path& target,
                                                                std::string_view temp_name, bool sync);
  StreamedFile(StreamedFile&& other) noexcept;
  StreamedFile& operator=(StreamedFile&& other) noexcept;
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;
  ~StreamedFile();

  /// Appends `bytes`. After a failure every later write and finish fails too.
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes);
  std::expected<void, std::error_code> write(std::string_view text) {
    return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  /// Renames what was written over the target, as replace_file does (after begin).
  std::expected<void, std::error_code> replace_target();
  /// Gives what was written the target's name, or else the first free of
  /// "{base} 2{extension}", "{base} 3{extension}", ... in its folder, as
  /// create_under_free_name does: no file is ever replaced (after begin_new).
  /// The path written.
  std::expected<std::filesystem::path, std::error_code> create_under_free_name();

 private:
  StreamedFile(std::filesystem::path target, std::filesystem::path temp, int fd, ReplaceOptions options)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), options_(options) {}
  static std::expected<StreamedFile, std::error_code> open_temp(std::filesystem::path target,
                                                                std::string_view temp_name, unsigned mode,
                                                                const ReplaceOptions& options);
  // Flushes and closes the temporary file; on failure removes it.
  std::error_code close_temp(bool keep_target_mode);
  void abandon();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  ReplaceOptions options_;
  std::error_code failed_;
};

}  // namespace velmora_session

template <>
struct std::is_error_code_enum<velmora_session::FileRefusal> : std::true_type {};
