// How long an inline image's data is, when its dictionary says so.
#include <limits>

#include "content_syntax.hpp"

namespace pdfobj::detail {
namespace {

// The abbreviated key wins when both are present; the result is null when neither is.
const Object* entry(const Dictionary& dict, std::string_view abbreviated, std::string_view full) {
  const Object* o = dict.get(abbreviated);
  return o ? o : dict.get(full);
}

// A missing entry, a negative one and a real such as 8.0 all give none.
std::optional<std::size_t> non_negative(const Object* o) {
  if (!o || !o->is_int() || o->as_int() < 0) return std::nullopt;
  return static_cast<std::size_t>(o->as_int());
}

std::optional<std::size_t> components(const Object* cs) {
  if (!cs) return std::nullopt;
  if (cs->is_name("G") || cs->is_name("DeviceGray")) return 1;
  if (cs->is_name("RGB") || cs->is_name("DeviceRGB")) return 3;
  if (cs->is_name("CMYK") || cs->is_name("DeviceCMYK")) return 4;
  // An indexed pixel is one sample, a palette index, however many components the base space has.
  if (const Array* a = cs->if_array();
      a && !a->empty() && ((*a)[0].is_name("I") || (*a)[0].is_name("Indexed"))) {
    return 1;
  }
  return std::nullopt;  // a named resource: its component count is not known here
}

}  // namespace

std::optional<std::size_t> inline_image_length(const Dictionary& dict) {
  // A stated length holds for filtered data too. It is not checked against the bytes present;
  // find_image_end drops it when it exceeds them.
  if (auto explicit_length = non_negative(entry(dict, "L", "Length"))) return explicit_length;

  if (const Object* filter = entry(dict, "F", "Filter")) {
    // An empty filter array leaves the data unfiltered, so its size can still be computed.
    const Array* chain = filter->if_array();
    if (!chain || !chain->empty()) return std::nullopt;  // encoded data has no predictable size
  }
  const auto width = non_negative(entry(dict, "W", "Width"));
  const auto height = non_negative(entry(dict, "H", "Height"));
  if (!width || !height) return std::nullopt;
  std::size_t comps = 0;
  std::size_t bpc = 0;
  const Object* mask = entry(dict, "IM", "ImageMask");
  // A mask has one bit per pixel, whatever CS and BPC say.
  if (mask && mask->is_bool() && mask->as_bool()) {
    comps = 1;
    bpc = 1;
  } else {
    const auto c = components(entry(dict, "CS", "ColorSpace"));
    const auto b = non_negative(entry(dict, "BPC", "BitsPerComponent"));
    // Rejecting a depth of 0 also keeps the division below valid.
    if (!c || !b || (*b != 1 && *b != 2 && *b != 4 && *b != 8 && *b != 16)) return std::nullopt;
    comps = *c;
    bpc = *b;
  }
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  const std::size_t bits_per_pixel = comps * bpc;
  if (*width > (kMax - 7) / bits_per_pixel) return std::nullopt;
  // Each row is padded to a whole byte: 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes.
  const std::size_t row = (*width * bits_per_pixel + 7) / 8;
  // A zero width makes row 0, which must not be divided by.
  if (row != 0 && *height > kMax / row) return std::nullopt;
  return row * *height;
}

}  // namespace pdfobj::detail
