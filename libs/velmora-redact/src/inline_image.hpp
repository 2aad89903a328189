#pragma once
// Inline images ("BI" ... "EI") under a redaction area.

#include <array>
#include <optional>

#include <pdfobj/content.hpp>
#include <velmora_redact/redact.hpp>

namespace velmora_redact::detail {

// The inline image with the pixels under `unit_rect` (in its unit square)
// cleared, written anew; none when it cannot be decoded or re-encoded.
std::optional<pdfobj::Operation> clear_inline_image(const pdfobj::Operation& image, const Rect& unit_rect,
                                                    const std::array<float, 3>& fill);

}  // namespace velmora_redact::detail
