// libFuzzer target: a PDF made from one hostile picture (the PNG decoder and
// the JPEG marker scan). A picture that is taken must give a file that our
// own reader loads.
#include <cstdint>
#include <vector>

#include <pdfobj/reader.hpp>
#include <velmora_convert/from_images.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::vector<std::uint8_t>> pictures = {std::vector<std::uint8_t>(data, data + size)};
  auto pdf = velmora_convert::from_images::images_to_pdf(pictures,
                                                         velmora_convert::from_images::ImagePageSize::A4, 36);
  if (!pdf) return 0;
  if (!pdfobj::load(std::span<const std::uint8_t>(*pdf))) __builtin_trap();
  return 0;
}
