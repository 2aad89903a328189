// Rewriting a page's content to change or move one text run.

#include <velmora_textedit/edit.hpp>

#include <algorithm>
#include <cmath>
#include <map>

#include <velmora_textedit/font.hpp>

#include "content_edit.hpp"
#include "line_room.hpp"
#include "new_text.hpp"

namespace velmora_textedit {
namespace {

using pdfobj::Object;
using pdfobj::Operation;

// The content left after a removal, with the saves still open at its end, so that the caller can
// hand both to wrap_and_append without decoding the bytes again.
struct Stripped {
  std::vector<std::uint8_t> bytes;
  std::size_t open_saves = 0;
};

// What the removed operator `op` leaves behind besides its replacement.
void push_line_moves(std::vector<Operation>& out, Operation& op) {
  // In PDF the ' operator moves to the next line before it shows its string. That move must stay
  // when the string goes, or the lines after it would shift.
  if (op.op == "'") {
    out.emplace_back("T*");
  } else if (op.op == "\"") {
    // The " operator sets word spacing and character spacing before it moves and shows. Both stay
    // in force for later text, so they are written out as operators of their own.
    if (op.operands.size() >= 2) {
      out.emplace_back("Tw", std::vector<Object>{op.operands[0]});
      out.emplace_back("Tc", std::vector<Object>{op.operands[1]});
    }
    out.emplace_back("T*");
  }
}

// Drops the show operators the runs' segments point at and writes the rest back in order.
// `replacement`, if given, goes where the first segment of the first run stood. The segments'
// op_index values must come from this same content; a mismatch ends in run_moved.
TextEditResult<Stripped> strip_runs(std::span<const std::uint8_t> content,
                                    std::span<const TextRun* const> runs,
                                    std::optional<std::vector<Operation>> replacement) {
  auto decoded = pdfobj::decode_content(content);
  if (!decoded) return std::unexpected(TextEditError::decode(decoded.error()));
  std::vector<Operation>& ops = *decoded;

  std::map<std::size_t, const RunSegment*> segments;
  for (const TextRun* run : runs)
    for (const RunSegment& segment : run->segments) segments[segment.op_index] = &segment;
  std::optional<std::size_t> insertion;
  if (!runs.empty() && !runs.front()->segments.empty()) insertion = runs.front()->segments.front().op_index;

  const bool had_replacement = replacement.has_value();
  std::size_t removed = 0;
  std::vector<Operation> out;
  out.reserve(ops.size() + 2);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const auto found = segments.find(i);
    // The index alone is not enough: when the operator there is not the one the segment recorded,
    // it is kept and not counted as removed.
    if (found == segments.end() || ops[i].op != found->second->op) {
      out.push_back(std::move(ops[i]));
      continue;
    }
    ++removed;
    push_line_moves(out, ops[i]);
    if (insertion == i && replacement) {
      for (Operation& r : *replacement) out.push_back(std::move(r));
      replacement.reset();
    } else if (found->second->advance_exact) {
      // A TJ with just a number shows nothing but moves the pen by the width of the removed
      // string, so that text following on the same line stays where it was.
      out.emplace_back("TJ", std::vector<Object>{Object(pdfobj::Array{Object(found->second->advance_tj)})});
    }
  }
  // The optional is emptied once its operators are placed, so one that still holds a value means
  // that its place was not reached.
  const bool replacement_used = !had_replacement || !replacement;
  // For two or more runs each recorded segment must have been found, so that a group is not half
  // removed; for a single run the test is that something was removed.
  if (removed == 0 || !replacement_used || (runs.size() >= 2 && removed != segments.size()))
    return std::unexpected(TextEditError::run_moved());
  auto bytes = detail::encode(out);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The saves are counted on the rewritten operators, which are the ones wrap_and_append will have
  // to close.
  return Stripped{std::move(*bytes), detail::open_saves(out)};
}

Operation font_op(std::string_view resource, double size) {
  return Operation("Tf", {Object(pdfobj::Name(resource)), Object(size)});
}

// TJ takes an array and the other show operators a bare string, so the same bytes are wrapped to
// suit `op`.
Operation hex_show(std::string_view op, std::string bytes) {
  Object shown = pdfobj::hex_string(bytes);
  if (op == "TJ") return Operation("TJ", {Object(pdfobj::Array{std::move(shown)})});
  return Operation(std::string(op), {std::move(shown)});
}

// The fill colour operations of a style, as they were set.
void push_fill(std::vector<Operation>& out, const FillColor& fill) {
  // The space goes first: in PDF, choosing a colour space resets the colour to that space's
  // initial value.
  if (fill.space_op) out.push_back(*fill.space_op);
  if (fill.color_op) out.push_back(*fill.color_op);
}

bool within(double x, double y, double left, double bottom, double right, double top) {
  return x >= left && x <= right && y >= bottom && y <= top;
}

// TooLong when the new text would end past the media box (grown by 0.5) of a
// run that lay inside it.
TextEditResult<void> check_page_edge(const velmora_doc::Document& doc, const TextRun& run,
                                     const font::FontInfo& font, const detail::Encoded& encoded,
                                     double width) {
  auto media = doc.page_media_box(run.page_index);
  if (!media) return std::unexpected(TextEditError::from_doc(std::move(media.error())));
  // The corners of a PDF rectangle may come in either order, so the smaller and larger values are
  // sorted out here before the 0.5 is added.
  const double left = std::fmin(media->x0, media->x1) - 0.5, right = std::fmax(media->x0, media->x1) + 0.5;
  const double bottom = std::fmin(media->y0, media->y1) - 0.5, top = std::fmax(media->y0, media->y1) + 0.5;
  const Rect& r = run.rect;
  // A run that already reached outside the box is let through unchecked, since its new text can't
  // be held to an edge the old text did not keep.
  if (!(within(r[0], r[1], left, bottom, right, top) && within(r[2], r[3], left, bottom, right, top)))
    return {};

  const double w = detail::text_advance(font, encoded, width, run.font_size, run.style);
  // The end of the text is the point (w, 0) taken through the run's matrix. With the matrix 1 0 0
  // 1 72 700 and w = 541 it lies at x = 613, past the 612.5 allowed on a page 612 wide.
  const Matrix& m = run.matrix;
  if (!within(m[0] * w + m[4], m[1] * w + m[5], left, bottom, right, top))
    return std::unexpected(TextEditError::too_long());
  return {};
}

TextEditResult<void> store(velmora_doc::Document& doc, std::uint32_t page,
                           std::vector<std::uint8_t> content) {
  if (auto done = doc.set_page_contents(page, std::move(content)); !done)
    return std::unexpected(TextEditError::from_doc(std::move(done.error())));
  return {};
}

}  // namespace

