/*
 * Reads a page's font dictionaries into FontInfo records that say how codes map to text, how wide
 * they are, what style the face has and which codes draw a glyph. page_fonts calls font_info for
 * each font resource, and font_info treats composite (Type0) fonts, whose widths and descriptor
 * sit in a descendant font, apart from simple ones. Missing or malformed entries leave defaults
 * instead of raising errors. An unset drawn_codes means that nothing is known, while a set but
 * empty one means that no code is taken to draw anything.
 */
#include <velmora_textedit/font.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <velmora_metrics/resolve.hpp>
#include <velmora_metrics/widths.hpp>
#include <velmora_metrics/winansi.hpp>
#include <velmora_utf/utf.hpp>

#include "font_cmap.hpp"
#include "font_text.hpp"
#include "numbers.hpp"

namespace velmora_textedit::font {
namespace {

using pdfobj::Dictionary;
using pdfobj::Object;
using DocResolve = velmora_metrics::ResolveThrough<velmora_doc::Document>;

// Font descriptor flag bits.
constexpr std::int64_t kFixedPitch = 1;
constexpr std::int64_t kSerif = 2;
constexpr std::int64_t kSymbolic = 4;
// Symbolic and nonsymbolic are two separate bits, so a font may carry both or neither; symbolic()
// asks for the first without the second.
constexpr std::int64_t kNonsymbolic = 0x20;
constexpr std::int64_t kItalic = 0x40;
// PDF counts flag bits from 1, so bit 19 is 1 << 18, or 0x40000.
constexpr std::int64_t kForceBold = 0x40000;

// Null means just that the key is absent. The object behind the pointer may be of any type, so
// callers test it before use.
const Object* resolved(const DocResolve& doc, const Dictionary& dict, std::string_view key) {
  const Object* entry = dict.get(key);
  return entry ? &doc.resolve(*entry) : nullptr;
}

// Calls `named(code, name)` for each name of the encoding's Differences with
// a one-byte code, in array order (repeats included).
template <class Named>
void for_each_difference(const DocResolve& doc, const Dictionary& encoding, Named named) {
  const Object* differences = resolved(doc, encoding, "Differences");
  if (!differences || !differences->is_array()) return;
  // A number sets the code and each name takes the current code and moves it on: [65 /A /B 97 /a]
  // gives 65 A, 66 B and 97 a. Names before the first number start at 0.
  std::int64_t code = 0;
  for (const Object& element : differences->as_array()) {
    const Object& value = doc.resolve(element);
    if (value.is_int()) {
      code = value.as_int();
    } else if (value.is_name()) {
      // Names outside the one-byte range are passed over but still counted, so after 255 the next
      // name is dropped and not wrapped round to 0.
      if (code >= 0 && code <= 255) named(static_cast<std::uint8_t>(code), value.as_name());
      // The number comes from the document and may be the largest there is; adding 1 to it would
      // be signed overflow, which is undefined.
      if (code < std::numeric_limits<std::int64_t>::max()) ++code;
    }
  }
}

// Keeps the codes and drops their names: SimpleEncoding::decode needs to know only that a code was
// given a name of its own. A repeated code appears more than once.
std::vector<std::uint8_t> differences_codes(const DocResolve& doc, const Dictionary& encoding) {
  std::vector<std::uint8_t> codes;
  for_each_difference(doc, encoding, [&](std::uint8_t code, const std::string&) { codes.push_back(code); });
  return codes;
}

// The glyph names of the printable ASCII codes 32 to 126 in the standard
// encoding, which a Type 1 font program normally has built in.
constexpr std::array<std::string_view, 95> kStandardAsciiNames = {"space",       "exclam",
                                                                  "quotedbl",    "numbersign",
                                                                  "dollar",      "percent",
                                                                  "ampersand",   "quoteright",
                                                                  "parenleft",   "parenright",
                                                                  "asterisk",    "plus",
                                                                  "comma",       "hyphen",
                                                                  "period",      "slash",
                                                                  "zero",        "one",
                                                                  "two",         "three",
                                                                  "four",        "five",
                                                                  "six",         "seven",
                                                                  "eight",       "nine",
                                                                  "colon",       "semicolon",
                                                                  "less",        "equal",
                                                                  "greater",     "question",
                                                                  "at",          "A",
                                                                  "B",           "C",
                                                                  "D",           "E",
                                                                  "F",           "G",
                                                                  "H",           "I",
                                                                  "J",           "K",
                                                                  "L",           "M",
                                                                  "N",           "O",
                                                                  "P",           "Q",
                                                                  "R",           "S",
                                                                  "T",           "U",
                                                                  "V",           "W",
                                                                  "X",           "Y",
                                                                  "Z",           "bracketleft",
                                                                  "backslash",   "bracketright",
                                                                  "asciicircum", "underscore",
                                                                  "quoteleft",   "a",
                                                                  "b",           "c",
                                                                  "d",           "e",
                                                                  "f",           "g",
                                                                  "h",           "i",
                                                                  "j",           "k",
                                                                  "l",           "m",
                                                                  "n",           "o",
                                                                  "p",           "q",
                                                                  "r",           "s",
                                                                  "t",           "u",
                                                                  "v",           "w",
                                                                  "x",           "y",
                                                                  "z",           "braceleft",
                                                                  "bar",         "braceright",
                                                                  "asciitilde"};

// The glyph name of every one-byte code that the font's Differences name, or,
// with `ascii` set, that the standard encoding names; empty where unknown.
std::array<std::string, 256> code_names(const DocResolve& doc, const Dictionary& font, bool ascii) {
  std::array<std::string, 256> names;
  const Object* encoding = resolved(doc, font, "Encoding");
  const Dictionary* dict = encoding ? encoding->if_dict() : nullptr;
  if (ascii) {
    // The base encoding stands in the encoding's dictionary, or is the Encoding entry itself when
    // that is a plain name.
    const Object* base = dict ? resolved(doc, *dict, "BaseEncoding") : encoding;
    const bool winansi = base && base->is_name("WinAnsiEncoding");
    // The table starts at the space, so its index 0 is code 32 and its index 33 is code 65, "A".
    for (std::size_t i = 0; i < kStandardAsciiNames.size(); ++i) names[32 + i] = kStandardAsciiNames[i];
    if (winansi) {
      // The two printable ASCII codes at which WinAnsi differs from the table, which has
      // quoteright and quoteleft there.
      names['\''] = "quotesingle";
      names['`'] = "grave";
    }
  }
  // Differences are applied last because they override the base encoding; of two names for one
  // code the later one stays.
  if (dict)
    for_each_difference(doc, *dict, [&](std::uint8_t code, const std::string& name) { names[code] = name; });
  return names;
}

// The glyph names a subset Type 1 font's descriptor lists in its CharSet.
std::optional<std::set<std::string, std::less<>>> charset_names(const DocResolve& doc,
                                                                const Dictionary& font) {
  // No result means that the font has no CharSet string, which drawn_codes must keep apart from a
  // list that is present but empty.
  const Object* descriptor = resolved(doc, font, "FontDescriptor");
  if (!descriptor || !descriptor->is_dict()) return std::nullopt;
  const Object* charset = resolved(doc, descriptor->as_dict(), "CharSet");
  if (!charset || !charset->is_string()) return std::nullopt;
  std::set<std::string, std::less<>> names;
  std::string name;
  // The added slash ends the last name, which would otherwise be lost: "/A/B" is read as "/A/B/"
  // and gives A and B.
  for (char c : charset->as_string().bytes + "/") {
    if (c == '/' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!name.empty()) names.insert(std::move(name));
      // A moved-from string has an unspecified value, so it is cleared before the next name is
      // collected.
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// See FontInfo::drawn_codes. The space of a font that has no such glyph but
// a width for its code still shows as the blank it is.
std::optional<std::bitset<256>> drawn_codes(const DocResolve& doc, const Dictionary& font,
                                            std::string_view subtype, std::string_view base_font,
                                            const std::optional<velmora_metrics::GlyphWidths>& widths) {
  std::set<std::string, std::less<>> glyphs;
  bool ascii = true;
  // A Type 3 font draws its glyphs by the procedures in CharProcs, so the keys of that dictionary
  // are the full list of its glyph names.
  if (subtype == "Type3") {
    const Object* procs = resolved(doc, font, "CharProcs");
    if (!procs || !procs->is_dict()) return std::nullopt;
    for (const auto& [name, proc] : procs->as_dict()) glyphs.insert(name);
    // Without a base encoding a Type 3 code means only what Differences says.
    const Object* encoding = resolved(doc, font, "Encoding");
    ascii = encoding && encoding->is_dict() && encoding->as_dict().get("BaseEncoding");
  } else if ((subtype == "Type1" || subtype == "MMType1") && velmora_metrics::is_subset_name(base_font)) {
    // The CharSet is consulted for subsets alone, as they hold just part of the face; without one
    // the question stays open.
    auto listed = charset_names(doc, font);
    if (!listed) return std::nullopt;
    glyphs = std::move(*listed);
  } else {
    // The other kinds of font give no list of glyph names here, so the result is left unset and
    // not empty.
    return std::nullopt;
  }
  const std::array<std::string, 256> names = code_names(doc, font, ascii);
  std::bitset<256> drawn;
  for (std::size_t code = 0; code < names.size(); ++code) {
    // A code without a name can't be looked up among the glyphs and counts as not drawn.
    if (names[code].empty()) continue;
    if (glyphs.contains(names[code])) {
      drawn.set(code);
    } else if (names[code] == "space" && widths) {
      // Widths are asked for by the shown bytes, so the code is passed as a string of one byte.
      const auto width = widths->width(std::string(1, static_cast<char>(code)));
      if (width && *width > 0) drawn.set(code);
    }
  }
  return drawn;
}

// Tells WinAnsi, with or without Differences, from everything else, which gets the default
// SimpleEncoding.
SimpleEncoding simple_encoding(const DocResolve& doc, const Dictionary& font) {
  const Object* encoding = resolved(doc, font, "Encoding");
  if (!encoding) return {};
  if (encoding->is_name("WinAnsiEncoding")) return {SimpleEncoding::Kind::WinAnsi, {}};
  const Dictionary* dict = encoding->if_dict();
  if (!dict) return {};
  const Object* base = resolved(doc, *dict, "BaseEncoding");
  // Differences over another base, or over none, are not used: the codes they leave alone would
  // not have a known WinAnsi meaning.
  if (!base || !base->is_name("WinAnsiEncoding")) return {};
  return {SimpleEncoding::Kind::WinAnsi, differences_codes(doc, *dict)};
}

ToUnicodeMap read_to_unicode(const velmora_doc::Document& doc, const Dictionary& font) {
  // In PDF a stream is an indirect object, so the entry has to be a reference; a name such as
  // Identity-H here gives an empty map.
  const auto stream = font.get_ref("ToUnicode");
  if (!stream) return {};
  auto bytes = doc.decoded_stream(*stream);
  // A map that can't be decoded counts as none at all, and font_info then goes on as for a font
  // without ToUnicode.
  if (!bytes) return {};
  return ToUnicodeMap::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Codes of a Type0 font are CIDs, which W describes, only under the Identity
// CMaps; under any other CMap the widths of the shown codes are unknown.
bool identity_encoding(const DocResolve& doc, const Dictionary& font) {
  const Object* encoding = resolved(doc, font, "Encoding");
  return encoding && (encoding->is_name("Identity-H") || encoding->is_name("Identity-V"));
}

// PDF allows a Type0 font a single descendant, so the first element is the one that counts. Null
// when the array is missing or empty or its element is not a dictionary.
const Dictionary* first_descendant(const DocResolve& doc, const Dictionary& font) {
  const Object* descendants = resolved(doc, font, "DescendantFonts");
  if (!descendants || !descendants->is_array() || descendants->as_array().empty()) return nullptr;
  return doc.resolve(descendants->as_array().front()).if_dict();
}

void read_composite_widths(const DocResolve& doc, const Dictionary& font, const Dictionary* descendant,
                           FontInfo& info) {
  if (!identity_encoding(doc, font)) {
    // Takes back the 1000 that font_info set, and W and DW are not read, since they go by CIDs
    // that the shown codes may not be.
    info.default_width = 0;
    return;
  }
  // Without a descendant the default width of 1000 stays in place.
  if (!descendant) return;
  if (const Object* dw = resolved(doc, *descendant, "DW")) info.default_width = velmora_metrics::number(*dw);
  const Object* w = resolved(doc, *descendant, "W");
  if (w && w->is_array() && !w->as_array().empty()) {
    auto widths = velmora_metrics::cid_widths(doc, w->as_array(), velmora_metrics::WidthArrayEdges::PageFont);
    // If W can't be read, the codes are left with the default width alone.
    if (widths) info.cid_widths = std::move(*widths);
  }
}

// `holder` is the dictionary with the FontDescriptor: the font itself, or the descendant of a
// composite font. When there are no flags, the style and symbol tests that ask for a bit all fail.
std::optional<std::int64_t> descriptor_flags(const DocResolve& doc, const Dictionary& holder) {
  const Object* descriptor = resolved(doc, holder, "FontDescriptor");
  if (!descriptor || !descriptor->is_dict()) return std::nullopt;
  const Object* flags = resolved(doc, descriptor->as_dict(), "Flags");
  if (!flags) return std::nullopt;
  return velmora_textedit::detail::saturating_i64(velmora_metrics::number(*flags));
}

// A plain substring search that heeds case, so the words are kept in lower case and the caller
// lowers the text first.
template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

constexpr std::array<std::string_view, 6> kMonospaceWords = {"courier", "mono",       "consolas",
                                                             "menlo",   "typewriter", "code"};
constexpr std::array<std::string_view, 14> kSerifWords = {
    "times",       "georgia", "garamond", "cambria", "palatino", "book",   "minion",
    "baskerville", "caslon",  "century",  "roman",   "didot",    "bodoni", "charter"};
// These outrank the serif words: "centurygothic" contains both "century" and "gothic" and is
// classed as not serif.
constexpr std::array<std::string_view, 7> kSansWords = {"sans",    "helvetica", "arial",  "calibri",
                                                        "verdana", "gothic",    "grotesk"};

// Sets the style from words in the font's name together with the descriptor's flags, so a font
// that lacks one source can still be told by the other. It also sets info.base_font, which
// font_info needs before it calls symbolic.
void classify_style(std::string_view base_font_name, std::optional<std::int64_t> flags, FontInfo& info) {
  const auto has = [&](std::int64_t bit) { return flags && (*flags & bit) != 0; };
  const std::string whole = detail::ascii_lower(base_font_name);
  info.bold = whole.find("bold") != std::string::npos || has(kForceBold);
  info.italic =
      whole.find("italic") != std::string::npos || whole.find("oblique") != std::string::npos || has(kItalic);

  // The six letters before a "+" at index 6 name a subset, not the face.
  const std::size_t plus = base_font_name.find('+');
  // "ABCDEF+Times-Bold" has its plus at index 6 and becomes "Times-Bold"; a name with its first
  // plus elsewhere is kept whole.
  info.base_font = std::string(plus == 6 ? base_font_name.substr(7) : base_font_name);

  const std::string face = detail::ascii_lower(info.base_font);
  info.monospace = contains_any(face, kMonospaceWords) || has(kFixedPitch);
  // "serif" counts only without "sans", as "sansserif" contains it too.
  const bool serif_word = contains_any(face, kSerifWords) ||
                          (face.find("serif") != std::string::npos && face.find("sans") == std::string::npos);
  const bool sans_word = contains_any(face, kSansWords);
  // Serif gives way to both other classes, so a Courier face flagged as serif is monospace and not
  // serif.
  info.serif = !sans_word && !info.monospace && (serif_word || has(kSerif));
}

// Compared with the start of the name in lower case, so that "SymbolMT" matches as well.
constexpr std::array<std::string_view, 5> kSymbolFaces = {"symbol", "zapfdingbats", "dingbats", "wingdings",
                                                          "webdings"};

// A font whose codes draw its own symbols rather than the letters of a
// standard encoding: a symbol face by name, or one flagged symbolic that
// names no encoding (its built-in one rules).
bool symbolic(const DocResolve& doc, const Dictionary& font, std::string_view face,
              std::optional<std::int64_t> flags) {
  // `face` must come without its subset prefix, or the comparison with the start of the name would
  // fail for a subset.
  const std::string lower = detail::ascii_lower(face);
  for (std::string_view name : kSymbolFaces)
    if (lower.starts_with(name)) return true;
  return flags && (*flags & kSymbolic) != 0 && (*flags & kNonsymbolic) == 0 &&
         !resolved(doc, font, "Encoding");
}

}  // namespace

// Gives the character of one byte, or kReplacement where the encoding does not tell.
char32_t SimpleEncoding::decode(std::uint8_t byte) const {
  if (kind == Kind::AsciiOnly) return byte < 0x80 ? char32_t{byte} : velmora_utf::kReplacement;
  // A code named by Differences no longer has its WinAnsi meaning. With [65 /B] byte 65 gives
  // kReplacement, since answering "A" would be wrong.
  for (std::uint8_t code : reassigned)
    if (code == byte) return velmora_utf::kReplacement;
  return velmora_metrics::winansi_char(byte);
}

// Fills a FontInfo in an order that matters: widths before drawn_codes, which looks up the space's
// width, and the ToUnicode map and style before the last test, which reads both.
FontInfo font_info(const velmora_doc::Document& doc, const Dictionary& font) {
  const DocResolve resolve(doc);
  FontInfo info;
  const std::string* subtype = font.get_name("Subtype");
  const bool composite = subtype && *subtype == "Type0";
  if (composite) {
    info.two_byte = true;
    // PDF's default for DW, in thousandths of the font size; read_composite_widths may replace it.
    info.default_width = 1000;
  } else {
    info.widths = velmora_metrics::widths_of(resolve, font);
  }
  info.encoding = simple_encoding(resolve, font);
  info.to_unicode = read_to_unicode(doc, font);

  // A Type0 dictionary has no descriptor of its own, so the flags are read from the descendant
  // when there is one.
  const Dictionary* descriptor_holder = &font;
  if (composite) {
    const Dictionary* descendant = first_descendant(resolve, font);
    read_composite_widths(resolve, font, descendant, info);
    if (descendant) descriptor_holder = descendant;
  }

  const std::string* base_font = font.get_name("BaseFont");
  // The bytes of a PDF name need not be valid UTF-8, so they are converted with losses before the
  // name is used as text.
  const std::string base_font_text = base_font ? velmora_utf::utf8_lossy(*base_font) : std::string();
  const auto flags = descriptor_flags(resolve, *descriptor_holder);
  classify_style(base_font_text, flags, info);
  // Passes the name with its subset prefix, which drawn_codes tests for and info.base_font no
  // longer has.
  if (!composite && subtype)
    info.drawn_codes = drawn_codes(resolve, font, *subtype, base_font_text, info.widths);
  // A subset holds only the glyphs its text uses, under codes its producer
  // chose (LibreOffice and cairo number them 1, 2, 3...). Without a ToUnicode
  // map or a glyph list nothing tells which code draws which letter, so no
  // code is taken to draw anything: new text is set in the standard face.
  // The same holds for a symbol font: its codes draw symbols, not the
  // letters an encoding names.
  if (!composite && !info.drawn_codes && info.to_unicode.empty() &&
      (velmora_metrics::is_subset_name(base_font_text) ||
       (subtype && *subtype != "Type3" && symbolic(resolve, font, info.base_font, flags))))
    info.drawn_codes.emplace();
  return info;
}

// Keys the fonts by resource name, the name a Tf operator gives. If the page's resources can't be
// read the map is empty, and edit_text_run and Faces then use a default FontInfo.
std::map<std::string, FontInfo> page_fonts(const velmora_doc::Document& doc, std::uint32_t page) {
  std::map<std::string, FontInfo> fonts;
  auto resources = doc.page_font_resources(page);
  if (!resources) return fonts;
  for (const auto& [name, font] : *resources) fonts.insert_or_assign(name, font_info(doc, font));
  return fonts;
}

}  // namespace velmora_textedit::font
