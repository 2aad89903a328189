// The text-only interpreter behind the run listing, and the merging of its raw
// runs into the runs a user sees.

#include <velmora_textedit/runs.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <velmora_utf/utf.hpp>

#include "numbers.hpp"

namespace velmora_textedit {
namespace {

using pdfobj::Object;
using pdfobj::Operation;

// The text-related graphics state that "q" saves and "Q" restores.
struct GState {
  TextStyle style;
  std::string font;
  Matrix ctm = kIdentity;
  double font_size = 0;
  double leading = 0;
  double rise = 0;
};

Matrix translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

// Reads operands 0 to 5 unchecked; callers test the count first.
Matrix six_numbers(const std::vector<Object>& operands) {
  return {number(operands[0]), number(operands[1]), number(operands[2]),
          number(operands[3]), number(operands[4]), number(operands[5])};
}

// The shortest decimal text that reads back as the same value.
std::string number_text(double v) { return fmt::format("{}", v); }

// Writes an operand so that equal operands give equal text. The "r" keeps a real apart from an
// integer of the same value, and hex keeps string bytes from being mistaken for separators.
void append_operand_text(std::string& out, const Object& o) {
  switch (o.kind()) {
    case pdfobj::Kind::Integer:
      out += fmt::format("{}", o.as_int());
      break;
    case pdfobj::Kind::Real:
      out += fmt::format("{}r", o.as_real());
      break;
    case pdfobj::Kind::Name:
      out += "/" + o.as_name();
      break;
    case pdfobj::Kind::String:
      out += "<";
      for (unsigned char c : o.as_string().bytes) out += fmt::format("{:02X}", c);
      out += ">";
      break;
    case pdfobj::Kind::Array:
      out += "[";
      for (const Object& e : o.as_array()) {
        append_operand_text(out, e);
        out += " ";
      }
      out += "]";
      break;
    case pdfobj::Kind::Bool:
      out += o.as_bool() ? "true" : "false";
      break;
    default:
      out += fmt::format("#{}", static_cast<int>(o.kind()));
      break;
  }
}

// Two styles count as equal when these texts are equal, which also lets NaN match NaN. The fill
// enters through its stored key, so that key must be current.
std::string style_key(const TextStyle& s) {
  return fmt::format("{}|{}|{}|{}|{}", s.fill.key, s.render_mode, number_text(s.char_spacing),
                     number_text(s.word_spacing), number_text(s.horizontal_scaling));
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Keeps the graphics state, text matrices and pen position while reading operators in order, and
// adds a raw run for each show operator that yields text. Operators without a branch in handle()
// change nothing. It is used once: run(), then take(), which empties it.
class Interpreter {
 public:
  Interpreter(std::uint32_t page, const std::map<std::string, font::FontInfo>& fonts)
      : page_(page), fonts_(fonts) {}

  void run(const std::vector<Operation>& ops) {
    // The index counts ignored operators too, because a segment's op_index must point into the
    // full decoded list.
    for (std::size_t i = 0; i < ops.size(); ++i) handle(i, ops[i]);
  }

  std::vector<TextRun> take() { return std::move(runs_); }

 private:
  void handle(std::size_t index, const Operation& op) {
    const auto& args = op.operands;
    const std::string& name = op.op;
    if (name == "q") {
      stack_.push_back(gs_);
    } else if (name == "Q") {
      // A "Q" without a matching "q" is ignored.
      if (!stack_.empty()) {
        gs_ = std::move(stack_.back());
        stack_.pop_back();
      }
    } else if (name == "cm") {
      if (args.size() == 6) gs_.ctm = multiply(six_numbers(args), gs_.ctm);
    } else if (name == "BT") {
      // "BT" puts the pen at a known place, so any doubt left by earlier estimated widths ends
      // here.
      text_matrix_ = line_matrix_ = kIdentity;
      start_exact_ = true;
    } else if (name == "Tf") {
      if (args.size() == 2) {
        gs_.font = args[0].is_name() ? args[0].as_name() : std::string();
        gs_.font_size = number(args[1]);
      }
    } else if (name == "Tc") {
      if (!args.empty()) gs_.style.char_spacing = number(args[0]);
    } else if (name == "Tw") {
      if (!args.empty()) gs_.style.word_spacing = number(args[0]);
    } else if (name == "Tz") {
      if (!args.empty()) gs_.style.horizontal_scaling = number(args[0]);
    } else if (name == "TL") {
      if (!args.empty()) gs_.leading = number(args[0]);
    } else if (name == "Ts") {
      if (!args.empty()) gs_.rise = number(args[0]);
    } else if (name == "Tr") {
      if (!args.empty()) gs_.style.render_mode = detail::saturating_i64(number(args[0]));
    } else if (name == "Td") {
      if (args.size() == 2) move_line(number(args[0]), number(args[1]));
    } else if (name == "TD") {
      if (args.size() == 2) {
        // The leading takes the opposite sign of the move: "0 -14 TD" sets 14, and a later "T*"
        // goes down another 14.
        gs_.leading = -number(args[1]);
        move_line(number(args[0]), number(args[1]));
      }
    } else if (name == "Tm") {
      if (args.size() == 6) {
        // "Tm" replaces both matrices rather than adding to them.
        text_matrix_ = line_matrix_ = six_numbers(args);
        start_exact_ = true;
      }
    } else if (name == "T*") {
      next_line();
    } else if (name == "Tj") {
      // A lone string is passed as a list of one, so show() treats it like a "TJ" array.
      if (!args.empty() && args[0].is_string()) show(index, op, std::span<const Object>(&args[0], 1));
    } else if (name == "TJ") {
      if (!args.empty() && args[0].is_array()) show(index, op, args[0].as_array());
    } else if (name == "'") {
      // The line move happens even when the string is missing or of the wrong kind.
      next_line();
      if (!args.empty() && args[0].is_string()) show(index, op, std::span<const Object>(&args[0], 1));
    } else if (name == "\"") {
      if (args.size() == 3) {
        // Both spacings must be set before show(), which uses them for the advance, and they stay
        // in force afterwards.
        gs_.style.word_spacing = number(args[0]);
        gs_.style.char_spacing = number(args[1]);
      }
      next_line();
      if (args.size() >= 3 && args[2].is_string()) show(index, op, std::span<const Object>(&args[2], 1));
    } else if (name == "cs") {
      gs_.style.fill.space_op = op;
      // The old colour belonged to the old space, so it is dropped until a new one is set.
      gs_.style.fill.color_op.reset();
      gs_.style.fill.refresh();
    } else if (name == "g" || name == "rg" || name == "k") {
      // These operators choose space and colour together, so an earlier "cs" no longer applies.
      gs_.style.fill.space_op.reset();
      gs_.style.fill.color_op = op;
      gs_.style.fill.refresh();
    } else if (name == "sc" || name == "scn") {
      gs_.style.fill.color_op = op;
      gs_.style.fill.refresh();
    }
  }

  // The move starts from the beginning of the line, not from the pen: after "72 700 Td" and some
  // text, "0 -14 Td" lands at 72, 686.
  void move_line(double tx, double ty) {
    line_matrix_ = multiply(translation(tx, ty), line_matrix_);
    text_matrix_ = line_matrix_;
    start_exact_ = true;
  }

  void next_line() { move_line(0, -gs_.leading); }

  // Sums text, codes, widths and kerning over the shown elements, turns them into one advance,
  // records a run if there is text, and moves the pen in any case.
  void show(std::size_t index, const Operation& op, std::span<const Object> shown) {
    const auto found = fonts_.find(gs_.font);
    const font::FontInfo* font = found == fonts_.end() ? nullptr : &found->second;
    std::string text;
    std::size_t codes = 0, spaces = 0;
    double width_sum = 0, kerning = 0;
    bool widths_known = true, decodable = true, saw_string = false;
    for (const Object& element : shown) {
      if (element.is_string()) {
        const ShownText s = ShownText::from_raw(element.as_string().bytes, font);
        text += s.text;
        codes += s.codes;
        spaces += s.spaces;
        if (s.width) {
          width_sum += *s.width;
        } else {
          widths_known = false;
        }
        decodable = decodable && s.decodable;
        saw_string = true;
      } else {
        const double n = number(element);
        // A shift of 120 thousandths or more to the right reads as a word gap: [(Hello) -250
        // (World)] gives "Hello World", while -50 adds nothing. This space exists in the text
        // alone and is not counted as a code.
        if (n <= -120 && !text.empty() && text.back() != ' ') text += ' ';
        kerning += n;
      }
    }
    // One unknown width makes the whole sum an estimate of half an em per code: two codes at size
    // 12 advance 12.
    if (!widths_known) width_sum = static_cast<double>(codes) * 0.5;
    const TextStyle& style = gs_.style;
    // Widths and kerning scale with the font size, the spacings do not, and horizontal scaling
    // applies to both. "Hello" in Helvetica is 2.278 em, so at size 12 it advances 27.336; a
    // character spacing of 2 adds 5 * 2, giving 37.336.
    const double advance =
        style.horizontal_scaling / 100 *
        (static_cast<double>(spaces) * style.word_spacing + static_cast<double>(codes) * style.char_spacing +
         (width_sum - kerning / 1000) * gs_.font_size);
    const bool exact = widths_known || codes == 0;

    if (codes != 0 && !text.empty()) {
      // The rise is applied first, in text space, so it follows the text's own scale and rotation.
      const Matrix start = multiply(multiply(translation(0, gs_.rise), text_matrix_), gs_.ctm);
      const double scale = style.horizontal_scaling * gs_.font_size / 100;
      RunSegment segment;
      segment.op_index = index;
      segment.op = op.op;
      segment.operands.assign(shown.begin(), shown.end());
      segment.matrix = start;
      // The "TJ" number that moves the pen as far as the text did: 27.336 at size 12 gives -2278.
      // With a zero scale no such number exists, so the next line marks it as not exact.
      segment.advance_tj = -1000 * advance / scale;
      segment.advance_exact = scale != 0 && exact;
      segment.start_exact = start_exact_;

      // The box keeps a height of at least 1 for zero and negative sizes too.
      const double h = std::fmax(gs_.font_size, 1);  // a NaN size gives 1
      TextRun run;
      run.text = std::move(text);
      run.font = gs_.font;
      run.font_size = gs_.font_size;
      run.style = style;
      run.segments.push_back(std::move(segment));
      // The box starts at the baseline and goes up by the font size, so descenders lie outside it.
      run.rect = mapped_box(start, 0, 0, advance, h);
      run.matrix = start;
      run.page_index = page_;
      run.editable = decodable && saw_string;
      runs_.push_back(std::move(run));
    }
    text_matrix_ = multiply(translation(advance, 0), text_matrix_);
    // Doubt is passed on: after a run of estimated width, later starts are inexact until "BT",
    // "Tm" or a line move sets the pen anew.
    start_exact_ = start_exact_ && exact;
  }

  std::uint32_t page_;
  // Held by reference, so the map must outlive the interpreter.
  const std::map<std::string, font::FontInfo>& fonts_;
  GState gs_;
  std::vector<GState> stack_;
  // The text matrices stay outside GState, so "q" and "Q" neither save nor restore them.
  Matrix text_matrix_ = kIdentity;
  Matrix line_matrix_ = kIdentity;
  bool start_exact_ = true;
  std::vector<TextRun> runs_;
};

// Decides whether `r` continues `p` on the same line in the same look. The tolerances are written
// as !(x < limit), so a NaN refuses the join.
bool joins(const TextRun& p, const TextRun& r) {
  if (p.font != r.font) return false;
  if (!(std::fabs(p.font_size - r.font_size) < 0.01)) return false;
  if (p.editable != r.editable) return false;
  if (style_key(p.style) != style_key(r.style)) return false;
  // Scale, rotation and skew must agree; the position is judged separately below.
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(p.matrix[i] - r.matrix[i]) < 1e-6)) return false;
  const double gap = r.rect[0] - p.rect[2];
  const double s = std::fmax(p.font_size, 1);
  // At size 12 the next run may start up to 6 before or after the end of `p`; the overlap allows
  // for kerning and estimated widths.
  if (!(-0.5 * s <= gap && gap <= 0.5 * s)) return false;
  return std::fabs(p.matrix[5] - r.matrix[5]) < 0.01;
}

// Extends `p` by `r`. The matrix, font and style of `p` stay, so they describe where the merged
// run begins.
void join(TextRun& p, TextRun&& r) {
  // Must be measured before the box of `p` is widened below.
  const double gap = r.rect[0] - p.rect[2];
  const double s = std::fmax(p.font_size, 1);
  // At size 12 a gap above 1.44 reads as a space, unless either side already has one.
  if (gap > 0.12 * s && !p.text.ends_with(' ') && !r.text.starts_with(' ')) p.text += ' ';
  p.text += r.text;
  p.rect[1] = std::fmin(p.rect[1], r.rect[1]);
  p.rect[2] = std::fmax(p.rect[2], r.rect[2]);
  p.rect[3] = std::fmax(p.rect[3], r.rect[3]);
  for (RunSegment& segment : r.segments) p.segments.push_back(std::move(segment));
}

// One pass that compares each run with the last merged one, so text joins only when it is also
// adjacent in content order. The merged run's right edge grows as it goes, which lets a whole line
// gather from many pieces.
std::vector<TextRun> merge_runs(std::vector<TextRun> raw) {
  std::vector<TextRun> merged;
  merged.reserve(raw.size());
  for (TextRun& r : raw) {
    if (!merged.empty() && joins(merged.back(), r)) {
      join(merged.back(), std::move(r));
    } else {
      merged.push_back(std::move(r));
    }
  }
  return merged;
}

}  // namespace

