#pragma once
// Helpers shared by the files of this component.

#include <optional>
#include <string>
#include <string_view>

#include <pdfobj/graph.hpp>
#include <pdfobj/object.hpp>
#include <velmora_doc/error.hpp>

#include "velmora_forms/create.hpp"
#include "velmora_forms/error.hpp"

namespace velmora_forms::appearance {

// One of the twelve standard faces a form appearance may name.
bool is_standard_face(std::string_view base_font);

}  // namespace velmora_forms::appearance

namespace velmora_forms::detail {

// A real operand, held in single precision as operands are.
inline pdfobj::Object real(double value) { return pdfobj::Object(static_cast<float>(value)); }

// A document-model result as this component's.
template <class Value>
FormsResult<Value> doc_result(velmora_doc::DocResult<Value> result) {
  if (!result) return std::unexpected(FormsError::from_doc(std::move(result.error())));
  if constexpr (std::is_void_v<Value>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The DA of a check box in this style: ZapfDingbats at automatic size.
std::string checkbox_da(const FieldStyle& style);

// Makes sure the form names ZapfDingbats, adds the off and on appearances of
// a w × h check box and answers the AP dictionary naming them.
FormsResult<pdfobj::Dictionary> checkbox_appearances(velmora_doc::Document& doc, const FieldStyle& style,
                                                     double w, double h, const std::string& on_state);

// The first appearance state other than Off of an AP sub-dictionary
// (followed once), in dictionary order.
std::optional<std::string> first_on_state(const pdfobj::Graph& doc, const pdfobj::Object* states);

}  // namespace velmora_forms::detail
