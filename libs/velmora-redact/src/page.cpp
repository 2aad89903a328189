#include <velmora_redact/page.hpp>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

#include <fmt/format.h>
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

bool not_a_dictionary(const velmora_doc::DocError& e) {
  return e.kind == velmora_doc::DocErrorKind::NotADictionary;
}

// The page's content as viewers draw it: an element of its Contents that is
// not a stream draws nothing.
RedactResult<std::vector<std::uint8_t>> drawn_content(const velmora_doc::Document& doc, std::uint32_t page) {
  auto content = doc.page_content_bytes(page, kMaxContentBytes);
  if (content || !not_a_dictionary(content.error())) {
    if (!content) return std::unexpected(doc_error(std::move(content.error())));
    return std::move(*content);
  }
  auto ids = doc.page_content_stream_ids(page);
  if (!ids) return std::unexpected(doc_error(std::move(ids.error())));
  std::vector<std::uint8_t> out;
  for (pdfobj::ObjectId id : *ids) {
    auto bytes = doc.decoded_stream(id, kMaxContentBytes - std::min(out.size(), kMaxContentBytes));
    if (!bytes && not_a_dictionary(bytes.error())) continue;
    if (!bytes) return std::unexpected(doc_error(std::move(bytes.error())));
    if (!out.empty()) out.push_back(' ');
    out.insert(out.end(), bytes->begin(), bytes->end());
  }
  return out;
}

// The page's resources as viewers read them: resources that are not a
// dictionary are none.
RedactResult<pdfobj::Dictionary> drawn_resources(const velmora_doc::Document& doc, std::uint32_t page) {
  auto resources = doc.page_resources(page);
  if (!resources && not_a_dictionary(resources.error())) return pdfobj::Dictionary{};
  if (!resources) return std::unexpected(doc_error(std::move(resources.error())));
  return std::move(*resources);
}

// The page tree node whose Resources a page or node uses: itself or its
// nearest ancestor that has some; none when no node on the way has any.
std::optional<pdfobj::ObjectId> resource_holder(const velmora_doc::Document& doc, pdfobj::ObjectId node) {
  for (int depth = 0; depth < 64; ++depth) {
    auto dict = doc.dictionary(node);
    if (!dict) return std::nullopt;
    if ((*dict)->contains("Resources")) return node;
    auto parent = (*dict)->get_ref("Parent");
    if (!parent) return std::nullopt;
    node = *parent;
  }
  return std::nullopt;
}

// Once a page that inherited its resources holds a redacted copy of its own,
// the page tree's resources would keep the originals of what it cut or
// removed in the file: they are dropped from every node above it that no
// page inherits from any more.
void release_inherited_resources(velmora_doc::Document& doc, pdfobj::ObjectId page) {
  auto dict = doc.dictionary(page);
  if (!dict || !(*dict)->contains("Resources")) return;
  std::vector<pdfobj::ObjectId> holders;
  for (auto parent = (*dict)->get_ref("Parent"); parent && holders.size() < 64;) {
    auto node = doc.dictionary(*parent);
    if (!node) break;
    if ((*node)->contains("Resources")) holders.push_back(*parent);
    parent = (*node)->get_ref("Parent");
  }
  if (holders.empty()) return;
  std::set<pdfobj::ObjectId> used;
  for (pdfobj::ObjectId other : doc.page_ids())
    if (auto holder = resource_holder(doc, other)) used.insert(*holder);
  for (pdfobj::ObjectId node : holders) {
    if (used.contains(node)) continue;
    auto held = doc.dictionary(node);
    if (!held) continue;
    pdfobj::Dictionary copy = **held;
    copy.remove("Resources");
    doc.replace_object(node, Object(std::move(copy)));
  }
}

// A filled box that a redaction paints over its area.
struct Box {
  Rect rect;
  std::array<float, 3> fill;
};

// The content wrapped to keep its graphics state to itself, then `boxes`.
RedactResult<std::vector<std::uint8_t>> with_boxes(std::span<const std::uint8_t> content,
                                                   std::span<const Box> boxes) {
  std::vector<std::uint8_t> out;
  out.reserve(content.size() + 64 * boxes.size() + 8);
  out.insert(out.end(), {'q', '\n'});
  out.insert(out.end(), content.begin(), content.end());
  out.insert(out.end(), {'\n', 'Q', '\n'});
  for (const Box& b : boxes) {
    auto box = fill_box(b.rect, b.fill);
    if (!box) return std::unexpected(std::move(box.error()));
    if (out.back() != '\n') out.push_back('\n');
    out.insert(out.end(), box->begin(), box->end());
  }
  return out;
}