// The result applies `m1` first, then `m2`: a shift by 5 times a scale of 2 shifts by 10. Swapping
// the arguments changes the result.
Matrix multiply(const Matrix& m1, const Matrix& m2) {
  return {m1[0] * m2[0] + m1[1] * m2[2],         m1[0] * m2[1] + m1[1] * m2[3],
          m1[2] * m2[0] + m1[3] * m2[2],         m1[2] * m2[1] + m1[3] * m2[3],
          m1[4] * m2[0] + m1[5] * m2[2] + m2[4], m1[4] * m2[1] + m1[5] * m2[3] + m2[5]};
}

// Gives the upright box around the mapped rectangle; all corners are tried because rotation or
// mirroring can make any of them the extreme.
Rect mapped_box(const Matrix& m, double x0, double y0, double x1, double y1) {
  Rect box = {NAN, NAN, NAN, NAN};
  for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
    const double px = m[0] * x + m[2] * y + m[4];
    const double py = m[1] * x + m[3] * y + m[5];
    box[0] = std::fmin(box[0], px);
    box[1] = std::fmin(box[1], py);
    box[2] = std::fmax(box[2], px);
    box[3] = std::fmax(box[3], py);
  }
  return box;
}

// The root of the determinant is the mean scale: a matrix of 2 0 0 2 draws size 12 as 24, and a
// pure rotation leaves it at 12. Horizontal scaling is not included.
double drawn_size(const TextRun& run) {
  const Matrix& m = run.matrix;
  return std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2])) * run.font_size;
}

