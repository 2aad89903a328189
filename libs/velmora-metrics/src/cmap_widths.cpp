// Composite fonts as a renderer draws them: codes cut by an embedded CMap,
// and glyphs of vertical writing placed by the CIDFont's W2 and DW2.

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include <pdfobj/filters.hpp>

#include "font_widths.hpp"
#include "numbers.hpp"

namespace velmora_metrics::detail {
namespace {

// A token of a CMap program: a hexadecimal string, a number, a name or an
// operator (the last three by their text).
struct Token {
  enum class Kind { Hex, Number, Name, Word };
  Kind kind = Kind::Word;
  std::string_view text;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0'; }
bool is_delimiter(char c) {
  return is_space(c) || c == '<' || c == '>' || c == '[' || c == ']' || c == '/' || c == '(' || c == ')' ||
         c == '{' || c == '}' || c == '%';
}

// The tokens are views into `s`, so the program's bytes must stay alive while they are used;
// read_cmap copies only numbers out of them. Brackets, braces and dictionary marks give no token,
// which leaves the operands of an operator next to each other.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (is_space(c) || c == '[' || c == ']' || c == '{' || c == '}' || c == '>') {
      ++i;
    } else if (c == '%') {
      while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
    } else if (c == '(') {
      // Strings (the CMap's registry and ordering) are passed over.
      int depth = 0;
      for (; i < s.size(); ++i) {
        // A backslash skips the character after it, so an escaped parenthesis does not change the
        // depth.
        if (s[i] == '\\')
          ++i;
        else if (s[i] == '(')
          ++depth;
        else if (s[i] == ')' && --depth == 0)
          break;
      }
      ++i;
    } else if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
      i += 2;
    } else if (c == '<') {
      const std::size_t end = s.find('>', i);
      // A hexadecimal string that is never closed ends the scan, and the tokens found so far are
      // kept.
      if (end == std::string_view::npos) break;
      std::string_view digits = s.substr(i + 1, end - i - 1);
      out.push_back({Token::Kind::Hex, digits});
      i = end + 1;
    } else {
      const std::size_t start = c == '/' ? i + 1 : i;
      std::size_t end = start;
      while (end < s.size() && !is_delimiter(s[end])) ++end;
      const std::string_view text = s.substr(start, end - start);
      const bool numeric = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) != 0 ||
                                             text[0] == '-' || text[0] == '.');
      out.push_back({c == '/' ? Token::Kind::Name : numeric ? Token::Kind::Number : Token::Kind::Word, text});
      // A stray ")" is itself a delimiter and gives an empty token with end equal to i; the i + 1
      // still moves past it, without which the loop would not end.
      i = std::max(end, i + 1);
    }
  }
  return out;
}

// The value and the byte count of a hexadecimal code of 1 to 4 bytes.
std::optional<std::pair<std::uint32_t, std::size_t>> hex_code(const Token& t) {
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (char c : t.text) {
    if (is_space(c)) continue;
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(d);
    ++digits;
  }
  // Digits beyond eight have already been shifted out of the 32-bit value, so such a code is
  // refused here rather than cut short. "<00FF>" gives the value 255 and 2 bytes.
  if (digits == 0 || digits > 8) return std::nullopt;
  return std::pair{value, (digits + 1) / 2};
}

// Reads leading digits only, so "12.7" gives 12 and "-5" gives 0. The sum is kept in a double so
// that a long run of digits does not wrap before to_u32 converts it.
std::uint32_t decimal(std::string_view text) {
  double v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
  }
  return to_u32(v);
}

// Spells out the identity mapping as one two-byte space and one range in which CID equals code. It
// is appended where usecmap stands, so CID ranges that follow it in the program take precedence
// over it.
void use_identity(CodeMap& map) {
  map.spaces.push_back({2, 0x0000, 0xFFFF});
  map.cids.push_back({2, 0x0000, 0xFFFF, 0});
}

// The code spaces and CIDs of an embedded CMap and its writing mode; none
// when it names no code space.
std::optional<CodeMap> read_cmap(std::string_view program, bool& vertical) {
  const std::vector<Token> tokens = tokenize(program);
  CodeMap map;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    // `vertical` comes in with the stream dictionary's WMode; one in the program replaces it, and
    // a program without one leaves it as it was.
    if (t.kind == Token::Kind::Name && t.text == "WMode" && i + 1 < tokens.size())
      vertical = decimal(tokens[i + 1].text) == 1;
    if (t.kind == Token::Kind::Name && (t.text == "Identity-H" || t.text == "Identity-V") &&
        i + 1 < tokens.size() && tokens[i + 1].text == "usecmap") {
      use_identity(map);
      vertical = vertical || t.text == "Identity-V";
    }
    if (t.kind != Token::Kind::Word) continue;
    const bool space = t.text == "begincodespacerange";
    const bool range = t.text == "begincidrange";
    const bool single = t.text == "begincidchar";
    if (!space && !range && !single) continue;
    const std::size_t width = range ? 3 : 2;
    // Steps over whole entries of two or three tokens until an operator, normally the matching
    // end, stops it. An entry whose first token is not a usable code is skipped at the same
    // stride, which keeps the following entries aligned. "<0000> <00FF> 5" after begincidrange
    // maps code 0 to CID 5 and code 255 to CID 260.
    for (++i; i + width - 1 < tokens.size() && tokens[i].kind != Token::Kind::Word; i += width) {
      auto low = hex_code(tokens[i]);
      if (!low) continue;
      if (space) {
        auto high = hex_code(tokens[i + 1]);
        // Both ends must have the same byte count, since a space describes codes of one length.
        if (high && high->second == low->second) map.spaces.push_back({low->second, low->first, high->first});
      } else if (single) {
        map.cids.push_back({low->second, low->first, low->first, decimal(tokens[i + 1].text)});
      } else if (auto high = hex_code(tokens[i + 1])) {
        map.cids.push_back({low->second, low->first, high->first, decimal(tokens[i + 2].text)});
      }
    }
    // The outer loop adds one again, so the token that stopped the entries is looked at in its own
    // right.
    --i;
  }
  if (map.spaces.empty()) return std::nullopt;
  return map;
}

