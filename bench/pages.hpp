#pragma once
// Pages the benchmarks draw, shared so that they measure the same page.

#include <fmt/format.h>
#include <velmora_testing/testing.hpp>

#include <string>

namespace velmora_bench {

/// The content stream of a US Letter page of running text: 60 lines of 90 characters.
inline std::string text_page_content() {
  std::string content = "BT /F1 10 Tf 36 760 Td 12 TL";
  for (int line = 0; line < 60; ++line) {
    std::string words;
    while (words.size() < 90)
      words += fmt::format("word{} ", (line * 7 + static_cast<int>(words.size())) % 97);
    content += fmt::format(" ({}) '", words);
  }
  return content + " ET";
}

/// A US Letter page of running text: 60 lines of 90 characters.
inline std::string text_page_pdf() {
  return velmora_testing::make_simple_pdf({{.content = text_page_content()}});
}

}  // namespace velmora_bench
