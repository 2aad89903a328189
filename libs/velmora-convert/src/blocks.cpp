// Headings, list items and paragraphs of one page.

#include <velmora_convert/blocks.hpp>
#include <velmora_utf/utf.hpp>

#include <algorithm>
#include <cmath>

#include "numeric.hpp"
#include "unicode.hpp"

namespace velmora_convert::layout {
namespace {

float x0_of(const Line& l) { return l.segs.empty() ? 0.0f : l.segs.front().x0; }
float x1_of(const Line& l) { return l.segs.empty() ? 0.0f : l.segs.back().x1; }

// Reads the front line before the loop, so the span must not be empty; close_paragraph and
// paragraph_align test for that first, and add_heading passes a group of at least one line.
float min_x0(std::span<const Line> lines) {
  float m = x0_of(lines.front());
  for (const Line& l : lines) m = std::fmin(m, x0_of(l));
  return m;
}

// The hyphen, the asterisk and the dashes also occur in running text, so a match alone proves
// nothing: is_list_marker asks for white space after the mark as well.
bool is_bullet(char32_t ch) {
  switch (ch) {
    case U'*':
    case U'-':
    case 0x00B7:
    case 0x2013:
    case 0x2014:
    case 0x2022:
    case 0x2023:
    case 0x25A0:
    case 0x25A1:
    case 0x25AA:
    case 0x25CB:
    case 0x25CF:
    case 0x25E6:
      return true;
    default:
      return false;
  }
}

bool all_of_chars(std::u32string_view text, bool (*test)(char32_t)) {
  return std::all_of(text.begin(), text.end(), test);
}

// A Text piece " " in the style of the first character of `line`.
Inline space_like_first_char(const Line& line) {
  // Needs a first segment with at least one character. add_heading passes lines that heading_kind
  // accepted, which are not blank.
  const SChar& c = line.segs.front().chars.front();
  return Inline::text_piece(" ", c.size, c.bold, c.italic);
}

void append(std::vector<Inline>& to, std::vector<Inline> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The width of the first word of the line's first segment.
float first_word_width(const Line& line) {
  if (line.segs.empty()) return 0;
  const auto& chars = line.segs.front().chars;
  const auto space = std::find_if(chars.begin(), chars.end(), [](const SChar& c) { return c.ch == U' '; });
  // A line that begins with a space has a first word of no width. The test also catches an empty
  // segment, where begin and end are equal, before chars.front() is read.
  if (space == chars.begin()) return 0;
  // Measured over its characters' places: a right-to-left word is written
  // from its right end.
  float x0 = chars.front().x0, x1 = chars.front().x1;
  for (auto c = chars.begin(); c != space; ++c) x0 = std::fmin(x0, c->x0), x1 = std::fmax(x1, c->x1);
  return x1 - x0;
}

// Walks the lines once and keeps the open paragraph as a range of line numbers. Each line extends
// the range, closes it and starts a new one, or begins a heading. The input is held by reference
// and run() moves the result out, so an object serves for one run while its input is alive.
class TextBlocks {
 public:
  explicit TextBlocks(const TextBlockInput& in) : in_(in) {}

  std::vector<std::pair<float, std::variant<Heading, Paragraph>>> run() {
    const auto& lines = in_.lines;
    std::size_t t = 0;
    while (t < lines.size()) {
      // The heading test comes before the paragraph test, so a heading never joins the paragraph
      // above it, however close it stands.
      const auto kind = heading_kind(lines, t, in_.metrics);
      if (!kind) {
        if (continues(t)) {
          ++end_;
        } else {
          close_paragraph();
          // On the first line, and after a heading, the range was empty and close_paragraph did
          // nothing; the new paragraph starts here with one line.
          start_ = t, end_ = t + 1;
        }
        ++t;
        continue;
      }
      close_paragraph();
      t = add_heading(t, *kind);
      // An empty range after the heading makes continues() refuse the next line, so text below a
      // heading opens its own paragraph.
      start_ = end_ = t;
    }
    close_paragraph();
    return std::move(out_);
  }

 private:
  std::span<const Line> paragraph() const { return in_.lines.subspan(start_, end_ - start_); }

  // Compares line t with the last line of the open paragraph. Distance, size, list marker, indent
  // and numbering must all agree; a turn from the left column to the right one replaces the
  // distance and indent tests.
  bool continues(std::size_t t) const {
    const auto para = paragraph();
    if (para.empty()) return false;
    const Line& cur = in_.lines[t];
    const Line& last = para.back();
    const float s = cur.size();
    const Metrics& m = in_.metrics;
    const float d = cur.baseline - last.baseline;
    // Lines of body size are measured by the page's line pitch: a pitch of 12 allows a step of 15.
    // Other sizes, or a page without a pitch, go by their own size: 20 allows 35.
    const float limit = m.pitch && std::fabs(s - m.body) <= 0.5f ? 1.25f * *m.pitch : 1.75f * s;
    const bool turn = column_turn(last, cur, s);
    if (!(d > 0 && d <= limit) && !turn) return false;
    if (!(std::fabs(s - last.size()) <= 1.0f)) return false;
    if (is_list_marker(cur.text())) return false;
    if (!turn && indent_break(cur, s)) return false;
    // A gap in the index numbers ends the paragraph even where the geometry would let it go on.
    return t == 0 || in_.index[t] == in_.index[t - 1] + 1;
  }

  // A paragraph running on from the foot of the left column to the top of the
  // right one: the last line fills the left column, and the next starts flush
  // at the right column's edge (an indent there starts a new paragraph).
  bool column_turn(const Line& last, const Line& cur, float s) const {
    if (!in_.columns) return false;
    const ColumnEdges& c = *in_.columns;
    if (!(x1_of(last) <= c.gutter && x0_of(cur) >= c.gutter)) return false;
    // Baselines grow down the page, so a smaller one means that the next line stands higher, as
    // the top of the right column does.
    if (!(cur.baseline < last.baseline)) return false;
    if (!within(x0_of(cur), c.right_column_left, 0.5f * s)) return false;
    // The last line counts as full when the next word would not have fitted after it. With the
    // column ending at 290, a line of size 10 ending at 250 and a word 40 wide give 292.8, past
    // 289, so the paragraph runs on; a word 20 wide gives 272.8 and it does not.
    return first_word_width(cur) + 0.28f * last.size() + x1_of(last) > c.left_column_right - 1.0f;
  }

  bool indent_break(const Line& cur, float s) const {
    const auto para = paragraph();
    const Line& first = para.front();
    const Line& last = para.back();
    // A list item whose marker stands apart from its text (a hanging indent)
    // goes on only under its text: a line back at the marker's edge is the
    // paragraph after the list.
    if (first.segs.size() >= 2 && is_list_marker(first.segs.front().text() + " x") &&
        x0_of(cur) < first.segs[1].x0 - 0.5f * s) {
      return true;
    }
    // A second line further left than the first is the ordinary first-line indent, not a break.
    if (para.size() == 1 && x0_of(last) > x0_of(cur)) return false;
    // In a list item the later lines may hang under the text, up to three sizes in from the
    // marker: with size 10 and a marker at 72, a line starting at up to 102 still belongs to the
    // item.
    if (is_list_marker(first.text()) && x0_of(first) < x0_of(cur) && x0_of(cur) <= x0_of(first) + 3.0f * s) {
      return false;
    }
    if (std::fabs(x0_of(cur) - x0_of(last)) <= s) return false;
    // The second line shows the paragraph's own left edge, as the first may be indented. A line
    // more than one size away from both the last line and that edge starts a new paragraph.
    return para.size() < 2 || std::fabs(x0_of(cur) - x0_of(para[1])) > s;
  }

  // Takes in the following lines that are headings of the same level and close enough, and returns
  // the number of the first line not used. That is at least t + 1, so run() keeps moving forward.
  std::size_t add_heading(std::size_t t, const HeadingKind& kind) {
    const auto& lines = in_.lines;
    const unsigned level = heading_level(kind, in_.heading_sizes);
    // The step is measured by the first line's size: a heading of size 20 takes in a next line up
    // to 30 below the one before.
    const float limit = 1.5f * lines[t].size();
    std::size_t j = t + 1;
    while (j < lines.size()) {
      const auto next = heading_kind(lines, j, in_.metrics);
      if (!next || heading_level(*next, in_.heading_sizes) != level) break;
      if (lines[j].baseline - lines[j - 1].baseline > limit) break;
      ++j;
    }
    const auto group = lines.subspan(t, j - t);
    std::vector<Inline> pieces = group.front().inlines();
    for (std::size_t g = 1; g < group.size(); ++g) {
      pieces.push_back(space_like_first_char(group[g]));
      append(pieces, group[g].inlines());
    }
    const auto [left, right] = text_edges(group);
    Align align = paragraph_align(group, left, right, group.front().size());
    if (align == Align::Justify) align = Align::Left;
    // heading_level gives 0 for a heading by size when no heading sizes are known, and 7 for a
    // bold one when there are six; these become 1 and 6.
    const auto clamped = static_cast<std::uint8_t>(std::clamp(level, 1u, 6u));
    // The block is keyed by the index number of its first line, as paragraphs are, which gives its
    // place on the page.
    out_.emplace_back(static_cast<float>(in_.index[t]),
                      Heading{merge_inlines(std::move(pieces)), align, clamped});
    return j;
  }

  // The text's left and right edges for a block: the document's, or on a page
  // read in two columns those of the column the block stands in, so that the
  // right column's paragraphs are not indented by half a page.
  std::pair<float, float> text_edges(std::span<const Line> block) const {
    const Metrics& metrics = in_.metrics;
    if (!in_.columns) return {metrics.left, metrics.right};
    float right = x1_of(block.front());
    // The widest line decides: a single line reaching across the gutter puts the block on the
    // page's edges instead of a column's.
    for (const Line& l : block) right = std::fmax(right, x1_of(l));
    if (min_x0(block) >= in_.columns->gutter) return {in_.columns->right_column_left, metrics.right};
    if (right <= in_.columns->gutter) return {metrics.left, in_.columns->left_column_right};
    return {metrics.left, metrics.right};  // across the gutter: a title, a note at the foot
  }

  // The right edge of the column the paragraph stands in.
  float column_right(float m) const {
    // Takes the furthest right end among the wide lines that start within 2 of the paragraph's
    // left edge. This page's lines are asked first, then those of all pages, and the document's
    // right edge is the last resort.
    const auto widest = [&](bool this_page) {
      std::optional<float> right;
      for (const WideLine& w : in_.wide_lines) {
        if (this_page && w.page != in_.page) continue;
        if (!within(w.left, m, 2.0f)) continue;
        right = right ? std::fmax(*right, w.right) : w.right;
      }
      return right;
    };
    if (auto e = widest(true); e && *e > m) return *e;
    if (auto e = widest(false); e && *e > m) return *e;
    return in_.metrics.right;
  }

  // Turns the open range into a paragraph and empties the range. With an empty range it does
  // nothing, so run() may call it before each heading and once more at the end.
  void close_paragraph() {
    const auto para = paragraph();
    if (para.empty()) return;
    HalfMode sizes;
    for (const Line& l : para) sizes.add(l.size());
    // Read without a test, as the paragraph has at least one line and so at least one size was
    // added.
    const float size = *sizes.value();
    const float m = min_x0(para);
    const float e = column_right(m);

    std::vector<Inline> pieces;
    for (std::size_t j = 0; j < para.size(); ++j) {
      if (j > 0) join_lines(pieces, para[j - 1], para[j], e);
      append(pieces, para[j].inlines());
    }
    pieces = merge_inlines(std::move(pieces));

    const auto [left, right] = text_edges(para);
    Paragraph p;
    p.inlines = std::move(pieces);
    p.size = size;
    p.align = paragraph_align(para, left, right, size);
    // The place of a centred or right-aligned paragraph follows from its alignment; an indent on
    // top would shift it a second time.
    if (p.align != Align::Center && p.align != Align::Right) {
      // Offsets of up to half a size are taken as noise: at size 12 an indent must exceed 6 to be
      // kept.
      if (m - left > 0.5f * size) p.left_indent = m - left;
      if (para.size() > 1) {
        // The first line is measured against the leftmost of the others. A first line that hangs
        // out to the left gives a negative value and is not recorded.
        const float first = x0_of(para[0]) - min_x0(para.subspan(1));
        if (first > 0.5f * size) p.first_indent = first;
      }
    }
    out_.emplace_back(static_cast<float>(in_.index[start_]), std::move(p));
    start_ = end_;
  }

  // Decides what stands between two lines: a line break, nothing or a space. It must run before
  // the pieces of cur are appended, because it reads and changes the last piece of prev.
  static void join_lines(std::vector<Inline>& pieces, const Line& prev, const Line& cur, float edge) {
    // If the next word would have fitted, the line was ended on purpose. A line of size 10 ending
    // at 300 and a word 30 wide reach 332.8, far short of an edge at 500, so the break is kept.
    if (!(first_word_width(cur) + 0.28f * prev.size() + x1_of(prev) > edge - 1.0f)) {
      pieces.push_back(Inline::line_break());
      return;
    }
    const std::string prev_text = prev.text();
    const std::u32string cur_text = velmora_utf::decode_utf8(cur.text());
    // A hyphen before a lowercase letter is taken as a word division and removed: "exam-" and
    // "ple" become "example". Before a capital or a figure it stays.
    if (prev_text.ends_with('-') && !cur_text.empty() && is_lowercase(cur_text.front())) {
      if (!pieces.empty() && pieces.back().is_text() && !pieces.back().text.empty()) {
        std::u32string last = velmora_utf::decode_utf8(pieces.back().text);
        last.pop_back();
        pieces.back().text = velmora_utf::to_utf8(last);
      }
      return;
    }
    // Chinese and Japanese put no space between words: a line break inside
    // their text joins without one.
    const std::u32string prev_chars = velmora_utf::decode_utf8(prev_text);
    if (!prev_chars.empty() && !cur_text.empty() && is_cjk(prev_chars.back()) && is_cjk(cur_text.front()))
      return;
    if (!pieces.empty() && pieces.back().is_text()) {
      // The space takes the style of the text before it, so it adds no change of style between the
      // two lines.
      const Inline& last = pieces.back();
      pieces.push_back(Inline::text_piece(" ", last.size, last.bold, last.italic));
    } else {
      pieces.push_back(Inline::text_piece(" ", prev.size(), false, false));
    }
  }

  const TextBlockInput& in_;
  std::size_t start_ = 0;  // the current paragraph is lines[start_, end_)
  std::size_t end_ = 0;
  std::vector<std::pair<float, std::variant<Heading, Paragraph>>> out_;
};

}  // namespace

// A line is a heading by size, or by being bold throughout while standing apart from the bold text
// below it. The size test comes first, so a large bold line is ranked by its size.
std::optional<HeadingKind> heading_kind(std::span<const Line> lines, std::size_t n, const Metrics& metrics) {
  const Line& l = lines[n];
  const std::u32string full = velmora_utf::decode_utf8(l.text());
  const std::u32string_view t = trim(full);
  const std::size_t c = t.size();
  if (c == 0 || c > 120 || l.segs.size() > 1) return std::nullopt;
  const float s = l.size();
  // With body text of 10 this starts at 11.5. Such a line needs no bold type and may end in a full
  // stop.
  if (s >= 1.15f * metrics.body) return HeadingKind{HeadingKind::Kind::Size, s};
  const auto& chars = l.segs.front().chars;
  if (!std::all_of(chars.begin(), chars.end(),
                   [](const SChar& ch) { return ch.bold || is_white_space(ch.ch); })) {
    return std::nullopt;
  }
  // Bold type alone is weaker evidence than size, so the text must be shorter, 80 characters
  // instead of 120, and not clearly smaller than the body.
  if (!(c <= 80 && s >= metrics.body - 0.6f)) return std::nullopt;
  if (t.back() == U';' || t.back() == U',' || t.back() == U'.') return std::nullopt;
  // Keeps bold figures and rules of dashes from becoming headings.
  if (std::none_of(t.begin(), t.end(), is_letter)) return std::nullopt;
  if (n + 1 == lines.size()) return HeadingKind{HeadingKind::Kind::Bold, 0};
  const Line& next = lines[n + 1];
  const float d = next.baseline - l.baseline;
  const float usual = metrics.pitch ? *metrics.pitch : 1.3f * s;
  // A bold line with another bold line close below is part of a bold passage. With a pitch of 12
  // the next line must be more than 14.4 below, or not be all bold, for this one to be a heading.
  if (d > 1.2f * usual || !next.all_bold()) return HeadingKind{HeadingKind::Kind::Bold, 0};
  return std::nullopt;
}

// With sizes 24 and 18, a line of 18.4 is level 2 and a bold heading of body size is level 3. A
// size that matches none takes the last level, which is 0 when the list is empty.
unsigned heading_level(const HeadingKind& kind, std::span<const float> heading_sizes) {
  const auto count = static_cast<unsigned>(heading_sizes.size());
  if (kind.kind == HeadingKind::Kind::Bold) return count + 1;
  for (unsigned i = 0; i < count; ++i) {
    if (within(heading_sizes[i], kind.size, 0.6f)) return i + 1;
  }
  return count;
}

bool is_list_marker(std::string_view text) {
  const std::u32string all = velmora_utf::decode_utf8(text);
  std::u32string_view t = all;
  while (!t.empty() && is_white_space(t.front())) t.remove_prefix(1);
  if (t.empty()) return false;
  // "- x" is a list item, while "-5" and a lone dash are not.
  if (is_bullet(t.front())) return t.size() > 1 && is_white_space(t[1]);

  // Six characters are enough for a marker such as "(iii)" or "12."; a longer first word is cut
  // before its end and fails unless the cut falls on a point or bracket.
  std::u32string_view token = t.substr(0, 6);
  const auto space = std::find_if(token.begin(), token.end(), is_white_space);
  token = token.substr(0, static_cast<std::size_t>(space - token.begin()));
  if (token.empty() || (token.back() != U'.' && token.back() != U')')) return false;
  std::u32string_view core = token;
  while (!core.empty() && core.front() == U'(') core.remove_prefix(1);
  while (!core.empty() && (core.back() == U'.' || core.back() == U')')) core.remove_suffix(1);
  if (core.empty()) return false;
  if (all_of_chars(core, [](char32_t ch) { return ch >= U'0' && ch <= U'9'; })) return true;
  if (core.size() == 1 && core.front() >= U'a' && core.front() <= U'z') return true;
  // Small roman numerals are recognised by their letters i, v and x, without checking that they
  // form a number. "(iv)" passes, "1.2." and "A)" do not.
  return all_of_chars(core, [](char32_t ch) { return ch == U'i' || ch == U'v' || ch == U'x'; });
}

Align paragraph_align(std::span<const Line> lines, float left, float right, float size) {
  if (lines.empty()) return Align::Left;
  const float m = min_x0(lines);
  const float middle = (left + right) / 2.0f;
  const float tolerance = std::fmax(0.5f * size, 3.0f);
  const bool centred = std::all_of(lines.begin(), lines.end(), [&](const Line& l) {
    return within((x0_of(l) + x1_of(l)) / 2.0f, middle, tolerance);
  });
  // A full-width line has its middle in the centre too, so the block must also start well inside:
  // with edges 72 and 540 and size 12, further right than 90.
  if (centred && m > left + 1.5f * size) return Align::Center;
  const bool flush_right =
      std::all_of(lines.begin(), lines.end(), [&](const Line& l) { return within(x1_of(l), right, 2.0f); });
  // A justified or full line also ends at the right edge. To count as right-aligned the block must
  // start beyond the first quarter, 189 for edges 72 and 540.
  if (flush_right && m > left + 0.25f * (right - left)) return Align::Right;
  // The last line of a justified paragraph may end anywhere and is left out. With fewer than three
  // lines there is too little to tell justified text from chance.
  if (lines.size() > 2 && std::all_of(lines.begin(), lines.end() - 1,
                                      [&](const Line& l) { return within(x1_of(l), right, 1.0f); })) {
    return Align::Justify;
  }
  return Align::Left;
}

std::vector<std::pair<float, std::variant<Heading, Paragraph>>> text_blocks(const TextBlockInput& input) {
  return TextBlocks(input).run();
}

}  // namespace velmora_convert::layout
