#include <velmora_redact/page.hpp>

#include <algorithm>
#include <numeric>

#include <pdfobj/content.hpp>
#include <velmora_metrics/widths.hpp>

#include "resources.hpp"

namespace velmora_redact::page {
namespace {

using pdfobj::Object;
using pdfobj::Operation;

RedactError doc_error(velmora_doc::DocError e) { return RedactError::from_doc(std::move(e)); }

RedactResult<std::vector<std::uint8_t>> fill_box(const Rect& r, const std::array<float, 3>& fill) {
  const auto real = [](double v) { return Object(static_cast<pdfobj::Real>(v)); };
  const Operation ops[] = {
      Operation("q"),
      Operation("rg", {Object(fill[0]), Object(fill[1]), Object(fill[2])}),
      Operation("re", {real(r.x0), real(r.y0), real(r.x1 - r.x0), real(r.y1 - r.y0)}),
      Operation("f"),
      Operation("Q"),
  };
  auto encoded = pdfobj::encode_content(ops);
  if (!encoded) return std::unexpected(RedactError::encode(encoded.error().message()));
  return std::move(*encoded);
}

RedactResult<void> remove_thumbnail(velmora_doc::Document& doc, std::uint32_t page) {
  const auto ids = doc.page_ids();
  if (page >= ids.size()) return {};
  auto dict = doc.dictionary(ids[page]);
  if (!dict || !(*dict)->contains("Thumb")) return {};
  pdfobj::Dictionary copy = **dict;
  copy.remove("Thumb");
  doc.replace_object(ids[page], Object(std::move(copy)));
  return {};
}

// The content wrapped to keep its graphics state to itself, then a filled
// box over each of `rects`.
RedactResult<std::vector<std::uint8_t>> with_boxes(std::span<const std::uint8_t> content,
                                                   std::span<const Rect> rects,
                                                   const std::array<float, 3>& fill) {
  std::vector<std::uint8_t> out;
  out.reserve(content.size() + 64 * rects.size() + 8);
  out.insert(out.end(), {'q', '\n'});
  out.insert(out.end(), content.begin(), content.end());
  out.insert(out.end(), {'\n', 'Q', '\n'});
  for (const Rect& rect : rects) {
    auto box = fill_box(rect, fill);
    if (!box) return std::unexpected(std::move(box.error()));
    if (out.back() != '\n') out.push_back('\n');
    out.insert(out.end(), box->begin(), box->end());
  }
  return out;
}

// Removes what lies under `rect`; with `paint`, the page then ends with the
// filled box, and without, it is left to the caller.
RedactResult<std::size_t> redact_area(velmora_doc::Document& doc, std::uint32_t page, Rect rect,
                                      std::array<float, 3> fill, EngineChars engine_chars, bool paint) {
  rect = Rect::from_corners(rect.x0, rect.y0, rect.x1, rect.y1);
  auto content = doc.page_content_bytes(page);
  if (!content) return std::unexpected(doc_error(std::move(content.error())));
  auto resources = doc.page_resources(page);
  if (!resources) return std::unexpected(doc_error(std::move(resources.error())));
  const XObjectMap map = xobject_kinds(doc, *resources);
  const auto fonts = velmora_metrics::font_widths(doc, *resources);
  const ContentContext context{detail::text_properties(doc, *resources), fill, std::move(engine_chars)};

  auto redacted = redact_content_with_fonts(*content, rect, detail::form_lookup(map), fonts, context);
  if (!redacted) return std::unexpected(std::move(redacted.error()));
  std::size_t removed = redacted->removed;
  detail::DrawnNames names;
  names.take(*redacted);

  auto cut =
      detail::cut_partial_draws(doc, redacted->content, redacted->partial_xobjects, map, *resources, 0, fill);
  if (!cut) return std::unexpected(std::move(cut.error()));
  std::vector<std::uint8_t> kept = std::move(cut->content);
  removed += cut->removed;
  for (const auto& [name, id] : cut->set) {
    if (auto set = doc.set_page_resource(page, "XObject", name, id); !set)
      return std::unexpected(doc_error(std::move(set.error())));
  }
  for (const std::string& name : cut->gone) names.dropped(name);
  // A removed image or form that nothing on the page draws any more must not
  // stay reachable through the page's resources, or the saved file keeps it.
  // A form without resources of its own draws with the page's, so while the
  // page still draws one, every entry stays.
  auto without_resources = [&](pdfobj::ObjectId id) {
    auto form = doc.dictionary_or_stream_dict(id);
    const std::string* subtype = form ? (*form)->get_name("Subtype") : nullptr;
    return subtype && *subtype == "Form" && !(*form)->contains("Resources");
  };
  const bool shared_with_forms = std::any_of(map.begin(), map.end(),
                                             [&](const auto& entry) {
                                               return entry.second.kind == EntryKind::Form &&
                                                      names.still_drawn(entry.first) &&
                                                      without_resources(entry.second.id);
                                             }) ||
                                 std::any_of(cut->set.begin(), cut->set.end(),
                                             [&](const auto& s) { return without_resources(s.second); });
  for (const std::string& name :
       shared_with_forms ? std::vector<std::string>{} : names.no_longer_drawn(map)) {
    if (auto gone = doc.remove_page_resource(page, "XObject", name); !gone)
      return std::unexpected(doc_error(std::move(gone.error())));
  }

  // What the page no longer paints must not stay reachable through it
  // either (forms drawing with the page's resources may still paint it).
  if (!shared_with_forms && resources->contains("Pattern")) {
    auto patterns = detail::patterns_no_longer_used(*content, kept);
    if (!patterns) return std::unexpected(std::move(patterns.error()));
    for (const std::string& name : *patterns) {
      if (auto gone = doc.remove_page_resource(page, "Pattern", name); !gone)
        return std::unexpected(doc_error(std::move(gone.error())));
    }
  }
  if (!shared_with_forms) {
    auto glyphs = detail::emptied_type3_glyphs(doc, *resources, *content, kept);
    if (!glyphs) return std::unexpected(std::move(glyphs.error()));
    for (const auto& [name, id] : *glyphs) {
      if (auto set = doc.set_page_resource(page, "Font", name, id); !set)
        return std::unexpected(doc_error(std::move(set.error())));
    }
  }

  if (paint) {
    auto out = with_boxes(kept, std::span(&rect, 1), fill);
    if (!out) return std::unexpected(std::move(out.error()));
    kept = std::move(*out);
  }
  if (auto set = doc.set_page_contents(page, std::move(kept)); !set)
    return std::unexpected(doc_error(std::move(set.error())));
  if (auto annotations = remove_annotations_over(doc, page, rect); !annotations)
    return std::unexpected(std::move(annotations.error()));
  // The thumbnail is a small picture of the page as it was.
  if (auto thumb = remove_thumbnail(doc, page); !thumb) return std::unexpected(std::move(thumb.error()));
  return removed;
}

}  // namespace

RedactResult<std::size_t> redact_page(velmora_doc::Document& doc, std::uint32_t page, Rect rect,
                                      std::array<float, 3> fill, EngineChars engine_chars) {
  return redact_area(doc, page, rect, fill, std::move(engine_chars), true);
}

RedactResult<std::size_t> redact_areas(velmora_doc::Document& doc, std::span<const PageRect> areas,
                                       std::array<float, 3> fill, const PageChars& engine_chars) {
  // A page's areas one after another, in the order given; its boxes after
  // the last of them.
  std::vector<std::size_t> order(areas.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, {}, [&](std::size_t i) { return areas[i].page; });
  std::size_t removed = 0;
  for (std::size_t at = 0; at < order.size();) {
    const std::uint32_t page = areas[order[at]].page;
    std::vector<Rect> rects;
    for (; at < order.size() && areas[order[at]].page == page; ++at) {
      const Rect& r = areas[order[at]].rect;
      rects.push_back(Rect::from_corners(r.x0, r.y0, r.x1, r.y1));
      auto done = redact_area(doc, page, rects.back(), fill,
                              engine_chars ? engine_chars(page) : EngineChars{}, false);
      if (!done) return std::unexpected(std::move(done.error()));
      removed += *done;
    }
    auto content = doc.page_content_bytes(page);
    if (!content) return std::unexpected(doc_error(std::move(content.error())));
    auto out = with_boxes(*content, rects, fill);
    if (!out) return std::unexpected(std::move(out.error()));
    if (auto set = doc.set_page_contents(page, std::move(*out)); !set)
      return std::unexpected(doc_error(std::move(set.error())));
  }
  return removed;
}

}  // namespace velmora_redact::page
