// Stream filters: decoding a stream's Filter chain, and the byte-level
// decoders and encoders it is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <pdfobj/error.hpp>
#include <pdfobj/graph.hpp>
#include <pdfobj/object.hpp>

namespace pdfobj {

// Largest output any one decoding step may produce unless the caller says
// otherwise; hostile streams that inflate without end stop here.
inline constexpr std::size_t kDefaultDecodeLimit = std::size_t{512} << 20;

// Decodes `raw` through the Filter chain of `stream_dict` (a name or an array
// of names, abbreviations accepted; DecodeParms a dictionary or an array).
// Image filters (DCT, JPX, CCITTFax, JBIG2) end the chain: the bytes reached
// at that point are returned. Crypt filters pass bytes through (decryption
// happens when the file is read). No filter returns `raw` unchanged.
// `max_output` bounds the output of every step. With `graph`, references in
// Filter and DecodeParms are followed; without it they are an error.
Result<std::vector<std::uint8_t>> decode_stream(const Dictionary& stream_dict,
                                                std::span<const std::uint8_t> raw,
                                                std::size_t max_output = kDefaultDecodeLimit,
                                                const Graph* graph = nullptr);

// True when the Filter chain holds an image filter, so that decode_stream
// hands back bytes that are still image-encoded.
bool has_image_filter(const Dictionary& stream_dict, const Graph* graph = nullptr);

// Predictor parameters of FlateDecode and LZWDecode (the DecodeParms entries
// of the same names).
struct PredictorParams {
  int predictor = 1;  // 1 none, 2 TIFF, 10..15 PNG
  int colors = 1;
  int bits_per_component = 8;
  int columns = 1;
};

// zlib inflate. A truncated stream or one followed by garbage keeps what was
// inflated; a stream that yields nothing at all fails.
Result<std::vector<std::uint8_t>> flate_decode(std::span<const std::uint8_t> data,
                                               std::size_t max_output = kDefaultDecodeLimit);

// zlib deflate (with zlib header and checksum); `level` 0..9, -1 for zlib's
// default.
std::vector<std::uint8_t> flate_encode(std::span<const std::uint8_t> data, int level = -1);

// Undoes a PNG (10..15) or TIFF (2) predictor; predictor 1 returns the data
// unchanged. Fails on parameters that describe no valid row layout.
Result<std::vector<std::uint8_t>> undo_predictor(std::span<const std::uint8_t> data,
                                                 const PredictorParams& params,
                                                 std::size_t max_output = kDefaultDecodeLimit);

// LZW decoding as PDF uses it; `early_change` is the EarlyChange entry
// (true unless it is 0).
Result<std::vector<std::uint8_t>> lzw_decode(std::span<const std::uint8_t> data, bool early_change = true,
                                             std::size_t max_output = kDefaultDecodeLimit);

// ASCIIHexDecode: white space ignored, '>' ends the data, an odd last digit is
// followed by an implied 0.
Result<std::vector<std::uint8_t>> ascii_hex_decode(std::span<const std::uint8_t> data,
                                                   std::size_t max_output = kDefaultDecodeLimit);

// ASCII85Decode: white space ignored, 'z' stands for four zero bytes, "~>"
// ends the data.
Result<std::vector<std::uint8_t>> ascii85_decode(std::span<const std::uint8_t> data,
                                                 std::size_t max_output = kDefaultDecodeLimit);

// RunLengthDecode: a length byte 0..127 copies the next n+1 bytes, 129..255
// repeats the next byte 257-n times, 128 ends the data.
Result<std::vector<std::uint8_t>> run_length_decode(std::span<const std::uint8_t> data,
                                                    std::size_t max_output = kDefaultDecodeLimit);

}  // namespace pdfobj
