/*
 * Finds email addresses, phone numbers, social security numbers, payment cards and IBANs in a page
 * of characters and answers where each lies. The page is first rewritten as UTF-8 with white space
 * collapsed and dashes folded, so the matchers meet one plain spelling. Each matcher takes
 * candidates from an RE2 expression and then refuses some by digit count, value, checksum or
 * neighbouring characters. Matchers work in byte offsets of the rewritten text; these are turned
 * back into indices of the caller's characters before overlapping results are dropped. The
 * compiled expressions are shared static state and stay constant.
 */
#include <velmora_patterns/patterns.hpp>

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <velmora_utf/utf.hpp>

namespace velmora_patterns {
namespace {

using velmora_utf::is_white_space;

// A letter or digit in the Unicode sense: alphabetic, or a number.
bool is_letter_or_digit(char32_t ch) {
  const auto c = static_cast<UChar32>(ch);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Normalized::from writes each of these as one ASCII hyphen, so the expressions need to know only
// that one: a number typed with U+2013 matches like one typed with hyphens.
bool is_dash_variant(char32_t ch) {
  switch (ch) {
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212:
    case 0xFE63:
    case 0xFF0D:
      return true;
    default:
      return false;
  }
}

// White space that ends a line.
bool is_line_break(char32_t ch) {
  return (ch >= 0x0A && ch <= 0x0D) || ch == 0x85 || ch == 0x2028 || ch == 0x2029;
}

bool is_currency_sign(char32_t ch) {
  return ch == 0x24 || ch == 0xA2 || ch == 0xA3 || ch == 0xA5 || ch == 0x20AC || ch == 0x20B9;
}

bool is_joiner(char32_t ch) { return ch == U',' || ch == U'-' || ch == U'.' || ch == U'/' || ch == U'_'; }

bool is_ascii_digit(char b) { return b >= '0' && b <= '9'; }
bool is_capital_or_digit(char b) { return is_ascii_digit(b) || (b >= 'A' && b <= 'Z'); }

// The character starting at byte `pos` (which must be before the end).
velmora_utf::Decoded char_at(std::string_view text, std::size_t pos) {
  return velmora_utf::decode_next(text.substr(pos));
}

// The start of the character that ends right before byte `pos` (> 0).
std::size_t start_before(std::string_view text, std::size_t pos) {
  std::size_t p = pos - 1;
  while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
  return p;
}

bool letter_or_digit_at(std::string_view text, std::size_t pos) {
  return pos < text.size() && is_letter_or_digit(char_at(text, pos).code);
}

bool letter_or_digit_before(std::string_view text, std::size_t pos) {
  return pos > 0 && is_letter_or_digit(char_at(text, start_before(text, pos)).code);
}

// A built-in pattern, compiled once per process on first use.
const RE2& compiled(const RE2& re) {
  if (!re.ok()) {
    std::fputs("built-in pattern must compile\n", stderr);
    std::abort();
  }
  return re;
}

RE2::Options pattern_options() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// Calls `on_match(start, end)` for every match of `re` in text[from, to), left
// to right, each search starting where the last match ended.
template <class F>
void each_match(const RE2& re, std::string_view text, std::size_t from, std::size_t to, F on_match) {
  std::size_t pos = from;
  re2::StringPiece match;
  const re2::StringPiece whole(text.data(), text.size());
  while (pos <= to && re.Match(whole, pos, to, RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<std::size_t>(match.data() - text.data());
    const std::size_t end = start + match.size();
    on_match(start, end);
    // An empty match must still move on by one byte, or the same position would match for ever.
    pos = end > start ? end : end + 1;
  }
}

}  // namespace

// Keeps, for each character written, its byte offset in the new text and the index it came from,
// both ascending. Leading white space vanishes; a later run, even at the end, becomes one space
// credited to its first character. Two spaces, a, carriage return, line feed, b gives the text "a
// b" with offsets 0, 1, 2, sources 2, 3, 5 and one break at 1.
Normalized Normalized::from(std::span<const char32_t> chars) {
  Normalized out;
  out.text.reserve(chars.size());
  bool started = false;
  bool in_space = false;
  auto put = [&](char32_t ch, std::size_t source) {
    out.offsets.push_back(out.text.size());
    out.sources.push_back(static_cast<std::uint32_t>(source));
    velmora_utf::append_utf8(out.text, ch);
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t ch = chars[i];
    if (is_white_space(ch)) {
      if (started && !in_space) put(U' ', i);
      // The run's one space stands for a line break when any of it breaks the line.
      if (started && is_line_break(ch) && (out.breaks.empty() || out.breaks.back() != out.text.size() - 1))
        out.breaks.push_back(out.text.size() - 1);
      in_space = true;
      continue;
    }
    started = true;
    in_space = false;
    put(is_dash_variant(ch) ? U'-' : ch, i);
  }
  return out;
}

// Maps bytes start to end, end excluded, to the caller's characters, last included. The lookup
// takes the last offset not above the byte, so a byte inside a multi-byte character finds that
// character. The range must not be empty, because its last character is looked up at end - 1.
Found Normalized::found(std::size_t start, std::size_t end, Pattern kind) const {
  auto containing = [&](std::size_t byte) {
    const auto it = std::upper_bound(offsets.begin(), offsets.end(), byte);
    return static_cast<std::size_t>(it - offsets.begin()) - 1;
  };
  return Found{sources[containing(start)], sources[containing(end - 1)], kind};
}

std::vector<int> digits(std::string_view text) {
  std::vector<int> out;
  for (char b : text) {
    if (is_ascii_digit(b)) out.push_back(b - '0');
  }
  return out;
}

// Tells whether a match is a token of its own rather than a piece of a longer one. A currency sign
// counts against it only in front, a percent sign only behind. A joiner needs a look past it: the
// 12 in "12-3" fails, while the 12 in "12." passes since nothing follows the full stop.
bool stands_alone(std::string_view text, std::size_t start, std::size_t end) {
  if (start > 0) {
    const std::size_t at = start_before(text, start);
    const char32_t c = char_at(text, at).code;
    if (is_letter_or_digit(c) || is_currency_sign(c)) return false;
    if (is_joiner(c) && letter_or_digit_before(text, at)) return false;
  }
  if (end >= text.size()) return true;
  const auto after = char_at(text, end);
  if (is_letter_or_digit(after.code) || after.code == U'%') return false;
  if (is_joiner(after.code) && letter_or_digit_at(text, end + after.length)) return false;
  return true;
}

namespace emails {

// A domain label has at most 63 characters and neither begins nor ends with a hyphen. One optional
// space around the separators is enough because white space has been collapsed.
const RE2& re() {
  // Papers write their authors' addresses grouped, "{alice,carol}@example.net":
  // the whole group is one match.
  static const RE2 pattern(
      R"((?:\{ ?[A-Za-z0-9._%+\-]+(?: ?[,;|] ?[A-Za-z0-9._%+\-]+)* ?\}|[A-Za-z0-9._%+\-]+))"
      R"(@(?:[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z]{2,24})",
      pattern_options());
  return compiled(pattern);
}

std::vector<Span> find(std::string_view text) {
  std::vector<Span> out;
  each_match(re(), text, 0, text.size(), [&](std::size_t s, std::size_t e) {
    while (s < e && text[s] == '.') ++s;
    if (s < e && text[s] == '@') return;
    if (letter_or_digit_at(text, e)) return;
    out.emplace_back(s, e);
  });
  return out;
}

}  // namespace emails

namespace phones {

// Three forms, tried in this order at each starting point: a plus sign with a country code, ten
// digits with an optional 1 before them, and seven digits with a hyphen.
const RE2& re() {
  static const RE2 pattern(R"(\+\d{1,3}[ .\-]?(?:\(\d{1,4}\)[ .\-]?)?\d{1,4}(?:[ .\-]?\d{2,4}){1,5})"
                           R"(|(?:1[ .\-])?(?:\([2-9]\d{2}\)[ \-]?|[2-9]\d{2}[ .\-])[2-9]\d{2}[ .\-]\d{4})"
                           R"(|[2-9]\d{2}-\d{4})",
                           pattern_options());
  return compiled(pattern);
}

namespace {

bool accepted(std::string_view text, std::size_t s, std::size_t e) {
  const std::size_t count = digits(text.substr(s, e - s)).size();
  const bool ok = text[s] == '+' ? (count >= 8 && count <= 15) : (count == 7 || count == 10 || count == 11);
  return ok && stands_alone(text, s, e);
}

}  // namespace

// Line breaks have become spaces, which a number may contain, so breaks tells the two apart; it
// must be ascending, as Normalized::from leaves it. In "+1 (555) 234-5678", a break, then "2024 12
// 31", the whole match has 19 digits and would fail; cut at the break, byte 17, it has 11 and is
// kept.
std::vector<Span> find(std::string_view text, std::span<const std::size_t> breaks) {
  std::vector<Span> out;
  const re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece match;
  std::size_t pos = 0;
  while (pos <= text.size() && re().Match(whole, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const auto s = static_cast<std::size_t>(match.data() - text.data());
    const std::size_t e = s + match.size();
    pos = e > s ? e : e + 1;
    // A match running on into the next line: the number on the first line,
    // when there is one, is the match, and the next line is searched afresh.
    const auto brk = std::upper_bound(breaks.begin(), breaks.end(), s);
    if (brk != breaks.end() && *brk < e) {
      re2::StringPiece line_match;
      // Anchored at the same start and bounded by the break. "+44 20" alone has too few digits, so
      // a number written over two lines falls through to the check of the whole match.
      if (re().Match(whole, s, *brk, RE2::ANCHOR_START, &line_match, 1)) {
        const std::size_t line_end = s + line_match.size();
        if (accepted(text, s, line_end)) {
          out.emplace_back(s, line_end);
          // Moves back from the end of the long match, so digits on the next line can begin a
          // match of their own.
          pos = line_end;
          continue;
        }
      }
    }
    if (accepted(text, s, e)) out.emplace_back(s, e);
  }
  return out;
}

}  // namespace phones

namespace ssns {

const RE2& re() {
  static const RE2 pattern(R"(\d{3}-\d{2}-\d{4}|\d{3} \d{2} \d{4})", pattern_options());
  return compiled(pattern);
}

std::vector<Span> find(std::string_view text) {
  std::vector<Span> out;
  each_match(re(), text, 0, text.size(), [&](std::size_t s, std::size_t e) {
    // The expression guarantees nine digits, so d[0] to d[8] exist. 123-45-6789 gives area 123,
    // group 45 and serial 6789.
    const std::vector<int> d = digits(text.substr(s, e - s));
    const int area = d[0] * 100 + d[1] * 10 + d[2];
    const int group = d[3] * 10 + d[4];
    const int serial = d[5] * 1000 + d[6] * 100 + d[7] * 10 + d[8];
    if (area == 0 || area == 666 || area >= 900 || group == 0 || serial == 0) return;
    if (stands_alone(text, s, e)) out.emplace_back(s, e);
  });
  return out;
}

}  // namespace ssns

namespace cards {

const RE2& re() {
  static const RE2 pattern(R"(\d+(?:[ \-]\d+)*)", pattern_options());
  return compiled(pattern);
}

const RE2& group() {
  static const RE2 pattern(R"(\d+)", pattern_options());
  return compiled(pattern);
}

// Pairs leading digits with the total lengths that go with them. Sixteen digits beginning with 4
// pass; seventeen fail, as no other range here begins with 4.
bool issuer_known(std::span<const int> d) {
  const std::size_t n = d.size();
  auto prefix = [&](std::size_t width) -> long {
    if (n < width) return -1;
    long value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value * 10 + d[i];
    return value;
  };
  auto in = [&](std::size_t width, long lo, long hi) {
    const long p = prefix(width);
    return p >= lo && p <= hi;
  };
  auto lengths = [&](std::size_t lo, std::size_t hi) { return n >= lo && n <= hi; };
  if (in(1, 4, 4) && (n == 13 || n == 16 || n == 19)) return true;
  if (in(2, 51, 55) && n == 16) return true;
  if (in(4, 2221, 2720) && n == 16) return true;
  if ((in(2, 34, 34) || in(2, 37, 37)) && n == 15) return true;
  if ((in(4, 6011, 6011) || in(2, 65, 65) || in(3, 644, 649)) && lengths(16, 19)) return true;
  if (in(6, 622126, 622925) && lengths(16, 19)) return true;
  if (in(2, 62, 62) && lengths(16, 19)) return true;
  if ((in(3, 300, 305) || in(2, 36, 36) || in(2, 38, 39)) && lengths(14, 19)) return true;
  if (in(4, 3528, 3589) && lengths(16, 19)) return true;
  for (long p : {5018L, 5020L, 5038L, 5893L, 6304L, 6759L, 6761L, 6762L, 6763L}) {
    if (in(4, p, p) && lengths(13, 19)) return true;
  }
  return in(4, 2200, 2204) && n == 16;
}

// Luhn check: from the right, every second digit is doubled, a two-digit result counts as the sum
// of its digits, and the total must divide by ten. For 4111111111111111 the doubled digits give 8
// + 14 and the others 8, in all 30.
bool luhn_valid(std::span<const int> d) {
  int sum = 0;
  bool double_it = false;
  for (auto it = d.rbegin(); it != d.rend(); ++it) {
    int v = *it;
    if (double_it) {
      v *= 2;
      if (v > 9) v -= 9;
    }
    sum += v;
    double_it = !double_it;
  }
  return sum % 10 == 0;
}

namespace {

bool window_passes(std::string_view text, std::size_t s, std::size_t e) {
  const std::string_view window = text.substr(s, e - s);
  const std::vector<int> d = digits(window);
  // This also keeps luhn_valid from seeing an empty number, whose sum of zero would pass.
  if (d.size() < 13 || d.size() > 19) return false;
  char separator = 0;
  for (char b : window) {
    if (is_ascii_digit(b)) continue;
    if (separator != 0 && b != separator) return false;
    separator = b;
  }
  return issuer_known(d) && luhn_valid(d) && stands_alone(text, s, e);
}

}  // namespace

// Takes each group as a start and tries the longest window first, shrinking from the right; after
// a hit the search goes on behind it. In "1234 4111 1111 1111 1111" the windows from 1234 all
// fail, then the second to the fifth group pass together.
std::vector<Span> find(std::string_view text) {
  std::vector<Span> out;
  each_match(re(), text, 0, text.size(), [&](std::size_t cs, std::size_t ce) {
    std::vector<Span> groups;
    each_match(group(), text, cs, ce, [&](std::size_t s, std::size_t e) { groups.emplace_back(s, e); });
    const std::size_t n = groups.size();
    std::size_t a = 0;
    while (a < n) {
      std::size_t next = a + 1;
      for (std::size_t b = n; b > a; --b) {
        if (window_passes(text, groups[a].first, groups[b - 1].second)) {
          out.emplace_back(groups[a].first, groups[b - 1].second);
          next = b;
          break;
        }
      }
      a = next;
    }
  });
  return out;
}

}  // namespace cards

namespace ibans {

const RE2& re() {
  static const RE2 pattern(R"([A-Z]{2}\d{2})", pattern_options());
  return compiled(pattern);
}

unsigned length_of(std::string_view country) {
  struct Row {
    char code[3];
    unsigned length;
  };
  static constexpr Row kCountries[] = {
      {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22},
      {"BH", 22}, {"BI", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24},
      {"DE", 22}, {"DJ", 27}, {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18},
      {"FK", 18}, {"FO", 18}, {"FR", 27}, {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27},
      {"GT", 28}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26}, {"IT", 27},
      {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20},
      {"LV", 21}, {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MK", 19}, {"MN", 20}, {"MR", 27},
      {"MT", 31}, {"MU", 30}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23}, {"PK", 24}, {"PL", 28},
      {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"RU", 33}, {"SA", 24}, {"SC", 31},
      {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"SO", 23}, {"ST", 25}, {"SV", 28},
      {"TL", 23}, {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20}, {"YE", 30},
  };
  for (const Row& row : kCountries) {
    if (country == row.code) return row.length;
  }
  return 0;
}

// Remainder test modulo 97: the first four characters move to the end, letters stand for 10 to 35,
// and the whole must leave 1. A letter adds two digits, hence the factor 100. Reducing at each
// step keeps the value small whatever the length.
bool check_digits_valid(std::string_view iban) {
  if (iban.size() < 4) return false;
  const std::string order = std::string(iban.substr(4)) + std::string(iban.substr(0, 4));
  unsigned r = 0;
  for (char b : order) {
    if (is_ascii_digit(b)) {
      r = (r * 10 + static_cast<unsigned>(b - '0')) % 97;
    } else if (b >= 'A' && b <= 'Z') {
      r = (r * 100 + static_cast<unsigned>(b - 'A' + 10)) % 97;
    } else {
      return false;
    }
  }
  return r == 1;
}

std::vector<Span> find(std::string_view text) {
  std::vector<Span> out;
  std::size_t accepted_end = 0;
  each_match(re(), text, 0, text.size(), [&](std::size_t s, std::size_t) {
    // The search resumes after four bytes, so it meets look-alikes inside an accepted number, such
    // as the ST12 in GB82WEST12345698765432.
    if (s < accepted_end) return;
    const unsigned length = length_of(text.substr(s, 2));
    if (length == 0) return;
    if (letter_or_digit_before(text, s)) return;
    std::string collected;
    std::size_t pos = s;
    std::size_t end = s;
    while (pos < text.size() && collected.size() < length) {
      const char b = text[pos];
      if (is_capital_or_digit(b)) {
        collected.push_back(b);
        end = ++pos;
      } else if (b == ' ' && !collected.empty() && pos + 1 < text.size() &&
                 is_capital_or_digit(text[pos + 1])) {
        // A space is skipped only between two characters of the number, and end stays right behind
        // the last one collected, so a match never ends in a space.
        ++pos;
      } else {
        break;
      }
    }
    if (collected.size() != length) return;
    if (letter_or_digit_at(text, end)) return;
    if (!check_digits_valid(collected)) return;
    out.emplace_back(s, end);
    accepted_end = end;
  });
  return out;
}

}  // namespace ibans

std::vector<Found> find(std::span<const char32_t> chars, std::span<const Pattern> patterns) {
  if (chars.empty() || patterns.empty()) return {};
  const Normalized normalized = Normalized::from(chars);
  std::vector<Found> all;
  for (Pattern pattern : patterns) {
    std::vector<Span> spans;
    switch (pattern) {
      case Pattern::Email:
        spans = emails::find(normalized.text);
        break;
      case Pattern::Phone:
        spans = phones::find(normalized.text, normalized.breaks);
        break;
      case Pattern::Ssn:
        spans = ssns::find(normalized.text);
        break;
      case Pattern::Card:
        spans = cards::find(normalized.text);
        break;
      case Pattern::Iban:
        spans = ibans::find(normalized.text);
        break;
    }
    for (const auto& [start, end] : spans) all.push_back(normalized.found(start, end, pattern));
  }
  // Earlier start first, then the longer range; equal ranges keep the order in which their
  // patterns were asked for, which decides the kind that survives.
  std::stable_sort(all.begin(), all.end(), [](const Found& a, const Found& b) {
    return a.first != b.first ? a.first < b.first : a.last > b.last;
  });
  std::vector<Found> kept;
  for (const Found& f : all) {
    // Ranges include their last character, hence the strict comparison: with 5 to 16 kept, 10 to
    // 20 is dropped and 17 to 20 stays.
    if (kept.empty() || kept.back().last < f.first) kept.push_back(f);
  }
  return kept;
}

}  // namespace velmora_patterns
