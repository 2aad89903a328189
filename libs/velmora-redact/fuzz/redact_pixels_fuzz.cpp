// libFuzzer target: clearing the pixels of an image under areas of its unit
// square (colour, palette and stencil-mask images). The first bytes choose
// the image's kind and size and one area; the rest are its samples. Whatever
// comes back must decode again to an image of the same size, with every
// pixel under the area cleared.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cmath>
#include <optional>

#include <pdfobj/filters.hpp>
#include <velmora_images/images.hpp>
#include <velmora_redact/pixels.hpp>

namespace {

using velmora_redact::Rect;

double unit(const std::uint8_t* p) {
  std::int16_t v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<double>(v) / 16384.0;  // mostly inside 0..1, a little beyond
}

pdfobj::Dictionary image_dict(std::uint32_t width, std::uint32_t height, int bits) {
  pdfobj::Dictionary d;
  d.set("Type", pdfobj::name("XObject"));
  d.set("Subtype", pdfobj::name("Image"));
  d.set("Width", pdfobj::Object(static_cast<std::int64_t>(width)));
  d.set("Height", pdfobj::Object(static_cast<std::int64_t>(height)));
  d.set("BitsPerComponent", pdfobj::Object(static_cast<std::int64_t>(bits)));
  return d;
}

// The pixel columns and rows that the area touches, as clearing counts them.
struct Span {
  std::uint32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
};
Span touched(const Rect& r, std::uint32_t w, std::uint32_t h) {
  auto index = [](double v, std::uint32_t limit) {
    if (!(v > 0)) return std::uint32_t{0};
    return v >= limit ? limit : static_cast<std::uint32_t>(v);
  };
  return {index(std::floor(r.x0 * w), w), index(std::ceil(r.x1 * w), w), index(std::floor((1 - r.y1) * h), h),
          index(std::ceil((1 - r.y0) * h), h)};
}

// The stream's bytes with its general filters undone, as the document model reads them.
std::vector<std::uint8_t> unfiltered(const pdfobj::Stream& out) {
  auto bytes = pdfobj::decode_stream(out.dict, out.data.span());
  if (!bytes) std::abort();
  return std::move(*bytes);
}

void check_samples(const pdfobj::Stream& out, unsigned components, std::uint32_t w, std::uint32_t h,
                   const Span& s, std::optional<std::uint8_t> fill) {
  const std::vector<std::uint8_t> bytes = unfiltered(out);
  auto decoded = velmora_images::decode(out.dict, bytes, components);
  if (!decoded || decoded->width != w || decoded->height != h) std::abort();
  if (decoded->samples.size() != std::size_t{w} * h * decoded->components) std::abort();
  if (!fill) return;
  for (std::uint32_t row = s.r0; row < s.r1; ++row)
    for (std::uint32_t col = s.c0; col < s.c1; ++col)
      for (unsigned c = 0; c < decoded->components; ++c)
        if (decoded->samples[(std::size_t{row} * w + col) * decoded->components + c] != *fill) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 11) return 0;
  const int kind = data[0] % 5;
  const std::uint32_t width = data[1] % 64 + 1;
  const std::uint32_t height = data[2] % 64 + 1;
  const Rect area = Rect::from_corners(unit(data + 3), unit(data + 5), unit(data + 7), unit(data + 9));
  const std::span<const std::uint8_t> samples(data + 11, size - 11);
  const Rect areas[] = {area};
  const Span span = touched(area, width, height);

  switch (kind) {
    case 0:    // grey, 8 bits
    case 1: {  // RGB, 8 bits
      pdfobj::Dictionary d = image_dict(width, height, 8);
      d.set("ColorSpace", pdfobj::name(kind == 0 ? "DeviceGray" : "DeviceRGB"));
      if (auto out = velmora_redact::pixels::clear_regions(d, samples, areas, kind == 0 ? 1 : 3, false))
        check_samples(*out, kind == 0 ? 1 : 3, width, height, span, 0xFF);
      break;
    }
    case 2: {  // a soft mask of 1, 2, 4, 8 or 16 bits
      const int bits[] = {1, 2, 4, 8, 16};
      pdfobj::Dictionary d = image_dict(width, height, bits[data[0] / 5 % 5]);
      d.set("ColorSpace", pdfobj::name("DeviceGray"));
      if (auto out = velmora_redact::pixels::clear_regions(d, samples, areas, 1, true))
        check_samples(*out, 1, width, height, span, 0);
      break;
    }
    case 3: {  // palette indices
      const int bits[] = {1, 2, 4, 8};
      pdfobj::Dictionary d = image_dict(width, height, bits[data[0] / 5 % 4]);
      if (auto out = velmora_redact::pixels::clear_indexed_regions(d, samples, areas, 1))
        check_samples(*out, 1, width, height, span, 1);
      break;
    }
    default: {  // a stencil mask: every touched bit masks out
      pdfobj::Dictionary d = image_dict(width, height, 1);
      d.set("ImageMask", pdfobj::Object(true));
      auto out = velmora_redact::pixels::clear_stencil_regions(d, samples, areas);
      if (!out) break;
      const std::vector<std::uint8_t> bytes = unfiltered(*out);
      const std::size_t stride = (width + 7) / 8;
      if (bytes.size() != stride * height) std::abort();
      for (std::uint32_t row = span.r0; row < span.r1; ++row)
        for (std::uint32_t col = span.c0; col < span.c1; ++col)
          if (!(bytes[row * stride + col / 8] & (0x80 >> (col % 8)))) std::abort();
      break;
    }
  }
  return 0;
}
