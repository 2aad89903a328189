#pragma once
// Helpers shared by the files of this component.

#include <string_view>

#include <pdfobj/object.hpp>

namespace velmora_forms::appearance {

// One of the twelve standard faces a form appearance may name.
bool is_standard_face(std::string_view base_font);

}  // namespace velmora_forms::appearance

namespace velmora_forms::detail {

// A real operand, held in single precision as operands are.
inline pdfobj::Object real(double value) { return pdfobj::Object(static_cast<float>(value)); }

}  // namespace velmora_forms::detail
