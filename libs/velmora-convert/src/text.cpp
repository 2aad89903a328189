// Characters into segments, segments into lines, and the styled pieces of both.

#include <velmora_convert/text.hpp>
#include <velmora_utf/utf.hpp>

#include <algorithm>
#include <cmath>

#include "numeric.hpp"
#include "unicode.hpp"

namespace velmora_convert::layout {
namespace {

using velmora_engine::PageContent;
using velmora_engine::StyledChar;

// Builds segments from a page's characters in the order given, cuts segments at vertical rules,
// and gathers them into lines from top to bottom. Heights are flipped to grow downwards as soon as
// a character is placed or a rule is read, so text and rules can be compared directly. White space
// in the input is not copied: it sets a flag, and one space is written when more text joins the
// segment. Styled pieces come last, with a new one wherever size, bold or italic changes.
bool is_space(const SChar& c) { return c.ch == U' '; }

// The space has no width, so it does not widen the segment. It is bold or italic only when both
// neighbours are, and takes the smaller size.
SChar space_between(const SChar& before, const SChar& after, float x) {
  return {
      U' ', std::fmin(before.size, after.size), before.bold && after.bold, before.italic && after.italic, x,
      x};
}

// In `segments` these characters separate words instead of vanishing, so a control character
// between two letters leaves a space.
bool is_dropped(char32_t ch) {
  return is_white_space(ch) || ch <= 0x1F || (ch >= 0x7F && ch <= 0x9F) || ch == 0xFEFF || ch == 0xFFFE;
}

// The engine's line-end hyphen (velmora_engine::kLineEndHyphen) is kept as a
// hyphen, so that the paragraph pass can join the word.
using velmora_engine::kLineEndHyphen;

// A footnote mark or an index: a character at most 0.85 of the size of the
// run beside it (acmart sets its 9-point body's marks in 7.27 points), raised
// or lowered by at most 0.6 of the larger size. It belongs to the word it is
// set against, not to a line of its own.
bool small_mark_beside(float mark_size, float run_size, float shift) {
  // Either side may be the mark, since a run can begin with one. For sizes 7 and 10, 7 is within
  // 8.5, and a shift of up to 6 is accepted.
  const float larger = std::fmax(mark_size, run_size);
  return std::fmin(mark_size, run_size) <= 0.85f * larger && shift <= 0.6f * larger;
}

bool is_rotated(float angle) {
  // `fmod` keeps the sign, so negative angles are brought into one turn first: -5 becomes 355,
  // which is 5 from upright and not rotated. Text at 180 degrees counts as rotated.
  float a = std::fmod(angle, 360.0f);
  if (a < 0) a += 360.0f;
  return std::fmin(a, 360.0f - a) > 10.0f;
}

// One character in layout space, before it joins a segment.
struct Placed {
  SChar ch;
  float size = 0;  // not rounded
  float top = 0;
  float bottom = 0;
  float baseline = 0;
  std::uint16_t font = 0;
};

Placed place(const StyledChar& c, float page_height, bool rotated) {
  Placed p;
  const float box_top = std::fmax(c.top, c.bottom);
  const float box_bottom = std::fmin(c.top, c.bottom);
  if (rotated) {
    // The box of a rotated character does not show its type size, so a missing or tiny size
    // becomes 1 instead of being taken from the box.
    p.size = std::isnan(c.size) || c.size < 1.0f ? 1.0f : c.size;
  } else {
    // A size of 0.5 or less, or NaN, fails the comparison and is replaced by the box height, but
    // by no less than 1.
    p.size = c.size > 0.5f ? c.size : std::fmax(box_top - box_bottom, 1.0f);
  }
  // The character carries the rounded size, which decides where styled pieces change; the
  // unrounded one serves the distance tests.
  p.ch = {c.ch, round_half(p.size), c.bold, c.italic, std::fmin(c.left, c.right), std::fmax(c.left, c.right)};
  // On a page 800 high, a box top at 700 becomes 100.
  p.top = page_height - box_top;
  p.bottom = page_height - box_bottom;
  p.baseline = page_height - c.origin_y;
  p.ch.baseline = p.baseline;
  return p;
}

// An open segment with its pending-space flag.
struct Open {
  std::optional<Seg> seg;
  bool pending_space = false;

