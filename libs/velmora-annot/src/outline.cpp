// Typed signatures: the glyph outlines of a name set on one baseline with
// FreeType, normalised to signature units and written as path text.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>
#include <velmora_utf/utf.hpp>

#include "velmora_annot/signature.hpp"

namespace velmora_annot::signature {
namespace {

using velmora_utf::is_white_space;

// Receives glyph outlines in font units, shifted right by the pen offset.
struct PathCollector {
  std::vector<PathOp> ops;
  // The end of the last segment with the offset already applied. FreeType passes only the control
  // and end points of a curve, so quad_to takes its start from here.
  float current_x = 0, current_y = 0;
  float offset = 0;
  bool contour_open = false;

  void move_to(float x, float y) {
    ops.push_back({PathOp::Move{x + offset, y}});
    current_x = x + offset;
    current_y = y;
  }
  void line_to(float x, float y) {
    ops.push_back({PathOp::Line{x + offset, y}});
    current_x = x + offset;
    current_y = y;
  }
  // A quadratic segment as the same curve in cubic form.
  void quad_to(float x1, float y1, float x, float y) {
    // Each cubic control point lies two thirds of the way from an end point to the quadratic
    // control point. From 0 to 60 with control 30, the controls become 20 and 40.
    constexpr float k = 0.6666667f;
    const float qx = x1 + offset, px = x + offset;
    ops.push_back({PathOp::Cubic{current_x + (qx - current_x) * k, current_y + (y1 - current_y) * k,
                                 px + (qx - px) * k, y + (y1 - y) * k, px, y}});
    current_x = px;
    current_y = y;
  }
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) {
    ops.push_back({PathOp::Cubic{x1 + offset, y1, x2 + offset, y2, x + offset, y}});
    current_x = x + offset;
    current_y = y;
  }
  void close() { ops.push_back({PathOp::Close{}}); }
};

float f(FT_Pos v) { return static_cast<float>(v); }

// FreeType reports contours without their end; each ends where the next
// begins and where the glyph ends.
int ft_move(const FT_Vector* to, void* user) {
  auto& c = *static_cast<PathCollector*>(user);
  // A second or later contour closes the one before it. The last one of a glyph has no following
  // move, so outline_text closes it.
  if (c.contour_open) c.close();
  c.move_to(f(to->x), f(to->y));
  c.contour_open = true;
  // A non-zero return would make FreeType stop decomposing the outline.
  return 0;
}
int ft_line(const FT_Vector* to, void* user) {
  static_cast<PathCollector*>(user)->line_to(f(to->x), f(to->y));
  return 0;
}
int ft_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  static_cast<PathCollector*>(user)->quad_to(f(control->x), f(control->y), f(to->x), f(to->y));
  return 0;
}
int ft_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<PathCollector*>(user)->curve_to(f(c1->x), f(c1->y), f(c2->x), f(c2->y), f(to->x), f(to->y));
  return 0;
}

// FT_Error_String returns null when FreeType was built without its message table, so the number is
// shown instead.
std::string ft_message(FT_Error error) {
  if (const char* text = FT_Error_String(error)) return text;
  return fmt::format("FreeType error {:#04x}", static_cast<unsigned>(error));
}

AnnotError font_error(AnnotErrorKind kind, std::string detail) {
  AnnotError e{kind};
  e.detail = std::move(detail);
  return e;
}

// Releases the library on each return path of outline_text, and does nothing if initialisation
// left the handle null.
struct Library {
  FT_Library lib = nullptr;
  ~Library() {
    if (lib) FT_Done_FreeType(lib);
  }
};
struct Face {
  FT_Face face = nullptr;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

// The glyph's horizontal advance in font units, 0 when it cannot be loaded.
float advance(FT_Face face, FT_UInt glyph) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return 0;
  return f(face->glyph->metrics.horiAdvance);
}

}  // namespace

