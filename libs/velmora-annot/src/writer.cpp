// Writing one annotation: its appearance stream, its dictionary and its place
// in the page's Annots.

#include <cstdio>
#include <string>
#include <utility>

#include <velmora_doc/page_tree.hpp>

#include "numbers.hpp"
#include "velmora_annot/annot.hpp"

namespace velmora_annot {

using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Object;

namespace {

Array reals(std::initializer_list<float> numbers) {
  Array a;
  a.reserve(numbers.size());
  for (float n : numbers) a.emplace_back(n);
  return a;
}

Array rect_array(const Rect& r) { return reals({r.x0, r.y0, r.x1, r.y1}); }

// The result points into the variant passed in, so it must not outlive it. Null tells
// add_annotation that the kind has no quads and gets no QuadPoints key.
const std::vector<Rect>* quads_of(const AnnotationKind& kind) {
  if (auto* h = std::get_if<Highlight>(&kind)) return &h->quads;
  if (auto* u = std::get_if<Underline>(&kind)) return &u->quads;
  if (auto* s = std::get_if<StrikeOut>(&kind)) return &s->quads;
  return nullptr;
}

// Each rectangle becomes eight numbers, upper corners before lower ones: {72, 695, 300, 722} gives
// 72 722 300 722 72 695 300 695. This is not a walk round the outline, so the list cannot double
// as a path.
Object quad_points(const std::vector<Rect>& quads) {
  Array a;
  a.reserve(quads.size() * 8);
  for (const Rect& q : quads)
    for (float v : {q.x0, q.y1, q.x1, q.y1, q.x0, q.y0, q.x1, q.y0}) a.emplace_back(v);
  return Object(std::move(a));
}

// One inner array per stroke, x and y in turn, so a stroke of three points has six numbers. A
// stroke without points still gets an array, an empty one.
Object ink_list(const Ink& ink) {
  Array strokes;
  for (const auto& stroke : ink.strokes) {
    Array points;
    points.reserve(stroke.size() * 2);
    for (const Point& p : stroke) {
      points.emplace_back(p.x);
      points.emplace_back(p.y);
    }
    strokes.emplace_back(std::move(points));
  }
  return Object(std::move(strokes));
}

// The stream object is added only once the operators are encoded, so an encoding error here adds
// no object.
AnnotResult<ObjectId> add_appearance_stream(velmora_doc::Document& doc, Appearance appearance,
                                            const Rect& rect, float opacity) {
  Dictionary gs;
  // `ca` governs fills and `CA` strokes; both get the same opacity so that a shape with both fades
  // evenly. The operations select this state as GS0, so the key below must match the name
  // build_appearance uses.
  gs.set("ca", Object(opacity));
  gs.set("CA", Object(opacity));
  gs.set("BM", pdfobj::name("Normal"));
  Dictionary ext;
  ext.set("GS0", Object(std::move(gs)));
  Dictionary resources;
  resources.set("ExtGState", Object(std::move(ext)));
  for (auto& [category, value] : appearance.resources) resources.set(category, std::move(value));

  Dictionary form;
  form.set("Type", pdfobj::name("XObject"));
  form.set("Subtype", pdfobj::name("Form"));
  // BBox repeats the annotation's Rect and no Matrix is set, so a reader places the form without
  // shift or scale and the operations can use page coordinates.
  form.set("BBox", Object(rect_array(rect)));
  form.set("Resources", Object(std::move(resources)));
  // Only a number that is not finite can stop the encoding of these operators.
  auto bytes = pdfobj::encode_content(appearance.operations);
  if (!bytes) return std::unexpected(AnnotError::from(velmora_doc::DocError::write(bytes.error())));
  return doc.add_object(Object(pdfobj::Stream{std::move(form), pdfobj::SharedBytes(std::move(*bytes))}));
}

}  // namespace

std::string_view subtype_of(const AnnotationKind& kind) {
  // Indexed by the variant's alternative number, so the names must stand in the order in which
  // AnnotationKind lists its types, one for each.
  static constexpr std::string_view kSubtypes[] = {"Highlight", "Underline", "StrikeOut", "FreeText",
                                                   "Ink",       "Square",    "Circle"};
  return kSubtypes[kind.index()];
}

std::string detail::fixed_number(float value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
  std::string s = buf;
  // Zeros are cut only when there is a decimal point, so 100 written with no decimals keeps its
  // own. With three decimals, 12 goes from "12.000" through "12." to "12".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small negative such as -0.0004 rounds to "-0.000" and is trimmed to "-0", so the sign goes
  // too.
  if (s == "-0") return "0";
  return s;
}

std::string pdf_number(float value) { return detail::fixed_number(value, 3); }

Object text_string(std::string_view text) { return velmora_doc::page_tree::encode_text_string(text); }

AnnotResult<ObjectId> add_annotation(velmora_doc::Document& doc, std::uint32_t page, const NewAnnotation& a) {
  const std::vector<ObjectId> pages = doc.page_ids();
  if (page >= pages.size()) {
    // A shape with nothing to draw is refused as such before its page is.
    if (auto appearance = build_appearance(a.kind, a.rect, a.color); !appearance)
      return std::unexpected(appearance.error());
    return std::unexpected(AnnotError::from(
        velmora_doc::DocError::page_out_of_range(page, static_cast<std::uint32_t>(pages.size()))));
  }
  return add_annotation(doc, pages[page], a);
}

// The appearance is built before the document is touched, so a shape with nothing to draw is
// refused without an edit. The stream comes before the dictionary because AP needs its id, and the
// dictionary before the page entry for the same reason.
AnnotResult<ObjectId> add_annotation(velmora_doc::Document& doc, ObjectId page, const NewAnnotation& a) {
  auto appearance = build_appearance(a.kind, a.rect, a.color);
  if (!appearance) return std::unexpected(appearance.error());
  // An edit that touches the page's annotations gives inline ones their own objects first.
  if (auto owned = own_page_annotations(doc, page); !owned) return std::unexpected(owned.error());
  auto stream = add_appearance_stream(doc, std::move(*appearance), a.rect, a.opacity);
  if (!stream) return std::unexpected(stream.error());

  const auto* free_text = std::get_if<FreeText>(&a.kind);
  // For free text, C takes the pale tint of the box fill instead of the full colour: red (1, 0, 0)
  // is written as 1, 0.55, 0.55.
  Colour colour = a.color;
  if (free_text)
    for (float& c : colour) c = detail::tint(c);

  Dictionary annot;
  annot.set("Type", pdfobj::name("Annot"));
  annot.set("Subtype", pdfobj::name(subtype_of(a.kind)));
  annot.set("Rect", Object(rect_array(a.rect)));
  annot.set("C", Object(reals({colour[0], colour[1], colour[2]})));
  annot.set("CA", Object(a.opacity));
  Dictionary ap;
  ap.set("N", Object(*stream));
  annot.set("AP", Object(std::move(ap)));
  annot.set("F", Object(4));
  // Contents given by the caller win over the free text's own words, even when they are an empty
  // string. Other kinds without contents get no key at all.
  if (a.contents) {
    annot.set("Contents", text_string(*a.contents));
  } else if (free_text) {
    annot.set("Contents", text_string(free_text->text));
  }
  if (a.modified) annot.set("M", pdfobj::literal(*a.modified));
  // DA is the default appearance a reader uses when it lays the text out again. Size 12 gives
  // "/Helv 12 Tf 0.1 0.1 0.1 rg".
  if (free_text) {
    const std::string grey = pdf_number(0.1f);
    annot.set("DA", pdfobj::literal("/Helv " + pdf_number(free_text->font_size) + " Tf " + grey + " " + grey +
                                    " " + grey + " rg"));
  }
  if (const auto* quads = quads_of(a.kind)) annot.set("QuadPoints", quad_points(*quads));
  if (const auto* ink = std::get_if<Ink>(&a.kind)) annot.set("InkList", ink_list(*ink));

  ObjectId id = doc.add_object(Object(std::move(annot)));
  if (auto appended = append_annotation_ref(doc, page, id); !appended)
    return std::unexpected(appended.error());
  return id;
}

}  // namespace velmora_annot
