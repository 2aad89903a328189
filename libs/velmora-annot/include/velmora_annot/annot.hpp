#pragma once
// Markup annotations with appearance streams of their own: highlight,
// underline, strike-out, free text, ink, rectangle and ellipse. Plain
// synchronous functions over a Document the caller has locked.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <pdfobj/content.hpp>
#include <pdfobj/object.hpp>
#include <velmora_annot/error.hpp>
#include <velmora_doc/document.hpp>

namespace velmora_annot {

using pdfobj::ObjectId;

/// x0, y0, x1, y1 in page space (points, y upwards), used as given.
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

using Colour = std::array<float, 3>;

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Highlight {
  std::vector<Rect> quads;
};
struct Underline {
  std::vector<Rect> quads;
};
struct StrikeOut {
  std::vector<Rect> quads;
};
struct FreeText {
  std::string text;
  float font_size = 12;
};
struct Ink {
  std::vector<std::vector<Point>> strokes;
};
struct Square {
  std::optional<Colour> fill;
  float line_width = 1;
};
struct Circle {
  std::optional<Colour> fill;
  float line_width = 1;
};

using AnnotationKind = std::variant<Highlight, Underline, StrikeOut, FreeText, Ink, Square, Circle>;

/// The PDF Subtype written for a kind.
std::string_view subtype_of(const AnnotationKind& kind);

struct NewAnnotation {
  AnnotationKind kind;
  Rect rect;
  Colour color{};
  float opacity = 1;
  std::optional<std::string> contents;
  /// A PDF date string, written as given.
  std::optional<std::string> modified;
};

/// Content operations of an appearance and the resources it needs beyond its
/// opacity state, as (category, object) pairs.
struct Appearance {
  std::vector<pdfobj::Operation> operations;
  std::vector<std::pair<std::string, pdfobj::Object>> resources;
};

/// The picture of one annotation, drawn in page coordinates; NoGeometry when
/// there is nothing to draw.
AnnotResult<Appearance> build_appearance(const AnnotationKind& kind, const Rect& rect, const Colour& colour);

/// Appends the colour and line-width operations of a rectangle or ellipse.
void push_shape_state(std::vector<pdfobj::Operation>& operations, const Colour& colour,
                      const std::optional<Colour>& fill, float line_width);

/// Adds the annotation and its appearance to the page; answers the id of the
/// annotation dictionary.
AnnotResult<ObjectId> add_annotation(velmora_doc::Document& doc, std::uint32_t page,
                                     const NewAnnotation& annotation);
/// The same on the page object `page` (one of `Document::page_ids`), so that
/// adding many does not look the page up in the page tree for each.
AnnotResult<ObjectId> add_annotation(velmora_doc::Document& doc, ObjectId page,
                                     const NewAnnotation& annotation);

/// At most three decimals, trailing zeros and point dropped, "-0" as "0".
std::string pdf_number(float value);

/// ASCII as a literal string, anything else as FE FF and UTF-16BE.
pdfobj::Object text_string(std::string_view text);

// ---- free text ----

/// One WinAnsi byte per character; characters without a code become "?".
std::string winansi_lossy(std::string_view text);

/// Helvetica width of `text` at `size` points.
float text_width(std::string_view text, float size);

/// The lines of `text` no wider than `max_width` at `size`; never empty.
std::vector<std::string> wrap_text(std::string_view text, float max_width, float size);

/// The box that holds the wrapped text, keeping the requested top-left corner
/// where it stays 8 points inside `page_box`.
Rect fit_free_text(const Rect& requested, const Rect& page_box, std::string_view text, float size);

// ---- listing and deletion ----

/// Number of an annotation that another program wrote as a dictionary inside
/// the page's Annots array: such an entry is listed as (0, its position in the
/// array) until an edit gives it an object of its own.
inline constexpr std::uint32_t kInlineAnnotationNumber = 0;

struct AnnotationSummary {
  ObjectId id;
  std::string subtype;
  std::array<float, 4> rect{};
  std::optional<std::string> contents;
  std::optional<velmora_doc::LinkTarget> link;
};

/// Every readable annotation of the page in Annots order; an entry that is not
/// a readable dictionary is left out.
AnnotResult<std::vector<AnnotationSummary>> list_annotations(const velmora_doc::Document& doc,
                                                             std::uint32_t page);
/// The same for a page whose object the caller has found already.
AnnotResult<std::vector<AnnotationSummary>> list_annotations_of_page(const velmora_doc::Document& doc,
                                                                     ObjectId page);

/// Takes the annotation off the page and out of the form's Fields; its objects stay.
AnnotResult<void> delete_annotation(velmora_doc::Document& doc, std::uint32_t page, ObjectId id);

/// Gives every annotation written inline in the page's Annots an object of its
/// own, in array order; answers the new ids by their position in the array.
/// A page without inline annotations is left untouched.
AnnotResult<std::vector<std::pair<std::size_t, ObjectId>>> own_page_annotations(velmora_doc::Document& doc,
                                                                                std::uint32_t page);
/// The same for the page object `page` (one of `Document::page_ids`).
AnnotResult<std::vector<std::pair<std::size_t, ObjectId>>> own_page_annotations(velmora_doc::Document& doc,
                                                                                ObjectId page);
/// Adds a reference to `annotation` at the end of the Annots of the page object `page`.
AnnotResult<void> append_annotation_ref(velmora_doc::Document& doc, ObjectId page, ObjectId annotation);

}  // namespace velmora_annot