// The boxes an earlier redaction painted at the end of `content`, as it
// writes them: the content it kept, wrapped in "q" and "Q", then each box as
// "q r g b rg x y w h re f Q". None for content of any other shape.
std::vector<Box> painted_boxes(std::span<const std::uint8_t> content) {
  constexpr std::string_view kTail = "re\nf\nQ";
  std::size_t end = content.size();
  while (end > 0 && (content[end - 1] == '\n' || content[end - 1] == ' ')) --end;
  if (end < kTail.size() || !std::equal(kTail.begin(), kTail.end(), content.begin() + (end - kTail.size())))
    return {};
  auto ops = pdfobj::decode_content(content);
  if (!ops || ops->empty() || ops->front().op != "q") return {};
  std::vector<Box> boxes;
  std::size_t n = ops->size();
  const auto numbers = [](const Operation& op, std::size_t count) {
    return op.operands.size() == count &&
           std::ranges::all_of(op.operands, [](const Object& o) { return o.is_int() || o.is_real(); });
  };
  while (n >= 6) {
    const Operation* g = &(*ops)[n - 5];
    if (g[0].op != "q" || g[1].op != "rg" || !numbers(g[1], 3) || g[2].op != "re" || !numbers(g[2], 4) ||
        g[3].op != "f" || g[4].op != "Q" || !g[0].operands.empty() || !g[3].operands.empty() ||
        !g[4].operands.empty())
      break;
    const auto& o = g[2].operands;
    const double x = number(o[0]), y = number(o[1]), w = number(o[2]), h = number(o[3]);
    const auto& c = g[1].operands;
    boxes.push_back({Rect::from_corners(x, y, x + w, y + h),
                     {static_cast<float>(number(c[0])), static_cast<float>(number(c[1])),
                      static_cast<float>(number(c[2]))}});
    n -= 5;
  }
  // The wrap: the first "q" is closed by the "Q" before the boxes, and by no
  // earlier one.
  if (boxes.empty() || (*ops)[n - 1].op != "Q") return {};
  int depth = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if ((*ops)[i].op == "q") ++depth;
    if ((*ops)[i].op == "Q" && --depth == 0 && i + 1 != n) return {};
  }
  if (depth != 0) return {};
  std::ranges::reverse(boxes);
  return boxes;
}

// What of `box` lies outside `area`: up to four boxes.
std::vector<Box> outside(const Box& box, const Rect& area) {
  const Rect& r = box.rect;
  if (!area.overlaps(r)) return {box};
  std::vector<Box> parts;
  const auto add = [&](double x0, double y0, double x1, double y1) {
    if (x1 > x0 && y1 > y0) parts.push_back({{x0, y0, x1, y1}, box.fill});
  };
  add(r.x0, r.y0, r.x1, area.y0);                                        // below
  add(r.x0, area.y1, r.x1, r.y1);                                        // above
  add(r.x0, std::max(r.y0, area.y0), area.x0, std::min(r.y1, area.y1));  // left
  add(area.x1, std::max(r.y0, area.y0), r.x1, std::min(r.y1, area.y1));  // right
  return parts;
}

// Removes what lies under `rect`. Boxes of earlier redactions that meet it go
// with the rest of what lies under it; what of them lies outside it is added
// to `uncovered`, to be painted again. With `paint`, the page then ends with
// those and its own filled box; without, painting is left to the caller.
RedactResult<std::size_t> redact_area(velmora_doc::Document& doc, std::uint32_t page, Rect rect,
                                      std::array<float, 3> fill, EngineChars engine_chars, bool paint,
                                      std::vector<Box>& uncovered) {
  rect = Rect::from_corners(rect.x0, rect.y0, rect.x1, rect.y1);
  const auto page_ids = doc.page_ids();
  const std::optional<pdfobj::ObjectId> page_id =
      page < page_ids.size() ? std::optional(page_ids[page]) : std::nullopt;
  const bool inherited = page_id && resource_holder(doc, *page_id) != page_id;
  auto content = drawn_content(doc, page);
  if (!content) return std::unexpected(std::move(content.error()));
  for (const Box& box : painted_boxes(*content)) {
    if (rect.overlaps(box.rect)) std::ranges::move(outside(box, rect), std::back_inserter(uncovered));
  }
  auto resources = drawn_resources(doc, page);
  if (!resources) return std::unexpected(std::move(resources.error()));
  const XObjectMap map = xobject_kinds(doc, *resources);
  const auto fonts = velmora_metrics::font_widths(doc, *resources);
  const detail::SoftMaskGroups masks = detail::soft_mask_groups(doc, *resources);
  const ContentContext context{.text_properties = detail::text_properties(doc, *resources),
                               .fill = fill,
                               .soft_mask_group = detail::soft_mask_lookup(masks),
                               .engine_chars = std::move(engine_chars)};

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
  auto states =
      detail::cut_soft_masks(doc, redacted->partial_soft_masks, masks, *resources, 0, fill, removed);
  if (!states) return std::unexpected(std::move(states.error()));
  for (const auto& [name, id] : *states) {
    if (auto set = doc.set_page_resource(page, "ExtGState", name, id); !set)
      return std::unexpected(doc_error(std::move(set.error())));
  }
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
    // The text a property list gives for removed content goes with it.
    auto lists = detail::properties_no_longer_used(context.text_properties, *content, kept);
    if (!lists) return std::unexpected(std::move(lists.error()));
    for (const std::string& name : *lists) {
      if (auto gone = doc.remove_page_resource(page, "Properties", name); !gone)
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
    uncovered.push_back({rect, fill});
    auto out = with_boxes(kept, uncovered);
    if (!out) return std::unexpected(std::move(out.error()));
    kept = std::move(*out);
  }
  if (auto set = doc.set_page_contents(page, std::move(kept)); !set)
    return std::unexpected(doc_error(std::move(set.error())));
  if (inherited) release_inherited_resources(doc, *page_id);
  if (auto annotations = remove_annotations_over(doc, page, rect); !annotations)
    return std::unexpected(std::move(annotations.error()));
  // The thumbnail is a small picture of the page as it was.
  if (auto thumb = remove_thumbnail(doc, page); !thumb) return std::unexpected(std::move(thumb.error()));
  return removed;
}

}  // namespace

