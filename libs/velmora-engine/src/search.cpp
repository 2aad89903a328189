#include <velmora_engine/search.hpp>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <bitset>
#include <optional>

#include "utf.hpp"

namespace velmora_engine {

namespace {

bool is_word_char(char32_t ch) {
  if (ch == U'_') return true;
  const auto c = static_cast<UChar32>(ch);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The first character of the full lower-case mapping, so that one character
// stays one character (U+0130 becomes "i").
char32_t lower_first(char32_t ch) {
  if (ch < 0x80) return (ch >= U'A' && ch <= U'Z') ? ch + 32 : ch;
  UChar source[2];
  int32_t source_length = 0;
  UBool error = false;
  U16_APPEND(source, source_length, 2, static_cast<UChar32>(ch), error);
  if (error) return ch;
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
  if (U_FAILURE(status) || length <= 0) return ch;
  UChar32 first;
  int32_t offset = 0;
  U16_NEXT(lowered, offset, length, first);
  return static_cast<char32_t>(first);
}

const UNormalizer2* nfc() {
  static const UNormalizer2* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* n = unorm2_getNFCInstance(&status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  return instance;
}

// Whether `ch` may compose with what comes before it; below U+0300 nothing does.
bool joins_previous(const UNormalizer2* norm, char32_t ch) {
  return ch >= 0x300 && norm && !unorm2_hasBoundaryBefore(norm, static_cast<UChar32>(ch));
}

// The composed (NFC) form of a run of characters that normalise together; the
// run as it is when ICU cannot compose it.
std::u32string composed(const UNormalizer2* norm, std::span<const char32_t> run) {
  std::u16string source;
  for (char32_t ch : run) {
    UChar unit[2];
    int32_t length = 0;
    UBool error = false;
    U16_APPEND(unit, length, 2, static_cast<UChar32>(ch), error);
    if (error) return {run.begin(), run.end()};
    source.append(unit, unit + length);
  }
  std::u16string out(source.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = unorm2_normalize(norm, source.data(), static_cast<int32_t>(source.size()),
                                          out.data(), static_cast<int32_t>(out.size()), &status);
  if (U_FAILURE(status)) return {run.begin(), run.end()};
  std::u32string result;
  for (int32_t offset = 0; offset < length;) {
    UChar32 ch;
    U16_NEXT(out.data(), offset, length, ch);
    result.push_back(static_cast<char32_t>(ch));
  }
  return result;
}

// Whether `chars` can hold `needle` (normalised) at all. A page of ASCII
// characters alone normalises each character to one known character, so a
// needle character that none of them gives rules the page out without
// normalising it; any other page may hold it.
bool may_hold(std::span<const char32_t> chars, std::span<const char32_t> needle, bool case_sensitive) {
  std::bitset<0x80> given;
  for (char32_t ch : chars) {
    if (ch >= 0x80) return true;
    given.set(is_white_space(ch)     ? U' '
              : ch == kLineEndHyphen ? U'-'
              : case_sensitive       ? ch
                                     : lower_first(ch));
  }
  return std::ranges::all_of(needle, [&](char32_t ch) { return ch < 0x80 && given.test(ch); });
}

}  // namespace

NormalizedText normalize_for_search(std::span<const char32_t> chars, bool case_sensitive) {
  NormalizedText out;
  out.chars.reserve(chars.size());
  out.source.reserve(chars.size());
  out.source_last.reserve(chars.size());
  bool in_white_space = false;
  const auto append = [&](char32_t ch, std::size_t first, std::size_t last) {
    if (is_white_space(ch)) {
      if (!in_white_space && !out.chars.empty()) {
        out.chars.push_back(U' ');
        out.source.push_back(static_cast<std::uint32_t>(first));
        out.source_last.push_back(static_cast<std::uint32_t>(first));
      }
      in_white_space = true;
    } else {
      out.chars.push_back(ch == kLineEndHyphen ? U'-' : case_sensitive ? ch : lower_first(ch));
      out.source.push_back(static_cast<std::uint32_t>(first));
      out.source_last.push_back(static_cast<std::uint32_t>(last));
      in_white_space = false;
    }
  };
  // Canonically equivalent text reads the same: each run of characters that
  // compose together (a letter and its combining marks) is taken in its
  // composed form, every character of which stands for the whole run.
  const UNormalizer2* norm = nfc();
  for (std::size_t i = 0; i < chars.size();) {
    std::size_t end = i + 1;
    while (end < chars.size() && joins_previous(norm, chars[end])) ++end;
    if (end == i + 1 && (chars[i] < 0x300 || !norm || unorm2_isInert(norm, static_cast<UChar32>(chars[i])))) {
      append(chars[i], i, i);
    } else {
      for (char32_t ch : composed(norm, chars.subspan(i, end - i))) append(ch, i, end - 1);
    }
    i = end;
  }
  return out;
}

std::vector<Match> find_matches(std::span<const char32_t> chars, std::string_view query, bool match_case,
                                bool whole_word, const std::vector<bool>& guessed) {
  const std::u32string query_chars = utf::decode_utf8(query);
  NormalizedText needle = normalize_for_search(query_chars, match_case);
  if (!needle.chars.empty() && needle.chars.back() == U' ') needle.chars.pop_back();
  if (needle.chars.empty() || !may_hold(chars, needle.chars, match_case)) return {};
  const NormalizedText text = normalize_for_search(chars, match_case);
  const std::size_t g = needle.chars.size();
  const std::size_t n = text.chars.size();
  // What may be passed over: line-end hyphens, and the spaces of the
  // normalised text that stand for white space that is all guessed.
  std::vector<bool> skippable(n, false);
  for (std::size_t k = 0; k < n; ++k) skippable[k] = chars[text.source[k]] == kLineEndHyphen;
  if (guessed.size() == chars.size()) {
    for (std::size_t k = 0; k < n; ++k) {
      if (text.chars[k] != U' ') continue;
      const std::size_t end = k + 1 < n ? text.source[k + 1] : chars.size();
      bool all = true;
      for (std::size_t i = text.source[k]; i < end && all; ++i) all = !is_white_space(chars[i]) || guessed[i];
      skippable[k] = all;
    }
  }
  // Where the needle matches from `s`: one past the last text character
  // taken, or none.
  const auto match_at = [&](std::size_t s) -> std::optional<std::size_t> {
    std::size_t k = s;
    for (std::size_t j = 0; j < g; ++j) {
      while (k < n && text.chars[k] != needle.chars[j] && skippable[k] && k > s) ++k;
      if (k >= n || text.chars[k] != needle.chars[j]) return std::nullopt;
      ++k;
    }
    return k;
  };
  std::vector<Match> matches;
  std::size_t s = 0;
  while (s + g <= n) {
    const std::optional<std::size_t> end = match_at(s);
    if (!end || (whole_word && ((s > 0 && is_word_char(text.chars[s - 1])) ||
                                (*end < n && is_word_char(text.chars[*end]))))) {
      ++s;
      continue;
    }
    matches.emplace_back(text.source[s], text.source_last[*end - 1]);
    s = *end;
  }
  return matches;
}

std::vector<Match> ranges_of(std::span<const ScanMatch> found) {
  std::vector<Match> ranges;
  ranges.reserve(found.size());
  for (const ScanMatch& f : found) ranges.emplace_back(f.first, f.last);
  return ranges;
}

std::string collapse_whitespace(std::span<const char32_t> chars) {
  std::string out;
  out.reserve(chars.size());
  bool in_white_space = false;
  for (char32_t ch : chars) {
    if (is_white_space(ch)) {
      if (!in_white_space) out.push_back(' ');
      in_white_space = true;
    } else if (ch != kLineEndHyphen) {
      utf::append_utf8(out, ch);
      in_white_space = false;
    }
  }
  return out;
}

std::string text_of(std::span<const char32_t> chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t ch : chars) {
    if (ch != kLineEndHyphen) utf::append_utf8(out, ch);
  }
  return out;
}

std::vector<ScanMatch> scan_matches(std::span<const char32_t> chars, const ScanFinders& finders,
                                    const std::vector<bool>& guessed) {
  std::vector<ScanMatch> found;
  for (const velmora_patterns::Found& f : velmora_patterns::find(chars, finders.patterns))
    found.push_back({f.first, f.last, f.kind});
  for (const std::string& term : finders.terms) {
    for (const auto& [first, last] :
         find_matches(chars, term, finders.match_case, finders.whole_word, guessed))
      found.push_back({first, last, std::nullopt});
  }
  return found;
}

SearchContext search_context(std::span<const char32_t> chars, std::uint32_t start, std::uint32_t end) {
  constexpr std::size_t kContext = 48;
  const std::size_t n = chars.size();
  const std::size_t s = std::min<std::size_t>(start, n);
  std::size_t e = n == 0 ? 1 : std::min<std::size_t>(end, n - 1) + 1;
  e = std::clamp(e, s, n);  // s <= n: never past the end, never before the start
  const std::size_t before_start = s > kContext ? s - kContext : 0;
  const std::size_t after_end = std::min(n, e + kContext);
  return SearchContext{
      .before = collapse_whitespace(chars.subspan(before_start, s - before_start)),
      .match = collapse_whitespace(chars.subspan(s, e - s)),
      .after = collapse_whitespace(chars.subspan(e, after_end - e)),
  };
}

}  // namespace velmora_engine
