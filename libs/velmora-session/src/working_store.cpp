#include "velmora_session/working_store.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <string_view>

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

std::string lossy_utf8(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // The well-formed sequences: how many continuation bytes follow the lead, and
    // the range the first of them must lie in (the rest are 80..BF).
    std::size_t more = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead == 0xE0) {
      more = 2, lo = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      more = 2;
    } else if (lead == 0xED) {
      more = 2, hi = 0x9F;
    } else if (lead == 0xF0) {
      more = 3, lo = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      more = 3;
    } else if (lead == 0xF4) {
      more = 3, hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // Each maximal ill-formed part becomes one replacement character.
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < more; ++k, ++j) {
      const unsigned char lower = k == 0 ? lo : 0x80;
      const unsigned char upper = k == 0 ? hi : 0xBF;
      if (j >= s.size() || byte(j) < lower || byte(j) > upper) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(s.substr(i, more + 1));
    } else {
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

std::string file_stem_text(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return "document";
  const std::size_t dot = name.rfind('.');
  // A name whose only dot is its first character (".profile") stays whole.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return lossy_utf8(stem);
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