// Must follow every change to space_op or color_op, since style comparison reads only the key. "0
// g" gives "g 0 ;".
void FillColor::refresh() {
  key.clear();
  for (const auto* op : {&space_op, &color_op}) {
    if (!*op) continue;
    key += (*op)->op;
    key += ' ';
    for (const Object& o : (*op)->operands) {
      append_operand_text(key, o);
      key += ' ';
    }
    key += ';';
  }
}

// Judges the colour by its number of operands, not by its colour space. No colour, a pattern name
// or another count gives no answer.
std::optional<std::array<double, 3>> FillColor::rgb() const {
  if (!color_op) return std::nullopt;
  std::vector<double> v;
  for (const Object& o : color_op->operands) {
    if (o.is_name()) return std::nullopt;
    v.push_back(clamp01(number(o)));
  }
  if (v.size() == 1) return std::array{v[0], v[0], v[0]};
  if (v.size() == 3) return std::array{v[0], v[1], v[2]};
  // Four values are read as cyan, magenta, yellow and black: 0 1 1 0 gives 1, 0, 0, which is red.
  if (v.size() == 4)
    return std::array{(1 - v[0]) * (1 - v[3]), (1 - v[1]) * (1 - v[3]), (1 - v[2]) * (1 - v[3])};
  return std::nullopt;
}

