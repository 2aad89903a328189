#pragma once
// Reading and changing the look of an existing field: font, size, colour,
// check box glyph and place. A field is found by its fully qualified name on
// one page; a rectangle hint picks one of several widgets of that name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <pdfobj/graph.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_forms/create.hpp>
#include <velmora_forms/error.hpp>

namespace velmora_forms::style {

using Rect = std::array<float, 4>;  // x0, y0, x1, y1

struct FieldUpdate {
  std::optional<Rect> rect;
  std::optional<FieldFont> font;
  std::optional<float> size;
  std::optional<std::array<float, 3>> colour;
  std::optional<CheckStyle> check;
};

// The style a widget shows; every unreadable piece falls back (Helvetica,
// automatic size, black, a tick). Never fails.
FieldStyle read_style(const pdfobj::Graph& doc, const pdfobj::Dictionary& widget);

// The widget's own Rect with its corners put in order; none without four numbers.
std::optional<std::array<double, 4>> rect_of(const pdfobj::Dictionary& widget);

// The widget of that name on the page nearest to the hint (the first in
// Annots order without one).
FormsResult<pdfobj::ObjectId> find_widget(const velmora_doc::Document& doc, std::uint32_t page,
                                          const std::string& name, const std::optional<Rect>& hint);

FormsResult<FieldStyle> field_style(const velmora_doc::Document& doc, std::uint32_t page,
                                    const std::string& name, const std::optional<Rect>& hint);

// Moves, resizes and restyles the widget and redraws its appearance (every
// widget of the field for text and choice fields).
FormsResult<void> update_field(velmora_doc::Document& doc, std::uint32_t page, const std::string& name,
                               const std::optional<Rect>& hint, const FieldUpdate& update);

}  // namespace velmora_forms::style
