#pragma once
// Limits that every reader of a file's structure keeps.

namespace pdfobj {

// How deep every walk of a tree in a file goes (page tree, name and number
// trees, nested actions and resources): real files stay far below it, and a
// hostile one is cut here instead of exhausting the stack.
inline constexpr int kMaxTreeDepth = 256;

}  // namespace pdfobj
