#pragma once
// Working copies: the private files in the working-copy folder that every edit
// rewrites, and the store through which the session reads and replaces them.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include <velmora_session/error.hpp>

namespace velmora_session {

using Bytes = std::vector<std::uint8_t>;

/// Numbers working copies: one value per open, taken before the user's file is read.
inline std::atomic<std::uint64_t> NEXT_WORKING_ID{0};
/// Numbers the temporary siblings of working-copy writes: one value per write.
inline std::atomic<std::uint64_t> NEXT_TMP_WRITE_ID{0};

/// How the session reaches working copies; replaceable so that tests can make it fail.
class WorkingStore {
 public:
  virtual ~WorkingStore() = default;
  /// The whole file, or Io.
  virtual SessionResult<Bytes> read(const std::filesystem::path& path) = 0;
  /// Replaces the file atomically with `bytes`, or Io; on failure the file is unchanged.
  virtual SessionResult<void> write(const std::filesystem::path& path,
                                    std::span<const std::uint8_t> bytes) = 0;
  /// Deletes the file; failures (a missing file too) are ignored.
  virtual void remove(const std::filesystem::path& path) = 0;
  /// Makes the file hold `bytes` when it holds `current_size` bytes now and the
  /// shorter of the two contents begins the longer: only the end that differs is
  /// written (flushed to the device) or cut off. Or Io; on failure the file is as
  /// it was. This store writes the whole file, as `write` does.
  virtual SessionResult<void> write_tail(const std::filesystem::path& path,
                                         std::span<const std::uint8_t> bytes, std::size_t current_size) {
    (void)current_size;
    return write(path, bytes);
  }
};

/// WorkingStore on the file system: writes go to "<path>.velmora-tmp-<n>", created
/// exclusively with mode 0600, then renamed over the working copy.
class FsWorkingStore final : public WorkingStore {
 public:
  SessionResult<Bytes> read(const std::filesystem::path& path) override;
  SessionResult<void> write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) override;
  void remove(const std::filesystem::path& path) override;
  /// Appends to the file or truncates it in place; a file of another length than
  /// `current_size`, or none at all, is written whole through `write`.
  SessionResult<void> write_tail(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                 std::size_t current_size) override;
};

/// The working copy's file name for a user's file: "velmora-working-{pid}-{id}-{stem}.pdf",
/// the stem shortened at a character boundary so that the name and its temporary
/// siblings fit the file system's name limit of `name_max` bytes.
std::string working_copy_name(const std::filesystem::path& user_path, std::uint64_t pid, std::uint64_t id,
                              std::size_t name_max = 255);

/// A path's file name without the part from its last dot on ("document" when there is
/// no file name), with every invalid UTF-8 sequence replaced by U+FFFD.
std::string file_stem_text(const std::filesystem::path& path);

}  // namespace velmora_session
