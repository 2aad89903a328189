/*
 * Draws annotation appearances into page content and takes those annotations off their pages. For
 * form fields, flatten() first has missing appearances written, then goes page by page:
 * page_annotations() gives distinct ids, classify() sorts them into a PageWork without touching
 * the document, and draw() and the removals carry that out. The set of widgets without drawable
 * text and the field_left flag span all pages, because one widget that stays decides whether the
 * form may go at the end. An annotation that cannot be read is counted and passed over, while a
 * failed drawing step ends the run with an error.
 */
#include "velmora_flatten/flatten.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <pdfobj/content.hpp>
#include <velmora_annot/annot.hpp>
#include <velmora_forms/appearance.hpp>

namespace velmora_flatten {
namespace {

using pdfobj::Dictionary;
using pdfobj::Object;
using pdfobj::ObjectId;
using pdfobj::Operation;
using velmora_doc::Document;

// Annotation flags: Hidden (2) and NoView (32).
constexpr std::int64_t kNotShown = 0x22;
// Below this extent an appearance has no width (or height) to scale by.
constexpr float kFlat = 1.1920929e-7F;

constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

// Filled as a whole by usable_appearance(): if the rectangle, the stream or the box is missing
// there is no Appearance at all, so the zero defaults never reach placement().
struct Appearance {
  Rect rect{};
  Rect bbox{};
  ObjectId stream{};
  Matrix matrix = kIdentity;
};

// The appearance that N selects: N itself when it is a form XObject,
// otherwise the entry of the states dictionary named by the annotation's AS.
std::optional<ObjectId> normal_appearance(const Document& doc, const Dictionary& annotation,
                                          const Object& normal) {
  // Without AS a states dictionary selects nothing, even if it has a single entry. An entry that
  // is not a reference is refused too, since draw() needs an object id to put into the page's
  // resources.
  const std::string* state = annotation.get_name("AS");
  const auto pick = [state](const Dictionary& states) -> std::optional<ObjectId> {
    if (!state) return std::nullopt;
    const Object* entry = states.get(*state);
    if (!entry || !entry->is_ref()) return std::nullopt;
    return entry->as_ref();
  };
  if (normal.is_ref()) {
    const ObjectId id = normal.as_ref();
    // A reference may lead to the form itself or to a states dictionary; the Subtype decides, so
    // this test comes before any lookup by state.
    if (doc.dictionary_or_stream_dict(id) && is_form_xobject(doc, id)) return id;
    auto states = doc.dictionary(id);
    if (!states) return std::nullopt;
    return pick(**states);
  }
  if (const Dictionary* states = normal.if_dict()) return pick(*states);
  return std::nullopt;
}

// The matrix is taken whole or not at all: a wrong length or one entry that is not a number gives
// the identity, which is also PDF's default for a form without a Matrix.
Matrix matrix_of(const Document& doc, const Dictionary& appearance) {
  const Object* stored = appearance.get("Matrix");
  if (!stored) return kIdentity;
  const pdfobj::Array* values = doc.resolve(*stored).if_array();
  if (!values || values->size() != 6) return kIdentity;
  Matrix out{};
  for (std::size_t k = 0; k < out.size(); ++k) {
    auto n = doc.resolve((*values)[k]).number();
    if (!n) return kIdentity;
    out[k] = static_cast<float>(*n);
  }
  return out;
}

std::optional<Appearance> usable_appearance(const Document& doc, ObjectId annotation) {
  auto dict = doc.dictionary(annotation);
  if (!dict) return std::nullopt;
  const Dictionary& a = **dict;
  Appearance out;
  auto rect = rect_from(doc, a.get("Rect"));
  if (!rect) return std::nullopt;
  out.rect = *rect;
  const Object* ap = a.get("AP");
  const Dictionary* states = ap ? doc.resolve(*ap).if_dict() : nullptr;
  const Object* normal = states ? states->get("N") : nullptr;
  if (!normal) return std::nullopt;
  auto stream = normal_appearance(doc, a, *normal);
  if (!stream) return std::nullopt;
  out.stream = *stream;
  auto form = doc.dictionary_or_stream_dict(*stream);
  if (!form) return std::nullopt;
  auto bbox = rect_from(doc, (*form)->get("BBox"));
  if (!bbox) return std::nullopt;
  out.bbox = *bbox;
  out.matrix = matrix_of(doc, **form);
  return out;
}

// One page's decisions, complete before the page is changed. The draw list keeps the order of
// Annots, so an appearance that lay over another is still painted after it.
struct PageWork {
  std::vector<PendingFlatten> draw;
  std::vector<ObjectId> undrawn;
  std::vector<ObjectId> popups;
};

// Sorts one annotation into the page's lists by the options; counts what stays.
void classify(const Document& doc, ObjectId id, FlattenOptions options, const std::set<ObjectId>& textless,
              PageWork& work, FlattenStats& stats, bool& field_left) {
  auto dict = doc.dictionary(id);
  if (!dict) {
    ++stats.skipped;
    return;
  }
  const std::string* subtype = (*dict)->get_name("Subtype");
  // Links stay under either option, and are counted as skipped even when only widgets were chosen.
  if (subtype && *subtype == "Link") {
    ++stats.skipped;
    return;
  }
  if (subtype && *subtype == "Popup") {
    if (!options.annotations) return;
    work.popups.push_back(id);
    ++stats.popups_removed;
    return;
  }
  const bool widget = subtype && *subtype == "Widget";
  // The kind that was not chosen is left without being counted. An annotation with no Subtype
  // falls under the annotations option.
  if (widget ? !options.form_fields : !options.annotations) return;

  const auto flags = (*dict)->get_int("F");
  // Either bit of the mask (2 + 32 = 34) is enough: F = 36 leaves 32 and is hidden, F = 4 leaves 0
  // and is shown, and so is an annotation without F.
  const bool hidden = flags && (*flags & kNotShown) != 0;
  auto appearance = hidden ? std::nullopt : usable_appearance(doc, id);
  if (appearance && widget && textless.contains(id)) {
    // Drawing it would put an empty box where the value was: the field stays.
    ++stats.skipped;
    // Set for the whole document and never cleared: one such widget on any page keeps the form in
    // the catalog.
    field_left = true;
    return;
  }
  // A widget with nothing to draw still leaves its page, because its form is to go; any other
  // annotation stays where it is.
  if (!appearance) {
    if (widget)
      work.undrawn.push_back(id);
    else
      ++stats.skipped;
    return;
  }
  work.draw.push_back({appearance->rect, appearance->bbox, id, appearance->stream, appearance->matrix});
}

// The resource comes first because the Do operator needs the name it is given. The annotation is
// removed last, so a failure earlier on never loses an appearance that was not yet drawn.
FlattenResult<void> draw(Document& doc, std::uint32_t page, const PendingFlatten& pending) {
  auto name = doc.merge_page_resource(page, "XObject", "VLMFlat", pending.appearance);
  if (!name) return std::unexpected(FlattenError::from_doc(std::move(name.error())));
  const Matrix cm = placement(pending.rect, pending.bbox, pending.matrix);
  std::vector<Object> operands(cm.begin(), cm.end());
  // q and Q confine the cm to this appearance; without them the next one appended would be placed
  // relative to it.
  const std::vector<Operation> operations{Operation("q"), Operation("cm", std::move(operands)),
                                          Operation("Do", {pdfobj::name(*name)}), Operation("Q")};
  auto bytes = pdfobj::encode_content(operations);
  if (!bytes) return std::unexpected(FlattenError::encode(bytes.error().message()));
  if (auto done = doc.wrap_and_append_page_content(page, *bytes); !done)
    return std::unexpected(FlattenError::from_doc(std::move(done.error())));
  if (auto removed = doc.remove_annotation_ref(page, pending.annotation); !removed)
    return std::unexpected(FlattenError::from_doc(std::move(removed.error())));
  return {};
}

// The page's annotations, each once, in Annots order; inline ones first get
// objects of their own so they can be drawn and removed like the rest.
FlattenResult<std::vector<ObjectId>> page_annotations(Document& doc, std::uint32_t page) {
  if (auto owned = velmora_annot::own_page_annotations(doc, page); !owned)
    return std::unexpected(FlattenError::from_doc(std::move(owned.error().doc)));
  // Read only after the step above, when the inline annotations have ids as well.
  auto refs = doc.page_annotation_refs(page);
  if (!refs) return std::unexpected(FlattenError::from_doc(std::move(refs.error())));
  std::vector<ObjectId> distinct;
  // An annotation listed twice would be drawn and counted twice. The set only detects repeats; the
  // vector keeps the order.
  std::set<ObjectId> seen;
  for (const ObjectId id : *refs)
    if (seen.insert(id).second) distinct.push_back(id);
  return distinct;
}

}  // namespace

FlattenError FlattenError::from_doc(velmora_doc::DocError e) {
  FlattenError out;
  out.kind = FlattenErrorKind::Doc;
  out.doc = std::move(e);
  return out;
}

FlattenError FlattenError::encode(std::string message) {
  FlattenError out;
  out.kind = FlattenErrorKind::Encode;
  out.detail = std::move(message);
  return out;
}

std::string FlattenError::message() const {
  if (kind == FlattenErrorKind::Encode)
    return fmt::format("failed to encode the flattened content: {}", detail);
  return doc.message();
}

bool is_form_xobject(const Document& doc, ObjectId id) {
  auto dict = doc.dictionary_or_stream_dict(id);
  if (!dict) return false;
  const std::string* subtype = (*dict)->get_name("Subtype");
  return subtype && *subtype == "Form";
}

// Two opposite corners may come in either order: 100 50 20 10 becomes 20 10 100 50. Unsorted,
// placement() would get a negative scale and mirror the appearance.
std::optional<Rect> rect_from(const Document& doc, const Object* object) {
  if (!object) return std::nullopt;
  auto box = doc.number_array(doc.resolve(*object));
  if (!box) return std::nullopt;
  // std::min and std::max answer their first argument when a NaN is compared.
  return Rect{std::min(box->x0, box->x1), std::min(box->y0, box->y1), std::max(box->x0, box->x1),
              std::max(box->y0, box->y1)};
}

// Scales and shifts the box, as transformed by the form's matrix, onto the rectangle. Box 0 0 10
// 20 under the quarter turn 0 1 -1 0 0 0 spans x -20 to 0 and y 0 to 10; for the rectangle 100 200
// 140 220 both scales are 2 and the result is 2 0 0 2 140 200. The form's matrix is not multiplied
// in, since Do applies it itself.
Matrix placement(const Rect& rect, const Rect& bbox, const Matrix& m) {
  // All four corners are needed, because under a rotation or skew any of them can be the
  // outermost.
  const std::array<std::array<float, 2>, 4> corners{
      {{bbox[0], bbox[1]}, {bbox[2], bbox[1]}, {bbox[0], bbox[3]}, {bbox[2], bbox[3]}}};
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const auto& [x, y] : corners) {
    const float tx = m[0] * x + m[2] * y + m[4];
    const float ty = m[1] * x + m[3] * y + m[5];
    min_x = std::min(min_x, tx);
    min_y = std::min(min_y, ty);
    max_x = std::max(max_x, tx);
    max_y = std::max(max_y, ty);
  }
  const float width = max_x - min_x;
  const float height = max_y - min_y;
  // A flat box, such as that of a horizontal line, keeps its size in that direction instead of
  // being divided by zero, and is still moved to the rectangle's lower left.
  const float sx = std::abs(width) < kFlat ? 1.0F : (rect[2] - rect[0]) / width;
  const float sy = std::abs(height) < kFlat ? 1.0F : (rect[3] - rect[1]) / height;
  return {sx, 0, 0, sy, rect[0] - min_x * sx, rect[1] - min_y * sy};
}

