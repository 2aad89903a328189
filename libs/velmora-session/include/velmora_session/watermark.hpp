#pragma once
// Watermarks on an open document, as one committed edit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velmora_json/json.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::watermark {

struct ApplyWatermarkRequest {
  Handle handle = 0;
  std::string text;      // may be empty when a logo is given
  std::string location;  // "top", "bottom", "top-bottom" or "full"
  std::uint16_t orientation_deg = 0;
  float opacity = 1;
  float text_scale = 1;
  std::optional<float> density;  // none: 1
  /// The logo as standard base64 of its RGBA rows, top row first, with its
  /// size in pixels: all three or none.
  std::optional<std::string> logo_rgba_base64;
  std::optional<std::uint32_t> logo_width;
  std::optional<std::uint32_t> logo_height;
  std::optional<std::vector<std::uint32_t>> pages;  // none: every page
};

/// Checks the request, decodes the logo and stamps the watermark as one
/// incremental update; answers the document under a new handle.
SessionResult<OpenedDocumentInfo> apply_watermark_impl(SessionState& state,
                                                       const ApplyWatermarkRequest& request);

}  // namespace velmora_session::watermark

VELMORA_JSON_RECORD(
    velmora_session::watermark::ApplyWatermarkRequest, "ApplyWatermarkRequest",
    velmora_json::field("handle", &velmora_session::watermark::ApplyWatermarkRequest::handle),
    velmora_json::field("text", &velmora_session::watermark::ApplyWatermarkRequest::text),
    velmora_json::field("location", &velmora_session::watermark::ApplyWatermarkRequest::location),
    velmora_json::field("orientationDeg",
                        &velmora_session::watermark::ApplyWatermarkRequest::orientation_deg),
    velmora_json::field("opacity", &velmora_session::watermark::ApplyWatermarkRequest::opacity),
    velmora_json::field("textScale", &velmora_session::watermark::ApplyWatermarkRequest::text_scale),
    velmora_json::field("density", &velmora_session::watermark::ApplyWatermarkRequest::density),
    velmora_json::field("logoRgbaBase64",
                        &velmora_session::watermark::ApplyWatermarkRequest::logo_rgba_base64),
    velmora_json::field("logoWidth", &velmora_session::watermark::ApplyWatermarkRequest::logo_width),
    velmora_json::field("logoHeight", &velmora_session::watermark::ApplyWatermarkRequest::logo_height),
    velmora_json::field("pages", &velmora_session::watermark::ApplyWatermarkRequest::pages))
