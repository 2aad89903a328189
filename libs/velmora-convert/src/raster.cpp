// PNG writing through libpng's low-level interface. libpng reports errors by
// calling a handler that must not return; ours jumps back to the frame that
// started the write, which holds only trivially destructible locals, so the
// jump skips no destructor.

#include <velmora_convert/raster.hpp>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <limits>

namespace velmora_convert::raster {
namespace {

struct Sink {
  std::vector<std::uint8_t>* out = nullptr;
};

void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    sink->out->insert(sink->out->end(), data, data + length);
  } catch (...) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

// `row` holds one output row (3 or 4 bytes a pixel).
bool write_png(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, bool opaque,
               std::uint8_t* row, Sink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, on_write, on_flush);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{width} * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = rgba + stride * y;
    if (opaque) {
      for (std::uint32_t x = 0; x < width; ++x) {
        row[3 * x] = in[4 * x], row[3 * x + 1] = in[4 * x + 1], row[3 * x + 2] = in[4 * x + 2];
      }
      png_write_row(png, row);
    } else {
      png_write_row(png, in);
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> png_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                       std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > std::numeric_limits<std::uint64_t>::max() / 4 || rgba.size() != pixels * 4) return std::nullopt;
  if (width == 0 || height == 0) return std::nullopt;
  bool opaque = true;
  for (std::size_t i = 3; i < rgba.size() && opaque; i += 4) opaque = rgba[i] == 255;

  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> row(std::size_t{width} * 3);
  Sink sink{&out};
  if (!write_png(rgba.data(), width, height, opaque, row.data(), &sink)) return std::nullopt;
  return out;
}

}  // namespace velmora_convert::raster
