/*
 * Clears part of an inline image by treating it as an ordinary image stream for a while. The brief
 * keys are expanded to full names, the data is decoded as far as raw samples or JPEG bytes, and
 * the pixel helpers clear the rectangle. The result is then written back with brief keys and
 * hexadecimal data. Any step that fails gives no operation, leaving the caller to decide what
 * becomes of the image.
 */
#include "inline_image.hpp"

#include <utility>

#include <pdfobj/filters.hpp>
#include <velmora_images/images.hpp>
#include <velmora_redact/pixels.hpp>

namespace velmora_redact::detail {
namespace {

using pdfobj::Dictionary;
using pdfobj::Object;

// Inline image keys and their full names.
constexpr std::pair<std::string_view, std::string_view> kKeys[] = {{"BPC", "BitsPerComponent"},
                                                                   {"CS", "ColorSpace"},
                                                                   {"D", "Decode"},
                                                                   {"DP", "DecodeParms"},
                                                                   {"F", "Filter"},
                                                                   {"H", "Height"},
                                                                   {"IM", "ImageMask"},
                                                                   {"I", "Interpolate"},
                                                                   {"W", "Width"},
                                                                   {"L", "Length"}};

constexpr std::pair<std::string_view, std::string_view> kSpaces[] = {
    {"G", "DeviceGray"}, {"RGB", "DeviceRGB"}, {"CMYK", "DeviceCMYK"}};

// Translates names only; a color space given as an array, or under another name, passes through
// unchanged.
Object full_space(const Object& space) {
  if (space.is_name())
    for (auto [brief, full] : kSpaces)
      if (space.as_name() == brief) return pdfobj::name(full);
  return space;
}

Object brief_space(const Object& space) {
  if (space.is_name())
    for (auto [brief, full] : kSpaces)
      if (space.as_name() == full) return pdfobj::name(brief);
  return space;
}

// Lets the later lookups use one spelling: `W` and `Width` both end up as `Width`, and keys not in
// the table keep their name.
Dictionary expanded(const Dictionary& inline_dict) {
  Dictionary out;
  for (const auto& [key, value] : inline_dict) {
    std::string_view full = key;
    for (auto [brief, name] : kKeys)
      if (key == brief) full = name;
    out.set(full, full == "ColorSpace" ? full_space(value) : value);
  }
  return out;
}

// Inline objects are direct: nothing to follow.
class Direct final : public velmora_metrics::Resolve {
 public:
  const Object& resolve(const Object& o) const override { return o; }
};

// Two digits for each byte, then the `>` that ends hexadecimal data: bytes 10 and 255 become
// `0AFF>`.
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2 + 1);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  out.push_back('>');
  return out;
}

// The stream as an inline image. Its data goes in hexadecimal, so that no
// byte sequence in it can end the image early.
pdfobj::Operation as_inline(const pdfobj::Stream& stream) {
  Dictionary out;
  for (const auto& [key, value] : stream.dict) {
    // Both describe the stream's own bytes, not the hexadecimal text written here; the filter is
    // named anew below.
    if (key == "Length" || key == "Filter") continue;
    std::string_view brief = key;
    for (auto [b, full] : kKeys)
      if (key == full) brief = b;
    out.set(brief, key == "ColorSpace" ? brief_space(value) : value);
  }
  // Filters are undone in the order listed, so `AHx` comes first: the hexadecimal is taken off
  // before the JPEG or Flate data inside is decoded. A stream without a filter gets the single
  // name instead of an array.
  pdfobj::Array filters{pdfobj::name("AHx")};
  if (const auto* f = stream.dict.get_name("Filter"))
    filters.push_back(pdfobj::name(*f == "DCTDecode" ? "DCT" : "Fl"));
  out.set("F", filters.size() == 1 ? filters[0] : Object(std::move(filters)));
  pdfobj::Operation op("BI", {Object(std::move(out)), Object(pdfobj::String(hex(stream.data.span())))});
  return op;
}

}  // namespace

std::optional<pdfobj::Operation> clear_inline_image(const pdfobj::Operation& image, const Rect& unit_rect,
                                                    const std::array<float, 3>& fill) {
  // Expects the same shape that `as_inline` produces: the dictionary, then the data as a string.
  if (image.operands.size() != 2 || !image.operands[0].is_dict() || !image.operands[1].is_string())
    return std::nullopt;
  Dictionary dict = expanded(image.operands[0].as_dict());
  const std::string& raw = image.operands[1].as_string().bytes;
  auto data =
      pdfobj::decode_stream(dict, std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
  if (!data) return std::nullopt;
  // What is left is either raw samples or the bytes of an image filter.
  const bool image_filtered = pdfobj::has_image_filter(dict);
  const auto last = velmora_images::final_filter(dict);
  // Removed only now because the two checks above read `Filter`. Decoding has already undone the
  // filters before the image filter, so neither the old list nor its parameters describe `data`
  // any more.
  dict.remove("Filter");
  dict.remove("DecodeParms");
  if (image_filtered) {
    // JPEG is the one image filter handled; data still held in another one gives none.
    if (!last || (*last != "DCTDecode" && *last != "DCT")) return std::nullopt;
    dict.set("Filter", pdfobj::name("DCTDecode"));
  }
  const Direct direct;
  // Looked up after the edits above, since the pointer leads into `dict`.
  const Object* space = dict.get("ColorSpace");
  const Rect rects[] = {unit_rect};
  std::optional<pdfobj::Stream> cleared;
  // Samples of a palette image are indexes, not colors, so the cleared pixels take the index of
  // the entry nearest to `fill`. JPEG data has no such indexes to set and goes the other way even
  // if its color space has a palette.
  if (auto palette = space && !image_filtered ? pixels::palette_of(*space, direct, {}) : std::nullopt) {
    cleared = pixels::clear_indexed_regions(dict, *data, rects, pixels::nearest_entry(*palette, fill));
  } else {
    // Stays empty when the image names no color space, as well as when the count cannot be told
    // from the one it names.
    const auto components = space ? velmora_images::components_for(*space, direct) : std::nullopt;
    cleared = pixels::clear_regions(dict, *data, rects, components, false);
  }
  if (!cleared) return std::nullopt;
  return as_inline(*cleared);
}

}  // namespace velmora_redact::detail
