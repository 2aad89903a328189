#pragma once
// The text runs of a page: every piece of shown text with the show operators
// it came from and the text state in force, found by a small text-only
// interpreter of the page content and merged along their baselines. A run is
// named by its position in the list; its segments name content operations by
// their index in the page's decoded operation list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pdfobj/content.hpp>
#include <pdfobj/object.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_metrics/resolve.hpp>
#include <velmora_textedit/error.hpp>
#include <velmora_textedit/font.hpp>

namespace velmora_textedit {

// a, b, c, d, e, f applied to row vectors: x' = a·x + c·y + e, y' = b·x + d·y + f.
using Matrix = std::array<double, 6>;
// x0, y0, x1, y1 with x0 <= x1 and y0 <= y1.
using Rect = std::array<double, 4>;

inline constexpr Matrix kIdentity = {1, 0, 0, 1, 0, 0};

// `first` applied first, then `second`.
Matrix multiply(const Matrix& first, const Matrix& second);
// The smallest box holding the four corners of [x0, x1] x [y0, y1] mapped by `m`.
Rect mapped_box(const Matrix& m, double x0, double y0, double x1, double y1);

// An integer (through single precision) or a real as a double; anything else 0.
using velmora_metrics::number;

// The non-stroking colour as the content set it, kept as its operations so
// that it can be written again unchanged.
struct FillColor {
  // Equal for equal operations, within one listing; empty when neither is set.
  std::string key;
  std::optional<pdfobj::Operation> space_op;  // the last "cs" in force
  std::optional<pdfobj::Operation> color_op;  // the last "g", "rg", "k", "sc" or "scn" in force

  // Rebuilds `key` after either operation changed.
  void refresh();
  // The colour as red, green and blue in 0..1; none without a colour or for a pattern.
  std::optional<std::array<double, 3>> rgb() const;
};

struct TextStyle {
  FillColor fill;
  std::int64_t render_mode = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scaling = 100;

  // The operations that set the non-default parts of this text state again.
  std::vector<pdfobj::Operation> text_state_ops() const;
};

// One show operator ("Tj", "TJ", "'" or "\"") of a run.
struct RunSegment {
  std::size_t op_index = 0;
  std::string op;
  // "TJ": its array's elements; the others: the one string shown.
  std::vector<pdfobj::Object> operands;
  Matrix matrix = kIdentity;
  // The operator's advance as a "TJ" adjustment: a "TJ" of this one number
  // moves the pen as far as the operator did.
  double advance_tj = 0;
  bool advance_exact = false;
  // The pen position where the operator began is known exactly.
  bool start_exact = true;
};

struct TextRun {
  std::string text;
  // The font resource name, bytes as in the content; empty before any "Tf".
  std::string font;
  double font_size = 0;
  TextStyle style;
  std::vector<RunSegment> segments;
  Rect rect = {0, 0, 0, 0};
  // Rise x text matrix x CTM where the run's first show operator began;
  // (e, f) is its origin on the baseline.
  Matrix matrix = kIdentity;
  std::uint32_t page_index = 0;
  // Every string it shows could be decoded to characters.
  bool editable = true;
};

// The size the run is drawn at: its font size scaled by its matrix.
double drawn_size(const TextRun& run);

// What one shown string contributes.
struct ShownText {
  // Summed glyph widths per unit of font size; none when one is unknown.
  std::optional<double> width;
  std::string text;
  std::size_t codes = 0;
  // Single-byte codes 32, the ones word spacing applies to.
  std::size_t spaces = 0;
  bool decodable = true;

  static ShownText from_raw(std::string_view bytes, const font::FontInfo* font);
};

// The merged runs of a page in content order.
TextEditResult<std::vector<TextRun>> list_text_runs_in_page(const velmora_doc::Document& doc,
                                                            std::uint32_t page);

// The objects holding every stream whose data list_text_runs_in_page reads
// for the page (Document::object finds the stream): the page's content
// streams and whatever its fonts lead to (ToUnicode maps, font programs).
// Every other object it reads is a dictionary, array or plain value; the
// page's out-of-range or unreadable content is no error here. None when the
// fonts lead to more than kMostTextRunSources objects: the caller then takes
// every stream, so that a file whose fonts lead everywhere costs no more than
// that for each of its pages.
inline constexpr std::size_t kMostTextRunSources = 4096;
std::optional<std::vector<pdfobj::ObjectId>> text_run_streams(const velmora_doc::Document& doc,
                                                              std::uint32_t page);

// One raw run per show operator that showed at least one code, from any
// content with the fonts at hand.
TextEditResult<std::vector<TextRun>> list_text_runs_with_fonts(
    std::uint32_t page, std::span<const std::uint8_t> content,
    const std::map<std::string, font::FontInfo>& fonts);

}  // namespace velmora_textedit
