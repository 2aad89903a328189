#include "velmora_session/working_store.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <string_view>

#include <velmora_utf/utf.hpp>

#include "velmora_session/atomic_file.hpp"

namespace velmora_session {
namespace {

constexpr std::string_view kTempSuffixPrefix = ".velmora-tmp-";
// The longest temporary suffix a working copy can get: the prefix and a 64-bit counter.
constexpr std::size_t kMaxTempSuffix = kTempSuffixPrefix.size() + 20;

// Length of the longest prefix of `text` (valid UTF-8) that ends on a character
// boundary and is at most `limit` bytes.
std::size_t char_boundary_at_most(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

SessionResult<Bytes> FsWorkingStore::read(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return std::unexpected(SessionError::io(bytes.error()));
  return std::move(*bytes);
}

SessionResult<void> FsWorkingStore::write(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes) {
  const std::uint64_t n = NEXT_TMP_WRITE_ID.fetch_add(1);
  auto done =
      replace_file(path, fmt::format("{}{}{}", path.filename().string(), kTempSuffixPrefix, n), bytes);
  if (!done) return std::unexpected(SessionError::io(done.error()));
  return {};
}

void FsWorkingStore::remove(const std::filesystem::path& path) { ::unlink(path.c_str()); }

std::string file_stem_text(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return "document";
  const std::size_t dot = name.rfind('.');
  // A name whose only dot is its first character (".profile") stays whole.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return velmora_utf::utf8_lossy(stem);
}

std::string working_copy_name(const std::filesystem::path& user_path, std::uint64_t pid, std::uint64_t id,
                              std::size_t name_max) {
  const std::string head = fmt::format("velmora-working-{}-{}-", pid, id);
  constexpr std::string_view tail = ".pdf";
  std::string stem = file_stem_text(user_path);
  const std::size_t fixed = head.size() + tail.size() + kMaxTempSuffix;
  const std::size_t room = name_max > fixed ? name_max - fixed : 0;
  stem.resize(char_boundary_at_most(stem, room));
  return head + stem + std::string(tail);
}

}  // namespace velmora_session
