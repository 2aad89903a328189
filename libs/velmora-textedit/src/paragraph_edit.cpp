// Re-writing a paragraph: new text styled after the words it replaces,
// wrapped into the paragraph's column and pitch, and drawn as one new block.

#include <velmora_textedit/paragraph.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include <velmora_textedit/edit.hpp>
#include <velmora_utf/utf.hpp>

#include "char_class.hpp"
#include "content_edit.hpp"

namespace velmora_textedit::paragraph {
namespace {

using pdfobj::Object;
using pdfobj::Operation;
using Range = std::pair<std::size_t, std::size_t>;
using ShapedLine = std::vector<Shaped>;

// Larger middles are re-styled as one replaced stretch (the table would pass some 16 MB).
constexpr std::size_t kMaxStyleTable = 4'000'000;

// CR LF and lone CR become line feeds, tabs spaces; trailing whitespace goes.
std::u32string normalised(std::string_view text) {
  const std::u32string in = velmora_utf::decode_utf8(text);
  std::u32string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char32_t c = in[i];
    if (c == U'\r') {
      if (i + 1 < in.size() && in[i + 1] == U'\n') ++i;
      out.push_back(U'\n');
    } else {
      out.push_back(c == U'\t' ? U' ' : c);
    }
  }
  while (!out.empty() && detail::is_white_space(out.back())) out.pop_back();
  return out;
}

// A run index for every new character: unchanged words keep their runs
// character by character; a replaced stretch takes the run of the first
// character it replaced; an insertion the run of the character before it.
std::vector<std::size_t> carry_styles(const Paragraph& paragraph, const std::u32string& text) {
  const std::vector<CharRun>& chars = paragraph.chars;
  // A paragraph without characters must still have a run, which edit_paragraph checks before
  // calling.
  const std::size_t fallback = chars.empty() ? paragraph.run_indices.front() : chars.front().second;
  std::vector<std::size_t> result(text.size(), fallback);
  std::u32string old;
  for (const auto& [c, r] : chars) old.push_back(c);
  const auto run_at = [&](std::size_t pos) { return pos < chars.size() ? chars[pos].second : fallback; };

  // Comparison goes by whole tokens, so changing one letter restyles that word as a replacement.
  const auto a = tokens(old);
  const auto b = tokens(text);
  const auto equal = [&](std::size_t i, std::size_t j) {
    return std::u32string_view(old).substr(a[i].first, a[i].second - a[i].first) ==
           std::u32string_view(text).substr(b[j].first, b[j].second - b[j].first);
  };
  const auto copy = [&](std::size_t i, std::size_t j) {
    for (std::size_t k = 0; k < b[j].second - b[j].first; ++k)
      result[b[j].first + k] = run_at(a[i].first + k);
  };

  const std::size_t na = a.size(), nb = b.size();
  std::size_t p = 0;
  while (p < na && p < nb && equal(p, p)) ++p;
  // The bounds keep the common tail from overlapping the common head, which matters when words
  // repeat.
  std::size_t s = 0;
  while (p < na && s < na - p && s < nb - p && equal(na - 1 - s, nb - 1 - s)) ++s;
  // With "the red fox" changed to "the blue fox", the head is "the" and a space, the tail a space
  // and "fox", and just "red" against "blue" is left for the table.
  for (std::size_t i = 0; i < p; ++i) copy(i, i);
  for (std::size_t i = 0; i < s; ++i) copy(na - s + i, nb - s + i);

  const std::size_t m = na - p - s, n = nb - p - s;
  // Dividing avoids an overflowing product, and testing n first avoids dividing by zero.
  const bool table_fits = n == 0 || m <= kMaxStyleTable / n;
  std::vector<std::uint32_t> table;
  const std::size_t stride = n + 1;
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * stride + j]; };
  if (table_fits) {
    // Cell (i, j) holds the length of the longest common token sequence from there to the end.
    // Filling from the back lets the walk below run forwards, and the extra row and column of
    // zeros end the recurrence.
    table.assign((m + 1) * (n + 1), 0);
    for (std::size_t i = m; i-- > 0;)
      for (std::size_t j = n; j-- > 0;)
        at(i, j) = equal(p + i, p + j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
  }

  std::vector<std::size_t> pending_old, pending_new;
  // Styles the new tokens gathered since the last match. The anchor is the old token that follows
  // them, used to find the character before an insertion.
  const auto fill = [&](std::size_t anchor) {
    if (pending_new.empty()) return;
    std::size_t r = fallback;
    if (!pending_old.empty()) {
      r = run_at(a[pending_old.front()].first);
    } else {
      // An anchor past the last token means the insertion is at the end. At the very start there
      // is no character before it, so the first one lends its run.
      const std::size_t c = anchor < na ? a[anchor].first : old.size();
      if (c > 0) {
        r = run_at(c - 1);
      } else if (!old.empty()) {
        r = run_at(0);
      }
    }
    for (std::size_t j : pending_new)
      for (std::size_t k = b[j].first; k < b[j].second; ++k) result[k] = r;
  };

  std::size_t i = 0, j = 0;
  while (i < m || j < n) {
    if (table_fits && i < m && j < n && equal(p + i, p + j)) {
      fill(p + i);
      pending_old.clear();
      pending_new.clear();
      copy(p + i, p + j);
      ++i;
      ++j;
    } else if (table_fits) {
      // On a tie the old token is taken first. In the example "red" is thus pending before "blue",
      // but both are collected before fill runs, so "blue" takes the run of "red".
      if (j == n || (i < m && at(i + 1, j) >= at(i, j + 1))) {
        pending_old.push_back(p + i++);
      } else {
        pending_new.push_back(p + j++);
      }
    } else {
      while (i < m) pending_old.push_back(p + i++);
      while (j < n) pending_new.push_back(p + j++);
    }
  }
  // Changes after the last match have no equal token to trigger the fill, so they are settled
  // here.
  fill(p + m);
  return result;
}

