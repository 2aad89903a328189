#pragma once
// What is known of the fonts of one page: how shown bytes become text, how
// new text becomes bytes the same font can show, how wide shown bytes are,
// and the style of the face. Read from the font dictionaries only; embedded
// font programs are never opened.

#include <bitset>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pdfobj/object.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_metrics/widths.hpp>
#include <velmora_textedit/to_unicode.hpp>

namespace velmora_textedit::font {

// The single-byte encoding of a simple font when it has no ToUnicode map.
struct SimpleEncoding {
  enum class Kind {
    WinAnsi,    // WinAnsiEncoding, less the codes its Differences re-assign
    AsciiOnly,  // anything else: only codes below 128 are known, as ASCII
  };
  Kind kind = Kind::AsciiOnly;
  // WinAnsi only: the codes Differences re-assigns (glyph names are not
  // interpreted; such a code is simply unknown). Repeats are kept.
  std::vector<std::uint8_t> reassigned;

  // The character of one byte; U+FFFD when the encoding does not know it.
  char32_t decode(std::uint8_t byte) const;

  friend bool operator==(const SimpleEncoding&, const SimpleEncoding&) = default;
};

struct FontInfo {
  // Widths of a simple font as velmora_metrics::widths_of gives them; none for Type0.
  std::optional<velmora_metrics::GlyphWidths> widths;
  // BaseFont without its subset prefix ("ABCDEF+"); empty when missing.
  std::string base_font;
  SimpleEncoding encoding;
  // Code -> UTF-8 text from the ToUnicode CMap, and back for single
  // characters (the lowest code wins when several give the same character).
  ToUnicodeMap to_unicode;
  // Type0 widths from the descendant's W, thousandths of the font size.
  std::unordered_map<std::uint16_t, double> cid_widths;
  // Width of Type0 codes missing from cid_widths (DW, 1000 when absent); 0
  // for simple fonts and where the widths of a Type0 font are unknown.
  double default_width = 0;
  // Codes are two bytes, big-endian: exactly the Type0 fonts.
  bool two_byte = false;
  // The one-byte codes whose glyph the font program is known to hold, where
  // the font dictionary tells them: the CharProcs of a Type 3 font, the
  // CharSet of a subset Type 1 font. None when every code is taken to have
  // its glyph. A code outside it would draw nothing (or another glyph).
  std::optional<std::bitset<256>> drawn_codes;
  bool bold = false;
  bool italic = false;
  bool serif = false;
  bool monospace = false;

  // The text of shown bytes: through ToUnicode, else the simple encoding;
  // U+FFFD for every code neither knows.
  std::string decode(std::string_view shown) const;
  // The bytes that show the UTF-8 `text` in this font, or the characters it
  // cannot show (each once, in order of first appearance), among them those
  // whose code has no glyph in `drawn_codes`.
  std::expected<std::string, std::vector<char32_t>> encode(std::string_view text) const;
  // The summed widths of the shown bytes in units of the font size (glyph
  // widths / 1000), or none when some width is unknown.
  std::optional<double> raw_width(std::string_view shown) const;
};

// The description of one font dictionary. Never fails: whatever is missing
// or unreadable falls back to no widths, AsciiOnly, an empty map, no flags.
FontInfo font_info(const velmora_doc::Document& doc, const pdfobj::Dictionary& font);

// Every font resource of the page (its own or inherited from the page tree)
// by resource name; empty when the page cannot be read.
std::map<std::string, FontInfo> page_fonts(const velmora_doc::Document& doc, std::uint32_t page);

}  // namespace velmora_textedit::font
