// Room below a growing paragraph: which text moves down with it, and whether
// the grown paragraph and the moved text keep clear of everything else.

#include <velmora_textedit/paragraph.hpp>

#include <algorithm>
#include <cmath>
#include <compare>

#include <pdfobj/content.hpp>
#include <velmora_textedit/images.hpp>

namespace velmora_textedit::paragraph {
namespace {

using pdfobj::Object;

// The run's box reaching a quarter of its size below its bottom, for descenders.
Rect footprint(const TextRun& run) {
  return {run.rect[0], run.rect[1] - 0.25 * drawn_size(run), run.rect[2], run.rect[3]};
}

// Baselines lie one leading apart, so three lines from 700 with leading 14 end at 700 - 2 * 14 =
// 672.
double last_baseline(const Paragraph& p) {
  return p.first_baseline - static_cast<double>(p.line_count - 1) * p.leading;
}

bool contains(std::span<const std::size_t> list, std::size_t value) {
  return std::ranges::find(list, value) != list.end();
}

// Each side may miss by up to 0.5: an outer box starting at 72.4 still encloses a paragraph
// starting at 72, one starting at 72.6 does not.
bool encloses_with_slack(const Rect& o, const Rect& p) {
  return o[0] <= p[0] + 0.5 && o[1] <= p[1] + 0.5 && o[2] >= p[2] - 0.5 && o[3] >= p[3] - 0.5;
}

// The boxes must share more than 0.25 on both axes, so text that merely touches a neighbour stays
// clear of it. A rule of zero height still counts once it lies more than 0.25 inside the other
// box. A NaN edge makes its comparison false and so gives no overlap.
bool overlaps(const Rect& o, const Rect& c) {
  return o[2] - 0.25 > c[0] && c[2] - 0.25 > o[0] && o[3] - 0.25 > c[1] && c[3] - 0.25 > o[1];
}

struct PathBox {
  // fmin and fmax ignore a NaN operand, so the first point sets all four edges without a special
  // case.
  double x0 = NAN, y0 = NAN, x1 = NAN, y1 = NAN;
  bool any = false;

  void add(double x, double y) {
    x0 = std::fmin(x0, x);
    y0 = std::fmin(y0, y);
    x1 = std::fmax(x1, x);
    y1 = std::fmax(y1, y);
    any = true;
  }
};

}  // namespace

// Takes the text under the paragraph's column from the top down, for as long as no gap is too
// wide. The answer holds indices into `runs`, highest text first.
std::vector<std::size_t> flow_below(std::span<const TextRun> runs, const Paragraph& paragraph) {
  const double size = paragraph.font_size;
  const double last = last_baseline(paragraph);
  const double right = paragraph.left + paragraph.width;
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Rect& r = runs[i].rect;
    // With the last baseline at 672 and size 12, a run's top must lie under 678. The next line,
    // whose top is about 670, qualifies; text on the last line itself, with its top near 684, does
    // not.
    if (!contains(paragraph.run_indices, i) && r[3] < last + 0.5 * size && r[2] > paragraph.left + 0.5 &&
        r[0] < right - 0.5)
      candidates.push_back(i);
  }
  // The swapped arguments put the highest top first. Runs with equal tops keep their content
  // order.
  std::ranges::stable_sort(candidates, [&](std::size_t a, std::size_t b) {
    return std::strong_order(runs[b].rect[3], runs[a].rect[3]) < 0;
  });

  // fmax keeps the limit useful when the leading is zero or smaller than the type. Leading 14 and
  // size 12 allow a gap of 42.
  const double limit = 3 * std::fmax(paragraph.leading, size);
  double bottom = last - 0.25 * size;
  std::vector<std::size_t> moved;
  for (std::size_t i : candidates) {
    // Later candidates have tops no higher than this one and `bottom` no longer changes, so they
    // would fail too. From a bottom of 669, a top at 630 (gap 39) moves along and one at 620 (gap
    // 49) ends the walk.
    if (bottom - runs[i].rect[3] > limit) break;
    moved.push_back(i);
    // The lowest edge so far counts, so a shallow run beside a deeper one does not raise it.
    bottom = std::fmin(bottom, footprint(runs[i])[1]);
  }
  return moved;
}