TextEditResult<std::vector<std::uint8_t>> remove_runs_operators(
    std::span<const std::uint8_t> content, std::span<const TextRun* const> runs,
    std::optional<std::vector<Operation>> replacement) {
  auto stripped = strip_runs(content, runs, std::move(replacement));
  if (!stripped) return std::unexpected(std::move(stripped.error()));
  return std::move(stripped->bytes);
}

std::vector<std::uint8_t> append_in_clean_state(std::vector<std::uint8_t> old_content,
                                                std::vector<std::uint8_t> new_content) {
  auto ops = pdfobj::decode_content(old_content);
  // Content that does not decode counts as leaving no save open, so just the outer "q" and "Q"
  // enclose it.
  const std::size_t open = ops ? detail::open_saves(*ops) : 0;
  return detail::wrap_and_append(std::move(old_content), open, std::move(new_content));
}

// Draws a run's segments again from their original operands, so neither glyph codes nor kerning
// change. The q and Q keep its colour and text state from what follows.
std::vector<Operation> relocated_run_ops(const TextRun& run, double dx, double dy) {
  std::vector<Operation> ops;
  ops.emplace_back("q");
  push_fill(ops, run.style.fill);
  ops.emplace_back("BT");
  for (Operation& op : run.style.text_state_ops()) ops.push_back(std::move(op));
  ops.push_back(font_op(run.font, run.font_size));
  for (const RunSegment& segment : run.segments) {
    const Matrix& m = segment.matrix;
    // Tm replaces the text matrix rather than adding to it, so each segment is placed by itself.
    // Only the translation changes: 100, 700 moved by 10, -5 becomes 110, 695.
    ops.emplace_back("Tm", std::vector<Object>{Object(m[0]), Object(m[1]), Object(m[2]), Object(m[3]),
                                               Object(m[4] + dx), Object(m[5] + dy)});
    ops.emplace_back("TJ", std::vector<Object>{Object(pdfobj::Array(segment.operands))});
  }
  ops.emplace_back("ET");
  ops.emplace_back("Q");
  return ops;
}

