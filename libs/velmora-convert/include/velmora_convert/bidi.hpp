#pragma once
// Right-to-left text: pages place the characters of Hebrew and Arabic lines
// from left to right as they are seen; readers want them in the order they
// are written.

#include <velmora_convert/text.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace velmora_convert::bidi {

/// True when the first character of the text with a strong direction is
/// written right to left (Hebrew, Arabic and the like).
bool right_to_left(std::u32string_view text);

/// True when more characters of the line are written right to left than left
/// to right.
bool mostly_right_to_left(const layout::Line& line);

/// The characters of a line as seen from left to right put into the order
/// they are written in a right-to-left line: read from the right, with runs
/// of Latin text and of figures kept as they stand, and the brackets that a
/// right-to-left line shows turned back into the ones written.
void to_written_order(std::vector<layout::SChar>& chars);

/// A line of text already in written order whose brackets in right-to-left
/// text are the shapes the page shows (")" for an opening bracket): each such
/// bracket is given back as written.
std::u32string unmirrored(std::u32string_view line);

}  // namespace velmora_convert::bidi