// Follows the matrix and the path operators and gives one page-space box for each painted path
// that has points. Stroke width is not added. Content that does not decode gives an empty list,
// not an error.
std::vector<Rect> drawing_boxes(std::span<const std::uint8_t> content) {
  auto ops = pdfobj::decode_content(content);
  if (!ops) return {};
  std::vector<Rect> boxes;
  Matrix ctm = kIdentity;
  std::vector<Matrix> saved;
  PathBox path;
  const auto add = [&](double x, double y) {
    // Points are mapped as their operator is read, with the matrix in force at that moment.
    path.add(ctm[0] * x + ctm[2] * y + ctm[4], ctm[1] * x + ctm[3] * y + ctm[5]);
  };
  for (const pdfobj::Operation& op : *ops) {
    const std::vector<Object>& a = op.operands;
    const std::string& name = op.op;
    const auto n = [&](std::size_t i) { return number(a[i]); };
    if (name == "q") {
      saved.push_back(ctm);
    } else if (name == "Q") {
      if (!saved.empty()) {
        ctm = saved.back();
        saved.pop_back();
      }
    } else if (name == "cm") {
      // The new matrix goes on the left, so it applies before the older ones: after a scale by 2,
      // a shift by 10 moves the drawing by 20 on the page.
      if (a.size() == 6) ctm = multiply({n(0), n(1), n(2), n(3), n(4), n(5)}, ctm);
    } else if (name == "m" || name == "l") {
      if (a.size() == 2) add(n(0), n(1));
    } else if (name == "c") {
      // A Bézier curve stays within the hull of its control points, so their box holds the curve,
      // though it may be larger.
      if (a.size() == 6)
        for (std::size_t i = 0; i < 6; i += 2) add(n(i), n(i + 1));
    } else if (name == "v" || name == "y") {
      // The control point these forms leave out coincides with the current point or the end point,
      // which are added anyway.
      if (a.size() == 4)
        for (std::size_t i = 0; i < 4; i += 2) add(n(i), n(i + 1));
    } else if (name == "re") {
      if (a.size() == 4) {
        const double x = n(0), y = n(1), w = n(2), h = n(3);
        // Under a rotation any of the corners can be the outermost, so all are mapped. Negative
        // widths and heights need no care, since PathBox sorts the values.
        add(x, y);
        add(x + w, y);
        add(x, y + h);
        add(x + w, y + h);
      }
    } else if (name == "S" || name == "s" || name == "f" || name == "F" || name == "f*" || name == "B" ||
               name == "B*" || name == "b" || name == "b*") {
      // Subpaths painted together share one box, which also covers the space between them.
      if (path.any) boxes.push_back({path.x0, path.y0, path.x1, path.y1});
      path = {};
    } else if (name == "n") {
      // A path ended without painting, as clipping paths often are, leaves no mark to keep clear
      // of.
      path = {};
    }
  }
  return boxes;
}

std::vector<Rect> annotation_boxes(const velmora_doc::Document& doc, std::uint32_t page) {
  auto refs = doc.page_annotation_refs(page);
  if (!refs) return {};
  std::vector<Rect> boxes;
  for (const velmora_doc::ObjectId& id : *refs) {
    auto dict = doc.dictionary(id);
    if (!dict) continue;
    const Object* rect = (*dict)->get("Rect");
    if (!rect) continue;
    const Object& array = doc.resolve(*rect);
    if (!array.is_array() || array.as_array().size() != 4) continue;
    double v[4];
    // The array and its numbers may both be indirect references, so each is resolved.
    for (std::size_t i = 0; i < 4; ++i) v[i] = number(doc.resolve(array.as_array()[i]));
    // The corners may come in either order: [300 700 100 680] becomes 100, 680, 300, 700.
    boxes.push_back(
        {std::fmin(v[0], v[2]), std::fmin(v[1], v[3]), std::fmax(v[0], v[2]), std::fmax(v[1], v[3])});
  }
  return boxes;
}

// Collects the areas the edit would newly cover, then what must stay uncovered, and refuses on the
// first conflict. `moved` holds indices into `runs`, and a positive `growth` points down the page.
TextEditResult<void> check_room(const velmora_doc::Document& doc, std::span<const TextRun> runs,
                                const Paragraph& paragraph, std::size_t new_lines, double growth,
                                std::span<const std::size_t> moved) {
  const std::uint32_t page = paragraph.page_index;
  auto content = doc.page_content_bytes(page);
  if (!content) return std::unexpected(TextEditError::from_doc(std::move(content.error())));
  const double size = paragraph.font_size;
  const Rect& p = paragraph.rect;

  std::vector<Rect> claimed;
  // Only the strip below the old box is new ground. With a first baseline of 700, leading 14, size
  // 12 and four lines it reaches down to 700 - 42 - 3 = 655. It spans at least the paragraph's
  // full width, because new lines may fill it.
  claimed.push_back(
      {p[0], paragraph.first_baseline - static_cast<double>(new_lines - 1) * paragraph.leading - 0.25 * size,
       std::fmax(p[2], paragraph.left + paragraph.width), p[1]});
  for (std::size_t i : moved) {
    const Rect f = footprint(runs[i]);
    claimed.push_back({f[0], f[1] - growth, f[2], f[3] - growth});
  }

  std::vector<Rect> obstacles;
  // The paragraph's own runs are replaced and the moved ones shift together, so neither can be in
  // the way where they stand now.
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (!contains(paragraph.run_indices, i) && !contains(moved, i)) obstacles.push_back(footprint(runs[i]));
  auto placements = list_image_placements(page, *content);
  if (!placements) return std::unexpected(std::move(placements.error()));
  for (const ImagePlacement& placement : *placements) obstacles.push_back(placement.rect);
  for (const Rect& box : drawing_boxes(*content)) obstacles.push_back(box);
  for (const Rect& box : annotation_boxes(doc, page)) obstacles.push_back(box);
  // A page background or a frame around the old paragraph would overlap the new strip and block
  // the growth, so whatever encloses the paragraph is dropped.
  std::erase_if(obstacles, [&](const Rect& o) { return encloses_with_slack(o, p); });

  auto media = doc.page_media_box(page);
  if (!media) return std::unexpected(TextEditError::from_doc(std::move(media.error())));
  const double media_bottom = std::fmin(static_cast<double>(media->y0), static_cast<double>(media->y1));
  // The margin is 36 units above the media box's bottom, unless runs_bottom gives a lower value,
  // which then becomes the limit.
  const double floor = std::fmin(media_bottom + 36, runs_bottom(runs));

  for (const Rect& c : claimed) {
    if (c[1] < floor - 0.25) return std::unexpected(TextEditError::no_room());
    for (const Rect& o : obstacles)
      if (overlaps(o, c)) return std::unexpected(TextEditError::no_room());
  }
  return {};
}

}  // namespace velmora_textedit::paragraph
