#pragma once
// The normal appearances of text and choice widgets: what the form says about
// their look (default appearance strings, MK colours, the form's defaults),
// the plan of one widget, its drawing, and the passes that redraw the
// widgets of a document.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <pdfobj/content.hpp>
#include <pdfobj/graph.hpp>
#include <pdfobj/object.hpp>
#include <velmora_metrics/widths.hpp>

namespace velmora_forms::appearance {

using pdfobj::Operation;
using Operations = std::vector<Operation>;

// ---- default appearances, colours, texts ----

struct DefaultAppearance {
  std::string font_name = "Helv";                              // the resource name of the last usable Tf
  double font_size = 0;                                        // never negative; 0 asks for an automatic size
  Operations colour_ops{Operation("g", {pdfobj::Object(0)})};  // always exactly one fill colour

  friend bool operator==(const DefaultAppearance&, const DefaultAppearance&) = default;
};

// Never fails: unparsable bytes give the defaults.
DefaultAppearance parse_da(std::string_view bytes);

// An MK colour array of 1, 3 or 4 finite numbers as g/rg/k (G/RG/K when
// `stroke`); none for any other shape.
std::optional<Operation> colour_op(const pdfobj::Graph& doc, const pdfobj::Object& colour, bool stroke);

// WinAnsi bytes of the text with tabs made spaces; none when a character has no code.
std::optional<std::string> encode(std::string_view text);

// A PDF text string as UTF-8 without leading byte-order marks; "" for anything
// that is not a string.
std::string text_string(const pdfobj::Object& o);

// Exactly `count` finite numbers (elements followed once), or none.
std::optional<std::vector<double>> numbers(const pdfobj::Graph& doc, const pdfobj::Array& elements,
                                           std::size_t count);

// A finite integer or real as a double; none for anything else.
std::optional<double> finite_number(const pdfobj::Object& o);

// ---- the form's defaults and the fonts of a pass ----

struct FormLocation {
  enum class Kind { Nowhere, Object, Catalog };
  Kind kind = Kind::Nowhere;
  pdfobj::ObjectId id;  // the form's own object, or the catalog holding it

  friend bool operator==(const FormLocation&, const FormLocation&) = default;
};

struct FormDefaults {
  std::optional<std::int64_t> quadding;  // the form's Q
  pdfobj::Dictionary fonts;              // a copy of DR /Font
  std::optional<std::string> da;         // the form's DA
  FormLocation location;

  static FormDefaults read(const pdfobj::Graph& doc);
  // Sets the form's NeedAppearances to true; a document without a form is left alone.
  void request_reader_appearances(pdfobj::Graph& doc) const;
  // Whether the form's NeedAppearances is the boolean true.
  bool reader_appearances_requested(const pdfobj::Graph& doc) const;
  // Removes the form's NeedAppearances entry.
  void withdraw_reader_appearances(pdfobj::Graph& doc) const;
  // Removes the form's XFA entry and the catalog's NeedsRendering, so that
  // readers of XFA show the AcroForm fields' values rather than the XFA's
  // older data; answers whether there was an XFA to remove.
  bool withdraw_xfa(pdfobj::Graph& doc) const;
};

// The font a drawn appearance uses: a font of the form's DR used unchanged,
// or one of the twelve standard faces.
struct ExistingFont {
  pdfobj::Object object;  // the DR entry, normally a reference
  friend bool operator==(const ExistingFont&, const ExistingFont&) = default;
};
struct StandardFace {
  std::string base_font;
  friend bool operator==(const StandardFace&, const StandardFace&) = default;
};
using FieldFont = std::variant<ExistingFont, StandardFace>;

// One font dictionary per standard face, found among the document's objects
// or made on first use, shared by every appearance of a pass.
class FontObjects {
 public:
  pdfobj::Object object_for(const FieldFont& font, pdfobj::Graph& doc);

 private:
  std::optional<std::map<std::string, pdfobj::ObjectId>> faces_;
};

// ---- plans and drawing ----

struct ListRows {
  std::vector<std::string> labels;
  std::vector<std::size_t> selected;
  std::size_t top_index = 0;

  friend bool operator==(const ListRows&, const ListRows&) = default;
};

struct Border {
  Operation colour;         // G, RG or K
  std::string style = "S";  // only "D" (dashed) and "U" (underline) draw differently
  pdfobj::Array dash;       // written unchanged for style D
  double width = 1;

