// libFuzzer target: the redaction interpreter on hostile content. The first
// 16 bytes choose the rectangle; the rest is the content. Whatever decodes
// must come back as content that decodes again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <pdfobj/content.hpp>
#include <velmora_redact/redact.hpp>

namespace {

const std::map<std::string, velmora_metrics::GlyphWidths>& fonts() {
  static const auto* map = [] {
    auto* m = new std::map<std::string, velmora_metrics::GlyphWidths>;
    velmora_metrics::GlyphWidths simple;
    // Widths stay below 1000 and wrap round: code 142 gets 994 and code 143 gets 1.
    for (int c = 0; c < 256; ++c) simple.widths[static_cast<std::uint16_t>(c)] = (c * 7) % 1000;
    velmora_metrics::GlyphWidths composite;
    composite.two_byte = true;
    composite.default_width = 1000;
    (*m)["F1"] = simple;
    (*m)["F2"] = composite;
    return m;
  }();
  return *map;
}

// Copies the four bytes, as the input need not be aligned for a 32-bit read. The remainder bounds
// the value, so the result lies between -999.99 and 999.99.
double coordinate(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<double>(v % 100000) / 100.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  const auto rect = velmora_redact::Rect::from_corners(coordinate(data), coordinate(data + 4),
                                                       coordinate(data + 8), coordinate(data + 12));
  const velmora_redact::XObjectKindLookup lookup =
      [](std::string_view name) -> std::optional<velmora_redact::FormPlacement> {
    // The matrix doubles and then moves by 10, so the form's box of 0 to 100 covers 10 to 210 on
    // both axes.
    if (name == "Fm0") return velmora_redact::FormPlacement{{0, 0, 100, 100}, {2, 0, 0, 2, 10, 10}};
    return std::nullopt;
  };
  velmora_redact::ContentContext context;
  context.text_properties = {"P0"};
  auto result = velmora_redact::redact_content_with_fonts(std::span(data + 16, size - 16), rect, lookup,
                                                          fonts(), context);
  // A refusal without a result is accepted; only a result whose content does not decode aborts,
  // which libFuzzer reports as a crash.
  if (result && !pdfobj::decode_content(result->content)) std::abort();
  return 0;
}
