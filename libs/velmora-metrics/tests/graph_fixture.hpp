#pragma once
// Object graphs written as PDF source text, for the width tests.

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <pdfobj/graph.hpp>
#include <pdfobj/reader.hpp>

namespace metrics_test {

inline pdfobj::Object parse(std::string_view text) {
  auto o = pdfobj::parse_object(text);
  if (!o) throw std::runtime_error("bad fixture object: " + std::string(text));
  return std::move(*o);
}

inline pdfobj::Dictionary dict(std::string_view text) { return parse(text).as_dict(); }

// Objects 1, 2, ... with the given bodies.
inline pdfobj::Graph graph(std::initializer_list<std::string_view> bodies = {}) {
  pdfobj::Graph g;
  std::uint32_t num = 1;
  for (std::string_view body : bodies) g.insert({num++, 0}, parse(body));
  return g;
}

}  // namespace metrics_test
