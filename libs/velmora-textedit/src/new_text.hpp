#pragma once
// New text set in a run's font: its bytes, the face that shows them and their
// advance. Shared by run editing and paragraph re-flow.

#include <optional>
#include <string>
#include <string_view>

#include <velmora_textedit/error.hpp>
#include <velmora_textedit/font.hpp>
#include <velmora_textedit/runs.hpp>

namespace velmora_textedit::detail {

struct Encoded {
  std::string bytes;
  // The standard face, when the run's font cannot show the text.
  std::optional<std::string_view> fallback;
};

// "Helvetica" of the font's weight and slant.
std::string_view fallback_face(const font::FontInfo& font);

// The text in the font's own codes where it has them all, else in WinAnsi
// for the fallback face (always so without `own_font`); NotInWinAnsi when
// neither can show it.
TextEditResult<Encoded> encode_text(const font::FontInfo& font, std::string_view text, bool own_font = true);

// The summed glyph widths per unit of font size; none when a code has no width.
std::optional<double> text_width(const font::FontInfo& font, const Encoded& encoded);

// The advance in text space of encoded text whose glyphs measure `width`
// (per unit of font size), with the spacing and scaling of `style`.
double text_advance(const font::FontInfo& font, const Encoded& encoded, double width, double font_size,
                    const TextStyle& style);

}  // namespace velmora_textedit::detail
