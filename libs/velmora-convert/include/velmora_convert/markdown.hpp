#pragma once
// Markdown of an analysed layout: headings, paragraphs with emphasis, bullet
// lines and pipe tables. Pictures and running headers and footers are left out.

#include <velmora_convert/layout.hpp>

#include <string>
#include <string_view>

namespace velmora_convert::markdown {

/// The Markdown of every page's blocks; empty when no block has text.
std::string to_markdown(const layout::Document& document);
/// A backslash before every "*", "\", "_" and "`".
std::string escape(std::string_view text);

/// `text` without Unicode white space at either end.
std::string trim(std::string_view text);
/// Every run of Unicode white space as one space, none at either end.
std::string collapse_white_space(std::string_view text);
/// Whether `text` is empty or only Unicode white space.
bool is_blank(std::string_view text);

}  // namespace velmora_convert::markdown

namespace velmora_convert::layout {

/// The texts of the `Text` pieces, a line feed for a `Break`, a tab for a `Tab`.
std::string plain_text(std::span<const Inline> pieces);

}  // namespace velmora_convert::layout