  friend bool operator==(const Border&, const Border&) = default;
};

// How far a font's glyphs reach above and below the baseline, in
// thousandths of the size (accented capitals and descenders included);
// Helvetica's unless the font says otherwise.
struct VerticalMetrics {
  double ascent = 931;
  double descent = -225;

  friend bool operator==(const VerticalMetrics&, const VerticalMetrics&) = default;
};

struct Line {
  double x = 0;
  double y = 0;
  std::string bytes;

  friend bool operator==(const Line&, const Line&) = default;
};

struct Layout {
  double size = 0;
  std::vector<Line> lines;
};

struct Drawing {
  Operations operations;
  std::string font_name;
  FieldFont font;
};

struct WidgetPlan {
  std::string text;
  bool comb = false;
  std::int64_t max_len = 0;
  bool multiline = false;
  DefaultAppearance da;
  std::optional<ListRows> rows;
  std::optional<Operation> background;
  std::optional<Border> border;
  double width = 0;
  double height = 0;
  int rotation = 0;
  std::int64_t quadding = 0;

  // Background and border, then an empty "Tx" block. Never fails.
  Operations frame() const;
  // The whole appearance with its font; none when the text cannot be shown
  // with the appearance font (no WinAnsi code, a width that cannot be measured).
  std::optional<Drawing> draw(const pdfobj::Graph& doc, const FormDefaults& defaults) const;
  // The text layout of a text field or combo box measured with `widths`.
  // A line sits where the glyphs' full height, ascenders to descenders, is
  // centred in the box, and an automatic size leaves room for that height.
  std::optional<Layout> lay_out(const velmora_metrics::GlyphWidths& widths,
                                const VerticalMetrics& metrics = {}) const;
  // The whole appearance of a list box; none when a row cannot be shown.
  std::optional<Operations> draw_rows(const velmora_metrics::GlyphWidths& widths) const;
};

// Which widgets a pass redraws, by fully qualified name.
using NameFilter = std::function<bool(const std::string&)>;

// The box of any widget: its size, turn, DA and MK background and border,
// without a text; none when its Rect is unusable.
std::optional<WidgetPlan> frame_plan(const pdfobj::Graph& doc, const pdfobj::Dictionary& widget,
                                     const FormDefaults& defaults);

// The plan of one widget; none when it is not a text field (password fields
// excluded) or choice field the filter admits, or its Rect is unusable.
std::optional<WidgetPlan> plan_widget(const pdfobj::Graph& doc, const pdfobj::Dictionary& widget,
                                      const FormDefaults& defaults, const NameFilter& filter);

// ---- regeneration ----

struct Counts {
  std::size_t drawn = 0;
  // Widgets whose text could not be shown with the appearance font: they got
  // their frame alone, or kept the normal appearance they had.
  std::size_t frame_only = 0;
  // The frame-only widgets that had no normal appearance before: their
  // appearance now shows no text at all.
  std::vector<pdfobj::ObjectId> framed;

  friend bool operator==(const Counts&, const Counts&) = default;
};

// Redraws the normal appearance of every text and choice widget whose field
// name the filter admits. Never fails.
Counts write_text_appearances(pdfobj::Graph& doc, const NameFilter& filter);

// Redraws the text and choice fields that have a value and a widget without a
// normal appearance (every such field when the form has NeedAppearances).
Counts write_missing_appearances(pdfobj::Graph& doc);

// Draws every check box and radio button whose on state has no appearance
// stream (forms that leave the drawing to readers, from the MK caption): the
// on state and, where it has none either, Off, each as the widget's MK frame
// and for the on state the caption's mark, all in paths without a font, so
// that every reader and flattening show the state. Answers the widgets drawn.
std::vector<pdfobj::ObjectId> write_button_appearances(pdfobj::Graph& doc);

// Whether every widget of the form's fields (signature fields aside) has a
// normal appearance stream for what it shows: its own stream, or for a check
// box or radio button the stream of its current state.
bool every_widget_has_appearance(const pdfobj::Graph& doc);

// For a form that asks readers to rebuild its appearances: draws every text
// and choice field that has a value and every check box and radio button
// without a usable appearance and, when every widget then has its
// appearance, removes the request, so that every reader shows the
// appearances written here instead of rebuilding its own (which may lack the
// fonts the form names). A value that cannot be drawn keeps the request.
// Answers whether the document changed.
bool settle_reader_appearances(pdfobj::Graph& doc);

}  // namespace velmora_forms::appearance
