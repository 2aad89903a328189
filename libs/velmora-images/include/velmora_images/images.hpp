#pragma once
// Image XObject samples as plain 8-bit buffers, and replacement image streams
// built from them. Nothing here reports an error: an image these functions
// cannot handle gives an empty result, and the caller leaves it alone or
// treats it as one it cannot rewrite.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <pdfobj/object.hpp>
#include <velmora_metrics/resolve.hpp>

namespace velmora_images {

struct DecodedImage {
  // 8 bits a component, rows from the top, components of a pixel together;
  // always width × height × components bytes.
  std::vector<std::uint8_t> samples;
  unsigned components = 0;  // 1 grey, 3 RGB (or another three-component space), 4 CMYK
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool from_jpeg = false;  // decoded from a DCTDecode stream
};

// The Filter entry as stored when it is a name, or the last name of a Filter array.
std::optional<std::string> final_filter(const pdfobj::Dictionary& dict);

// The number of components of a device, calibrated or ICC colour space; none
// for every other space (Indexed, Lab, Separation, DeviceN, Pattern, ...).
std::optional<unsigned> components_for(const pdfobj::Object& color_space,
                                       const velmora_metrics::Resolve& resolver);

// The most bytes an image's data may decode to and still be drawn (its
// declared rows, with room for a predictor and an image codec's own bytes):
// decoding need never go past it, as nothing beyond it is ever shown.
// `components` is what components_for gave.
std::size_t declared_data_bytes(const pdfobj::Dictionary& dict, std::optional<unsigned> components);

// The 8-bit samples of an image stream whose data is as the document model
// decodes it: raw samples behind Flate, LZW or no filter, the JPEG bytes
// behind DCTDecode. `components` is what components_for gave (1 for a soft mask).
std::optional<DecodedImage> decode(const pdfobj::Dictionary& dict, std::span<const std::uint8_t> data,
                                   std::optional<unsigned> components);

// One target index of an area-averaging resample: the first source index and
// the weights of the consecutive source indices from there.
struct Tap {
  std::size_t first = 0;
  std::vector<float> weights;
};
std::vector<Tap> taps(std::size_t source_size, std::size_t target_size);

// The image reduced by area averaging to at most its own size (at least 1 × 1).
DecodedImage downsample(const DecodedImage& image, std::uint32_t width, std::uint32_t height);

// Whether the image has the many colours of a photograph rather than the few of a drawing.
bool looks_photographic(const DecodedImage& image);

// A copy of `dict` for 8-bit samples of the given size (DecodeParms dropped).
pdfobj::Dictionary replacement_dict(const pdfobj::Dictionary& dict, std::uint32_t width,
                                    std::uint32_t height);

// The samples as a DCTDecode stream at `quality`; only 1 or 3 components.
std::optional<pdfobj::Stream> encode_jpeg(const pdfobj::Dictionary& dict, const DecodedImage& image,
                                          std::uint8_t quality);

// The samples as a stream compressed with Flate when that saves more than 19 bytes.
pdfobj::Stream encode_samples(const pdfobj::Dictionary& dict, const DecodedImage& image);

// Replaces a stream's data by its zlib compression at the highest level (and
// sets Filter FlateDecode) when that is more than 19 bytes shorter; the data
// must be unfiltered.
void compress_stream(pdfobj::Stream& stream);

}  // namespace velmora_images
