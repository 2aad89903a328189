// The pictures of the annotations, as content operations in page coordinates.

#include <cmath>
#include <utility>

#include "numbers.hpp"
#include "velmora_annot/annot.hpp"

namespace velmora_annot {

using pdfobj::Object;
using pdfobj::Operation;

namespace {

using Ops = std::vector<Operation>;

// Turns every operand into a real. Operators that take names, strings or integers build their
// Operation directly instead.
Operation op(std::string name, std::initializer_list<float> numbers) {
  std::vector<Object> operands;
  operands.reserve(numbers.size());
  for (float n : numbers) operands.emplace_back(n);
  return Operation(std::move(name), std::move(operands));
}

void colour_op(Ops& ops, const char* name, const Colour& c) { ops.push_back(op(name, {c[0], c[1], c[2]})); }

// All quads go into one path that is filled once. They run in the same direction, so under the
// nonzero rule of "f" an overlap is painted a single time and does not darken when the annotation
// is translucent.
void highlight(Ops& ops, const std::vector<Rect>& quads, const Colour& colour) {
  colour_op(ops, "rg", colour);
  for (const Rect& q : quads) {
    ops.push_back(op("m", {q.x0, q.y1}));
    ops.push_back(op("l", {q.x1, q.y1}));
    ops.push_back(op("l", {q.x1, q.y0}));
    ops.push_back(op("l", {q.x0, q.y0}));
    ops.push_back(Operation("h"));
  }
  ops.push_back(Operation("f"));
}

// One horizontal line per quad, at `level` of the quad's height above its bottom.
void lines(Ops& ops, const std::vector<Rect>& quads, const Rect& rect, const Colour& colour, float level) {
  colour_op(ops, "RG", colour);
  // The width follows the height of the whole annotation rectangle, not of each quad: 6 percent,
  // held between 1 and 2.5. A height of 12 gives 0.72 and so 1, 30 gives 1.8, and 50 gives 3 and
  // so 2.5.
  ops.push_back(op("w", {detail::clamp((rect.y1 - rect.y0) * 0.06f, 1.0f, 2.5f)}));
  for (const Rect& q : quads) {
    // For a quad from y 100 to 112, level 0.08 gives 100.96 and level 0.5 gives 106. The exact
    // comparison works because the strike-out caller passes the literal 0.5f.
    const float y = level == 0.5f ? (q.y0 + q.y1) * 0.5f : q.y0 + (q.y1 - q.y0) * level;
    ops.push_back(op("m", {q.x0, y}));
    ops.push_back(op("l", {q.x1, y}));
  }
  ops.push_back(Operation("S"));
}

// Helvetica is one of the standard PDF fonts, so no font program is attached. The encoding has to
// match the bytes that winansi_lossy produces for the text.
pdfobj::Dictionary helvetica() {
  pdfobj::Dictionary font;
  font.set("Type", pdfobj::name("Font"));
  font.set("Subtype", pdfobj::name("Type1"));
  font.set("BaseFont", pdfobj::name("Helvetica"));
  font.set("Encoding", pdfobj::name("WinAnsiEncoding"));
  return font;
}

void free_text(Appearance& out, const FreeText& ft, const Rect& r, const Colour& c) {
  Ops& ops = out.operations;
  const float s = ft.font_size;
  ops.push_back(op("rg", {detail::tint(c[0]), detail::tint(c[1]), detail::tint(c[2])}));
  // The border is the annotation colour at 70 percent, so a component of 0.5 becomes 0.35.
  ops.push_back(
      op("RG", {detail::round3(c[0] * 0.7f), detail::round3(c[1] * 0.7f), detail::round3(c[2] * 0.7f)}));
  ops.push_back(op("w", {0.75f}));
  // Moved in by half the 0.75 line width so that the border stays within the rectangle: a box 100
  // wide is drawn 99.25 wide. The lower bound of 0 keeps a tiny box from getting a negative size.
  ops.push_back(op("re", {r.x0 + 0.375f, r.y0 + 0.375f, std::max(r.x1 - r.x0 - 0.75f, 0.0f),
                          std::max(r.y1 - r.y0 - 0.75f, 0.0f)}));
  ops.push_back(Operation("B"));
  // Must come after "B", which still needs the tinted fill colour for the background; text is
  // painted with the fill colour as well.
  ops.push_back(op("rg", {0.1f, 0.1f, 0.1f}));
  ops.push_back(Operation("BT"));
  ops.push_back(Operation("Tf", {pdfobj::name("F1"), Object(s)}));
  ops.push_back(op("TL", {1.2f * s}));
  // Puts the first baseline one font size plus 5 below the top edge: 683 for a top of 700 and size
  // 12. The 5 at the left, matched on the right, is why the text wraps at the width less 10.
  ops.push_back(op("Td", {r.x0 + 5, r.y1 - s - 5}));
  bool first = true;
  for (const std::string& line : wrap_text(ft.text, (r.x1 - r.x0) - 10, s)) {
    // "Td" has already placed the first line, so only later lines move down, by the leading set
    // with "TL" (14.4 at size 12).
    if (!first) ops.push_back(Operation("T*"));
    first = false;
    ops.push_back(Operation("Tj", {pdfobj::literal(winansi_lossy(line))}));
  }
  ops.push_back(Operation("ET"));
  pdfobj::Dictionary fonts;
  // The key must be the same name that "Tf" selects above.
  fonts.set("F1", Object(helvetica()));
  out.resources.emplace_back("Font", Object(std::move(fonts)));
}

AnnotResult<void> ink(Ops& ops, const Ink& ink, const Colour& colour) {
  bool any = false;
  // Checked before anything is drawn: a list made up only of empty strokes counts as no geometry,
  // while empty strokes among others are just skipped below.
  for (const auto& stroke : ink.strokes) any = any || !stroke.empty();
  if (!any) return std::unexpected(AnnotError::no_geometry());
  colour_op(ops, "RG", colour);
  ops.push_back(op("w", {1.5f}));
  // Round caps and joins. Both operators take an integer, which op() would have turned into a
  // real.
  ops.push_back(Operation("J", {Object(1)}));
  ops.push_back(Operation("j", {Object(1)}));
  for (const auto& stroke : ink.strokes) {
    if (stroke.empty()) continue;
    ops.push_back(op("m", {stroke.front().x, stroke.front().y}));
    for (std::size_t i = 1; i < stroke.size(); ++i) ops.push_back(op("l", {stroke[i].x, stroke[i].y}));
  }
  ops.push_back(Operation("S"));
  return {};
}

AnnotResult<void> shape(Ops& ops, bool ellipse, const std::optional<Colour>& fill, float line_width,
                        const Rect& r, const Colour& colour) {
  const float w = detail::clamp(line_width, 0.0f, 72.0f);
  // A stroke lies half on either side of its path, so the outline moves in by half of w: 4 gives
  // 2. Without a width, a filled shape keeps the full rectangle and an unfilled one moves in by
  // 0.375.
  const float inset = w > 0 ? w / 2 : (fill ? 0.0f : 0.375f);
  // A rectangle 3 wide with a line width of 4 comes out at -1 and is refused below.
  const float x0 = r.x0 + inset, y0 = r.y0 + inset, x1 = r.x1 - inset, y1 = r.y1 - inset;
  // Written so that a NaN width or height is refused too.
  if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return std::unexpected(AnnotError::no_geometry());
  push_shape_state(ops, colour, fill, w);
  if (!ellipse) {
    ops.push_back(op("re", {x0, y0, x1 - x0, y1 - y0}));
  } else {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
    // The usual control point distance for drawing a quarter ellipse as one cubic curve; a radius
    // of 10 gives about 5.52. The four curves start at the leftmost point and run over the top,
    // the right and the bottom back to it.
    const float kx = 0.5522848f * rx, ky = 0.5522848f * ry;
    ops.push_back(op("m", {cx - rx, cy}));
    ops.push_back(op("c", {cx - rx, cy + ky, cx - kx, cy + ry, cx, cy + ry}));
    ops.push_back(op("c", {cx + kx, cy + ry, cx + rx, cy + ky, cx + rx, cy}));
    ops.push_back(op("c", {cx + rx, cy - ky, cx + kx, cy - ry, cx, cy - ry}));
    ops.push_back(op("c", {cx - kx, cy - ry, cx - rx, cy - ky, cx - rx, cy}));
    ops.push_back(Operation("h"));
  }
  // Has to agree with push_shape_state: "f" goes with its early return, where no stroke colour or
  // width was set. An unfilled shape is stroked even at width 0.
  ops.push_back(Operation(fill ? (w > 0 ? "B" : "f") : "S"));
  return {};
}

}  // namespace

void push_shape_state(std::vector<Operation>& operations, const Colour& colour,
                      const std::optional<Colour>& fill, float line_width) {
  float w = line_width;
  if (fill) {
    colour_op(operations, "rg", *fill);
    // Filled and without a line: nothing will be stroked, so no stroke state is written. The
    // negated test sends a NaN width this way too.
    if (!(w > 0)) return;
  } else if (!(w > 0)) {
    w = 0.75f;
  }
  colour_op(operations, "RG", colour);
  operations.push_back(op("w", {detail::clamp(w, 1.0f, 2.5f)}));
}

AnnotResult<Appearance> build_appearance(const AnnotationKind& kind, const Rect& rect, const Colour& colour) {
  Appearance out;
  Ops& ops = out.operations;
  // Comes first so that the opacity state covers everything drawn after it. GS0 is not among the
  // resources returned, so the caller has to supply it under this name.
  ops.push_back(Operation("gs", {pdfobj::name("GS0")}));
  auto no_quads = [](const std::vector<Rect>& quads) { return quads.empty(); };
  // Starts out as success, so the branches that cannot fail after their own checks leave it alone;
  // only ink and shape overwrite it.
  AnnotResult<void> drawn;
  if (auto* h = std::get_if<Highlight>(&kind)) {
    if (no_quads(h->quads)) return std::unexpected(AnnotError::no_geometry());
    highlight(ops, h->quads, colour);
  } else if (auto* u = std::get_if<Underline>(&kind)) {
    if (no_quads(u->quads)) return std::unexpected(AnnotError::no_geometry());
    lines(ops, u->quads, rect, colour, 0.08f);
  } else if (auto* s = std::get_if<StrikeOut>(&kind)) {
    if (no_quads(s->quads)) return std::unexpected(AnnotError::no_geometry());
    lines(ops, s->quads, rect, colour, 0.5f);
  } else if (auto* ft = std::get_if<FreeText>(&kind)) {
    free_text(out, *ft, rect, colour);
  } else if (auto* i = std::get_if<Ink>(&kind)) {
    drawn = ink(ops, *i, colour);
  } else if (auto* sq = std::get_if<Square>(&kind)) {
    drawn = shape(ops, false, sq->fill, sq->line_width, rect, colour);
  } else if (auto* c = std::get_if<Circle>(&kind)) {
    drawn = shape(ops, true, c->fill, c->line_width, rect, colour);
  }
  if (!drawn) return std::unexpected(drawn.error());
  return out;
}

}  // namespace velmora_annot
