#pragma once
// Pages whose fonts a redaction must measure as the renderer does: standard
// faces without Widths or with partial ones, a face nobody can measure, an
// embedded CMap, vertical writing, and lines set close as ReportLab sets them.

#include <string>

namespace redact_test {

// Two lines of "Hello World": Times-Italic with its own Differences and
// Helvetica-Bold in MacRomanEncoding, neither with Widths.
std::string standard_faces_page();
// "Hello World" in Helvetica whose Widths begin after the space.
std::string widths_after_the_space_page();
// "Hello World" in a face that is neither embedded nor standard, without Widths.
std::string unknown_face_page();
// "Hello World" in a Type0 font whose encoding is an embedded CMap of
// one-byte codes mapped to CIDs 1 on.
std::string embedded_cmap_page();
// A column of capitals in an Identity-V font with W2 and DW2, and a second
// column beside it.
std::string vertical_page();
// ReportLab's way: 10 point lines 12 points apart, three in Helvetica
// without Widths or descriptor and three in a face whose glyph boxes are
// taller than that.
std::string close_lines_page();

}  // namespace redact_test
