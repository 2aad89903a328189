#pragma once
// Page numbers and Bates numbers on an open document, as one committed edit.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmora_json/json.hpp>
#include <velmora_numbering/numbering.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::numbering {

struct NumberPagesRequest {
  Handle handle = 0;
  std::string prefix;
  std::string suffix;
  std::uint64_t start_at = 1;
  std::uint64_t digits = 0;  // above 20 counts as 20
  std::string anchor;        // "topLeft" ... "bottomRight"; anything else is bottomCenter
  std::string font;          // "helvetica" ... "courier"; anything else is helvetica
  float font_size = 10;
  std::array<float, 3> color{};
  float opacity = 1;
  float margin = 0;
  /// In stamping order, repeats kept; none: every page.
  std::optional<std::vector<std::uint32_t>> pages;

  velmora_numbering::LabelStyle style() const;
};

/// The style of a label from its names and numbers, each held in its range:
/// size 4..96, colour and opacity 0..1, margin at least 0. Never fails.
velmora_numbering::LabelStyle label_style(std::string_view anchor, std::string_view font,
                                          std::array<float, 3> color, float size, float opacity,
                                          float margin);

/// Stamps the numbers as one incremental update; answers the document under a new handle.
SessionResult<OpenedDocumentInfo> number_pages_impl(SessionState& state, const NumberPagesRequest& request);

}  // namespace velmora_session::numbering

VELMORA_JSON_RECORD(velmora_session::numbering::NumberPagesRequest, "NumberPagesRequest",
                    velmora_json::field("handle", &velmora_session::numbering::NumberPagesRequest::handle),
                    velmora_json::field("prefix", &velmora_session::numbering::NumberPagesRequest::prefix),
                    velmora_json::field("suffix", &velmora_session::numbering::NumberPagesRequest::suffix),
                    velmora_json::field("startAt", &velmora_session::numbering::NumberPagesRequest::start_at),
                    velmora_json::field("digits", &velmora_session::numbering::NumberPagesRequest::digits),
                    velmora_json::field("anchor", &velmora_session::numbering::NumberPagesRequest::anchor),
                    velmora_json::field("font", &velmora_session::numbering::NumberPagesRequest::font),
                    velmora_json::field("fontSize",
                                        &velmora_session::numbering::NumberPagesRequest::font_size),
                    velmora_json::field("color", &velmora_session::numbering::NumberPagesRequest::color),
                    velmora_json::field("opacity", &velmora_session::numbering::NumberPagesRequest::opacity),
                    velmora_json::field("margin", &velmora_session::numbering::NumberPagesRequest::margin),
                    velmora_json::field("pages", &velmora_session::numbering::NumberPagesRequest::pages))