// W2: "c [w1y vx vy ...]" or "c_first c_last w1y vx vy", a later entry winning.
void read_vertical_metrics(const Resolve& doc, const pdfobj::Array& w2, GlyphWidths& out) {
  std::size_t e = 0;
  while (e + 1 < w2.size()) {
    const std::uint32_t first = to_u32(number(doc.resolve(w2[e])));
    const pdfobj::Object& next = doc.resolve(w2[e + 1]);
    if (const pdfobj::Array* list = next.if_array()) {
      // Only full triples are read. With first 10 and six numbers, k takes 0 and 3 and sets CIDs
      // 10 and 11.
      for (std::size_t k = 0; k + 2 < list->size(); k += 3) {
        const std::uint32_t cid = first + static_cast<std::uint32_t>(k / 3);
        if (cid > 0xFFFF) break;
        out.vertical_metrics[static_cast<std::uint16_t>(cid)] = {number(doc.resolve((*list)[k])),
                                                                 number(doc.resolve((*list)[k + 1])),
                                                                 number(doc.resolve((*list)[k + 2]))};
      }
      e += 2;
      continue;
    }
    if (e + 4 >= w2.size()) break;
    // Holding `last` to 65535 keeps the cast to a 16-bit key exact in the loop below; a range that
    // starts past its end sets nothing.
    const std::uint32_t last = std::min<std::uint32_t>(to_u32(number(next)), 0xFFFF);
    const VerticalMetric m{number(doc.resolve(w2[e + 2])), number(doc.resolve(w2[e + 3])),
                           number(doc.resolve(w2[e + 4]))};
    // A range is kept to a page's worth of CIDs, enough for any real font.
    for (std::uint32_t cid = first; cid <= last && cid - first < 0x10000; ++cid)
      out.vertical_metrics[static_cast<std::uint16_t>(cid)] = m;
    e += 5;
  }
}

}  // namespace

// With a plain Identity encoding `map` stays empty and the codes are the CIDs themselves; with a
// stream, read_cmap supplies the mapping. Any other encoding gives none, because its codes could
// not be turned into the CIDs that W and W2 are keyed by.
std::optional<GlyphWidths> drawn_composite_widths(const Resolve& doc, const pdfobj::Dictionary& font) {
  const pdfobj::Object* entry = font.get("Encoding");
  if (!entry) return std::nullopt;
  const pdfobj::Object& encoding = doc.resolve(*entry);
  bool vertical = false;
  std::optional<CodeMap> map;
  if (encoding.is_name("Identity-H") || encoding.is_name("Identity-V")) {
    vertical = encoding.is_name("Identity-V");
  } else if (const pdfobj::Stream* stream = encoding.if_stream()) {
    constexpr std::size_t kMaxCMap = std::size_t{4} << 20;
    auto bytes = pdfobj::decode_stream(stream->dict, stream->data.span(), kMaxCMap);
    if (!bytes) return std::nullopt;
    // This has to come before read_cmap, which may override the value from the program itself.
    if (const pdfobj::Object* w = stream->dict.get("WMode")) vertical = number(doc.resolve(*w)) == 1;
    map = read_cmap(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), vertical);
    if (!map) return std::nullopt;
  } else {
    return std::nullopt;
  }
  auto out = cid_font_widths(doc, font);
  if (!out) return std::nullopt;
  out->code_map = std::move(map);
  out->vertical = vertical;
  // Horizontal fonts are finished here; DW2 and W2 matter only to glyphs standing in a column.
  if (!vertical) return out;
  const pdfobj::Object* d = font.get("DescendantFonts");
  const pdfobj::Array* descendants = d ? doc.resolve(*d).if_array() : nullptr;
  const pdfobj::Dictionary* descendant =
      descendants && !descendants->empty() ? doc.resolve(descendants->front()).if_dict() : nullptr;
  if (!descendant) return out;
  if (const pdfobj::Object* dw2 = descendant->get("DW2")) {
    const pdfobj::Array* a = doc.resolve(*dw2).if_array();
    // DW2 gives the origin's height first and the advance second, so [880 -1000] spells out the
    // defaults of VerticalMetric. It has no horizontal origin, and default_vertical.origin_x stays
    // unset.
    if (a && a->size() == 2) {
      out->default_vertical.origin_y = number(doc.resolve((*a)[0]));
      out->default_vertical.advance_y = number(doc.resolve((*a)[1]));
    }
  }
  if (const pdfobj::Object* w2 = descendant->get("W2"))
    if (const pdfobj::Array* a = doc.resolve(*w2).if_array()) read_vertical_metrics(doc, *a, *out);
  return out;
}

}  // namespace velmora_metrics::detail
