#pragma once
// The built-in widths of the seven core faces: entry i is the width of
// WinAnsiEncoding code 32 + i; 0 where the encoding places no glyph.

#include <array>
#include <cstdint>

namespace velmora_metrics::detail {

using StandardTable = std::array<std::uint16_t, 224>;

extern const StandardTable kHelveticaWidths;
extern const StandardTable kHelveticaBoldWidths;
extern const StandardTable kTimesRomanWidths;
extern const StandardTable kTimesBoldWidths;
extern const StandardTable kTimesItalicWidths;
extern const StandardTable kTimesBoldItalicWidths;
extern const StandardTable kCourierWidths;

}  // namespace velmora_metrics::detail
