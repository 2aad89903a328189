/*
 * Maps the 14 annotation subtypes to their XFDF element names and answers lookups in both
 * directions by scanning one table, so a new pair there reaches both functions.
 */
#pragma once
// The annotation subtypes exchanged with XFDF and their element names.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace velmora_xfdf::detail {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kElements{{
    {"Text", "text"},
    {"Line", "line"},
    {"Highlight", "highlight"},
    {"Underline", "underline"},
    {"StrikeOut", "strikeout"},
    {"Squiggly", "squiggly"},
    {"FreeText", "freetext"},
    {"Ink", "ink"},
    {"Square", "square"},
    {"Circle", "circle"},
    {"Polygon", "polygon"},
    {"PolyLine", "polyline"},
    {"Stamp", "stamp"},
    {"Caret", "caret"},
}};

// Compares byte for byte, so case matters: "Highlight" gives "highlight", while "highlight" or
// "Link" gives nullopt.
inline std::optional<std::string_view> element_of_subtype(std::string_view subtype) {
  for (const auto& [pdf, element] : kElements)
    if (pdf == subtype) return element;
  return std::nullopt;
}

// Takes the local name without a namespace prefix; "x:text" gives false.
inline bool is_element(std::string_view name) {
  for (const auto& entry : kElements)
    if (entry.second == name) return true;
  return false;
}

}  // namespace velmora_xfdf::detail
