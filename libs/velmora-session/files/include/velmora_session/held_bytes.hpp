#pragma once
// The bytes of a working copy held in memory. An incremental commit appends
// one update to the bytes before it, so the states of one working copy are
// prefixes of one append-only buffer: the model, the engine and every undo
// step share it, and undoing such a step is a shorter view of the same bytes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <system_error>

#include <pdfobj/object.hpp>

namespace velmora_session {

/// One state of a working copy: immutable bytes kept alive by whoever holds them.
using Snapshot = pdfobj::SharedBytes;

/// A working copy's current bytes and the buffer its updates are appended to.
class HeldBytes {
 public:
  HeldBytes() = default;

  /// Told the bytes read so far after each piece of a file is read.
  using ReadProgress = std::function<void(const Snapshot&)>;

  /// The whole file at `path`, read into a buffer with room for updates.
  static std::expected<HeldBytes, std::error_code> read_file(const std::filesystem::path& path,
                                                             const ReadProgress& progress = {});
  /// A copy of `bytes` with room for updates.
  static HeldBytes copy_of(std::span<const std::uint8_t> bytes);

  const Snapshot& current() const { return current_; }
  /// Makes `bytes` (an earlier state, or the bytes of a full rewrite) current.
  void set_current(Snapshot bytes) { current_ = std::move(bytes); }

  /// `base` followed by `tail`, written in place behind the buffer's last bytes
  /// when `base` ends there and `tail` fits, else into a new buffer. Bytes
  /// already in a buffer never change, so every earlier view stays valid.
  Snapshot extended(const Snapshot& base, std::span<const std::uint8_t> tail);

 private:
  struct Buffer;
  std::shared_ptr<Buffer> buffer_;
  Snapshot current_;
};

/// Whether the shorter of `a` and `b` is known to begin the longer: both are
/// views from the start of the same bytes.
bool one_begins_other(const Snapshot& a, const Snapshot& b);

}  // namespace velmora_session
