/*
 * Blanks the parts of an image that lie under rectangles and returns the result as a new stream.
 * Rectangles are given as fractions of the image, with y growing upwards, while rows are stored
 * from the top, so vertical bounds are flipped. Three routes share this geometry: ordinary samples
 * are decoded and overwritten, palette images are unpacked to one index per byte first, and
 * one-bit stencils are changed bit by bit. palette_of and nearest_entry produce the kind of index
 * that the palette route takes as its fill. An image that a route can't handle gives nullopt
 * instead of a stream.
 */
#include <velmora_redact/pixels.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include <velmora_images/images.hpp>

namespace velmora_redact::pixels {
namespace {

// Converting a double beyond the integer's range is undefined, so both ends are cut off first;
// 1.8e19 lies just below 2^64.
std::uint64_t to_index(double v) {
  if (!(v > 0)) return 0;  // NaN and negatives
  if (v >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Sets every component of the pixels that a rect touches to `fill`.
void clear_samples(velmora_images::DecodedImage& image, std::span<const Rect> rects, std::uint8_t fill) {
  const double w = image.width, h = image.height;
  const std::size_t stride = std::size_t{image.width} * image.components;
  for (const Rect& r : rects) {
    // Rounding outwards takes in pixels that are partly covered: with width 10, x0 0.25 and x1
    // 0.51 give floor(2.5) = 2 and ceil(5.1) = 6, so columns 2 to 5 are filled.
    const std::uint64_t c0 = to_index(std::floor(r.x0 * w));
    const std::uint64_t c1 = std::min<std::uint64_t>(image.width, to_index(std::ceil(r.x1 * w)));
    // The top edge y1 gives the first row: with height 8, y0 0.75 and y1 1 clear rows 0 and 1.
    const std::uint64_t r0 = to_index(std::floor((1 - r.y1) * h));
    const std::uint64_t r1 = std::min<std::uint64_t>(image.height, to_index(std::ceil((1 - r.y0) * h)));
    // A rect beyond the right or bottom edge has its start past the clamped end; without this
    // check the unsigned c1 - c0 would wrap to a huge length.
    if (c0 >= c1 || r0 >= r1) continue;
    for (std::uint64_t row = r0; row < r1; ++row) {
      std::uint8_t* first = image.samples.data() + row * stride + c0 * image.components;
      std::fill(first, first + (c1 - c0) * image.components, fill);
    }
  }
}

// Zero is refused along with missing, negative and oversized values, so callers may divide by a
// stride computed from the result.
std::optional<std::uint32_t> dimension(const pdfobj::Dictionary& dict, std::string_view key) {
  const auto v = dict.get_int(key);
  if (!v || *v < 1 || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// The index must be below the entry count, as nothing is checked here. Four components are taken
// as inks, with the fourth darkening the others: {0, 255, 0, 51} gives 255 * 204 / 255 = 204 for
// the first, and in full {204, 0, 204}.
std::array<std::uint8_t, 3> entry_rgb(const Palette& palette, std::size_t index) {
  const std::uint8_t* e = palette.entries.data() + index * palette.components;
  switch (palette.components) {
    case 1:
      return {e[0], e[0], e[0]};
    case 4: {
      auto ink = [&](unsigned c) { return static_cast<std::uint8_t>((255 - c) * (255 - e[3]) / 255); };
      return {ink(e[0]), ink(e[1]), ink(e[2])};
    }
    default:
      return {e[0], e[1], e[2]};
  }
}

}  // namespace

std::optional<pdfobj::Stream> clear_regions(const pdfobj::Dictionary& dict,
                                            std::span<const std::uint8_t> data, std::span<const Rect> rects,
                                            std::optional<unsigned> components, bool is_mask) {
  auto image = velmora_images::decode(dict, data, components);
  if (!image) return std::nullopt;
  // Four components count ink, so zero leaves white, while for gray or RGB white is 255.
  const std::uint8_t fill = (is_mask || image->components == 4) ? 0x00 : 0xFF;
  clear_samples(*image, rects, fill);
  if (image->from_jpeg) return velmora_images::encode_jpeg(dict, *image, 90);
  return velmora_images::encode_samples(dict, *image);
}

std::optional<Palette> palette_of(
    const pdfobj::Object& color_space, const velmora_metrics::Resolve& resolver,
    const std::function<std::optional<std::vector<std::uint8_t>>(const pdfobj::Object&)>& lookup_bytes) {
  const auto* array = resolver.resolve(color_space).if_array();
  if (!array || array->size() != 4) return std::nullopt;
  const pdfobj::Object& family = (*array)[0];
  if (!family.is_name("Indexed") && !family.is_name("I")) return std::nullopt;
  auto components = velmora_images::components_for((*array)[1], resolver);
  const pdfobj::Object& hival = resolver.resolve((*array)[2]);
  if (!components || !hival.is_int() || hival.as_int() < 0 || hival.as_int() > 255) return std::nullopt;
  // The third array element is the highest index, not a count: 3 with a three-component base needs
  // 4 * 3 = 12 bytes.
  const std::size_t needed = static_cast<std::size_t>(hival.as_int() + 1) * *components;
  std::vector<std::uint8_t> table;
  const pdfobj::Object& lookup = resolver.resolve((*array)[3]);
  // The table may be a string or lie in another object. In the second case the callback gets the
  // unresolved element, so it can still see a reference; without a callback the palette is given
  // up.
  if (lookup.is_string()) {
    table.assign(lookup.as_string().bytes.begin(), lookup.as_string().bytes.end());
  } else if (auto bytes = lookup_bytes ? lookup_bytes((*array)[3]) : std::nullopt) {
    table = std::move(*bytes);
  } else {
    return std::nullopt;
  }
  if (table.size() < needed) return std::nullopt;
  // Surplus bytes are cut off so that size divided by components, as nearest_entry computes it, is
  // the exact number of entries.
  table.resize(needed);
  return Palette{*components, std::move(table)};
}

// Compares squared RGB distances on the 0 to 255 scale. A tie keeps the lower index: for gray
// entries 0 and 255, a target of 0.5 becomes 127.5, equally far from both, and index 0 is
// returned. An empty palette also gives 0.
std::uint8_t nearest_entry(const Palette& palette, const std::array<float, 3>& rgb) {
  std::array<double, 3> target{};
  for (std::size_t i = 0; i < 3; ++i) target[i] = std::clamp(static_cast<double>(rgb[i]), 0.0, 1.0) * 255;
  const std::size_t count = palette.components ? palette.entries.size() / palette.components : 0;
  std::size_t best = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < count && i < 256; ++i) {
    const auto c = entry_rgb(palette, i);
    double d = 0;
    for (std::size_t k = 0; k < 3; ++k) d += (c[k] - target[k]) * (c[k] - target[k]);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

std::optional<pdfobj::Stream> clear_indexed_regions(const pdfobj::Dictionary& dict,
                                                    std::span<const std::uint8_t> data,
                                                    std::span<const Rect> rects, std::uint8_t fill_index) {
  // A Decode array would remap the stored values, so they could no longer be taken as palette
  // indices directly.
  if (dict.contains("Decode")) return std::nullopt;
  const auto width = dimension(dict, "Width");
  const auto height = dimension(dict, "Height");
  const auto bits = dict.get_int("BitsPerComponent").value_or(8);
  if (!width || !height || (bits != 1 && bits != 2 && bits != 4 && bits != 8)) return std::nullopt;
  if (auto filter = velmora_images::final_filter(dict);
      filter && *filter != "FlateDecode" && *filter != "Fl" && *filter != "LZWDecode" && *filter != "LZW")
    return std::nullopt;
  // Each row is padded to a whole byte: 10 pixels of 2 bits are 20 bits, hence 3 bytes. The data
  // must have exactly the resulting size, which keeps the unpacking loop within bounds.
  const std::uint64_t row_bytes = (std::uint64_t{*width} * static_cast<std::uint64_t>(bits) + 7) / 8;
  if (row_bytes * *height != data.size()) return std::nullopt;
  const std::uint64_t pixels = std::uint64_t{*width} * *height;
  // Checked before the resize below, which allocates a byte per pixel whatever the packed depth
  // is.
  if (pixels > (std::uint64_t{512} << 20)) return std::nullopt;
  velmora_images::DecodedImage image;
  image.components = 1;
  image.width = *width;
  image.height = *height;
  image.samples.resize(static_cast<std::size_t>(pixels));
  const unsigned per_byte = 8 / static_cast<unsigned>(bits);
  const unsigned mask = (1u << bits) - 1;
  for (std::uint32_t y = 0; y < *height; ++y) {
    const std::uint8_t* row = data.data() + y * row_bytes;
    std::uint8_t* out = image.samples.data() + std::size_t{y} * *width;
    for (std::uint32_t x = 0; x < *width; ++x) {
      // The leftmost pixel sits in the highest bits. At 2 bits, x = 1 gives a shift of 8 - 2 * 2 =
      // 4, so the byte 0x20 yields index 2.
      const unsigned shift = 8 - static_cast<unsigned>(bits) * (x % per_byte + 1);
      out[x] = static_cast<std::uint8_t>((row[x / per_byte] >> shift) & mask);
    }
  }
  clear_samples(image, rects, fill_index);
  return velmora_images::encode_samples(dict, image);
}

std::optional<pdfobj::Stream> clear_stencil_regions(const pdfobj::Dictionary& dict,
                                                    std::span<const std::uint8_t> data,
                                                    std::span<const Rect> rects) {
  const auto width = dimension(dict, "Width");
  const auto height = dimension(dict, "Height");
  if (!width || !height) return std::nullopt;
  const std::uint64_t stride = (std::uint64_t{*width} + 7) / 8;
  // Dividing avoids an overflowing product. Longer data is accepted here, and the copy below drops
  // the excess.
  if (data.size() / stride < *height) return std::nullopt;
  // With the default Decode [0 1] a 1 masks the pixel out; [1 0] turns it over.
  bool masked = true;
  if (const pdfobj::Object* d = dict.get("Decode"); d && d->is_array() && !d->as_array().empty())
    masked = !(number(d->as_array()[0]) > 0.5);
  std::vector<std::uint8_t> bits(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(stride * *height));
  const double w = *width, h = *height;
  for (const Rect& r : rects) {
    const std::uint64_t c0 = to_index(std::floor(r.x0 * w));
    const std::uint64_t c1 = std::min<std::uint64_t>(*width, to_index(std::ceil(r.x1 * w)));
    const std::uint64_t r0 = to_index(std::floor((1 - r.y1) * h));
    const std::uint64_t r1 = std::min<std::uint64_t>(*height, to_index(std::ceil((1 - r.y0) * h)));
    for (std::uint64_t row = r0; row < r1; ++row) {
      for (std::uint64_t col = c0; col < c1; ++col) {
        std::uint8_t& byte = bits[row * stride + col / 8];
        // Column 10 is in byte 1, at 0x80 >> 2 = 0x20. Working on single bits leaves neighbours in
        // the same byte as they were.
        const auto bit = static_cast<std::uint8_t>(0x80 >> (col % 8));
        byte = masked ? (byte | bit) : (byte & ~bit);
      }
    }
  }
  pdfobj::Dictionary out = dict;
  // The bits are now unfiltered, so the old filter entries and length must go before the stream is
  // compressed anew. Decode stays, because the bit values above were chosen to suit it.
  out.remove("Filter");
  out.remove("DecodeParms");
  out.remove("Length");
  pdfobj::Stream stream{std::move(out), pdfobj::SharedBytes(std::move(bits))};
  velmora_images::compress_stream(stream);
  return stream;
}

}  // namespace velmora_redact::pixels
