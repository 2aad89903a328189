#pragma once
// Redacting one rectangle of one page as a committed full rewrite.

#include <array>
#include <cstdint>
#include <optional>

#include <velmora_json/json.hpp>
#include <velmora_session/find_redact.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::redact {

struct RedactPageRequest {
  std::uint64_t handle = 0;
  std::uint32_t page_index = 0;
  std::array<float, 4> rect{};                // x0, y0, x1, y1 in page points
  std::optional<std::array<float, 3>> color;  // none: white
};

/// Removes everything under the rectangle (its corners in either order) and
/// paints it, then reads the saved document back as the area redaction does:
/// answers the document under a new handle and, in `still_readable`, the
/// rectangle when a character can still be read under it.
SessionResult<find_redact::RedactAreasResultDto> redact_page_impl(SessionState& state,
                                                                  const RedactPageRequest& request);

}  // namespace velmora_session::redact

VELMORA_JSON_RECORD(velmora_session::redact::RedactPageRequest, "RedactPageRequest",
                    velmora_json::field("handle", &velmora_session::redact::RedactPageRequest::handle),
                    velmora_json::field("pageIndex", &velmora_session::redact::RedactPageRequest::page_index),
                    velmora_json::field("rect", &velmora_session::redact::RedactPageRequest::rect),
                    velmora_json::field("color", &velmora_session::redact::RedactPageRequest::color))