namespace {

// The most that the page's content can decode to, known without decoding it:
// unfiltered streams are what they hold and Flate expands at most 1032 to one;
// none when a stream has any other filter.
std::optional<std::size_t> content_bound(const velmora_doc::Document& doc, std::uint32_t page) {
  constexpr std::size_t kFlateMaxRatio = 1032;
  auto ids = doc.page_content_stream_ids(page);
  if (!ids) return std::nullopt;
  std::size_t bound = 0;
  for (pdfobj::ObjectId id : *ids) {
    auto object = doc.object(id);
    const pdfobj::Stream* stream = object ? (*object)->if_stream() : nullptr;
    if (!stream) return std::nullopt;
    const pdfobj::Object* filter = stream->dict.get("Filter");
    if (filter && filter->is_ref()) return std::nullopt;
    std::size_t ratio = 1;
    if (filter && filter->is_name("FlateDecode")) {
      ratio = kFlateMaxRatio;
    } else if (filter && !(filter->if_array() && filter->if_array()->empty())) {
      return std::nullopt;
    }
    bound += stream->data.size() * ratio + 1;  // and the blank between streams
  }
  return bound;
}

}  // namespace

RedactResult<void> content_within_limits(const velmora_doc::Document& doc, std::uint32_t page) {
  // Most pages are too short to meet either limit however they decode.
  const pdfobj::ContentLimits limits;
  if (auto bound = content_bound(doc, page);
      bound && *bound <= kMaxContentBytes && *bound / 2 < limits.max_operations)
    return {};
  auto content = doc.page_content_bytes(page, kMaxContentBytes);
  if (!content) {
    if (content.error().cause.kind == pdfobj::ErrorKind::Limit)
      return std::unexpected(doc_error(std::move(content.error())));
    return {};
  }
  if (content->size() / 2 < limits.max_operations) return {};
  if (auto counted = pdfobj::count_content_operations(*content, limits); !counted) {
    if (counted.error().kind != pdfobj::ErrorKind::Limit) return {};
    return std::unexpected(
        RedactError::decode(fmt::format("page {}: {}", page + 1, counted.error().message())));
  }
  return {};
}

RedactResult<std::size_t> redact_page(velmora_doc::Document& doc, std::uint32_t page, Rect rect,
                                      std::array<float, 3> fill, EngineChars engine_chars) {
  std::vector<Box> uncovered;
  return redact_area(doc, page, rect, fill, std::move(engine_chars), true, uncovered);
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
    std::vector<Box> boxes;  // what is left of earlier redactions' boxes
    std::vector<Box> own;
    for (; at < order.size() && areas[order[at]].page == page; ++at) {
      const Rect& r = areas[order[at]].rect;
      own.push_back({Rect::from_corners(r.x0, r.y0, r.x1, r.y1), fill});
      // What an area left of an earlier box, a later area cuts too.
      std::vector<Box> left;
      for (const Box& box : boxes) std::ranges::move(outside(box, own.back().rect), std::back_inserter(left));
      boxes = std::move(left);
      auto done = redact_area(doc, page, own.back().rect, fill,
                              engine_chars ? engine_chars(page) : EngineChars{}, false, boxes);
      if (!done) return std::unexpected(std::move(done.error()));
      removed += *done;
    }
    boxes.insert(boxes.end(), own.begin(), own.end());
    auto content = doc.page_content_bytes(page, kMaxContentBytes);
    if (!content) return std::unexpected(doc_error(std::move(content.error())));
    auto out = with_boxes(*content, boxes);
    if (!out) return std::unexpected(std::move(out.error()));
    if (auto set = doc.set_page_contents(page, std::move(*out)); !set)
      return std::unexpected(doc_error(std::move(set.error())));
  }
  return removed;
}

}  // namespace velmora_redact::page