// Wraps words greedily: each goes on the current line if it fits with the spaces before it, else
// on a new one. An object serves a single run call, since the lines are moved out at the end, and
// the faces must outlive it.
class Layout {
 public:
  Layout(const Faces& faces, double max) : faces_(faces), max_(max) {}

  TextEditResult<std::vector<ShapedLine>> run(std::span<const CharRun> pairs) {
    // Empty text gives no lines at all, so the edit then draws nothing in place of the paragraph.
    if (pairs.empty()) return lines_;
    for (std::size_t pos = 0; pos < pairs.size();) {
      if (pairs[pos].first == U'\n') {
        // Pushed even when the current line is empty, so two line feeds in a row leave a blank
        // line. Spaces before the break are dropped.
        push_line();
        pending_spaces_.clear();
        ++pos;
        continue;
      }
      const bool space = is_space(pairs[pos].first);
      std::size_t end = pos + 1;
      while (end < pairs.size() && pairs[end].first != U'\n' && is_space(pairs[end].first) == space) ++end;
      const auto token = pairs.subspan(pos, end - pos);
      pos = end;
      if (space) {
        pending_spaces_.insert(pending_spaces_.end(), token.begin(), token.end());
        continue;
      }
      if (auto placed = place_word(token); !placed) return std::unexpected(std::move(placed.error()));
    }
    // The last line has no line feed to close it. Input of nothing but spaces still yields one
    // empty line.
    if (!current_.empty() || lines_.empty()) push_line();
    for (ShapedLine& line : lines_) merge_neighbours(line);
    return std::move(lines_);
  }

 private:
  // Other white space, such as a no-break space, counts as part of a word and so offers no place
  // to wrap.
  static bool is_space(char32_t c) { return c == U' ' || c == U'\t'; }

  struct Span {
    std::vector<Shaped> pieces;
    double width = 0;
  };