FlattenResult<FlattenStats> flatten(Document& doc, FlattenOptions options) {
  FlattenStats stats;
  if (!options.annotations && !options.form_fields) return stats;
  std::set<ObjectId> textless;
  // This must precede classify(), which would take a widget still lacking an appearance off its
  // page undrawn. A run for other annotations alone leaves the fields untouched.
  if (options.form_fields) {
    const auto counts = velmora_forms::appearance::write_missing_appearances(doc.edited_graph());
    // A check box that leaves its tick to readers would otherwise go undrawn.
    (void)velmora_forms::appearance::write_button_appearances(doc.edited_graph());
    textless.insert(counts.framed.begin(), counts.framed.end());
  }
  auto pages = doc.page_count();
  if (!pages) return std::unexpected(FlattenError::from_doc(std::move(pages.error())));
  bool field_left = false;
  // Named so that it lives through the whole loop; an unnamed object would end with this
  // statement.
  const velmora_doc::Document::PageIndexScope index(doc);
  for (std::uint32_t page = 0; page < *pages; ++page) {
    auto annotations = page_annotations(doc, page);
    if (!annotations) return std::unexpected(std::move(annotations.error()));
    if (annotations->empty()) continue;
    PageWork work;
    for (const ObjectId id : *annotations) classify(doc, id, options, textless, work, stats, field_left);
    for (const PendingFlatten& pending : work.draw) {
      if (auto done = draw(doc, page, pending); !done) return std::unexpected(std::move(done.error()));
      ++stats.flattened;
    }
    for (const ObjectId id : work.undrawn) {
      if (auto removed = doc.remove_annotation_ref(page, id); !removed)
        return std::unexpected(FlattenError::from_doc(std::move(removed.error())));
      ++stats.flattened;
    }
    for (const ObjectId id : work.popups) (void)doc.remove_annotation_ref(page, id);
  }
  // A field left on its page keeps its form, so viewers still show and fill it.
  if (options.form_fields && !field_left) doc.remove_acroform();
  return stats;
}

}  // namespace velmora_flatten
