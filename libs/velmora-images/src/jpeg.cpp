/*
 * Runs libjpeg so that a fatal error gives an empty result. decode_jpeg and encode_jpeg_bytes each
 * put their state on the heap, install the error manager, call setjmp and hand over to run_decode
 * or run_encode. An error in there jumps back before ok is set, so ok alone tells success from
 * failure, and the libjpeg object is destroyed on both paths.
 */
#include "jpeg.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace velmora_images::detail {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// jumping back to the caller's setjmp turns them into an empty result.
struct ErrorManager {
  // Must stay the first member: cinfo->err points at base, and jump_on_error casts that pointer
  // back to the whole ErrorManager.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

extern "C" void jump_on_error(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

extern "C" void stay_silent(j_common_ptr, int) {}

// State that must survive a jump lives behind a pointer, not in registers.
struct DecodeState {
  jpeg_decompress_struct cinfo{};
  ErrorManager errors{};
  DecodedImage image;
  std::vector<std::uint8_t> row;
  bool ok = false;
};

// Multiplies two values on a 0 to 255 scale, rounding to nearest: 1 × 127 gives 254 / 255 = 0, and
// 1 × 128 gives 255 / 255 = 1.
std::uint8_t times255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// Adobe's CMYK JPEGs store the inks inverted; others store them as they are.
void cmyk_row_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    // After this step 255 means no ink in either case, so each colour times black is the light
    // left over: c = 255 with k = 255 gives red 255, and k = 0 gives 0 whatever the colour.
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[0] = times255(c, k);
    out[1] = times255(m, k);
    out[2] = times255(y, k);
  }
}

// A longjmp out of here runs no destructors, so the vectors belong to s and the locals are plain
// values.
void run_decode(DecodeState& s) {
  jpeg_read_header(&s.cinfo, TRUE);
  const bool grey = s.cinfo.jpeg_color_space == JCS_GRAYSCALE;
  const bool cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
  // libjpeg converts YCCK to CMYK but not to RGB, so both four-ink models are read as CMYK and
  // turned into RGB row by row below.
  s.cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&s.cinfo);
  const std::uint32_t width = s.cinfo.output_width;
  const std::uint32_t height = s.cinfo.output_height;
  const unsigned out_components = grey ? 1 : 3;
  const unsigned read_components = static_cast<unsigned>(s.cinfo.output_components);
  if (width == 0 || height == 0 || read_components != (grey ? 1u : cmyk ? 4u : 3u)) return;
  const std::uint64_t bytes = std::uint64_t{width} * height * out_components;
  // Checked before the buffers grow, since a few header bytes can declare a picture of many
  // gigabytes.
  if (bytes > kMaxSampleBytes) return;
  s.image.samples.resize(static_cast<std::size_t>(bytes));
  s.row.resize(std::size_t{width} * read_components);
  while (s.cinfo.output_scanline < height) {
    const std::size_t y = s.cinfo.output_scanline;
    std::uint8_t* target = s.image.samples.data() + y * width * out_components;
    // Grey and RGB rows are read straight into the image; a CMYK row has four bytes a pixel where
    // the target has three, so it goes through s.row.
    JSAMPROW row = cmyk ? s.row.data() : target;
    if (jpeg_read_scanlines(&s.cinfo, &row, 1) != 1) return;
    if (cmyk) cmyk_row_to_rgb(s.row.data(), target, width, s.cinfo.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&s.cinfo);
  s.image.components = out_components;
  s.image.width = width;
  s.image.height = height;
  s.image.from_jpeg = true;
  s.ok = true;
}

struct EncodeState {
  jpeg_compress_struct cinfo{};
  ErrorManager errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool ok = false;
};

void run_encode(EncodeState& s, const DecodedImage& image, int quality) {
  jpeg_mem_dest(&s.cinfo, &s.buffer, &s.size);
  s.cinfo.image_width = image.width;
  s.cinfo.image_height = image.height;
  s.cinfo.input_components = static_cast<int>(image.components);
  s.cinfo.in_color_space = image.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Needs in_color_space set first, as it derives the JPEG's colour space from it, and would reset
  // the quality if called after jpeg_set_quality.
  jpeg_set_defaults(&s.cinfo);
  jpeg_set_quality(&s.cinfo, quality, TRUE);
  jpeg_start_compress(&s.cinfo, TRUE);
  const std::size_t stride = std::size_t{image.width} * image.components;
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(image.samples.data() + s.cinfo.next_scanline * stride);
    jpeg_write_scanlines(&s.cinfo, &row, 1);
  }
  jpeg_finish_compress(&s.cinfo);
  s.ok = true;
}

}  // namespace

std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> data) {
  if (data.empty()) return std::nullopt;
  auto state = std::make_unique<DecodeState>();
  DecodeState& s = *state;
  // Comes before jpeg_create_decompress, which already reports its own failures through err.
  s.cinfo.err = jpeg_std_error(&s.errors.base);
  s.errors.base.error_exit = jump_on_error;
  s.errors.base.emit_message = stay_silent;
  if (setjmp(s.errors.jump) == 0) {
    jpeg_create_decompress(&s.cinfo);
    jpeg_mem_src(&s.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    run_decode(s);
  }
  jpeg_destroy_decompress(&s.cinfo);
  if (!s.ok) return std::nullopt;
  return std::move(s.image);
}

std::optional<std::vector<std::uint8_t>> encode_jpeg_bytes(const DecodedImage& image, int quality) {
  if (image.components != 1 && image.components != 3) return std::nullopt;
  if (image.width == 0 || image.height == 0 || image.width > 65500 || image.height > 65500)
    return std::nullopt;
  // run_encode walks the samples by pointer with no bounds check, so this equality is what keeps
  // its rows inside the buffer.
  if (image.samples.size() != std::size_t{image.width} * image.height * image.components) return std::nullopt;
  auto state = std::make_unique<EncodeState>();
  EncodeState& s = *state;
  s.cinfo.err = jpeg_std_error(&s.errors.base);
  s.errors.base.error_exit = jump_on_error;
  s.errors.base.emit_message = stay_silent;
  if (setjmp(s.errors.jump) == 0) {
    jpeg_create_compress(&s.cinfo);
    run_encode(s, image, quality);
  }
  jpeg_destroy_compress(&s.cinfo);
  std::optional<std::vector<std::uint8_t>> out;
  if (s.ok && s.buffer) out.emplace(s.buffer, s.buffer + s.size);
  std::free(s.buffer);
  return out;
}

}  // namespace velmora_images::detail