  void start(const Placed& p, float baseline) {
    seg = Seg{{p.ch}, p.ch.x0, p.ch.x1, p.top, p.bottom, baseline, p.size, p.font};
    pending_space = false;
  }
  // A segment must be open. The baseline and size are left to the caller.
  void join(const Placed& p) {
    Seg& s = *seg;
    s.top = std::fmin(s.top, p.top);
    s.bottom = std::fmax(s.bottom, p.bottom);
    // The space is placed at the old right edge, so this must come before `x1` is widened. The
    // check on the last character prevents double spaces.
    if (pending_space && !s.chars.empty() && !is_space(s.chars.back())) {
      s.chars.push_back(space_between(s.chars.back(), p.ch, s.x1));
    }
    s.x1 = std::fmax(s.x1, p.ch.x1);
    s.x0 = std::fmin(s.x0, p.ch.x0);
    s.chars.push_back(p.ch);
    pending_space = false;
  }
  // With no open segment nothing is added, so callers need not check before a line end.
  void close(std::vector<Seg>& out) {
    // Every page's segments are held until the whole document is read: no
    // room to spare in each.
    if (seg) seg->chars.shrink_to_fit();
    if (seg) out.push_back(std::move(*seg));
    seg.reset();
    pending_space = false;
  }
};

bool rule_between(std::span<const Rule> vertical, float left, float right, float middle) {
  // The rule may lie 0.5 outside the gap: between 50 and 60, positions from 49.5 to 60.5 count. It
  // must also reach the height `middle`.
  return std::any_of(vertical.begin(), vertical.end(), [&](const Rule& r) {
    return left - 0.5f <= r.pos && r.pos <= right + 0.5f && r.from <= middle && middle <= r.to;
  });
}

// `key` is a less-than comparison of two items, not a function that extracts a key. Equal items
// keep their order.
template <class T, class Key>
void stable_sort_by(std::vector<T>& items, Key key) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a, b); });
}

}  // namespace

std::string Seg::text() const {
  std::string out;
  for (const SChar& c : chars) velmora_utf::append_utf8(out, c.ch);
  return out;
}

std::vector<Inline> Seg::inlines() const {
  std::vector<Inline> pieces;
  for (const SChar& c : chars) {
    if (!pieces.empty()) {
      Inline& last = pieces.back();
      if (last.size == c.size && last.bold == c.bold && last.italic == c.italic) {
        velmora_utf::append_utf8(last.text, c.ch);
        continue;
      }
    }
    std::string text;
    velmora_utf::append_utf8(text, c.ch);
    pieces.push_back(Inline::text_piece(std::move(text), c.size, c.bold, c.italic));
  }
  return pieces;
}

float Line::size() const {
  HalfMode mode;
  for (const Seg& s : segs) {
    for (const SChar& c : s.chars) {
      // Spaces are left out because an inserted one takes the smaller neighbour's size and would
      // favour marks. A line with no visible characters reports 12.
      if (!is_space(c)) mode.add(c.size);
    }
  }
  return mode.value().value_or(12.0f);
}

std::string Line::text() const {
  std::string out;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    // The tab marks a segment border, matching the tab piece that `inlines` puts there.
    if (i > 0) out += '\t';
    out += segs[i].text();
  }
  return out;
}