// Lists only what differs from the PDF defaults, so the operators must be written where those
// defaults are in force.
std::vector<Operation> TextStyle::text_state_ops() const {
  std::vector<Operation> ops;
  if (render_mode != 0) ops.emplace_back("Tr", std::vector<Object>{Object(render_mode)});
  if (char_spacing != 0) ops.emplace_back("Tc", std::vector<Object>{Object(char_spacing)});
  if (word_spacing != 0) ops.emplace_back("Tw", std::vector<Object>{Object(word_spacing)});
  if (std::fabs(horizontal_scaling - 100) > 1e-6)
    ops.emplace_back("Tz", std::vector<Object>{Object(horizontal_scaling)});
  return ops;
}

ShownText ShownText::from_raw(std::string_view bytes, const font::FontInfo* font) {
  ShownText s;
  const auto count_spaces = [&] { return static_cast<std::size_t>(std::ranges::count(bytes, ' ')); };
  if (font) {
    s.text = font->decode(bytes);
    s.width = font->raw_width(bytes);
    if (font->two_byte) {
      // Rounds up, so a stray last byte counts as a code: five bytes give three. `spaces` is not
      // set here because word spacing applies to the single-byte code 32.
      s.codes = bytes.size() - bytes.size() / 2;
      s.decodable = font->to_unicode.has_single_chars();
    } else {
      s.codes = bytes.size();
      s.spaces = count_spaces();
    }
    return s;
  }
  // Without a font the width stays unset, which makes show() estimate it.
  s.text = velmora_utf::utf8_lossy(bytes);
  // An even length with a zero in every first byte suggests two-byte codes: 00 48 00 69 counts as
  // two codes and is marked as not decodable.
  bool wide = bytes.size() >= 2 && bytes.size() % 2 == 0;
  for (std::size_t i = 0; wide && i < bytes.size(); i += 2) wide = bytes[i] == '\0';
  if (wide) {
    s.codes = bytes.size() / 2;
    s.decodable = false;
  } else {
    s.codes = bytes.size();
    s.spaces = count_spaces();
  }
  return s;
}

