// The one pass over a content stream that takes out what lies under a rectangle.

#include <velmora_redact/redact.hpp>

#include <cmath>
#include <memory>
#include <utility>

#include <pdfobj/content.hpp>

#include "geometry.hpp"
#include "inline_image.hpp"

namespace velmora_redact {
namespace {

using pdfobj::Object;
using pdfobj::Operation;

constexpr double kEpsilon = 2.220446049250313e-16;
// The reach of a font that gives none, in units of the font size.
constexpr double kGuessedDescent = -0.25;
constexpr double kGuessedAscent = 0.9;
const std::vector<Rect> kNoChars;

struct TextState {
  double size = 0;
  double leading = 0;
  double rise = 0;
  double horizontal_scale = 1;
  double char_spacing = 0;
  double word_spacing = 0;
  const velmora_metrics::GlyphWidths* font = nullptr;
};

// One piece of a showing operation: a string, or a TJ number.
struct Piece {
  bool is_text = false;
  const pdfobj::String* text = nullptr;
  double adjust = 0;
};

// An open marked-content sequence: where its operator went in the output and
// how much had been removed when it began.
struct MarkedSequence {
  std::size_t output_index = 0;
  std::size_t removed_at_start = 0;
};

Matrix translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

Matrix six_numbers(const std::vector<Object>& operands) {
  return {number(operands[0]), number(operands[1]), number(operands[2]),
          number(operands[3]), number(operands[4]), number(operands[5])};
}

bool is_painting(std::string_view op) {
  return op == "f" || op == "F" || op == "f*" || op == "S" || op == "s" || op == "B" || op == "B*" ||
         op == "b" || op == "b*" || op == "n";
}

bool is_path_building(std::string_view op) {
  return op == "m" || op == "l" || op == "v" || op == "y" || op == "c" || op == "re" || op == "h" ||
         op == "W" || op == "W*";
}

bool is_showing(std::string_view op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

// The share of a glyph's height that an area may meet, from above or below,
// and still leave the glyph to its line when it does not reach the middle.
constexpr double kGrazedShare = 0.25;

class Interpreter {
 public:
  // With `spare_grazed`, glyphs that the rectangle only grazes from another
  // line stay (see `grazes`).
  Interpreter(const Rect& rect, const XObjectKindLookup& xobject_kind,
              const std::map<std::string, velmora_metrics::GlyphWidths>& fonts, const ContentContext& context,
              bool spare_grazed)
      : rect_(rect),
        xobject_kind_(xobject_kind),
        fonts_(fonts),
        context_(context),
        spare_grazed_(spare_grazed) {}

  // Whether glyphs were spared as grazed while no glyph lay squarely under
  // the rectangle: the rectangle then belongs to their own line.
  bool spared_alone() const { return spared_ > 0 && struck_ == 0; }

  void run(std::vector<Operation>& ops) {
    for (Operation& op : ops) handle(std::move(op));
    for (Operation& op : pending_ops_) out_.push_back(std::move(op));
    pending_ops_.clear();
    while (!marked_.empty()) close_marked();
  }

  std::vector<Operation>& output() { return out_; }
  RedactedContent& result() { return result_; }

 private:
  void handle(Operation&& op) {
    const std::string& name = op.op;
    const auto& args = op.operands;
    if (name == "q") {
      stack_.emplace_back(ctm_, text_);
    } else if (name == "Q") {
      if (!stack_.empty()) {
        std::tie(ctm_, text_) = stack_.back();
        stack_.pop_back();
      }
    } else if (name == "cm") {
      if (args.size() == 6) ctm_ = multiply(six_numbers(args), ctm_);
    } else if (name == "BT") {
      tlm_ = tm_ = kIdentity;
      offset_ = 0;
    } else if (name == "Tf") {
      if (args.size() >= 2) text_.size = number(args[1]);
      text_.font = nullptr;
      if (!args.empty() && args[0].is_name()) {
        if (auto it = fonts_.find(args[0].as_name()); it != fonts_.end()) text_.font = &it->second;
      }
    } else if (name == "Tc" || name == "Tw" || name == "Ts" || name == "TL" || name == "Tz") {
      if (!args.empty()) set_text_parameter(name, number(args[0]));
    } else if (name == "Tm") {
      if (args.size() == 6) {
        tlm_ = tm_ = six_numbers(args);
        offset_ = 0;
      }
    } else if (name == "Td" || name == "TD") {
      if (args.size() == 2) {
        const double tx = number(args[0]), ty = number(args[1]);
        if (name == "TD") text_.leading = -ty;
        move_line(tx, ty);
      }
    } else if (name == "T*") {
      next_line();
    } else if (is_showing(name)) {
      show(std::move(op));
      return;
    } else if (is_path_building(name)) {
      buffer_path(std::move(op));
      return;
    } else if (is_painting(name)) {
      paint(std::move(op));
      return;
    } else if (name == "Do") {
      draw_xobject(std::move(op));
      return;
    } else if (name == "BI") {
      draw_inline_image(std::move(op));
      return;
    } else if (name == "gs") {
      if (!args.empty() && args[0].is_name()) set_graphics_state(args[0].as_name());
    } else if (name == "BMC" || name == "BDC") {
      marked_.push_back({out_.size(), result_.removed});
    } else if (name == "EMC") {
      if (!marked_.empty()) close_marked();
    }
    out_.push_back(std::move(op));
  }

  void set_text_parameter(std::string_view name, double v) {
    if (name == "Tc") text_.char_spacing = v;
    if (name == "Tw") text_.word_spacing = v;
    if (name == "Ts") text_.rise = v;
    if (name == "TL") text_.leading = v;
    if (name == "Tz") text_.horizontal_scale = v / 100;
  }

  void move_line(double tx, double ty) {
    tlm_ = multiply(translation(tx, ty), tlm_);
    tm_ = tlm_;
    offset_ = 0;
  }

  void next_line() { move_line(0, -text_.leading); }

  // --- text ---

  void show(Operation&& op) {
    std::vector<Operation> prepared;
    const auto& args = op.operands;
    if (op.op == "'") {
      // Rewritten as TJ, the operation would lose its line move.
      next_line();
      prepared.emplace_back("T*");
    } else if (op.op == "\"") {
      if (args.size() == 3) {
        text_.word_spacing = number(args[0]);
        text_.char_spacing = number(args[1]);
        prepared.emplace_back("Tw", std::vector<Object>{args[0]});
        prepared.emplace_back("Tc", std::vector<Object>{args[1]});
      }
      next_line();
      prepared.emplace_back("T*");
    }
    const std::vector<Piece> pieces = show_pieces(op);
    std::optional<std::vector<Object>> rewritten;
    bool remove = false;
    if (offset_ == 0 && text_.font && text_.size != 0) {
      if (auto marks = measure_exact(pieces)) {
        if (marks->any_covered) rewritten = rewrite(pieces, *marks);
      } else {
        remove = estimate(pieces);
      }
    } else {
      remove = estimate(pieces);
    }
    if (!rewritten && !remove) {
      out_.push_back(std::move(op));
      return;
    }
    ++result_.removed;
    for (Operation& p : prepared) out_.push_back(std::move(p));
    if (rewritten) out_.emplace_back("TJ", std::vector<Object>{Object(std::move(*rewritten))});
  }

  static std::vector<Piece> show_pieces(const Operation& op) {
    std::vector<Piece> pieces;
    const auto& args = op.operands;
    const Object* shown = nullptr;
    if ((op.op == "Tj" || op.op == "'") && !args.empty()) shown = &args[0];
    if (op.op == "\"" && args.size() == 3) shown = &args[2];
    if (op.op == "TJ" && !args.empty() && args[0].is_array()) {
      for (const Object& e : args[0].as_array()) {
        if (e.is_string()) pieces.push_back({true, &e.as_string(), 0});
        if (e.is_number()) pieces.push_back({false, nullptr, number(e)});
      }
    }
    if (shown && shown->is_string()) pieces.push_back({true, &shown->as_string(), 0});
    return pieces;
  }

  struct Marks {
    std::vector<std::vector<velmora_metrics::Code>> codes;  // per piece (empty for numbers)
    std::vector<std::vector<bool>> covered;
    bool any_covered = false;
  };

  // None when a string does not split into codes whose widths are known or
  // can be learnt from where the engine places them.
  std::optional<Marks> measure_exact(const std::vector<Piece>& pieces) {
    Marks marks;
    const Matrix m = multiply(tm_, ctm_);
    const TextState& t = text_;
    const bool vertical = t.font->vertical;
    const auto [bottom, top] = vertical_extent();
    // Each glyph's box in text space, in order.
    boxes_.clear();
    double x = 0, y = 0;
    for (const Piece& piece : pieces) {
      std::vector<velmora_metrics::Code> codes;
      if (piece.is_text) {
        auto split = t.font->cut(piece.text->bytes);
        if (!split) return std::nullopt;
        codes = std::move(*split);
        for (auto& code : codes) {
          if (!code.known && !learn_width(code, m, x)) return std::nullopt;
          const double w = code.width / 1000 * t.size;
          const double spacing = t.char_spacing + (code.word_space ? t.word_spacing : 0);
          if (vertical) {
            // The pen stands at the glyph's vertical origin; the glyph is
            // drawn from its horizontal origin, the position vector away.
            const double ox = x - code.origin_x / 1000 * t.size, oy = y - code.origin_y / 1000 * t.size;
            boxes_.push_back({ox, oy + bottom, ox + w, oy + top});
            y += code.advance_y / 1000 * t.size + spacing;
            continue;
          }
          // Ends in any order: mapped_box takes their bounds.
          if (std::fabs(t.horizontal_scale * w) > kEpsilon) {
            boxes_.push_back({x, bottom, x + t.horizontal_scale * w, top});
          } else {
            const double h = std::fabs(t.size) * t.horizontal_scale * 0.5;
            boxes_.push_back({x - h, bottom, x + h, top});
          }
          x += (w + spacing) * t.horizontal_scale;
        }
      } else if (vertical) {
        y -= piece.adjust / 1000 * t.size;
      } else {
        x += (piece.adjust / -1000) * t.size * t.horizontal_scale;
      }
      marks.codes.push_back(std::move(codes));
    }
    tm_ = multiply(translation(x, y), tm_);
    // A box over the whole line holds every glyph's: when it stays clear of
    // the area (most lines of a page), no glyph needs a box of its own.
    detail::Bounds line;
    for (const Rect& b : boxes_) {
      line.add(b.x0, b.y0);
      line.add(b.x1, b.y1);
    }
    const Rect all = detail::mapped_box(m, line.box);
    const bool clear = std::isfinite(all.x0) && std::isfinite(all.y0) && std::isfinite(all.x1) &&
                       std::isfinite(all.y1) && !rect_.overlaps(all);
    // The rectangle in text space, to tell a graze from a cover.
    const std::optional<Rect> area = clear ? std::nullopt : rect_.pulled_back_through(m);
    std::size_t at = 0;
    for (const auto& codes : marks.codes) {
      std::vector<bool> covered(codes.size(), false);
      for (std::size_t i = 0; i < codes.size() && !clear; ++i, ++at) {
        const Rect& b = boxes_[at];
        if (!rect_.overlaps(detail::mapped_box(m, b))) continue;
        if (area && grazes(b, *area, vertical)) {
          ++spared_;
          if (spare_grazed_) continue;
        } else {
          ++struck_;
        }
        covered[i] = true;
        marks.any_covered = true;
      }
      marks.covered.push_back(std::move(covered));
    }
    return marks;
  }

  // Whether `area` (text space) meets the glyph box `b` only at its edge
  // across the line, from a line above or below (from a column beside it in
  // vertical writing): over less than a quarter of the box's height, short
  // of its middle.
  static bool grazes(const Rect& b, const Rect& area, bool vertical) {
    const double lo = vertical ? std::fmin(b.x0, b.x1) : std::fmin(b.y0, b.y1);
    const double hi = vertical ? std::fmax(b.x0, b.x1) : std::fmax(b.y0, b.y1);
    const double from = vertical ? area.x0 : area.y0, to = vertical ? area.x1 : area.y1;
    const double met = std::fmin(hi, to) - std::fmax(lo, from);
    const double middle = (lo + hi) / 2;
    return met < kGrazedShare * (hi - lo) && !(from < middle && middle < to);
  }

  // The width of a code that the font does not give, from the box of the
  // engine's character that starts where the pen stands: upright horizontal
  // text only, where the engine's box spans the glyph's advance.
  bool learn_width(velmora_metrics::Code& code, const Matrix& m, double x) const {
    const TextState& t = text_;
    const double scale = m[0] * t.size * t.horizontal_scale;
    if (t.font->vertical || std::fabs(m[1]) > 1e-9 || std::fabs(m[2]) > 1e-9 || !(m[3] > 0) || !(scale > 0))
      return false;
    const std::vector<Rect>& chars = context_.engine_chars.boxes();
    const double px = m[0] * x + m[4], py = m[5] + m[3] * t.rise;
    const double tolerance = std::fmax(0.05, 0.02 * std::fabs(m[3] * t.size));
    const Rect* best = nullptr;
    for (const Rect& c : chars) {
      if (!(c.y0 - tolerance <= py && py <= c.y1 + tolerance) || !(std::fabs(c.x0 - px) <= tolerance))
        continue;
      if (!best || std::fabs(c.x0 - px) < std::fabs(best->x0 - px)) best = &c;
    }
    if (!best) return false;
    code.width = (best->x1 - best->x0) * 1000 / scale;
    code.known = true;
    return true;
  }

  std::vector<Object> rewrite(const std::vector<Piece>& pieces, const Marks& marks) const {
    std::vector<Object> array;
    double adj = 0;
    const TextState& t = text_;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const Piece& piece = pieces[p];
      if (!piece.is_text) {
        adj += piece.adjust;
        continue;
      }
      const std::string& bytes = piece.text->bytes;
      std::string run;
      auto flush = [&] {
        if (!run.empty()) array.emplace_back(pdfobj::String(std::move(run), piece.text->form));
        run.clear();
      };
      for (std::size_t i = 0; i < marks.codes[p].size(); ++i) {
        const auto& code = marks.codes[p][i];
        if (marks.covered[p][i]) {
          flush();
          // A number in the array moves the pen as far as the glyph did:
          // along the line, or down the column in vertical writing.
          const double advance = t.font->vertical ? code.advance_y : code.width;
          adj -= advance + (t.char_spacing + (code.word_space ? t.word_spacing : 0)) * 1000 / t.size;
        } else {
          if (adj != 0) {
            array.emplace_back(static_cast<pdfobj::Real>(adj));
            adj = 0;
          }
          run.append(bytes, code.start, code.end - code.start);
        }
      }
      flush();
    }
    if (adj != 0) array.emplace_back(static_cast<pdfobj::Real>(adj));
    return array;
  }

  // Below and above the baseline in text space, from the font where it says
  // and a typical face's otherwise. A negative size turns the glyphs over.
  std::pair<double, double> vertical_extent() const {
    const TextState& t = text_;
    if (t.size == 0) return {t.rise, t.rise + 1};
    double descent = kGuessedDescent, ascent = kGuessedAscent;
    if (t.font && t.font->descent && t.font->ascent) {
      descent = *t.font->descent / 1000;
      ascent = *t.font->ascent / 1000;
    }
    return {t.rise + descent * t.size, t.rise + ascent * t.size};
  }

  // True when the estimated box of the whole operation overlaps the
  // rectangle. Each byte is taken as half an em, and the spacing and the TJ
  // numbers move the pen as they would; the box runs from the line's last
  // known position to the farthest reach, on either side.
  bool estimate(const std::vector<Piece>& pieces) {
    const TextState& t = text_;
    const double hs = t.horizontal_scale;
    const double guess = 0.5 * t.size;
    const bool start_known = offset_ == 0;
    double pos = offset_;
    double lo = std::fmin(0.0, pos), hi = std::fmax(0.0, pos);
    std::size_t bytes = 0;
    double first = 0;
    for (const Piece& piece : pieces) {
      if (!piece.is_text) {
        pos += (piece.adjust / -1000) * t.size * hs;
        continue;
      }
      for (const char byte : piece.text->bytes) {
        if (bytes++ == 0) first = pos;
        const double end = pos + guess * hs;
        lo = std::fmin(lo, std::fmin(pos, end));
        hi = std::fmax(hi, std::fmax(pos, end));
        pos += (guess + t.char_spacing + (byte == ' ' ? t.word_spacing : 0)) * hs;
      }
    }
    offset_ = pos;
    if (bytes == 0) return false;
    const auto [bottom, top] = vertical_extent();
    const Matrix m = multiply(tm_, ctm_);
    Rect box = detail::mapped_box(m, Rect{lo, bottom, hi, top});
    const std::vector<Rect>& chars = start_known ? context_.engine_chars.boxes() : kNoChars;
    if (!chars.empty()) {
      // Where the engine puts the operation's characters, from the one under
      // the middle of the first glyph's guessed box on.
      const double fx = first + 0.5 * guess * hs, fy = (bottom + top) / 2;
      const double px = m[0] * fx + m[2] * fy + m[4], py = m[1] * fx + m[3] * fy + m[5];
      const std::size_t codes = t.font && t.font->two_byte ? (bytes + 1) / 2 : bytes;
      for (std::size_t i = 0; i < chars.size(); ++i) {
        const Rect& c = chars[i];
        if (!(c.x0 <= px && px <= c.x1 && c.y0 <= py && py <= c.y1)) continue;
        for (std::size_t k = i; k < chars.size() && k < i + codes; ++k) {
          const Rect& r = chars[k];
          box = {std::fmin(box.x0, r.x0), std::fmin(box.y0, r.y0), std::fmax(box.x1, r.x1),
                 std::fmax(box.y1, r.y1)};
        }
        break;
      }
    }
    const bool covered = rect_.overlaps(box);
    if (covered) ++struck_;
    return covered;
  }

  // --- paths ---

  void buffer_path(Operation&& op) {
    const auto& a = op.operands;
    auto point = [&](std::size_t i) { pending_points_.emplace_back(number(a[i]), number(a[i + 1])); };
    if ((op.op == "m" || op.op == "l") && a.size() == 2) point(0);
    if ((op.op == "v" || op.op == "y") && a.size() == 4) {
      point(0);
      point(2);
    }
    if (op.op == "c" && a.size() == 6) {
      point(0);
      point(2);
      point(4);
    }
    if (op.op == "re" && a.size() == 4) {
      const double x = number(a[0]), y = number(a[1]), w = number(a[2]), h = number(a[3]);
      pending_points_.emplace_back(x, y);
      pending_points_.emplace_back(x + w, y);
      pending_points_.emplace_back(x, y + h);
      pending_points_.emplace_back(x + w, y + h);
    }
    pending_ops_.push_back(std::move(op));
  }

  void paint(Operation&& op) {
    bool drop = false;
    if (!pending_points_.empty() && op.op != "n") {
      detail::Bounds bounds;
      for (const auto& [x, y] : pending_points_) bounds.add(ctm_, x, y);
      drop = rect_.overlaps(bounds.box);
    }
    if (drop) {
      result_.removed += pending_ops_.size() + 1;
    } else {
      for (Operation& p : pending_ops_) out_.push_back(std::move(p));
      out_.push_back(std::move(op));
    }
    pending_ops_.clear();
    pending_points_.clear();
  }

  // --- XObjects and inline images ---

  void draw_xobject(Operation&& op) {
    std::string name;
    if (!op.operands.empty() && op.operands[0].is_name()) name = op.operands[0].as_name();
    Matrix m = ctm_;
    Rect box{0, 0, 1, 1};
    if (auto form = xobject_kind_ ? xobject_kind_(name) : std::nullopt) {
      m = multiply(form->matrix, ctm_);
      box = form->bbox;
    }
    const Rect placed = detail::mapped_box(m, box);
    if (!rect_.overlaps(placed)) {
      keep_draw(name, std::move(op));
      return;
    }
    if (!rect_.contains(placed)) {
      if (auto r = rect_.pulled_back_through(m)) {
        result_.partial_xobjects.push_back({name, *r, kept_draws_});
        keep_draw(name, std::move(op));
        return;
      }
    }
    ++result_.removed;
    result_.removed_xobjects.insert(std::move(name));
  }

  void keep_draw(const std::string& name, Operation&& op) {
    ++kept_draws_;
    result_.drawn_xobjects.insert(name);
    out_.push_back(std::move(op));
  }

  void draw_inline_image(Operation&& op) {
    const Rect placed = detail::mapped_box(ctm_, Rect{0, 0, 1, 1});
    if (!rect_.overlaps(placed)) {
      out_.push_back(std::move(op));
      return;
    }
    if (!rect_.contains(placed)) {
      if (auto r = rect_.pulled_back_through(ctm_)) {
        if (auto cleared = detail::clear_inline_image(op, *r, context_.fill)) {
          out_.push_back(std::move(*cleared));
          return;
        }
      }
    }
    ++result_.removed;
  }

  // A soft mask's group is drawn, at the CTM the state is set at, like a
  // form: where it meets the rectangle, the caller cuts it.
  void set_graphics_state(const std::string& name) {
    auto group = context_.soft_mask_group ? context_.soft_mask_group(name) : std::nullopt;
    if (!group) return;
    const Matrix m = multiply(group->matrix, ctm_);
    if (!rect_.overlaps(detail::mapped_box(m, group->bbox))) return;
    // A group squeezed flat shows nothing; its content goes all the same.
    const Rect cut = rect_.pulled_back_through(m).value_or(group->bbox);
    result_.partial_soft_masks.push_back({name, cut, 0});
  }

  // --- marked content ---

  // A sequence from which something was removed loses the text that stood
  // for its content, which would otherwise still read out what was removed.
  void close_marked() {
    const MarkedSequence seq = marked_.back();
    marked_.pop_back();
    if (result_.removed == seq.removed_at_start) return;
    Operation& begin = out_[seq.output_index];
    if (begin.op != "BDC" || begin.operands.size() < 2) return;
    Object& properties = begin.operands[1];
    if (auto* dict = properties.if_dict()) {
      for (std::string_view key : kMarkedTextKeys) dict->remove(key);
    } else if (properties.is_name() && context_.text_properties.contains(properties.as_name())) {
      // The list is shared through the resources: mark the sequence without it.
      begin = Operation("BMC", {std::move(begin.operands[0])});
    }
  }

  const Rect& rect_;
  const XObjectKindLookup& xobject_kind_;
  const std::map<std::string, velmora_metrics::GlyphWidths>& fonts_;
  const ContentContext& context_;
  const bool spare_grazed_;
  std::size_t spared_ = 0;   // glyphs met only at their edge
  std::size_t struck_ = 0;   // glyphs met squarely
  std::vector<Rect> boxes_;  // scratch of measure_exact

  Matrix ctm_ = kIdentity;
  Matrix tlm_ = kIdentity;
  Matrix tm_ = kIdentity;
  double offset_ = 0;
  std::size_t kept_draws_ = 0;
  TextState text_;
  std::vector<std::pair<Matrix, TextState>> stack_;
  std::vector<Operation> pending_ops_;
  std::vector<std::pair<double, double>> pending_points_;
  std::vector<MarkedSequence> marked_;
  std::vector<Operation> out_;
  RedactedContent result_;
};

}  // namespace

RedactResult<RedactedContent> redact_content_with_fonts(
    std::span<const std::uint8_t> content, const Rect& rect, const XObjectKindLookup& xobject_kind,
    const std::map<std::string, velmora_metrics::GlyphWidths>& fonts, const ContentContext& context) {
  auto ops = pdfobj::decode_content(content);
  if (!ops) return std::unexpected(RedactError::decode(ops.error().message()));
  // Glyphs met only at their edge stay with their own line, unless no glyph
  // lies squarely under the rectangle: then it was drawn over that edge of
  // their line (a line's descenders, say), and they go.
  auto interpreter = std::make_unique<Interpreter>(rect, xobject_kind, fonts, context, true);
  interpreter->run(*ops);
  if (interpreter->spared_alone()) {
    ops = pdfobj::decode_content(content);
    if (!ops) return std::unexpected(RedactError::decode(ops.error().message()));
    interpreter = std::make_unique<Interpreter>(rect, xobject_kind, fonts, context, false);
    interpreter->run(*ops);
  }
  auto encoded = pdfobj::encode_content(interpreter->output());
  if (!encoded) return std::unexpected(RedactError::encode(encoded.error().message()));
  RedactedContent result = std::move(interpreter->result());
  result.content = std::move(*encoded);
  return result;
}

}  // namespace velmora_redact
