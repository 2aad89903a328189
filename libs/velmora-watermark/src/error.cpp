/*
 * Builds the errors of the watermark code and turns them into user-facing text. Each factory
 * starts from a default error and sets the kind plus the fields that kind uses; message() switches
 * on the kind and reads the same fields back. A field therefore has meaning only under its own
 * kind, and a new kind needs a case in message() as well as a factory.
 */
#include <fmt/format.h>

#include <cmath>

#include <pdfobj/content.hpp>
#include <velmora_engine/error.hpp>

#include "velmora_watermark/watermark.hpp"

namespace velmora_watermark {
namespace {

// The shortest decimal that reads back as the same 32-bit value.
std::string float_text(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Negative zero compares equal to zero, so the sign has to be read from its bit.
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  auto text = pdfobj::format_real(v);
  // The fallback when format_real gives no text.
  return text ? *text : fmt::format("{}", v);
}

__extension__ typedef unsigned __int128 U128;

// Takes digits from the lowest up and puts each in front of the last. The loop body runs before
// the test, so zero gives "0" and not an empty string.
std::string decimal(U128 v) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return out;
}

}  // namespace

WatermarkError WatermarkError::from_doc(velmora_doc::DocError e) {
  WatermarkError out;
  out.kind = Kind::Doc;
  out.doc = std::move(e);
  return out;
}
WatermarkError WatermarkError::nothing_to_draw() {
  WatermarkError out;
  out.kind = Kind::NothingToDraw;
  return out;
}
WatermarkError WatermarkError::bad_opacity(float v) {
  WatermarkError out;
  out.kind = Kind::Opacity;
  out.value = v;
  return out;
}
WatermarkError WatermarkError::bad_orientation(std::uint16_t degrees) {
  WatermarkError out;
  out.kind = Kind::Orientation;
  out.orientation = degrees;
  return out;
}
WatermarkError WatermarkError::bad_text_scale(float v) {
  WatermarkError out;
  out.kind = Kind::TextScale;
  out.value = v;
  return out;
}
WatermarkError WatermarkError::unknown_location(std::string text) {
  WatermarkError out;
  out.kind = Kind::UnknownLocation;
  out.text = std::move(text);
  return out;
}
WatermarkError WatermarkError::logo_size(std::uint64_t length, std::uint32_t width, std::uint32_t height) {
  WatermarkError out;
  out.kind = Kind::LogoSize;
  out.length = length;
  out.width = width;
  out.height = height;
  return out;
}

std::string WatermarkError::message() const {
  switch (kind) {
    case Kind::Doc:
      return doc.message();
    case Kind::NothingToDraw:
      return "a watermark needs text, a logo, or both";
    case Kind::Opacity:
      return "opacity must be within 0..=1, got " + float_text(value);
    case Kind::Orientation:
      return fmt::format("orientation must be 0 or 45 degrees, got {}", orientation);
    case Kind::TextScale:
      return "text scale must be a positive finite number, got " + float_text(value);
    case Kind::UnknownLocation:
      return fmt::format("unknown watermark location {} (expected top, bottom, top-bottom or full)",
                         velmora_engine::quoted_text(text));
    case Kind::LogoSize:
      // The size is multiplied in 128 bits, since two 32-bit sides times 4 can pass 64 bits:
      // 4294967295 squared times 4 is 73786976260478468100. The cast must stay on the first
      // factor, or the product would wrap before it is widened.
      return fmt::format("logo buffer is {} bytes but {}x{} RGBA needs {}", length, width, height,
                         decimal(static_cast<U128>(width) * height * 4));
  }
  // Reached only if kind holds a value outside the enumeration.
  return {};
}

}  // namespace velmora_watermark
