/*
 * Builds replacement image streams from 8-bit samples, either as JPEG or as raw samples that are
 * deflated when that pays. Both ways start from replacement_dict, which keeps unrelated entries of
 * the source dictionary such as SMask, and then make the filter agree with the new data.
 */
#include <velmora_images/images.hpp>

#include <pdfobj/filters.hpp>

#include "jpeg.hpp"

namespace velmora_images {

pdfobj::Dictionary replacement_dict(const pdfobj::Dictionary& dict, std::uint32_t width,
                                    std::uint32_t height) {
  pdfobj::Dictionary out = dict;
  out.set("Width", pdfobj::Object(static_cast<pdfobj::Integer>(width)));
  out.set("Height", pdfobj::Object(static_cast<pdfobj::Integer>(height)));
  out.set("BitsPerComponent", pdfobj::Object(8));
  out.remove("DecodeParms");
  return out;
}

std::optional<pdfobj::Stream> encode_jpeg(const pdfobj::Dictionary& dict, const DecodedImage& image,
                                          std::uint8_t quality) {
  if (image.components != 1 && image.components != 3) return std::nullopt;
  auto bytes = detail::encode_jpeg_bytes(image, quality);
  if (!bytes) return std::nullopt;
  pdfobj::Stream stream;
  stream.dict = replacement_dict(dict, image.width, image.height);
  stream.dict.set("Filter", pdfobj::name("DCTDecode"));
  // Decoding a CMYK JPEG yields RGB samples, so the source's ColorSpace may no longer fit; the
  // component count decides instead.
  stream.dict.set("ColorSpace", pdfobj::name(image.components == 1 ? "DeviceGray" : "DeviceRGB"));
  stream.data = pdfobj::SharedBytes(std::move(*bytes));
  return stream;
}

void compress_stream(pdfobj::Stream& stream) {
  auto compressed = pdfobj::flate_encode(stream.data.span(), 9);
  // For 100 bytes of data, 81 compressed bytes are turned down (81 + 19 = 100) and 80 are taken.
  if (compressed.empty() || compressed.size() + 19 >= stream.data.size()) return;
  stream.dict.set("Filter", pdfobj::name("FlateDecode"));
  stream.data = pdfobj::SharedBytes(std::move(compressed));
}

pdfobj::Stream encode_samples(const pdfobj::Dictionary& dict, const DecodedImage& image) {
  pdfobj::Stream stream;
  stream.dict = replacement_dict(dict, image.width, image.height);
  // Has to precede compress_stream, which sets Filter only if it compresses: an old entry would
  // otherwise describe raw samples.
  stream.dict.remove("Filter");
  stream.data = pdfobj::SharedBytes(std::span<const std::uint8_t>(image.samples));
  compress_stream(stream);
  return stream;
}

}  // namespace velmora_images
