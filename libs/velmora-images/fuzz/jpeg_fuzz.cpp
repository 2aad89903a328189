// libFuzzer target: the JPEG decoder on hostile DCTDecode data. The first
// byte chooses the components the caller expects; a picture that decodes
// has exactly the samples its size calls for.
#include <cstdint>

#include <pdfobj/object.hpp>
#include <velmora_images/images.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const unsigned kComponents[] = {1, 3, 4};
  const std::optional<unsigned> components =
      data[0] % 4 == 3 ? std::nullopt : std::optional<unsigned>(kComponents[data[0] % 4]);
  pdfobj::Dictionary dict;
  dict.set("Type", pdfobj::Object(pdfobj::Name("XObject")));
  dict.set("Subtype", pdfobj::Object(pdfobj::Name("Image")));
  dict.set("Filter", pdfobj::Object(pdfobj::Name("DCTDecode")));
  dict.set("BitsPerComponent", pdfobj::Object(pdfobj::Integer{8}));
  // The stream's own size is what the caller checks; the decoder reads the picture's.
  dict.set("Width", pdfobj::Object(pdfobj::Integer{16}));
  dict.set("Height", pdfobj::Object(pdfobj::Integer{16}));
  auto image = velmora_images::decode(dict, std::span(data + 1, size - 1), components);
  if (!image) return 0;
  const std::uint64_t expected = std::uint64_t{image->width} * image->height * image->components;
  if (image->samples.size() != expected) __builtin_trap();
  return 0;
}
