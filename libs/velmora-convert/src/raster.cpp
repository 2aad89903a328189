// PNG writing through libpng's low-level interface and JPEG writing through
// libjpeg. Both report errors by calling a handler that must not return; ours
// jumps back to the frame that started the write, which holds only trivially
// destructible locals, so the jump skips no destructor.

#include <velmora_convert/raster.hpp>

#include <png.h>
#include <zlib.h>

#include <jpeglib.h>
#include <cstdio>  // jpeglib.h needs FILE

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <limits>
#include <new>
#include <span>
#include <system_error>
#include <thread>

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

// Page images are mostly paper with text and drawings on it. Each row is
// first given whichever of None, Sub and Up leaves the smallest sum of signed
// differences (Average and Paeth seldom win on such pages and cost the most).
// That sum misjudges drawn pages: text, rules and flat colour repeat exactly,
// and unfiltered rows keep those repeats for the matcher, while differences
// break them up. So every block of a few rows is also tried unfiltered, and a
// quick compression of both decides. The rows are then compressed with zlib's
// thorough matching. Its search is kept short on pictures, where a long one
// costs much and gains little; on drawn blocks the repeat one row up lies
// behind a row's worth of identical paper, and a long search finds it, for
// the sparsest blocks of each band up to a bound on the extra time. Blocks
// that are mostly blank (paper, flat colour) compress to long matches and few
// literals, text and pictures to the opposite, so a new Deflate block, with
// codes of its own, starts wherever the page goes from one kind to the other.
constexpr int kPageDeflateLevel = 9;
constexpr int kPageGoodLength = 32, kPageMaxLazy = 258, kPageNiceLength = 258;
constexpr int kPageShortChain = 128, kPageLongChain = 4096;
constexpr std::uint32_t kBlockRows = 8;
constexpr int kTrialLevel = 1;
// A block that a trial packs to no more than 1/50 of its size is mostly
// blank, and drawn enough for the long search whatever its filters; one that
// stays above 1/4 of its size filtered is a picture and is not tried unfiltered.
constexpr std::size_t kDrawnRatio = 50, kPictureRatio = 4;
// The long search costs about in proportion to the compressed size of what it
// searches; each band gives it blocks whose trials add up to at most this.
constexpr std::size_t kLongSearchBudget = 16384;
constexpr std::size_t kPageChunk = std::size_t{1} << 18;  // IDAT chunk payload

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
               std::size_t size);