  // Cuts the characters into stretches of one run, because each run has its own font and style,
  // and adds up their widths.
  TextEditResult<Span> shape(std::span<const CharRun> pairs) const {
    Span span;
    for (std::size_t start = 0; start < pairs.size();) {
      std::size_t end = start + 1;
      while (end < pairs.size() && pairs[end].second == pairs[start].second) ++end;
      const Face* face = faces_.find(pairs[start].second);
      if (!face) return std::unexpected(TextEditError::run_moved());
      std::string text;
      for (std::size_t i = start; i < end; ++i) velmora_utf::append_utf8(text, pairs[i].first);
      auto shaped = face->shape(pairs[start].second, text);
      if (shaped && !*shaped && face->font.widths) {
        // The font lists widths but not for some of these codes (a whole font
        // whose Widths end where its text did): they go to the standard face,
        // whose widths are known, rather than refusing the edit.
        Face standard = *face;
        // The change is made on a copy, so later words still try the run's own font first.
        standard.font.drawn_codes.emplace();
        shaped = standard.shape(pairs[start].second, text);
      }
      if (!shaped) return std::unexpected(std::move(shaped.error()));
      if (!*shaped) return std::unexpected(TextEditError::run_moved());
      span.width += (*shaped)->width;
      span.pieces.push_back(std::move(**shaped));
      start = end;
    }
    return span;
  }

  TextEditResult<void> place_word(std::span<const CharRun> word) {
    auto w = shape(word);
    if (!w) return std::unexpected(std::move(w.error()));
    Span spaces;
    // Spaces are measured just when they would stand between two words; at the start of a line
    // they are discarded.
    if (!current_.empty() && !pending_spaces_.empty()) {
      auto shaped = shape(pending_spaces_);
      if (!shaped) return std::unexpected(std::move(shaped.error()));
      spaces = std::move(*shaped);
    }
    pending_spaces_.clear();
    if (!current_.empty()) {
      // With a limit of 200, a line at 150 and a space of 3, a word of 40 reaches 193 and stays. A
      // word of 50 would reach 203, so it opens the next line without the space.
      if (max_ >= spaces.width + width_ + w->width) {
        append(std::move(spaces.pieces));
        append(std::move(w->pieces));
        width_ += w->width + spaces.width;
        return {};
      }
      push_line();
    }
    if (max_ >= w->width) {
      append(std::move(w->pieces));
      width_ = w->width;
      return {};
    }
    // Wider than the column: cut between characters.
    width_ = 0;
    // A line takes at least one character even if that alone is too wide, so no empty lines arise.
    // The last part stays open, and the following word may join it.
    for (std::size_t k = 0; k < word.size(); ++k) {
      auto one = shape(word.subspan(k, 1));
      if (!one) return std::unexpected(std::move(one.error()));
      if (!current_.empty() && width_ + one->width > max_) push_line();
      append(std::move(one->pieces));
      width_ += one->width;
    }
    return {};
  }

  void append(std::vector<Shaped> pieces) {
    for (Shaped& piece : pieces) current_.push_back(std::move(piece));
  }

  void push_line() {
    lines_.push_back(std::move(current_));
    // A moved-from vector has no promised content, so it is cleared before reuse.
    current_.clear();
    width_ = 0;
  }

  // Joins adjacent pieces that share run and face, so a line is drawn with fewer operators. It
  // runs after wrapping, when the widths no longer decide a break.
  static void merge_neighbours(ShapedLine& line) {
    ShapedLine merged;
    for (Shaped& piece : line) {
      if (!merged.empty() && merged.back().run == piece.run &&
          merged.back().standard_font == piece.standard_font) {
        merged.back().bytes += piece.bytes;
        merged.back().width += piece.width;
      } else {
        merged.push_back(std::move(piece));
      }
    }
    line = std::move(merged);
  }

  const Faces& faces_;
  double max_;
  std::vector<ShapedLine> lines_;
  ShapedLine current_;
  // The width of the pieces in current_; both are reset together in push_line.
  double width_ = 0;
  // Spaces seen since the last word, held back until the next word shows whether they fall inside
  // a line.
  std::vector<CharRun> pending_spaces_;
};

bool differs(double a, double b) { return !(a == b); }

// The text state and font the new block has set so far.
struct InForce {
  // The text values below are PDF's initial ones, so a piece that uses them writes no operator.
  // That holds as long as the block starts from that state.
  std::string fill_key;
  std::int64_t render_mode = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scaling = 100;
  std::optional<std::pair<std::string, double>> font;
};