std::vector<Inline> Line::inlines() const {
  std::vector<Inline> pieces;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (i > 0) pieces.push_back(Inline::tab());
    auto more = segs[i].inlines();
    pieces.insert(pieces.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return pieces;
}

// White space does not decide, and a line with no visible characters counts as bold.
bool Line::all_bold() const {
  return std::all_of(segs.begin(), segs.end(), [](const Seg& s) {
    return std::all_of(s.chars.begin(), s.chars.end(),
                       [](const SChar& c) { return c.bold || is_white_space(c.ch); });
  });
}

std::size_t Line::char_count() const {
  std::size_t n = 0;
  for (const Seg& s : segs) n += s.chars.size();
  return n;
}

Rules Rules::of(const PageContent& content) {
  Rules rules;
  const float h = content.height;
  for (const auto& r : content.rules) {
    // The engine gives the two end points as (left, top) and (right, bottom).
    const float xa = r.left, ya = r.top, xb = r.right, yb = r.bottom;
    // The longer side decides the direction, and a tie is horizontal. On a page 800 high, a rule
    // from (100, 700) to (100.8, 300) is vertical at 100.4, from 100 to 500. Ends are stored in
    // ascending order, as the range tests on `from` and `to` require.
    if (std::fabs(ya - yb) > std::fabs(xa - xb)) {
      rules.vertical.push_back({(xa + xb) / 2.0f, std::fmin(h - ya, h - yb), std::fmax(h - ya, h - yb)});
    } else {
      rules.horizontal.push_back({((h - ya) + (h - yb)) / 2.0f, std::fmin(xa, xb), std::fmax(xa, xb)});
    }
  }
  return rules;
}

Segments segments(const PageContent& content) {
  Segments out;
  // Both kinds have their own open segment, so a rotated character amid upright text does not
  // break the upright run.
  Open upright, rotated;
  for (StyledChar c : content.chars) {
    if (c.ch == kLineEndHyphen) c.ch = U'-';
    if (c.ch == U'\n' || c.ch == U'\r') {
      upright.close(out.upright);
      rotated.close(out.rotated);
      continue;
    }
    if (is_dropped(c.ch)) {
      // The flag is set only on an open segment, so leading white space is lost, and several
      // spaces in a row leave one.
      if (upright.seg) upright.pending_space = true;
      if (rotated.seg) rotated.pending_space = true;
      continue;
    }
    if (is_rotated(c.angle)) {
      Placed p = place(c, content.height, true);
      p.font = c.font;
      if (rotated.seg) {
        rotated.join(p);
        // Joining can move the top, so the baseline is worked out again from it. Rotated text has
        // no gap test and runs on until a line end.
        rotated.seg->baseline = rotated.seg->top + rotated.seg->size;
      } else {
        rotated.start(p, p.top + p.size);
      }
      continue;
    }
    Placed p = place(c, content.height, false);
    p.font = c.font;
    if (upright.seg) {
      Seg& s = *upright.seg;
      const float size = std::fmax(p.size, s.size);
      const float gap = p.ch.x0 - s.x1;
      const float shift = std::fabs(p.baseline - s.baseline);
      const bool level = shift <= 0.35f * size;
      const bool mark = !level && small_mark_beside(p.size, s.size, shift);
      // At size 10, a character joins from just under 5 back to 12 ahead of the segment's end, if
      // its baseline is within 3.5 or it is a mark. Anything else starts a new segment.
      if (gap <= 1.2f * size && (level || mark) && gap > -0.5f * size) {
        // A mark after its word is set close to it; one before a word or
        // figure keeps the gap after it.
        if (gap > 0.2f * size && (!mark || p.size > s.size)) upright.pending_space = true;
        // A run that began with a mark takes the baseline of the text it is set against.
        if (mark && p.size > s.size) s.baseline = p.baseline;
        // The size only grows, so a small mark does not tighten the limits for the text after it.
        s.size = size;
        upright.join(p);
        continue;
      }
      upright.close(out.upright);
    }
    upright.start(p, p.baseline);
  }
  upright.close(out.upright);
  rotated.close(out.rotated);
  return out;
}

std::vector<Seg> split_at_rules(std::vector<Seg> segs, std::span<const Rule> vertical) {
  if (vertical.empty()) return segs;
  std::vector<Seg> out;
  out.reserve(segs.size());
  for (Seg& seg : segs) {
    const float middle = (seg.top + seg.bottom) / 2.0f;
    std::vector<std::vector<SChar>> pieces(1);
    const SChar* previous = nullptr;  // the last visible character
    for (const SChar& c : seg.chars) {
      if (!is_space(c)) {
        // Only visible characters are compared, so a rule is found even where spaces lie between
        // them. Those spaces stay with the piece before.
        if (previous && rule_between(vertical, previous->x1, c.x0, middle)) pieces.emplace_back();
        previous = &c;
      }
      pieces.back().push_back(c);
    }
    if (pieces.size() == 1) {
      out.push_back(std::move(seg));
      continue;
    }
    for (auto& chars : pieces) {
      auto first = std::find_if(chars.begin(), chars.end(), [](const SChar& c) { return !is_space(c); });
      auto last =
          std::find_if(chars.rbegin(), chars.rend(), [](const SChar& c) { return !is_space(c); }).base();
      // A piece without visible characters has `first` at its end and `last` at its beginning, and
      // is dropped. This also keeps `front` and `back` below valid.
      if (first >= last) continue;
      Seg piece = seg;
      piece.chars.assign(first, last);
      piece.x0 = piece.chars.front().x0;
      piece.x1 = piece.chars.back().x1;
      out.push_back(std::move(piece));
    }
  }
  return out;
}

std::vector<Line> lines_of(std::vector<Seg> segs, std::span<const Rule> vertical) {
  stable_sort_by(segs, [](const Seg& a, const Seg& b) {
    if (total_less(a.baseline, b.baseline)) return true;
    if (total_less(b.baseline, a.baseline)) return false;
    return total_less(a.x0, b.x0);
  });

  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < segs.size()) {
    const Seg& first = segs[start];
    std::size_t end = start + 1;
    // Each segment is compared with the first of the line, not with its neighbour, so small steps
    // cannot chain separate lines together. For sizes 10 and 12 the limit is 4.
    while (end < segs.size() && std::fabs(segs[end].baseline - first.baseline) <=
                                    0.4f * std::fmax(1.0f, std::fmin(segs[end].size, first.size))) {
      ++end;
    }
    // The segments are moved out here, so `first` must not be read after this.
    std::vector<Seg> row(std::make_move_iterator(segs.begin() + static_cast<std::ptrdiff_t>(start)),
                         std::make_move_iterator(segs.begin() + static_cast<std::ptrdiff_t>(end)));
    start = end;
    // Baselines within a line may differ slightly, so the earlier sort does not guarantee
    // left-to-right order.
    stable_sort_by(row, [](const Seg& a, const Seg& b) { return total_less(a.x0, b.x0); });

    Line line;
    for (Seg& seg : row) {
      if (line.segs.empty()) {
        line.segs.push_back(std::move(seg));
        continue;
      }
      Seg& prev = line.segs.back();
      // Text drawn twice at nearly the same place is kept once.
      if (std::fabs(seg.x0 - prev.x0) < 1.0f && seg.text() == prev.text()) continue;
      const float g = std::fmax(prev.size, seg.size);
      const float gap = seg.x0 - prev.x1;
      const float middle = (seg.top + seg.bottom) / 2.0f;
      // These borders are what table detection sees as separate cells. At size 10, a gap of 12
      // joins and one of 13 does not; the negated test also keeps segments apart when the gap is
      // NaN.
      if (!(gap <= 1.2f * g) || rule_between(vertical, prev.x1, seg.x0, middle)) {
        line.segs.push_back(std::move(seg));
        continue;
      }
      prev.top = std::fmin(prev.top, seg.top);
      prev.bottom = std::fmax(prev.bottom, seg.bottom);
      prev.size = g;
      if (seg.chars.empty()) continue;
      // The space must be added before the loop below moves the right edge.
      if (gap > 0.15f * g && !prev.chars.empty() && !is_space(prev.chars.back())) {
        prev.chars.push_back(space_between(prev.chars.back(), seg.chars.front(), prev.x1));
      }
      for (const SChar& c : seg.chars) {
        prev.x0 = std::fmin(prev.x0, c.x0);
        prev.x1 = std::fmax(prev.x1, c.x1);
        prev.chars.push_back(c);
      }
    }
    line.top = line.segs.front().top;
    line.bottom = line.segs.front().bottom;
    for (const Seg& s : line.segs) {
      line.top = std::fmin(line.top, s.top);
      line.bottom = std::fmax(line.bottom, s.bottom);
    }
    // The leftmost segment gives the baseline for the whole line, while top and bottom cover all
    // its segments.
    line.baseline = line.segs.front().baseline;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Only neighbouring text pieces merge, and their sizes must be exactly equal. A piece that is not
// text keeps its two sides apart.
std::vector<Inline> merge_inlines(std::vector<Inline> pieces) {
  std::vector<Inline> out;
  out.reserve(pieces.size());
  for (Inline& piece : pieces) {
    if (piece.is_text() && !out.empty() && out.back().is_text()) {
      Inline& last = out.back();
      if (last.bold == piece.bold && last.italic == piece.italic && last.size == piece.size) {
        last.text += piece.text;
        continue;
      }
    }
    out.push_back(std::move(piece));
  }
  return out;
}

}  // namespace velmora_convert::layout