// Encodes the new text, checks it against the page edge, adds a standard font if one is needed,
// then rewrites the content either in place or as a new block at the end. The content is stored
// last, after the check for room on the line.
TextEditResult<void> edit_text_run(velmora_doc::Document& doc, const TextRun& run, std::string_view new_text,
                                   TypeFace face) {
  auto fonts = font::page_fonts(doc, run.page_index);
  const auto found = fonts.find(run.font);
  const font::FontInfo none;
  // A run whose font the page does not list is treated as having a default FontInfo rather than as
  // an error.
  const font::FontInfo& font = found == fonts.end() ? none : found->second;

  auto encoded = detail::encode_text(font, new_text, face == TypeFace::RunFont);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  // The edge check measures from the run's matrix, so it is made only when the run's start is
  // exact; it is also passed over when the width of the new text is unknown.
  const bool start_known = !run.segments.empty() && run.segments.front().start_exact;
  if (start_known) {
    if (auto width = detail::text_width(font, *encoded)) {
      if (auto fits = check_page_edge(doc, run, font, *encoded, *width); !fits) return fits;
    }
  }

  std::string resource = run.font;
  if (encoded->fallback) {
    // Comes after encoding and the edge check, so a text refused by either adds no font to the
    // page.
    auto added = doc.ensure_page_font(run.page_index, *encoded->fallback);
    if (!added) return std::unexpected(TextEditError::from_doc(std::move(added.error())));
    resource = std::move(*added);
    // The map is read again so that check_line_room gets the added font too. This destroys the
    // entry that `font` refers to, so `font` must not be used from here on.
    fonts = font::page_fonts(doc, run.page_index);
  }
  auto content = detail::page_content_for_edit(doc, run.page_index);
  if (!content) return std::unexpected(std::move(content.error()));
  const TextRun* runs[] = {&run};

  // Text that is stroked or clips what follows it (a title filled with a
  // pattern through its glyphs) is set where it stands, in the graphics state
  // and among the operators it had, so that it stays what the page draws.
  const bool keeps_state = run.style.render_mode != 0 && run.style.render_mode != 3;
  std::vector<std::uint8_t> rewritten;
  // Without an exact start there is no position to set the text at by itself, so it takes the
  // place of the old operators and follows the pen there.
  if (!start_known || keeps_state) {
    std::vector<Operation> replacement;
    if (encoded->fallback) replacement.push_back(font_op(resource, run.font_size));
    replacement.push_back(hex_show("TJ", std::move(encoded->bytes)));
    // Switches back to the run's own font, or the text after the replacement would be shown in the
    // fallback.
    if (encoded->fallback) replacement.push_back(font_op(run.font, run.font_size));
    auto replaced = remove_runs_operators(*content, runs, std::move(replacement));
    if (!replaced) return std::unexpected(std::move(replaced.error()));
    rewritten = std::move(*replaced);
  } else {
    // The old text is taken out and the new is drawn after all other content, from the run's
    // matrix and in its own q and Q. It is therefore painted on top of whatever it overlaps.
    auto stripped = strip_runs(*content, runs, std::nullopt);
    if (!stripped) return std::unexpected(std::move(stripped.error()));
    std::vector<Operation> block;
    block.emplace_back("q");
    push_fill(block, run.style.fill);
    block.emplace_back("BT");
    for (Operation& op : run.style.text_state_ops()) block.push_back(std::move(op));
    block.push_back(font_op(resource, run.font_size));
    const Matrix& m = run.matrix;
    block.emplace_back("Tm", std::vector<Object>{Object(m[0]), Object(m[1]), Object(m[2]), Object(m[3]),
                                                 Object(m[4]), Object(m[5])});
    block.push_back(hex_show("Tj", std::move(encoded->bytes)));
    block.emplace_back("ET");
    block.emplace_back("Q");
    auto drawn = detail::encode(block);
    if (!drawn) return std::unexpected(std::move(drawn.error()));
    rewritten = detail::wrap_and_append(std::move(stripped->bytes), stripped->open_saves, std::move(*drawn));
  }
  // Compares the old and new content before anything is stored, so a refusal leaves the page's
  // content stream as it was.
  if (auto room = detail::check_line_room(fonts, run, *content, rewritten, new_text); !room) return room;
  return store(doc, run.page_index, std::move(rewritten));
}

// Takes the run out of the content and appends it shifted by dx, dy in page content units. The
// text is not encoded again, so no font is looked up, and the page edge is not checked.
TextEditResult<void> move_text_run(velmora_doc::Document& doc, const TextRun& run, double dx, double dy) {
  auto content = detail::page_content_for_edit(doc, run.page_index);
  if (!content) return std::unexpected(std::move(content.error()));
  const TextRun* runs[] = {&run};
  auto stripped = strip_runs(*content, runs, std::nullopt);
  if (!stripped) return std::unexpected(std::move(stripped.error()));
  auto drawn = detail::encode(relocated_run_ops(run, dx, dy));
  if (!drawn) return std::unexpected(std::move(drawn.error()));
  return store(doc, run.page_index,
               detail::wrap_and_append(std::move(stripped->bytes), stripped->open_saves, std::move(*drawn)));
}

}  // namespace velmora_textedit
