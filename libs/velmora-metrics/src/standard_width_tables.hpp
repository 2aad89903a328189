#pragma once
// The built-in widths of the seven core faces: entry i < 224 is the width of
// WinAnsiEncoding code 32 + i (0 where the encoding places no glyph), the
// entries after it those of StandardEncoding's glyphs that WinAnsiEncoding
// lacks. kGlyphNames names the glyph of each entry ("" for none).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora_metrics::detail {

inline constexpr std::size_t kGlyphCount = 236;
using StandardTable = std::array<std::uint16_t, kGlyphCount>;

extern const std::array<std::string_view, kGlyphCount> kGlyphNames;

extern const StandardTable kHelveticaWidths;
extern const StandardTable kHelveticaBoldWidths;
extern const StandardTable kTimesRomanWidths;
extern const StandardTable kTimesBoldWidths;
extern const StandardTable kTimesItalicWidths;
extern const StandardTable kTimesBoldItalicWidths;
extern const StandardTable kCourierWidths;

// The symbolic faces' widths by the code of their built-in encodings; 0
// where the encoding places no glyph.
using CodeTable = std::array<std::uint16_t, 256>;
extern const CodeTable kSymbolWidths;
extern const CodeTable kZapfDingbatsWidths;

}  // namespace velmora_metrics::detail
