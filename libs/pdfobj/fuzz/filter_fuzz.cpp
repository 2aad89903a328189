// libFuzzer target: the stream decoders. The first bytes choose the filter
// and predictor parameters, the rest is the encoded data.
#include <pdfobj/filters.hpp>

#include <cstdint>

// Runs one of six decoders, chosen by the first byte modulo 6, and traps when a successful result
// is larger than the 1 MiB limit passed in; a decoder's error is an accepted outcome.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  constexpr std::size_t kLimit = 1 << 20;
  const std::span<const std::uint8_t> body(data + 4, size - 4);
  pdfobj::Result<std::vector<std::uint8_t>> out;
  switch (data[0] % 6) {
    case 0:
      out = pdfobj::flate_decode(body, kLimit);
      break;
    case 1:
      out = pdfobj::lzw_decode(body, data[1] & 1, kLimit);
      break;
    case 2:
      out = pdfobj::ascii_hex_decode(body, kLimit);
      break;
    case 3:
      out = pdfobj::ascii85_decode(body, kLimit);
      break;
    case 4:
      out = pdfobj::run_length_decode(body, kLimit);
      break;
    case 5: {
      const int predictors[] = {1, 2, 10, 11, 12, 13, 14, 15};
      const int bits[] = {1, 2, 4, 8, 16, 3, 0, 32};
      // The third byte serves twice: 0xA3 gives 3 - 1 = 2 from its low three bits and bits[5] = 3
      // from its high three. The last parameter runs from -5 to 760, so negative values are tried
      // too.
      pdfobj::PredictorParams p{predictors[data[1] % 8], data[2] % 8 - 1, bits[data[2] >> 5],
                                data[3] * 3 - 5};
      out = pdfobj::undo_predictor(body, p, kLimit);
      break;
    }
  }
  if (out && out->size() > kLimit) __builtin_trap();
  return 0;
}