// Sets the text in two passes over the same list of operations: the first collects outlines along
// the baseline in unscaled font units, the second maps them to units of the drawing's height. The
// bounds must be complete before any coordinate can be written.
AnnotResult<VectorSignature> outline_text(std::span<const std::uint8_t> font, std::string_view text) {
  Library library;
  if (FT_Error e = FT_Init_FreeType(&library.lib); e != 0)
    return std::unexpected(font_error(AnnotErrorKind::FontUnreadable, ft_message(e)));
  // Declared after library so that it is destroyed first: FT_Done_FreeType also destroys the faces
  // that belong to it, and FT_Done_Face must not follow.
  Face face;
  // FreeType reads from the caller's bytes without copying them, so they have to outlive the face.
  if (FT_Error e =
          FT_New_Memory_Face(library.lib, font.data(), static_cast<FT_Long>(font.size()), 0, &face.face);
      e != 0)
    return std::unexpected(font_error(AnnotErrorKind::FontUnreadable, ft_message(e)));
  // FreeType selects a Unicode map when it opens a face and leaves this null if there is none. The
  // lookups below pass code points, so they depend on it.
  if (!face.face->charmap)
    return std::unexpected(
        font_error(AnnotErrorKind::FontUnreadable, "the font has no Unicode character map"));

  const std::u32string chars = velmora_utf::decode_utf8(text);
  const std::u32string_view trimmed = velmora_utf::trim(chars);
  if (trimmed.empty()) return std::unexpected(AnnotError::no_geometry());

  std::string missing;
  // Glyph index 0 means the font has no glyph for the character. All such characters are gathered
  // before refusing, so the message names them together; white space is exempt because the layout
  // loop can advance without a glyph.
  for (char32_t c : trimmed)
    if (!is_white_space(c) && FT_Get_Char_Index(face.face, c) == 0) velmora_utf::append_utf8(missing, c);
  if (!missing.empty()) return std::unexpected(font_error(AnnotErrorKind::FontCannotWrite, missing));

  // A quarter of the em, 250 units in a font of 1000 per em, serves until the font's own space
  // glyph supplies an advance.
  float space = face.face->units_per_EM * 0.25f;
  if (FT_UInt glyph = FT_Get_Char_Index(face.face, U' '); glyph != 0)
    if (FT_Load_Glyph(face.face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
      space = f(face.face->glyph->metrics.horiAdvance);

  PathCollector collector;
  // The two zeros are the shift and delta, so coordinates arrive unchanged.
  const FT_Outline_Funcs funcs{ft_move, ft_line, ft_conic, ft_cubic, 0, 0};
  float pen = 0;
  FT_UInt previous = 0;
  for (char32_t c : trimmed) {
    const FT_UInt glyph = FT_Get_Char_Index(face.face, c);
    // Only white space gets here, since other characters without a glyph were refused above.
    // Clearing previous prevents kerning across the gap.
    if (glyph == 0) {
      pen += space;
      previous = 0;
      continue;
    }
    if (previous != 0 && FT_HAS_KERNING(face.face)) {
      FT_Vector kern{};
      // Kerning moves the pen before the offset is taken, so it shifts this glyph and those after
      // it. The unscaled mode keeps it in the same font units as the advances.
      if (FT_Get_Kerning(face.face, previous, glyph, FT_KERNING_UNSCALED, &kern) == 0) pen += f(kern.x);
    }
    collector.offset = pen;
    if (FT_Load_Glyph(face.face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        face.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      // The previous glyph's last contour is already closed, so the first move of this one must
      // not add another close.
      collector.contour_open = false;
      if (FT_Outline_Decompose(&face.face->glyph->outline, &funcs, &collector) == 0 && collector.contour_open)
        collector.close();
      pen += f(face.face->glyph->metrics.horiAdvance);
    } else {
      // A glyph that is not an outline draws nothing but still takes up its width.
      pen += advance(face.face, glyph);
    }
    previous = glyph;
  }

  // Starting with inverted infinite bounds lets the first point set all four, and leaves right
  // below left if there are no points.
  float left = std::numeric_limits<float>::infinity(), right = -left, bottom = left, top = -left;
  auto take = [&](float x, float y) {
    left = std::min(left, x);
    right = std::max(right, x);
    bottom = std::min(bottom, y);
    top = std::max(top, y);
  };
  for (const PathOp& op : collector.ops) {
    if (const auto* m = std::get_if<PathOp::Move>(&op.op)) take(m->x, m->y);
    if (const auto* l = std::get_if<PathOp::Line>(&op.op)) take(l->x, l->y);
    if (const auto* cu = std::get_if<PathOp::Cubic>(&op.op)) {
      // A cubic stays within the hull of its control points, so including them gives bounds that
      // surely contain the curve, though perhaps with some room to spare.
      take(cu->x1, cu->y1);
      take(cu->x2, cu->y2);
      take(cu->x, cu->y);
    }
  }
  // Written as negated comparisons so that a NaN bound is refused too, along with a drawing that
  // has no width or no height.
  if (!(right > left) || !(top > bottom)) return std::unexpected(AnnotError::no_geometry());

  const float h = std::max(top - bottom, std::numeric_limits<float>::epsilon());
  // Both axes are divided by the height, which keeps the proportions, and y is turned to run down
  // from the top. With x from 50 to 1050 and y from -100 to 700, the height is 800: x ends at
  // 1.25, the top is 0, the baseline 0.875 and the bottom 1.
  auto nx = [&](float x) { return unit((x - left) / h); };
  auto ny = [&](float y) { return unit((top - y) / h); };
  std::string path;
  for (const PathOp& op : collector.ops) {
    if (!path.empty()) path += ' ';
    if (const auto* m = std::get_if<PathOp::Move>(&op.op)) {
      path += fmt::format("M{} {}", nx(m->x), ny(m->y));
    } else if (const auto* l = std::get_if<PathOp::Line>(&op.op)) {
      path += fmt::format("L{} {}", nx(l->x), ny(l->y));
    } else if (const auto* cu = std::get_if<PathOp::Cubic>(&op.op)) {
      path += fmt::format("C{} {} {} {} {} {}", nx(cu->x1), ny(cu->y1), nx(cu->x2), ny(cu->y2), nx(cu->x),
                          ny(cu->y));
    } else {
      path += 'Z';
    }
  }
  // The aspect is width over height, 1.25 in the example above, and equals the largest x in the
  // path before rounding.
  return VectorSignature{std::move(path), (right - left) / h};
}

}  // namespace velmora_annot::signature
