#pragma once
// Editing and moving one text run by rewriting its page's content. Every edit
// decodes the whole page content and writes all of its operations back as one
// new stream; the run handed in must come from a listing of the same
// document state. These functions change the in-memory document only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <pdfobj/content.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_textedit/error.hpp>
#include <velmora_textedit/runs.hpp>

namespace velmora_textedit {

// The face new text is set in: the run's own font where it can show the
// text, or the standard face of its weight and slant whatever it can show.
enum class TypeFace { RunFont, Standard };

// Replaces the run's text by `new_text`: in the run's own font when it can
// show the text (and `face` allows it), else in a standard Helvetica face of
// the font's weight and slant. Where the run's start is known, the old text
// is taken out and the new drawn afresh at the end of the content; elsewhere,
// and for text that is stroked or clips, it is put in place. TooLong when
// the new text would run past the page's edge or into other text of its line.
TextEditResult<void> edit_text_run(velmora_doc::Document& doc, const TextRun& run, std::string_view new_text,
                                   TypeFace face = TypeFace::RunFont);

// Takes the run out and draws it again translated by (dx, dy) in page space.
TextEditResult<void> move_text_run(velmora_doc::Document& doc, const TextRun& run, double dx, double dy);

// The content without the show operators of `runs`: each leaves behind what
// keeps the rest of its line in place, and `replacement` (when given) goes
// where the first run's first operator stood. RunMoved when the operators are
// not where the runs say.
TextEditResult<std::vector<std::uint8_t>> remove_runs_operators(
    std::span<const std::uint8_t> content, std::span<const TextRun* const> runs,
    std::optional<std::vector<pdfobj::Operation>> replacement);

// "q", the old content, "Q", then the new: none of the old graphics state
// reaches the new drawing (saves the old content left open are closed first).
std::vector<std::uint8_t> append_in_clean_state(std::vector<std::uint8_t> old_content,
                                                std::vector<std::uint8_t> new_content);

// The run drawn anew, each show operator as a "TJ" under its own start
// translated by (dx, dy).
std::vector<pdfobj::Operation> relocated_run_ops(const TextRun& run, double dx, double dy);

}  // namespace velmora_textedit
