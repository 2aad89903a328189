// PNG writing through libpng's low-level interface and JPEG writing through
// libjpeg. Both report errors by calling a handler that must not return; ours
// jumps back to the frame that started the write, which holds only trivially
// destructible locals, so the jump skips no destructor.

#include <velmora_convert/raster.hpp>

#include <png.h>
#include <zlib.h>

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
// `rgb`: 3 bytes a pixel given (opaque only); else the RGBA pixels are read.
bool write_png(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, bool opaque,
               std::uint8_t* row, Sink* sink, bool rgb = false) {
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
    if (rgb) {
      png_write_row(png, rgba + std::size_t{width} * 3 * y);
    } else if (opaque) {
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

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void on_jpeg_error(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }
void on_jpeg_message(j_common_ptr, int) {}

// Baseline JPEG, quality 90, three components sampled 1 × 1, JFIF 1.02 with
// the density in dots per inch. libjpeg writes the quantisation tables before
// the frame header; readers accept either order.
bool write_jpeg(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, std::uint32_t dpi,
                unsigned char** buffer, unsigned long* size) {
  jpeg_compress_struct info{};
  JpegFailure failure{};
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = on_jpeg_error;
  failure.manager.emit_message = on_jpeg_message;
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  info.write_JFIF_header = TRUE;
  info.JFIF_major_version = 1;
  info.JFIF_minor_version = 2;
  info.density_unit = 1;
  info.X_density = static_cast<UINT16>(std::min<std::uint32_t>(dpi, 65535));
  info.Y_density = info.X_density;
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t{width} * 3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + stride * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

bool rgba_size_matches(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  return width != 0 && height != 0 && rgba.size() == pixels * 4;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::string_view extension(PageImageFormat format) { return format == PageImageFormat::Png ? "png" : "jpg"; }

std::vector<std::uint8_t> with_png_resolution(std::vector<std::uint8_t> png, std::uint32_t dpi) {
  static constexpr std::uint8_t kIhdr[] = {'I', 'H', 'D', 'R'};
  if (png.size() <= 32 || !std::equal(png.begin() + 12, png.begin() + 16, kIhdr)) return png;
  const double per_metre = std::round(static_cast<double>(dpi) / 0.0254);
  const auto ppm = static_cast<std::uint32_t>(std::clamp(per_metre, 0.0, 4294967295.0));
  std::vector<std::uint8_t> chunk;
  put_be32(chunk, 9);
  for (char c : {'p', 'H', 'Y', 's'}) chunk.push_back(static_cast<std::uint8_t>(c));
  put_be32(chunk, ppm);
  put_be32(chunk, ppm);
  chunk.push_back(1);
  put_be32(chunk, static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, 13)));
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());
  return png;
}

std::optional<std::vector<std::uint8_t>> encode_page(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                     std::uint32_t height, PageImageFormat format, std::uint32_t dpi) {
  if (!rgba_size_matches(rgba, width, height)) return std::nullopt;
  if (format == PageImageFormat::Jpeg && (width > 65535 || height > 65535)) return std::nullopt;
  std::vector<std::uint8_t> rgb(rgba.size() / 4 * 3);
  for (std::size_t i = 0, o = 0; i + 4 <= rgba.size(); i += 4, o += 3) {
    const unsigned alpha = rgba[i + 3];
    for (std::size_t c = 0; c < 3; ++c) rgb[o + c] = static_cast<std::uint8_t>((rgba[i + c] * alpha + 255 * (255 - alpha)) / 255);
  }
  if (format == PageImageFormat::Png) {
    std::vector<std::uint8_t> out;
    Sink sink{&out};
    if (!write_png(rgb.data(), width, height, true, nullptr, &sink, true)) return std::nullopt;
    return with_png_resolution(std::move(out), dpi);
  }
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool written = write_jpeg(rgb.data(), width, height, dpi, &buffer, &size);
  std::optional<std::vector<std::uint8_t>> out;
  if (written && buffer) out.emplace(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::optional<std::vector<std::uint8_t>> png_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                       std::uint32_t height, std::optional<std::uint32_t> dpi) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > std::numeric_limits<std::uint64_t>::max() / 4 || rgba.size() != pixels * 4) return std::nullopt;
  if (width == 0 || height == 0) return std::nullopt;
  bool opaque = true;
  for (std::size_t i = 3; i < rgba.size() && opaque; i += 4) opaque = rgba[i] == 255;

  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> row(std::size_t{width} * 3);
  Sink sink{&out};
  if (!write_png(rgba.data(), width, height, opaque, row.data(), &sink)) return std::nullopt;
  if (dpi) return with_png_resolution(std::move(out), *dpi);
  return out;
}

}  // namespace velmora_convert::raster
