/*
 * Stamps page numbers on a document. The request's loose names and numbers are first turned into a
 * LabelStyle, with size, colour and opacity clamped, and add_numbering then applies it to the
 * chosen pages inside commit_mutation_saving. Unknown names are not errors: they fall back to a
 * default anchor or font.
 */
#include "velmora_session/numbering.hpp"

#include <algorithm>
#include <numeric>

namespace velmora_session::numbering {
namespace {

using velmora_numbering::Anchor;
using velmora_numbering::StampFont;

Anchor anchor_named(std::string_view name) {
  if (name == "topLeft") return Anchor::TopLeft;
  if (name == "topCenter") return Anchor::TopCenter;
  if (name == "topRight") return Anchor::TopRight;
  if (name == "center") return Anchor::Center;
  if (name == "bottomLeft") return Anchor::BottomLeft;
  if (name == "bottomRight") return Anchor::BottomRight;
  // Reached by "bottomCenter" as well as by names not listed above.
  return Anchor::BottomCenter;
}

StampFont font_named(std::string_view name) {
  if (name == "helveticaBold") return StampFont::HelveticaBold;
  if (name == "timesRoman") return StampFont::TimesRoman;
  if (name == "timesBold") return StampFont::TimesBold;
  if (name == "courier") return StampFont::Courier;
  return StampFont::Helvetica;
}

float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

constexpr std::uint64_t kMaxDigits = 20;

}  // namespace

velmora_numbering::LabelStyle label_style(std::string_view anchor, std::string_view font,
                                          std::array<float, 3> color, float size, float opacity,
                                          float margin) {
  velmora_numbering::LabelStyle style;
  style.size = std::clamp(size, 4.0f, 96.0f);
  style.color = {unit(color[0]), unit(color[1]), unit(color[2])};
  style.opacity = unit(opacity);
  style.rotation = 0;
  // The comparison is false for NaN too, so a NaN margin becomes 0 like a negative one.
  style.margin = margin > 0 ? margin : 0;
  style.anchor = anchor_named(anchor);
  style.font = font_named(font);
  style.shrink_to_fit = true;
  return style;
}

velmora_numbering::LabelStyle NumberPagesRequest::style() const {
  return label_style(anchor, font, color, font_size, opacity, margin);
}

SessionResult<OpenedDocumentInfo> number_pages_impl(SessionState& state, const NumberPagesRequest& request) {
  const velmora_numbering::LabelStyle style = request.style();
  // Digits are capped at 20 before the narrowing cast; the cast alone would turn 4294967297 into
  // 1.
  const velmora_numbering::Numbering numbering{
      request.prefix, request.suffix, request.start_at,
      static_cast<std::uint32_t>(std::min(request.digits, kMaxDigits))};
  return commit_mutation_saving(
      state, request.handle, false, [&](velmora_doc::Document& doc) -> SessionResult<void> {
        std::vector<std::uint32_t> pages;
        // No list means the whole document: a count of 3 gives 0, 1, 2. A list that is present but
        // empty is passed on as it is, so it does not mean all pages.
        if (request.pages) {
          pages = *request.pages;
        } else {
          auto count = doc.page_count();
          if (!count) return std::unexpected(doc_error(count.error()));
          pages.resize(*count);
          std::iota(pages.begin(), pages.end(), 0u);
        }
        auto stamped = velmora_numbering::add_numbering(doc, pages, numbering, style);
        if (!stamped) return std::unexpected(doc_error(stamped.error()));
        return {};
      });
}

}  // namespace velmora_session::numbering
