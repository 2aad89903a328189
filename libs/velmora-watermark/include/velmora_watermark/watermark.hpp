#pragma once
// Watermarks: a text, a picture (the logo) or both, tiled semi-transparently
// over the pages as they are shown, across the whole page or in a band along
// the top edge, the bottom edge or both. The marks are ordinary page content
// drawn on top of what the page had.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmora_doc/document.hpp>
#include <velmora_doc/error.hpp>

namespace velmora_watermark {

enum class WatermarkLocation { Top, Bottom, TopBottom, Full };

/// A picture as 8-bit RGBA pixels, rows from the top.
struct WatermarkLogo {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WatermarkOptions {
  std::string text;  // blank after trimming: no text
  std::optional<WatermarkLogo> logo;
  std::optional<std::vector<std::uint32_t>> pages;  // none: every page, in order
  float opacity = 1;                                // 0..1
  float text_scale = 1;                             // positive
  float density = 1;                                // clamped to 0.15..3
  std::uint16_t orientation = 0;                    // 0 or 45 degrees
  WatermarkLocation location = WatermarkLocation::Full;
};

/// A rectangle of the shown page in points, from its top-left corner, y down.
struct Band {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Band&, const Band&) = default;
};

struct WatermarkError {
  enum class Kind { Doc, NothingToDraw, Opacity, Orientation, TextScale, UnknownLocation, LogoSize };

  Kind kind = Kind::Doc;
  velmora_doc::DocError doc;  // Doc
  float value = 0;            // Opacity, TextScale
  std::uint16_t orientation = 0;
  std::string text;                     // UnknownLocation
  std::uint64_t length = 0;             // LogoSize: the buffer's length
  std::uint32_t width = 0, height = 0;  // LogoSize: the size it needs is width × height × 4

  static WatermarkError from_doc(velmora_doc::DocError e);
  static WatermarkError nothing_to_draw();
  static WatermarkError bad_opacity(float v);
  static WatermarkError bad_orientation(std::uint16_t degrees);
  static WatermarkError bad_text_scale(float v);
  static WatermarkError unknown_location(std::string text);
  static WatermarkError logo_size(std::uint64_t length, std::uint32_t width, std::uint32_t height);

  /// The user-facing text.
  std::string message() const;
};

template <class T>
using Result = std::expected<T, WatermarkError>;

/// "top", "bottom", "top-bottom" or "full", exactly.
Result<WatermarkLocation> location_from_str(std::string_view text);

/// The bands the tiles fill on a shown page of `width` × `height` points.
std::vector<Band> bands(WatermarkLocation location, float width, float height);

/// The bytes a logo of `width` × `height` RGBA pixels needs, or none when
/// that is more than 64 bits can count.
std::optional<std::uint64_t> logo_bytes_needed(std::uint32_t width, std::uint32_t height);

/// Adds the logo (a soft mask, then the picture referring to it); answers the picture's id.
Result<velmora_doc::ObjectId> embed_logo(velmora_doc::Document& doc, const WatermarkLogo& logo);

/// Stamps the watermark on the chosen pages.
Result<void> apply_watermark(velmora_doc::Document& doc, const WatermarkOptions& options);

}  // namespace velmora_watermark
