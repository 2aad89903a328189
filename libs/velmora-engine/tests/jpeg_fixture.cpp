/*
 * Encodes a flat-coloured picture into a JPEG held in memory, taking libjpeg's compressor from
 * set-up through the scanlines to the finish and returning the bytes as a string.
 */
#include "jpeg_fixture.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace velmora_engine::testing {

std::string make_jpeg(int width, int height, int components, unsigned char value) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&info, &out, &out_size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // The defaults are chosen from in_color_space, so it must be set before this call.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width * components), value);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string jpeg(reinterpret_cast<const char*>(out), out_size);
  // With out null at jpeg_mem_dest, libjpeg allocated the buffer itself, and destroying the
  // compressor does not release it; the string already holds a copy.
  std::free(out);
  return jpeg;
}

}  // namespace velmora_engine::testing
