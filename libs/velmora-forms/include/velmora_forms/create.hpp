#pragma once
// New text fields and check boxes, and what creating and restyling fields
// share: the style records, DA texts, check box drawings and the wrapping of
// content operations into a form XObject.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <pdfobj/content.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_forms/error.hpp>

namespace velmora_forms {

// One of the three faces a field can use.
struct FieldFont {
  enum Value : std::uint8_t { Helvetica, Times, Courier };
  Value value = Helvetica;

  constexpr FieldFont() = default;
  constexpr FieldFont(Value v) : value(v) {}

  // The face nearest to any font name ("Arial-BoldMT" is Helvetica, "TiRo" Times).
  static FieldFont nearest(std::string_view font_name);
  // "Helv", "TiRo" or "Cour".
  std::string_view resource_name() const;
  // "Helvetica", "Times-Roman" or "Courier".
  std::string_view base_font() const;

  friend bool operator==(FieldFont, FieldFont) = default;
};

// The glyph of a checked check box.
enum class CheckStyle : std::uint8_t { Check, Cross, Circle, Square };

// The MK CA caption of a glyph ("4", "8", "l", "n": ZapfDingbats codes).
std::string_view caption(CheckStyle check);

struct FieldStyle {
  float size = 0;  // points; 0 is automatic
  std::array<float, 3> colour{0, 0, 0};
  CheckStyle check = CheckStyle::Check;
  FieldFont font;

  friend bool operator==(const FieldStyle&, const FieldStyle&) = default;
};

enum class NewFieldKind : std::uint8_t { Text, Checkbox };

struct NewField {
  std::string name;
  std::array<float, 4> rect{};  // x0, y0, x1, y1 in default user space
  std::uint32_t page_index = 0;
  NewFieldKind kind = NewFieldKind::Text;
};

using Operations = std::vector<pdfobj::Operation>;

// A number as DA strings write it: three decimals at most, no trailing zeros.
std::string number(float value);
// "v g" when the three are equal, else "r g b rg".
std::string fill_colour(float r, float g, float b);
// The DA of a text field in this style, e.g. "/Helv 12 Tf 0 g".
std::string text_da(const FieldStyle& style);

// An empty check box of w × h, and a checked one with the style's glyph.
Operations checkbox_box_ops(double w, double h);
Operations checkbox_checked_ops(const FieldStyle& style, double w, double h);
// The style's glyph alone, drawn in plain paths in the style's colour.
void append_check_mark(Operations& ops, const FieldStyle& style, double w, double h);

// Adds a form XObject of w × h holding the operations; answers its id.
FormsResult<pdfobj::ObjectId> appearance_stream(velmora_doc::Document& doc, const Operations& operations,
                                                double w, double h);

// Adds the field (also its only widget) to the page and the form; answers its id.
FormsResult<pdfobj::ObjectId> create_field_styled(velmora_doc::Document& doc, const NewField& field,
                                                  const FieldStyle& style);

// NotFinite unless the style's size and colour are finite.
FormsResult<void> check_finite_style(const FieldStyle& style);

}  // namespace velmora_forms