std::vector<Operation> block_ops(const Paragraph& paragraph, const Faces& faces,
                                 const std::vector<ShapedLine>& lines,
                                 const std::map<std::string, std::string>& standard_resources) {
  std::vector<Operation> ops;
  // The q and Q pair confines the block's colour, font and spacing changes to the block.
  ops.emplace_back("q");
  ops.emplace_back("BT");
  InForce state;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    double x = paragraph.left;
    // With a first baseline of 700 and a pitch of 12, the third line stands at 676. Blank lines
    // draw nothing but still count here.
    const double y = paragraph.first_baseline - static_cast<double>(i) * paragraph.leading;
    for (const Shaped& piece : lines[i]) {
      const Face& face = *faces.find(piece.run);
      const TextStyle& style = face.style;
      // The colour space operator must come before the colour that is read in it. A style with
      // neither is set back to black, or it would keep the colour of the piece before.
      if (style.fill.key != state.fill_key) {
        if (style.fill.space_op) ops.push_back(*style.fill.space_op);
        if (style.fill.color_op) ops.push_back(*style.fill.color_op);
        if (!style.fill.space_op && !style.fill.color_op)
          ops.emplace_back("g", std::vector<Object>{Object(0)});
        state.fill_key = style.fill.key;
      }
      if (style.render_mode != state.render_mode)
        ops.emplace_back("Tr", std::vector<Object>{Object(style.render_mode)});
      if (differs(style.char_spacing, state.char_spacing))
        ops.emplace_back("Tc", std::vector<Object>{Object(style.char_spacing)});
      if (differs(style.word_spacing, state.word_spacing))
        ops.emplace_back("Tw", std::vector<Object>{Object(style.word_spacing)});
      if (differs(style.horizontal_scaling, state.horizontal_scaling))
        ops.emplace_back("Tz", std::vector<Object>{Object(style.horizontal_scaling)});
      state.render_mode = style.render_mode;
      state.char_spacing = style.char_spacing;
      state.word_spacing = style.word_spacing;
      state.horizontal_scaling = style.horizontal_scaling;

      const TextRun& run = *face.run;
      // The map must already hold every standard face used in the lines, since at() throws on a
      // missing one.
      const std::string& resource =
          piece.standard_font ? standard_resources.at(*piece.standard_font) : run.font;
      if (!state.font || state.font->first != resource || differs(state.font->second, run.font_size)) {
        ops.emplace_back("Tf", std::vector<Object>{Object(pdfobj::Name(resource)), Object(run.font_size)});
        state.font = {resource, run.font_size};
      }
      const Matrix& m = run.matrix;
      // Each piece is placed absolutely, with its run's scale but a new position, so it doesn't
      // depend on where the previous Tj left off.
      ops.emplace_back("Tm", std::vector<Object>{Object(m[0]), Object(m[1]), Object(m[2]), Object(m[3]),
                                                 Object(x), Object(y)});
      ops.emplace_back("Tj", std::vector<Object>{pdfobj::hex_string(piece.bytes)});
      x += piece.width;
    }
  }
  ops.emplace_back("ET");
  ops.emplace_back("Q");
  return ops;
}

// Run indices mean something just for the listing they came from. Comparing each run's first
// operator index detects contents that have changed since, and the range test comes first so that
// no stale index is read.
bool still_describes(const Paragraph& paragraph, std::span<const TextRun> runs) {
  if (paragraph.run_indices.size() != paragraph.first_ops.size()) return false;
  for (std::size_t k = 0; k < paragraph.run_indices.size(); ++k) {
    const std::size_t r = paragraph.run_indices[k];
    if (r >= runs.size() || runs[r].segments.empty() ||
        runs[r].segments.front().op_index != paragraph.first_ops[k])
      return false;
  }
  return true;
}

}  // namespace

