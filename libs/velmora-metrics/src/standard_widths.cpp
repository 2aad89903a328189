/*
 * Gives widths from built-in tables to fonts that name a standard face. The face name selects a
 * table, and the encoding decides which glyph, and so which width, belongs to each code.
 * standard_widths takes exact face names and two named encodings only, while drawn_standard_widths
 * also takes related families and the symbolic faces. For the non-symbolic faces it fills a list
 * of 256 glyph names from the base encoding, lets Differences overwrite entries, and then looks up
 * each name in the table. Codes whose table width is 0 are left out of those results, not entered
 * as 0.
 */
#include <algorithm>
#include <array>
#include <utility>

#include <velmora_metrics/widths.hpp>

#include "font_widths.hpp"
#include "standard_width_tables.hpp"

namespace velmora_metrics {
namespace {

using detail::StandardTable;

struct FaceName {
  std::string_view name;
  const StandardTable* table;
  // The AcroForm default-resource short names select a table by name only;
  // a font dictionary's BaseFont must be a real face name.
  bool short_name;
};

// Several names share a table: the oblique Helvetica faces use the widths of the upright ones, and
// all Courier faces use a single table.
const std::array<FaceName, 15> kFaceNames = {{
    {"Helvetica", &detail::kHelveticaWidths, false},
    {"Helvetica-Oblique", &detail::kHelveticaWidths, false},
    {"Helv", &detail::kHelveticaWidths, true},
    {"Helvetica-Bold", &detail::kHelveticaBoldWidths, false},
    {"Helvetica-BoldOblique", &detail::kHelveticaBoldWidths, false},
    {"Times-Roman", &detail::kTimesRomanWidths, false},
    {"TiRo", &detail::kTimesRomanWidths, true},
    {"Times-Bold", &detail::kTimesBoldWidths, false},
    {"Times-Italic", &detail::kTimesItalicWidths, false},
    {"Times-BoldItalic", &detail::kTimesBoldItalicWidths, false},
    {"Courier", &detail::kCourierWidths, false},
    {"Courier-Bold", &detail::kCourierWidths, false},
    {"Courier-Oblique", &detail::kCourierWidths, false},
    {"Courier-BoldOblique", &detail::kCourierWidths, false},
    {"Cour", &detail::kCourierWidths, true},
}};

const StandardTable* table_named(std::string_view name, bool accept_short_names) {
  for (const FaceName& face : kFaceNames)
    if (face.name == name && (accept_short_names || !face.short_name)) return face.table;
  return nullptr;
}

// The code must lie in 32..255. A lower one would turn into a huge index in the conversion to
// size_t.
std::uint16_t entry(const StandardTable& table, int code) {
  return table[static_cast<std::size_t>(code - 32)];
}

GlyphWidths winansi_layout(const StandardTable& table) {
  GlyphWidths out;
  // A 0 in the table means no glyph, so the code gets no entry; entering it would pass it off as a
  // known code of zero width.
  for (int code = 32; code <= 255; ++code)
    if (const std::uint16_t w = entry(table, code); w != 0)
      out.widths.emplace(static_cast<std::uint16_t>(code), w);
  return out;
}

// StandardEncoding agrees with WinAnsiEncoding on 32..126 except for the two
// quotes: it puts quoteright at 39 and quoteleft at 96.
GlyphWidths standard_layout(const StandardTable& table) {
  GlyphWidths out;
  for (int code = 32; code <= 126; ++code) {
    // The table is laid out by WinAnsiEncoding, where the curly quotes sit at 146 and 145. Code 39
    // therefore reads entry 146 - 32 = 114, the width of quoteright.
    const int source = code == 39 ? 146 : code == 96 ? 145 : code;
    out.widths.emplace(static_cast<std::uint16_t>(code), entry(table, source));
  }
  return out;
}

// StandardEncoding's codes from 161 on and their glyphs.
constexpr std::pair<int, std::string_view> kStandardUpper[] = {
    {161, "exclamdown"},
    {162, "cent"},
    {163, "sterling"},
    {164, "fraction"},
    {165, "yen"},
    {166, "florin"},
    {167, "section"},
    {168, "currency"},
    {169, "quotesingle"},
    {170, "quotedblleft"},
    {171, "guillemotleft"},
    {172, "guilsinglleft"},
    {173, "guilsinglright"},
    {174, "fi"},
    {175, "fl"},
    {177, "endash"},
    {178, "dagger"},
    {179, "daggerdbl"},
    {180, "periodcentered"},
    {182, "paragraph"},
    {183, "bullet"},
    {184, "quotesinglbase"},
    {185, "quotedblbase"},
    {186, "quotedblright"},
    {187, "guillemotright"},
    {188, "ellipsis"},
    {189, "perthousand"},
    {191, "questiondown"},
    {193, "grave"},
    {194, "acute"},
    {195, "circumflex"},
    {196, "tilde"},
    {197, "macron"},
    {198, "breve"},
    {199, "dotaccent"},
    {200, "dieresis"},
    {202, "ring"},
    {203, "cedilla"},
    {205, "hungarumlaut"},
    {206, "ogonek"},
    {207, "caron"},
    {208, "emdash"},
    {225, "AE"},
    {227, "ordfeminine"},
    {232, "Lslash"},
    {233, "Oslash"},
    {234, "OE"},
    {235, "ordmasculine"},
    {241, "ae"},
    {245, "dotlessi"},
    {248, "lslash"},
    {249, "oslash"},
    {250, "oe"},
    {251, "germandbls"},
};

// The glyph names of one-byte codes ("" for none).
using Names = std::array<std::string_view, 256>;

// Codes below 32 keep an empty name, as do those the table names no glyph for.
Names winansi_names() {
  Names names{};
  for (int code = 32; code <= 255; ++code) names[code] = detail::kGlyphNames[code - 32];
  return names;
}

Names standard_names() {
  Names names{};
  for (int code = 32; code <= 126; ++code) names[code] = detail::kGlyphNames[code - 32];
  names[39] = "quoteright";
  names[96] = "quoteleft";
  // Codes above 126 that this list skips, such as 176, stay empty and end up without a width.
  for (const auto& [code, name] : kStandardUpper) names[code] = name;
  return names;
}

// A standard face's width of a glyph by its name; 0 when it has none.
std::uint16_t width_of_glyph(const StandardTable& table, std::string_view name) {
  // Entries without a glyph are named "" as well, so an empty name must not reach the comparison.
  if (name.empty()) return 0;
  for (std::size_t i = 0; i < detail::kGlyphCount; ++i)
    if (detail::kGlyphNames[i] == name && table[i] != 0) return table[i];
  return 0;
}

// The table of the face a renderer puts in place of a font that is not
// embedded: the standard faces by name, and the faces made to their metrics
// (Arial, Times New Roman, Courier New) by family and style.
const StandardTable* face_table(std::string_view base) {
  // Drops the six letters and the plus sign, so ABCDEF+Arial is looked up as Arial.
  if (is_subset_name(base)) base.remove_prefix(7);
  // Exact names go first. What follows matches the start of the name and looks for style words
  // anywhere in it: Arial,Bold takes the Helvetica-Bold table, TimesNewRomanPS-ItalicMT the
  // Times-Italic one.
  if (const StandardTable* table = table_named(base, false)) return table;
  const auto has = [&](std::string_view word) { return base.find(word) != std::string_view::npos; };
  const bool bold = has("Bold") || has("Black") || has("Heavy");
  const bool italic = has("Italic") || has("Oblique");
  // Italic plays no part here, because the oblique faces have the widths of the upright ones.
  if (base.starts_with("Arial") || base.starts_with("Helvetica"))
    return bold ? &detail::kHelveticaBoldWidths : &detail::kHelveticaWidths;
  if (base.starts_with("TimesNewRoman") || base.starts_with("Times")) {
    if (bold) return italic ? &detail::kTimesBoldItalicWidths : &detail::kTimesBoldWidths;
    return italic ? &detail::kTimesItalicWidths : &detail::kTimesRomanWidths;
  }
  if (base.starts_with("CourierNew") || base.starts_with("Courier")) return &detail::kCourierWidths;
  return nullptr;
}

using detail::CodeTable;

// Unlike the families in face_table, these names must match whole once the subset prefix is gone.
const CodeTable* symbolic_table(std::string_view base) {
  if (is_subset_name(base)) base.remove_prefix(7);
  if (base == "Symbol") return &detail::kSymbolWidths;
  if (base == "ZapfDingbats") return &detail::kZapfDingbatsWidths;
  return nullptr;
}

// A symbolic face draws every code by its built-in encoding, but those that
// Differences gives glyphs of other names, whose widths are not known here.
GlyphWidths symbolic_widths(const Resolve& doc, const CodeTable& table, const pdfobj::Dictionary* encoding) {
  std::array<bool, 256> renamed{};
  const pdfobj::Object* d = encoding ? encoding->get("Differences") : nullptr;
  if (const pdfobj::Array* differences = d ? doc.resolve(*d).if_array() : nullptr) {
    // A number in Differences sets the code, and each name takes the current code and moves on by
    // one. [97 /beta] marks 97 alone, so 97 gets no width from the table.
    double code = 0;
    for (const pdfobj::Object& item : *differences) {
      const pdfobj::Object& v = doc.resolve(item);
      if (v.is_int() || v.is_real()) code = number(v);
      if (!v.is_name()) continue;
      // The range is tested while the code is still a double: converting a negative or huge value
      // to size_t first would be undefined.
      if (code >= 0 && code <= 255) renamed[static_cast<std::size_t>(code)] = true;
      ++code;
    }
  }
  GlyphWidths out;
  for (std::size_t code = 0; code < table.size(); ++code)
    if (table[code] != 0 && !renamed[code]) out.widths.emplace(static_cast<std::uint16_t>(code), table[code]);
  return out;
}

}  // namespace

// Accepts the short names too, so Helv gives the same widths as Helvetica. The layout is
// WinAnsiEncoding, as a bare name brings no encoding along.
std::optional<GlyphWidths> standard_font_widths(std::string_view name) {
  const StandardTable* table = table_named(name, true);
  if (!table) return std::nullopt;
  return winansi_layout(*table);
}

namespace detail {

std::optional<GlyphWidths> standard_widths(const Resolve& doc, const pdfobj::Dictionary& font) {
  const std::string* base_font = name_of(doc, font, "BaseFont");
  const StandardTable* table = base_font ? table_named(*base_font, false) : nullptr;
  if (!table) return std::nullopt;
  // A missing Encoding means the face's own layout, but one that is present and is not a name,
  // such as a dictionary with Differences, gives nullopt below. Testing the name alone would mix
  // up the two cases.
  if (!font.contains("Encoding")) return standard_layout(*table);
  const std::string* encoding = name_of(doc, font, "Encoding");
  if (!encoding) return std::nullopt;
  if (*encoding == "WinAnsiEncoding") return winansi_layout(*table);
  if (*encoding == "StandardEncoding") return standard_layout(*table);
  return std::nullopt;
}

std::optional<GlyphWidths> drawn_standard_widths(const Resolve& doc, const pdfobj::Dictionary& font) {
  const std::string* base_font = name_of(doc, font, "BaseFont");
  if (!base_font) return std::nullopt;
  const pdfobj::Object* entry = font.get("Encoding");
  const pdfobj::Object* encoding = entry ? &doc.resolve(*entry) : nullptr;
  const pdfobj::Dictionary* dict = encoding ? encoding->if_dict() : nullptr;
  // Symbolic faces are settled before any base encoding is read, so a named Encoding such as
  // WinAnsiEncoding does not change their widths. Only a dictionary is passed on, for its
  // Differences.
  if (const CodeTable* symbolic = symbolic_table(*base_font)) return symbolic_widths(doc, *symbolic, dict);
  const StandardTable* table = face_table(*base_font);
  if (!table) return std::nullopt;
  // The face's own encoding is StandardEncoding; the font's Encoding names
  // another base, and its Differences name glyphs of their own.
  Names names = standard_names();
  const std::string* base = encoding && encoding->is_name() ? &encoding->as_name() : nullptr;
  // In a dictionary the base comes from BaseEncoding. When that is absent, base is null and the
  // StandardEncoding names stay in place.
  if (dict) base = name_of(doc, *dict, "BaseEncoding");
  if (base && *base == "WinAnsiEncoding") names = winansi_names();
  if (base && *base == "MacRomanEncoding") {
    // It agrees with WinAnsiEncoding on the printable ASCII codes only.
    const Names winansi = winansi_names();
    // Emptied first, so that no StandardEncoding name survives above 126. Those codes get a width
    // only if Differences names a glyph for them.
    names = {};
    for (int code = 32; code <= 126; ++code) names[code] = winansi[code];
  }
  const pdfobj::Object* d = dict ? dict->get("Differences") : nullptr;
  if (const pdfobj::Array* differences = d ? doc.resolve(*d).if_array() : nullptr) {
    double code = 0;
    for (const pdfobj::Object& item : *differences) {
      const pdfobj::Object& v = doc.resolve(item);
      if (v.is_int() || v.is_real()) {
        code = number(v);
      } else if (v.is_name()) {
        // Stores a view of the name held by the document's object, not a copy, so names must not
        // outlive the document. With [65 /fi /Lslash], 65 becomes fi and 66 Lslash.
        if (code >= 0 && code <= 255) names[static_cast<std::size_t>(code)] = v.as_name();
        ++code;
      }
    }
  }
  // A recognised face gives a result even if some codes found no glyph; nullopt is kept for fonts
  // without a usable BaseFont.
  GlyphWidths out;
  for (std::size_t code = 0; code < names.size(); ++code)
    if (const std::uint16_t w = width_of_glyph(*table, names[code]); w != 0)
      out.widths.emplace(static_cast<std::uint16_t>(code), w);
  return out;
}

}  // namespace detail
// Eight characters are the least: six capitals, the plus sign and one more. Callers can thus
// remove seven and still have a name left. The size test comes first because it guards the read at
// index 6.
bool is_subset_name(std::string_view base_font) {
  return base_font.size() >= 8 && base_font[6] == '+' &&
         std::all_of(base_font.begin(), base_font.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace velmora_metrics