// Answers the raw runs, not yet merged.
TextEditResult<std::vector<TextRun>> list_text_runs_with_fonts(
    std::uint32_t page, std::span<const std::uint8_t> content,
    const std::map<std::string, font::FontInfo>& fonts) {
  auto ops = pdfobj::decode_content(content);
  if (!ops) return std::unexpected(TextEditError::decode(ops.error()));
  Interpreter interpreter(page, fonts);
  interpreter.run(*ops);
  return interpreter.take();
}

TextEditResult<std::vector<TextRun>> list_text_runs_in_page(const velmora_doc::Document& doc,
                                                            std::uint32_t page) {
  auto content = doc.page_content_bytes(page);
  if (!content) return std::unexpected(TextEditError::from_doc(std::move(content.error())));
  const auto fonts = font::page_fonts(doc, page);
  auto raw = list_text_runs_with_fonts(page, *content, fonts);
  if (!raw) return std::unexpected(std::move(raw.error()));
  return merge_runs(std::move(*raw));
}

// Gathers the page's content streams and the streams its fonts lead to. The set keeps a stream
// shared by several fonts from appearing twice. No value means the limit was passed, which differs
// from an empty list.
std::optional<std::vector<pdfobj::ObjectId>> text_run_streams(const velmora_doc::Document& doc,
                                                              std::uint32_t page) {
  std::set<pdfobj::ObjectId> ids;
  if (auto contents = doc.page_content_stream_ids(page)) ids.insert(contents->begin(), contents->end());
  // The same fonts page_fonts reads, each with all it leads to.
  std::size_t left = kMostTextRunSources;
  bool too_many = false;
  // Answers true once the budget is spent and from then on. With a budget of three, the fourth
  // call is the first to answer true.
  const auto counted = [&](pdfobj::ObjectId) {
    too_many = too_many || left == 0;
    if (!too_many) --left;
    return too_many;
  };
  if (auto fonts = doc.page_font_resources(page)) {
    for (const auto& [name, font] : *fonts)
      ids.merge(doc.edited_graph().reachable_from(Object(font), counted));
  }
  if (too_many) return std::nullopt;
  std::vector<pdfobj::ObjectId> streams;
  for (pdfobj::ObjectId id : ids) {
    auto found = doc.object(id);
    // Objects that cannot be read and those that are not streams are left out.
    if (found && (*found)->is_stream()) streams.push_back(id);
  }
  return streams;
}

}  // namespace velmora_textedit