// Lists the runs afresh, restyles and wraps the text, then swaps the old operators for a new
// block. Wrapping and the room check come before the first change to the document, so text that
// does not fit is refused early. Returns the new line count and how far the text below moved down.
TextEditResult<std::pair<std::size_t, double>> edit_paragraph(velmora_doc::Document& doc,
                                                              const Paragraph& paragraph,
                                                              std::string_view new_text) {
  const std::uint32_t page = paragraph.page_index;
  auto listed = list_text_runs_in_page(doc, page);
  if (!listed) return std::unexpected(std::move(listed.error()));
  const std::vector<TextRun>& runs = *listed;
  if (paragraph.run_indices.empty() || !still_describes(paragraph, runs))
    return std::unexpected(TextEditError::run_moved());

  const auto fonts = font::page_fonts(doc, page);
  Faces faces(runs, fonts);
  // Compared as bit patterns, so any difference at all counts as a second spacing. One spacing
  // shared by all the runs is kept.
  std::set<std::uint64_t> word_spacings;
  for (std::size_t r : paragraph.run_indices)
    word_spacings.insert(std::bit_cast<std::uint64_t>(runs[r].style.word_spacing));
  if (word_spacings.size() >= 2) {
    // Justified text: its spacing was per line; the re-wrapped lines take none.
    for (std::size_t r : paragraph.run_indices) faces.find(r)->style.word_spacing = 0;
  }

  const std::u32string text = normalised(new_text);
  const std::vector<std::size_t> styles = carry_styles(paragraph, text);
  std::vector<CharRun> pairs;
  pairs.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) pairs.emplace_back(text[i], styles[i]);
  // The slack of 0.01 keeps rounding from wrapping a line that exactly fills the column.
  auto lines = Layout(faces, paragraph.width + 0.01).run(pairs);
  if (!lines) return std::unexpected(std::move(lines.error()));

  const std::size_t new_count = lines->size();
  const std::size_t old_count = paragraph.line_count;
  // Going from 3 to 5 lines at a pitch of 12 gives 24. Fewer lines give 0, so text below is not
  // pulled up.
  const double growth =
      new_count > old_count ? static_cast<double>(new_count - old_count) * paragraph.leading : 0;
  std::vector<std::size_t> moved;
  if (new_count > old_count) {
    moved = flow_below(runs, paragraph);
    if (auto room = check_room(doc, runs, paragraph, new_count, growth, moved); !room)
      return std::unexpected(std::move(room.error()));
  }

  // Each standard face is added to the page once, and before block_ops, which needs the resource
  // names.
  std::map<std::string, std::string> standard_resources;
  for (const ShapedLine& line : *lines)
    for (const Shaped& piece : line) {
      if (!piece.standard_font || standard_resources.contains(*piece.standard_font)) continue;
      auto resource = doc.ensure_page_font(page, *piece.standard_font);
      if (!resource) return std::unexpected(TextEditError::from_doc(std::move(resource.error())));
      standard_resources.emplace(*piece.standard_font, std::move(*resource));
    }

  std::vector<Operation> ops = block_ops(paragraph, faces, *lines, standard_resources);
  // The shift is negative because y grows upwards on a page.
  for (std::size_t r : moved)
    for (Operation& op : relocated_run_ops(runs[r], 0, -growth)) ops.push_back(std::move(op));
  auto encoded = detail::encode(ops);
  if (!encoded) return std::unexpected(std::move(encoded.error()));

  // Moved runs are removed along with the paragraph's own, since both are drawn again in the new
  // block and would otherwise show twice. The pointers refer into the listing, which must stay
  // unchanged until the removal is done.
  std::vector<const TextRun*> to_remove;
  for (std::size_t r : paragraph.run_indices) to_remove.push_back(&runs[r]);
  for (std::size_t r : moved) to_remove.push_back(&runs[r]);
  auto content = detail::page_content_for_edit(doc, page);
  if (!content) return std::unexpected(std::move(content.error()));
  auto stripped = remove_runs_operators(*content, to_remove, std::nullopt);
  if (!stripped) return std::unexpected(std::move(stripped.error()));
  auto bytes = append_in_clean_state(std::move(*stripped), std::move(*encoded));
  if (auto stored = doc.set_page_contents(page, std::move(bytes)); !stored)
    return std::unexpected(TextEditError::from_doc(std::move(stored.error())));
  // The distance is 0 when no run had to move, even if the paragraph grew.
  return std::pair{new_count, moved.empty() ? 0.0 : growth};
}

}  // namespace velmora_textedit::paragraph
