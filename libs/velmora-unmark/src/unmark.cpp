/*
 * Strips each page in two independent steps, annotations first and pen layers second, and adds up
 * what went. For layers, the masked images in the page's resources are the candidates, a replay of
 * the content's matrices picks those drawn large enough, and the content is then decoded again and
 * written back without their draws. A check that finds nothing to do returns 0 early and leaves
 * the content as it was. The document is changed in place, and the first error ends the run,
 * wrapped as an UnmarkError that tells document, decoding and encoding failures apart.
 */
#include "velmora_unmark/unmark.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <pdfobj/content.hpp>
#include <velmora_annot/annot.hpp>
#include <velmora_redact/redact.hpp>

namespace velmora_unmark {
namespace {

using pdfobj::Object;
using pdfobj::Operation;
using velmora_doc::Document;

using velmora_redact::Matrix;

// Draws at this share of the page's area or more are pen layers.
constexpr double kLayerShare = 0.9;

// Operators that stroke or fill a path or show text. The path operator n is absent because it
// paints nothing, and walk counts Do itself.
bool paints(const std::string& op) {
  static constexpr std::array<std::string_view, 13> kMarks = {"S", "s",  "f",  "F",  "f*", "B", "B*",
                                                              "b", "b*", "Tj", "TJ", "'",  "\""};
  return std::ranges::find(kMarks, op) != kMarks.end();
}

// The first operand's name, or "" when there is none.
std::string_view drawn_name(const Operation& op) {
  if (op.operands.empty() || !op.operands.front().is_name()) return {};
  return op.operands.front().as_name();
}

// layers holds each name once, in the order of its first qualifying draw; other_marks counts the
// remaining draws and the operators paints accepts. An image drawn both large and small adds to
// both.
struct Walk {
  std::vector<std::string> layers;
  std::size_t other_marks = 0;
};

// Finds the masked images that the page's own content draws over at least
// kLayerShare of `area`, and counts what else it paints.
Walk walk(std::span<const Operation> operations, std::span<const std::string> masked, double area) {
  Walk out;
  Matrix ctm = velmora_redact::kIdentity;
  std::vector<Matrix> saved;
  for (const Operation& op : operations) {
    if (op.op == "q") {
      saved.push_back(ctm);
    } else if (op.op == "Q") {
      // A Q without a matching q is ignored and the current matrix stays.
      if (!saved.empty()) {
        ctm = saved.back();
        saved.pop_back();
      }
    } else if (op.op == "cm") {
      // A cm without exactly six operands leaves the matrix unchanged.
      if (op.operands.size() != 6) continue;
      Matrix m{};
      for (std::size_t k = 0; k < m.size(); ++k) m[k] = velmora_redact::number(op.operands[k]);
      ctm = velmora_redact::multiply(m, ctm);
    } else if (op.op == "Do") {
      const std::string_view name = drawn_name(op);
      // An image fills the unit square, so the absolute determinant is its drawn area, whatever
      // the rotation or mirroring. Nothing is clipped to the page: on a page of 612 by 792, a draw
      // of 1224 by 380 covers 465120 of 484704, about 96 %, and passes even when part of it lies
      // outside.
      const double covered = std::abs(ctm[0] * ctm[3] - ctm[1] * ctm[2]);
      const bool is_masked = std::ranges::find(masked, name) != masked.end();
      if (covered >= kLayerShare * area && is_masked) {
        if (std::ranges::find(out.layers, name) == out.layers.end()) out.layers.emplace_back(name);
      } else {
        // Unmasked images, masked ones drawn too small and form XObjects all land here.
        ++out.other_marks;
      }
    } else if (paints(op.op)) {
      ++out.other_marks;
    }
  }
  return out;
}

// Takes the markup annotations off the page; answers how many went. Markup
// that another program wrote inline in Annots is first given an object of its
// own, so it is removed like the rest.
UnmarkResult<std::uint64_t> remove_annotations(Document& doc, std::uint32_t page) {
  if (auto owned = velmora_annot::own_page_annotations(doc, page); !owned)
    return std::unexpected(UnmarkError::from_doc(std::move(owned.error().doc)));
  auto refs = doc.page_annotation_refs(page);
  if (!refs) return std::unexpected(UnmarkError::from_doc(std::move(refs.error())));
  std::uint64_t removed = 0;
  for (const pdfobj::ObjectId id : *refs) {
    if (!is_markup_annotation(doc, id)) continue;
    if (auto done = doc.remove_annotation_ref(page, id); !done)
      return std::unexpected(UnmarkError::from_doc(std::move(done.error())));
    ++removed;
  }
  return removed;
}

// Removes the page's pen layers; answers how many distinct images went.
UnmarkResult<std::uint64_t> remove_layers(Document& doc, std::uint32_t page) {
  auto box = doc.page_media_box(page);
  if (!box) return std::unexpected(UnmarkError::from_doc(std::move(box.error())));
  // The two corners may come in either order, hence the absolute values.
  const float width = std::abs(box->x1 - box->x0);
  const float height = std::abs(box->y1 - box->y0);
  const double area = static_cast<double>(width) * static_cast<double>(height);
  // With no area the threshold in walk would be 0 and every masked draw would pass it. The negated
  // test also stops on NaN.
  if (!(area > 0)) return 0;

  auto resources = doc.page_resources(page);
  if (!resources) return std::unexpected(UnmarkError::from_doc(std::move(resources.error())));
  const std::vector<std::string> masked = masked_images(doc, *resources);
  // Leaving before the content is read means a page without masked images cannot fail on content
  // that does not decode.
  if (masked.empty()) return 0;

  auto content = doc.page_content_bytes(page);
  if (!content) return std::unexpected(UnmarkError::from_doc(std::move(content.error())));
  auto operations = pdfobj::decode_content(std::span<const std::uint8_t>(*content));
  if (!operations) return std::unexpected(UnmarkError::decode(operations.error().message()));

  const Walk found = walk(*operations, masked, area);
  // A page of nothing but masked images is a scan: its pictures are the page.
  if (found.layers.empty() || found.other_marks == 0) return 0;

  // Draws go by name alone, so a small draw of the same image, such as a thumbnail, goes along
  // with the large one.
  auto dropped = drop_draws(*content, found.layers);
  if (!dropped) return std::unexpected(std::move(dropped.error()));
  if (dropped->second == 0) return 0;
  if (auto set = doc.set_page_contents(page, std::move(dropped->first)); !set)
    return std::unexpected(UnmarkError::from_doc(std::move(set.error())));
  // Counts images, not draws: one image drawn twice on the page adds 1.
  return found.layers.size();
}

}  // namespace

UnmarkError UnmarkError::from_doc(velmora_doc::DocError e) {
  UnmarkError out;
  out.kind = UnmarkErrorKind::Doc;
  out.doc = std::move(e);
  return out;
}

UnmarkError UnmarkError::decode(std::string message) {
  UnmarkError out;
  out.kind = UnmarkErrorKind::Decode;
  out.detail = std::move(message);
  return out;
}

UnmarkError UnmarkError::encode(std::string message) {
  UnmarkError out;
  out.kind = UnmarkErrorKind::Encode;
  out.detail = std::move(message);
  return out;
}

// Decode and Encode put a prefix before detail; Doc passes on the document error's own text.
std::string UnmarkError::message() const {
  switch (kind) {
    case UnmarkErrorKind::Decode:
      return fmt::format("failed to decode content stream: {}", detail);
    case UnmarkErrorKind::Encode:
      return fmt::format("failed to encode content stream: {}", detail);
    case UnmarkErrorKind::Doc:
      break;
  }
  return doc.message();
}

// An unreadable object, a missing Subtype or one that is not a name answers false, so the caller
// leaves such an entry on the page.
bool is_markup_annotation(const Document& doc, pdfobj::ObjectId annotation) {
  auto dict = doc.dictionary(annotation);
  if (!dict) return false;
  const std::string* subtype = (*dict)->get_name("Subtype");
  return subtype && *subtype != "Widget" && *subtype != "Link";
}

std::vector<std::string> masked_images(const Document& doc, const pdfobj::Dictionary& resources) {
  std::vector<std::string> out;
  const Object* xobjects = resources.get("XObject");
  if (!xobjects) return out;
  const Object& resolved = doc.resolve(*xobjects);
  if (!resolved.is_dict()) return out;
  for (const auto& [name, value] : resolved.as_dict()) {
    // An image is a stream, and PDF streams are always indirect objects, so a direct value cannot
    // be one.
    if (!value.is_ref()) continue;
    auto dict = doc.dictionary_or_stream_dict(value.as_ref());
    if (!dict) continue;
    const std::string* subtype = (*dict)->get_name("Subtype");
    // Only the presence of the key counts, so a Mask may be a colour-key array as well as a mask
    // image.
    if (subtype && *subtype == "Image" && ((*dict)->contains("SMask") || (*dict)->contains("Mask")))
      out.push_back(name);
  }
  return out;
}

UnmarkResult<std::pair<std::vector<std::uint8_t>, std::size_t>> drop_draws(
    std::span<const std::uint8_t> content, std::span<const std::string> names) {
  auto operations = pdfobj::decode_content(content);
  if (!operations) return std::unexpected(UnmarkError::decode(operations.error().message()));
  // A Do with no operand, or with a string such as (A) for its first one, is never matched and
  // stays.
  const auto listed = [&](const Operation& op) {
    return op.op == "Do" && !op.operands.empty() && op.operands.front().is_name() &&
           std::ranges::find(names, op.operands.front().as_name()) != names.end();
  };
  const std::size_t before = operations->size();
  std::erase_if(*operations, listed);
  const std::size_t removed = before - operations->size();
  // The whole stream is written anew from the decoded operations, so spacing may change even where
  // nothing was removed; the count tells the caller whether the result is worth storing.
  auto encoded = pdfobj::encode_content(*operations);
  if (!encoded) return std::unexpected(UnmarkError::encode(encoded.error().message()));
  return std::pair{std::move(*encoded), removed};
}

UnmarkResult<Survey> remove_markup(Document& doc) {
  auto count = doc.page_count();
  if (!count) return std::unexpected(UnmarkError::from_doc(std::move(count.error())));
  Survey survey;
  const Document::PageIndexScope index(doc);
  for (std::uint32_t page = 0; page < *count; ++page) {
    auto annotations = remove_annotations(doc, page);
    if (!annotations) return std::unexpected(std::move(annotations.error()));
    survey.annotations += *annotations;
    auto layers = remove_layers(doc, page);
    if (!layers) return std::unexpected(std::move(layers.error()));
    survey.layers += *layers;
  }
  return survey;
}

}  // namespace velmora_unmark