// Chooses and applies the filter of row `row` (`prev` is null on the first
// row) into `out`: the filter byte, then the filtered bytes.
void filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t stride, std::uint8_t* out) {
  constexpr std::size_t kPixel = 3;
  const auto cost = [](std::uint8_t v) { return v < 128 ? unsigned{v} : 256u - v; };
  std::uint64_t none = 0, sub = 0, up = 0;
  const std::size_t head = std::min(stride, kPixel);
  for (std::size_t i = 0; i < stride; ++i) none += cost(row[i]);
  for (std::size_t i = 0; i < head; ++i) sub += cost(row[i]);
  for (std::size_t i = head; i < stride; ++i)
    sub += cost(static_cast<std::uint8_t>(row[i] - row[i - kPixel]));
  if (prev) {
    for (std::size_t i = 0; i < stride; ++i) up += cost(static_cast<std::uint8_t>(row[i] - prev[i]));
  }
  std::uint8_t filter = 0;
  std::uint64_t best = none;
  if (sub < best) filter = 1, best = sub;
  if (prev && up < best) filter = 2;
  out[0] = filter;
  std::uint8_t* o = out + 1;
  switch (filter) {
    case 0:
      std::copy(row, row + stride, o);
      break;
    case 1:
      for (std::size_t i = 0; i < stride; ++i)
        o[i] = static_cast<std::uint8_t>(row[i] - (i >= kPixel ? row[i - kPixel] : 0));
      break;
    default:
      for (std::size_t i = 0; i < stride; ++i) o[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
      break;
  }
}

// How a block of rows is compressed.
struct BlockPlan {
  bool search_far = false;  // with the long match search
  bool sparse = false;      // mostly blank
};

// A raw Deflate stream reused for the quick trials of one band.
class Trial {
 public:
  Trial() { ready_ = deflateInit2(&z_, kTrialLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  Trial(const Trial&) = delete;
  Trial& operator=(const Trial&) = delete;
  ~Trial() {
    if (ready_) deflateEnd(&z_);
  }

  // The compressed size of `data`; the largest size when the trial fails, so
  // that a failed trial never wins.
  std::size_t size(std::span<const std::uint8_t> data) {
    constexpr std::size_t kFailed = std::numeric_limits<std::size_t>::max();
    if (!ready_ || data.size() > (std::size_t{1} << 30) || deflateReset(&z_) != Z_OK) return kFailed;
    sink_.resize(deflateBound(&z_, static_cast<uLong>(data.size())) + 64);
    z_.next_in = const_cast<Bytef*>(data.data());
    z_.avail_in = static_cast<uInt>(data.size());
    z_.next_out = sink_.data();
    z_.avail_out = static_cast<uInt>(sink_.size());
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return kFailed;
    return sink_.size() - z_.avail_out;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  std::vector<std::uint8_t> sink_;
};

// Filters rows [first, end) of the page into `filtered` (one filter byte and
// `stride` bytes a row), block by block, and adds each block's plan to
// `plans`. Reads only the rows of the band and the one above it, so bands can
// be filtered at the same time.
void filter_band(const std::uint8_t* rgb, std::size_t stride, std::uint32_t first, std::uint32_t end,
                 std::uint8_t* filtered, std::vector<BlockPlan>& plans) {
  const std::size_t row_bytes = stride + 1;
  std::vector<std::uint8_t> plain(row_bytes * kBlockRows);
  Trial trial;
  std::size_t budget = kLongSearchBudget;
  for (std::uint32_t top = first; top < end; top += kBlockRows) {
    const std::uint32_t rows = std::min(kBlockRows, end - top);
    std::uint8_t* block = filtered + row_bytes * top;
    bool all_plain = true;
    for (std::uint32_t y = top; y < top + rows; ++y) {
      const std::uint8_t* row = rgb + stride * y;
      std::uint8_t* out = filtered + row_bytes * y;
      filter_row(row, y > 0 ? row - stride : nullptr, stride, out);
      all_plain = all_plain && out[0] == 0;
    }
    const std::size_t bytes = row_bytes * rows;
    std::size_t packed = trial.size({block, bytes});
    if (!all_plain && packed > bytes / kPictureRatio) {
      plans.push_back({});
      continue;
    }
    if (!all_plain) {
      for (std::uint32_t r = 0; r < rows; ++r) {
        plain[row_bytes * r] = 0;
        std::copy_n(rgb + stride * (top + r), stride, plain.data() + row_bytes * r + 1);
      }
      const std::size_t as_plain = trial.size({plain.data(), bytes});
      if (as_plain < packed) {
        std::copy_n(plain.data(), bytes, block);
        packed = as_plain;
        all_plain = true;
      }
    }
    const bool sparse = packed <= bytes / kDrawnRatio;
    const bool search_far = (all_plain || sparse) && packed <= budget;
    if (search_far) budget -= packed;
    plans.push_back({search_far, sparse});
  }
}

// Bands of rows are filtered and compressed at the same time, each
// compression primed with the 32 KiB of filtered rows before it, so that
// together they lose next to nothing against one stream. Their number is
// fixed, so that a page gives the same file on every machine.
constexpr std::uint32_t kPageBands = 4;
constexpr std::uint32_t kMinBandRows = 64;
constexpr std::size_t kDeflateWindow = 32768;

// Deflates one band without a zlib wrapper, after `dict`, block by block as
// `plans` say; a band that is not the last ends on a byte boundary so that the
// next one can follow it.
bool deflate_band(std::span<const std::uint8_t> band, std::span<const std::uint8_t> dict,
                  std::size_t block_bytes, const std::vector<BlockPlan>& plans, bool last,
                  std::vector<std::uint8_t>& out) {
  z_stream z{};
  if (deflateInit2(&z, kPageDeflateLevel, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  bool ok = dict.empty() || deflateSetDictionary(&z, dict.data(), static_cast<uInt>(dict.size())) == Z_OK;
  try {
    out.resize(ok ? deflateBound(&z, band.size()) + 64 : 0);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::size_t fed = 0, written = 0;
  int rc = Z_OK;
  while (ok) {
    const std::size_t block = fed / block_bytes;
    const std::size_t block_end = std::min(band.size(), (block + 1) * block_bytes);
    const bool known = block < plans.size();
    deflateTune(&z, kPageGoodLength, kPageMaxLazy, kPageNiceLength,
                known && plans[block].search_far ? kPageLongChain : kPageShortChain);
    const std::size_t piece = std::min<std::size_t>(block_end - fed, std::size_t{1} << 30);
    z.next_in = const_cast<Bytef*>(band.data() + fed);
    z.avail_in = static_cast<uInt>(piece);
    fed += piece;
    const std::size_t room = std::min<std::size_t>(out.size() - written, std::size_t{1} << 30);
    z.next_out = out.data() + written;
    z.avail_out = static_cast<uInt>(room);
    const bool end = fed == band.size();
    const bool turn = fed == block_end && known && block + 1 < plans.size() &&
                      plans[block].sparse != plans[block + 1].sparse;
    rc = deflate(&z, end ? (last ? Z_FINISH : Z_SYNC_FLUSH) : turn ? Z_BLOCK : Z_NO_FLUSH);
    written += room - z.avail_out;
    ok = (rc == Z_OK || rc == Z_STREAM_END) && z.avail_in == 0;
    if (end) {
      ok = ok && (last ? rc == Z_STREAM_END : z.avail_out > 0);
      break;
    }
  }
  deflateEnd(&z);
  out.resize(ok ? written : 0);
  return ok;
}

// Runs `work` for each band, on threads of their own where they can be started.
template <class Work>
void for_each_band(std::uint32_t bands, const Work& work) {
  std::vector<std::jthread> threads;
  for (std::uint32_t b = 1; b < bands; ++b) {
    try {
      threads.emplace_back(work, b);
    } catch (const std::system_error&) {
      work(b);
    }
  }
  work(0);
}

// An 8-bit truecolour PNG of RGB pixels, written directly with zlib.
bool write_page_png(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height,
                    std::vector<std::uint8_t>& out) {
  if (width > 0x7fffffffu || height > 0x7fffffffu) return false;
  const std::size_t stride = std::size_t{width} * 3;
  const std::size_t row_bytes = stride + 1;
  std::vector<std::uint8_t> filtered(row_bytes * height);
  const std::uint32_t bands = height >= kPageBands * kMinBandRows ? kPageBands : 1;
  const auto first_row = [&](std::uint32_t b) {
    return static_cast<std::uint32_t>(std::uint64_t{height} * b / bands);
  };

  // Per band, how each of its blocks of rows is compressed.
  std::vector<std::vector<BlockPlan>> plans(bands);
  std::vector<char> filtered_ok(bands, 0);
  for_each_band(bands, [&](std::uint32_t b) {
    try {
      filter_band(rgb, stride, first_row(b), first_row(b + 1), filtered.data(), plans[b]);
      filtered_ok[b] = 1;
    } catch (const std::bad_alloc&) {
    }
  });
  if (std::find(filtered_ok.begin(), filtered_ok.end(), 0) != filtered_ok.end()) return false;
  std::vector<std::vector<std::uint8_t>> packed(bands);
  std::vector<char> packed_ok(bands, 0);
  std::vector<uLong> sums(bands);  // Adler-32 of each band's filtered rows
  for_each_band(bands, [&](std::uint32_t b) {
    const std::size_t start = row_bytes * first_row(b), end = row_bytes * first_row(b + 1);
    const std::size_t dict = std::min(start, kDeflateWindow);
    const std::span<const std::uint8_t> all(filtered);
    sums[b] = adler32_z(adler32_z(0, nullptr, 0), filtered.data() + start, end - start);
    packed_ok[b] = deflate_band(all.subspan(start, end - start), all.subspan(start - dict, dict),
                                row_bytes * kBlockRows, plans[b], b + 1 == bands, packed[b]);
  });
  if (std::find(packed_ok.begin(), packed_ok.end(), 0) != packed_ok.end()) return false;

  // The zlib stream: its header (thorough compression), the bands, the Adler-32 of all filtered rows.
  std::vector<std::uint8_t> stream = {0x78, 0xDA};
  for (const auto& band : packed) stream.insert(stream.end(), band.begin(), band.end());
  uLong sum = sums[0];
  for (std::uint32_t b = 1; b < bands; ++b)
    sum = adler32_combine(sum, sums[b], static_cast<z_off_t>(row_bytes * (first_row(b + 1) - first_row(b))));
  put_be32(stream, static_cast<std::uint32_t>(sum));

  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.assign(std::begin(kSignature), std::end(kSignature));
  std::uint8_t header[13] = {};
  for (int k = 0; k < 4; ++k) {
    header[k] = static_cast<std::uint8_t>(width >> (24 - 8 * k));
    header[4 + k] = static_cast<std::uint8_t>(height >> (24 - 8 * k));
  }
  header[8] = 8;  // bits per sample
  header[9] = 2;  // truecolour
  put_chunk(out, "IHDR", header, sizeof header);
  for (std::size_t at = 0; at < stream.size(); at += kPageChunk) {
    put_chunk(out, "IDAT", stream.data() + at, std::min(kPageChunk, stream.size() - at));
  }
  put_chunk(out, "IEND", nullptr, 0);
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

void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
               std::size_t size) {
  put_be32(out, static_cast<std::uint32_t>(size));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  put_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(size + 4))));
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
                                                     std::uint32_t height, PageImageFormat format,
                                                     std::uint32_t dpi) {
  if (!rgba_size_matches(rgba, width, height)) return std::nullopt;
  if (format == PageImageFormat::Jpeg && (width > 65535 || height > 65535)) return std::nullopt;
  std::vector<std::uint8_t> rgb(rgba.size() / 4 * 3);
  for (std::size_t i = 0, o = 0; i + 4 <= rgba.size(); i += 4, o += 3) {
    const unsigned alpha = rgba[i + 3];
    if (alpha == 255) {
      rgb[o] = rgba[i], rgb[o + 1] = rgba[i + 1], rgb[o + 2] = rgba[i + 2];
      continue;
    }
    for (std::size_t c = 0; c < 3; ++c)
      rgb[o + c] = static_cast<std::uint8_t>((rgba[i + c] * alpha + 255 * (255 - alpha)) / 255);
  }
  if (format == PageImageFormat::Png) {
    std::vector<std::uint8_t> out;
    bool written = false;
    try {
      written = write_page_png(rgb.data(), width, height, out);
    } catch (const std::bad_alloc&) {
    }
    if (!written) return std::nullopt;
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

std::optional<std::vector<std::uint8_t>> png_from_rgba(std::span<const std::uint8_t> rgba,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::optional<std::uint32_t> dpi) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > std::numeric_limits<std::uint64_t>::max() / 4 || rgba.size() != pixels * 4)
    return std::nullopt;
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
