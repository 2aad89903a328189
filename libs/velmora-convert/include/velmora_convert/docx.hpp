#pragma once
// A word-processing package (WordprocessingML) of an analysed layout: one
// section with the first page's size and the margins, headings as the styles
// Heading1 to Heading6, paragraphs, fixed-width tables, inline pictures, and
// one running header and footer with page-number fields.

#include <velmora_convert/error.hpp>
#include <velmora_convert/layout.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora_convert::docx {

/// The package bytes; fails only when the ZIP writer does.
ConvertResult<std::vector<std::uint8_t>> to_docx(const layout::Document& document);

/// The text of "word/styles.xml".
std::string styles(const layout::Document& document);

/// The run properties of a piece, or "" when it takes everything from its
/// paragraph's style (`heading`: that style is bold; `base`: its size).
std::string run_properties(float size, bool bold, bool italic, bool heading, float base);

}  // namespace velmora_convert::docx
