/*
 * Builds a PDF with one page for each encoded picture and returns its bytes. A JPEG is only
 * scanned for its size, components and orientation and goes in as it is, while a PNG is decoded to
 * 8-bit samples with a separate alpha plane. The displayed size then decides page and drawing box,
 * and mask, image, contents and page become numbered objects. Numbers are reserved before other
 * objects refer to them, and the cross-reference stream comes last, when the offsets are known.
 * The first picture that cannot be used ends the whole call with an error.
 */
#include <velmora_convert/from_images.hpp>

#include <fmt/format.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace velmora_convert::from_images {
namespace {

// A PNG is decoded and compressed again; JPEG data goes in as it is. No page
// shows more than this many pixels of a picture (a letter page at 600 dpi has
// about 34 million), and more only costs time and memory.
constexpr std::uint64_t kMaxPngPixels = 50'000'000;

// For a JPEG only the header facts are filled and the encoded bytes stay with the caller. For a
// PNG, `samples` holds 3 bytes a pixel when `colour` is set and otherwise 1, without row padding.
struct Picture {
  bool jpeg = false;
  std::uint32_t width = 0;  // as stored
  std::uint32_t height = 0;
  unsigned orientation = 1;
  unsigned components = 0;            // JPEG
  bool adobe = false;                 // JPEG
  bool colour = false;                // PNG
  std::vector<std::uint8_t> samples;  // PNG, 8 bits
  std::vector<std::uint8_t> alpha;    // PNG, only when some sample is not 255
};

// High byte first: 0x01 0x2C gives 300. The caller must make sure that both bytes are there.
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// The orientation tag of an Exif APP1 segment's first directory, or none.
std::optional<unsigned> exif_orientation(std::span<const std::uint8_t> data) {
  static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  if (data.size() < 6 || !std::equal(std::begin(kExif), std::end(kExif), data.begin())) return std::nullopt;
  const auto tiff = data.subspan(6);
  if (tiff.size() < 8) return std::nullopt;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    little = true;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    little = false;
  } else {
    return std::nullopt;
  }
  // Offsets count from the start of the TIFF header. A read past the end gives nothing, so a
  // broken offset ends the search instead of leaving the segment.
  auto u16 = [&](std::size_t at) -> std::optional<unsigned> {
    if (at + 2 > tiff.size()) return std::nullopt;
    return little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1];
  };
  // In little-endian data the high half comes second: 08 00 00 00 has `lo` 8 at offset 0 and `hi`
  // 0 at offset 2.
  auto u32 = [&](std::size_t at) -> std::optional<std::uint64_t> {
    auto hi = u16(at + (little ? 2 : 0));
    auto lo = u16(at + (little ? 0 : 2));
    if (!hi || !lo) return std::nullopt;
    return (std::uint64_t{*hi} << 16) | *lo;
  };
  const auto directory = u32(4);
  if (!directory) return std::nullopt;
  const auto count = u16(*directory);
  if (!count) return std::nullopt;
  for (unsigned i = 0; i < *count; ++i) {
    // Entries of 12 bytes follow a 2-byte count. With the directory at 8, entry 1 starts at 22 and
    // its value at 30.
    const std::uint64_t entry = *directory + 2 + 12 * std::uint64_t{i};
    const auto tag = u16(entry);
    if (!tag) return std::nullopt;
    if (*tag != 0x0112) continue;
    const auto value = u16(entry + 8);
    if (!value) return std::nullopt;
    if (*value >= 1 && *value <= 8) return *value;
    return std::nullopt;
  }
  return std::nullopt;
}

// `NotJpeg` means broken marker structure or no frame header with a real size; `Unusable` means a
// good frame header, but a form that cannot be embedded or no coded data.
enum class JpegScan { Usable, Unusable, NotJpeg };

// Walks the segments up to the first scan header, filling `picture` on the way. The caller must
// have checked the two start bytes and a size of at least 6. No step moves `at` past the end of
// the data, so the unsigned subtraction in the loop condition cannot wrap.
JpegScan scan_jpeg(std::span<const std::uint8_t> data, Picture& picture) {
  std::size_t at = 2;
  unsigned precision = 0;
  bool frame = false;
  bool scan = false;
  while (data.size() - at >= 4) {
    if (data[at] != 0xFF) return JpegScan::NotJpeg;
    const std::uint8_t marker = data[at + 1];
    // These markers stand alone; the bytes after them are not a length.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    // Extra 0xFF bytes may pad a marker, so move one byte and look again: FF FF DA is read as
    // marker DA.
    if (marker == 0xFF) {
      at += 1;
      continue;
    }
    if (marker == 0xD9) break;  // the end before any scan
    const std::size_t length = be16(&data[at + 2]);
    // The length counts its own two bytes: 17 leaves a segment of 15. The `subspan` below relies
    // on this test, since a length under 2 would wrap.
    if (length < 2 || at + 2 + length > data.size()) return JpegScan::NotJpeg;
    if (marker == 0xDA) {
      // A picture has coded data after its first scan header; headers
      // alone (or followed by the end marker) are no picture.
      const std::size_t coded = at + 2 + length;
      scan = coded + 1 < data.size() && !(data[coded] == 0xFF && data[coded + 1] == 0xD9);
      break;
    }
    const auto segment = data.subspan(at + 4, length - 2);
    // The three excluded markers lie in the frame range but start no frame; 0xC4, for one, carries
    // Huffman tables, whose bytes would be taken for a size.
    const bool frame_marker =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame_marker && segment.size() >= 6) {
      precision = segment[0];
      picture.height = be16(&segment[1]);
      picture.width = be16(&segment[3]);
      picture.components = segment[5];
      frame = true;
    } else if (marker == 0xE1) {
      if (auto orientation = exif_orientation(segment)) picture.orientation = *orientation;
    } else if (marker == 0xEE && segment.size() > 4 &&
               std::string_view(reinterpret_cast<const char*>(segment.data()), 5) == "Adobe") {
      picture.adobe = true;
    }
    at += 2 + length;
  }
  if (!frame) return JpegScan::NotJpeg;
  if (picture.width == 0 || picture.height == 0 || picture.components == 0) return JpegScan::NotJpeg;
  // The data is embedded undecoded under a dictionary that declares 8 bits, so other depths are
  // refused, as are component counts for which `images_to_pdf` has no colour space.
  if (precision != 8 || (picture.components != 1 && picture.components != 3 && picture.components != 4) ||
      !scan) {
    return JpegScan::Unusable;
  }
  picture.jpeg = true;
  return JpegScan::Usable;
}

enum class PngRead { Read, Unusable, TooLarge };

// Lets libpng bring every PNG form to 8-bit interleaved pixels, then splits these, because a PDF
// image keeps its opacity in a second image.
PngRead decode_png(std::span<const std::uint8_t> data, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return PngRead::Unusable;
  picture.colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  // Alpha is requested even if the file has none; it then reads as 255 throughout and is dropped
  // at the end.
  image.format = picture.colour ? PNG_FORMAT_RGBA : PNG_FORMAT_GA;
  const std::uint64_t channels = picture.colour ? 4 : 2;
  const std::uint64_t size = std::uint64_t{image.width} * image.height * channels;
  if (image.width == 0 || image.height == 0) {
    // Between the begin and finish calls libpng holds read state behind `image`, so an early
    // return has to free it.
    png_image_free(&image);
    return PngRead::Unusable;
  }
  // Must come before the pixel buffer is allocated. 10000 x 5000 is exactly the limit and passes,
  // needing 200 million bytes at 4 channels. The size is stored for the error that `prepare`
  // makes.
  if (std::uint64_t{image.width} * image.height > kMaxPngPixels) {
    picture.width = image.width;
    picture.height = image.height;
    png_image_free(&image);
    return PngRead::TooLarge;
  }
  std::vector<std::uint8_t> pixels(size);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return PngRead::Unusable;
  }
  picture.width = image.width;
  picture.height = image.height;
  const std::size_t colours = channels - 1;
  const std::size_t count = std::size_t{image.width} * image.height;
  picture.samples.resize(count * colours);
  std::vector<std::uint8_t> alpha(count);
  bool transparent = false;
  for (std::size_t i = 0; i < count; ++i) {
    // With colour, pixel i starts at byte 4i: three bytes go to 3i in `samples`, the fourth to
    // `alpha`. For grey, one byte goes to each.
    std::copy_n(&pixels[i * channels], colours, &picture.samples[i * colours]);
    alpha[i] = pixels[i * channels + colours];
    transparent = transparent || alpha[i] != 255;
  }
  // An empty `alpha` tells `images_to_pdf` to write no mask.
  if (transparent) picture.alpha = std::move(alpha);
  return PngRead::Read;
}

// Chooses the reader by the leading bytes and ties each failure to the picture's index.
ConvertResult<Picture> prepare(std::span<const std::uint8_t> data, std::size_t index) {
  if (data.size() < 2) return std::unexpected(ConvertError::bad_picture(index));
  Picture picture;
  if (data.size() >= 6 && data[0] == 0xFF && data[1] == 0xD8) {
    switch (scan_jpeg(data, picture)) {
      case JpegScan::Usable:
        return picture;
      case JpegScan::Unusable:
        return std::unexpected(ConvertError::bad_picture(index));
      case JpegScan::NotJpeg:
        // The scan may have filled some fields before it gave up.
        picture = Picture{};
        break;
    }
  }
  static constexpr std::uint8_t kSignature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (data.size() >= 8 && std::equal(std::begin(kSignature), std::end(kSignature), data.begin())) {
    switch (decode_png(data, picture)) {
      case PngRead::Read:
        return picture;
      case PngRead::TooLarge:
        return std::unexpected(
            ConvertError::picture_too_large(index, picture.width, picture.height, kMaxPngPixels));
      case PngRead::Unusable:
        break;
    }
  }
  return std::unexpected(ConvertError::bad_picture(index));
}

// Real numbers of dictionaries: the shortest form that reads back as the same float.
std::string real(float value) { return fmt::format("{}", value); }

// One PDF file being assembled. Objects are kept apart until `finish`
// writes them in ascending number, so the page tree can take number 1 while
// its kids are known only at the end.
class PdfFile {
 public:
  // Numbers start at 1, which leaves 0 free to mean no object. Fill each reserved number with one
  // `add` before `finish`, which writes a table row for it in any case.
  int reserve() {
    objects_.emplace_back();
    return static_cast<int>(objects_.size());
  }

  // Copies the stream, so the caller's buffer may go afterwards. `dict` must already state the
  // right /Length. `is_stream` is needed because an empty span cannot tell an empty stream from
  // none.
  void add(int number, std::string_view dict, std::span<const std::uint8_t> stream = {},
           bool is_stream = false) {
    std::vector<std::uint8_t>& out = objects_[static_cast<std::size_t>(number) - 1];
    append(out, fmt::format("{} 0 obj\n", number));
    append(out, dict);
    if (is_stream) {
      append(out, "\nstream\n");
      out.insert(out.end(), stream.begin(), stream.end());
      append(out, "\nendstream");
    }
    append(out, "\nendobj\n");
  }

  /// The file; fails when an offset would not fit the cross-reference
  /// stream's four bytes.
  ConvertResult<std::vector<std::uint8_t>> finish(int root, int info) && {
    std::vector<std::uint8_t> bytes;
    append(bytes, "%PDF-1.7\n%\xBB\xAD\xC0\xDE\n");
    std::vector<std::uint8_t> table;
    // One 7-byte row in the layout of /W [1 4 2]: type 1, the offset with its high byte first,
    // generation 0. Offset 300 gives 01 00 00 01 2C 00 00.
    auto entry = [&table](std::uint64_t offset) {
      table.push_back(1);
      for (int shift = 24; shift >= 0; shift -= 8)
        table.push_back(static_cast<std::uint8_t>(offset >> shift));
      table.push_back(0);
      table.push_back(0);
    };
    for (auto& object : objects_) {
      if (bytes.size() > 0xFFFFFFFFull) return std::unexpected(too_large());
      // Take the offset before the object is appended. Rows follow object numbers, as /Index
      // expects.
      entry(bytes.size());
      bytes.insert(bytes.end(), object.begin(), object.end());
      object = {};
    }
    const std::uint64_t xref_offset = bytes.size();
    if (xref_offset > 0xFFFFFFFFull) return std::unexpected(too_large());
    // The cross-reference stream is an object too and needs its own row before /Length is
    // formatted. After 7 objects it is number 8, with /Index [1 8], /Size 9 and /Length 56.
    const int xref = static_cast<int>(objects_.size()) + 1;
    entry(xref_offset);
    append(bytes,
           fmt::format("{} 0 obj\n<< /Type /XRef /Size {} /W [1 4 2] /Index [1 {}] /Root {} 0 R /Info {} 0 R "
                       "/Length {} >>\nstream\n",
                       xref, xref + 1, xref, root, info, table.size()));
    bytes.insert(bytes.end(), table.begin(), table.end());
    append(bytes, fmt::format("\nendstream\nendobj\n\nstartxref\n{}\n%%EOF", xref_offset));
    return bytes;
  }

 private:
  static ConvertError too_large() {
    return ConvertError::write(
        "the file would reach 4 GiB, more than its cross-reference stream can address");
  }
  static void append(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
  }

  std::vector<std::vector<std::uint8_t>> objects_;  // index = number - 1
};

// Compressed at zlib's highest level when that saves more than 19 bytes.
std::pair<std::vector<std::uint8_t>, bool> maybe_deflate(std::vector<std::uint8_t> raw) {
  // Goes in as the room in `packed` and comes back as the bytes used.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(size);
  if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) !=
      Z_OK) {
    return {std::move(raw), false};
  }
  packed.resize(size);
  // Of 100 raw bytes, a packed size of 80 is taken (99 < 100) and 81 is not. The flag tells the
  // caller whether to name the filter.
  if (packed.size() + 19 < raw.size()) return {std::move(packed), true};
  return {std::move(raw), false};
}

// `extra` follows the bit depth directly, so it must be empty or begin with a space.
std::string image_dict(std::uint32_t width, std::uint32_t height, std::string_view colour_space,
                       std::string_view extra, std::size_t length) {
  return fmt::format(
      "<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /{} /BitsPerComponent 8{} /Length "
      "{} >>",
      width, height, colour_space, extra, length);
}

struct Placement {
  float page_width = 0, page_height = 0, dw = 0, dh = 0, x = 0, y = 0;
};

// `w` and `h` are the size as displayed, after any quarter turn. Both are divisors and must not be
// zero, which the checks behind `prepare` ensure.
Placement place(float w, float h, ImagePageSize size, float margin) {
  if (size == ImagePageSize::Image) {
    // One pixel becomes one point until the longer side passes 14400: 28800 x 14400 shrinks to
    // 14400 x 7200. The margin is not used here.
    const float s = std::min(1.0f, 14400.0f / std::max(w, h));
    return {w * s, h * s, w * s, h * s, 0, 0};
  }
  const float short_side = size == ImagePageSize::A4 ? 595.276f : 612.0f;
  const float long_side = size == ImagePageSize::A4 ? 841.89f : 792.0f;
  const bool landscape = w > h;
  Placement p;
  p.page_width = landscape ? long_side : short_side;
  p.page_height = landscape ? short_side : long_side;
  // Both margins together take at most two thirds of the short side, so the room for the picture
  // stays positive.
  const float m = std::min(margin, short_side / 3.0f);
  // The tighter direction sets the scale, which may also enlarge. On a landscape 792 x 612 page
  // with margin 36, a 1000 x 500 picture has 720 x 540 to fill: k is min(0.72, 1.08), giving 720 x
  // 360 at (36, 126).
  const float k = std::min((p.page_width - 2 * m) / w, (p.page_height - 2 * m) / h);
  p.dw = w * k;
  p.dh = h * k;
  p.x = (p.page_width - p.dw) / 2;
  p.y = (p.page_height - p.dh) / 2;
  return p;
}

// PDF draws an image into the unit square, its top edge at y = 1, and the matrix maps that square
// onto the box. Negative factors mirror, so the offset moves to the opposite edge to keep the
// picture inside the box.
std::string content(unsigned orientation, const Placement& p) {
  const float dw = p.dw, dh = p.dh, x = p.x, y = p.y;
  float m[6];
  switch (orientation) {
    case 2:
      m[0] = -dw, m[1] = 0, m[2] = 0, m[3] = dh, m[4] = x + dw, m[5] = y;
      break;
    case 3:
      m[0] = -dw, m[1] = 0, m[2] = 0, m[3] = -dh, m[4] = x + dw, m[5] = y + dh;
      break;
    case 4:
      m[0] = dw, m[1] = 0, m[2] = 0, m[3] = -dh, m[4] = x, m[5] = y + dh;
      break;
    case 5:
      m[0] = 0, m[1] = -dh, m[2] = -dw, m[3] = 0, m[4] = x + dw, m[5] = y + dh;
      break;
    case 6:
      // A clockwise quarter turn: the stored top left corner (0, 1) lands on (x + dw, y + dh), the
      // top right of the box.
      m[0] = 0, m[1] = -dh, m[2] = dw, m[3] = 0, m[4] = x, m[5] = y + dh;
      break;
    case 7:
      m[0] = 0, m[1] = dh, m[2] = dw, m[3] = 0, m[4] = x, m[5] = y;
      break;
    case 8:
      m[0] = 0, m[1] = dh, m[2] = -dw, m[3] = 0, m[4] = x + dw, m[5] = y;
      break;
    default:
      m[0] = dw, m[1] = 0, m[2] = 0, m[3] = dh, m[4] = x, m[5] = y;
      break;
  }
  return fmt::format("q {} {} {} {} {} {} cm /Im0 Do Q", number(m[0]), number(m[1]), number(m[2]),
                     number(m[3]), number(m[4]), number(m[5]));
}

}  // namespace

// Fixed notation, because PDF numbers have no exponent form. 0.5 goes from "0.5000" to "0.5", 36
// from "36.0000" to "36", and -0.00001 from "-0.0000" to "0".
std::string number(float value) {
  std::string text = fmt::format("{:.4f}", value);
  while (text.find('.') != std::string::npos && text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

ConvertResult<std::vector<std::uint8_t>> images_to_pdf(std::span<const std::vector<std::uint8_t>> pictures,
                                                       ImagePageSize page_size, float margin) {
  if (pictures.empty()) return std::unexpected(ConvertError::nothing_to_export());
  PdfFile pdf;
  // Reserved first to get number 1, as each page names its parent before the list of kids exists.
  const int page_tree = pdf.reserve();
  margin = margin < 0 ? 0 : margin;
  std::vector<int> pages;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    auto picture = prepare(pictures[i], i);
    if (!picture) return std::unexpected(picture.error());
    // Orientations 5 to 8 swap the sides: 4000 x 3000 stored is laid out as 3000 x 4000. The image
    // dictionary keeps the stored size, since `content` does the turning.
    const bool turned = picture->jpeg && picture->orientation >= 5;
    const auto w = static_cast<float>(turned ? picture->height : picture->width);
    const auto h = static_cast<float>(turned ? picture->width : picture->height);

    // The mask comes before its image, whose dictionary has to name the mask's number.
    int soft_mask = 0;
    if (!picture->alpha.empty()) {
      soft_mask = pdf.reserve();
      auto [data, flate] = maybe_deflate(std::move(picture->alpha));
      pdf.add(soft_mask,
              image_dict(picture->width, picture->height, "DeviceGray", flate ? " /Filter /FlateDecode" : "",
                         data.size()),
              data, true);
    }
    const int image = pdf.reserve();
    if (picture->jpeg) {
      const std::string_view space = picture->components == 1   ? "DeviceGray"
                                     : picture->components == 3 ? "DeviceRGB"
                                                                : "DeviceCMYK";
      // CMYK JPEGs with an Adobe segment usually store inverted values; this /Decode array turns
      // them back.
      const std::string extra =
          std::string(" /Filter /DCTDecode") +
          (picture->components == 4 && picture->adobe ? " /Decode [1 0 1 0 1 0 1 0]" : "");
      pdf.add(image, image_dict(picture->width, picture->height, space, extra, pictures[i].size()),
              pictures[i], true);
    } else {
      auto [data, flate] = maybe_deflate(std::move(picture->samples));
      std::string extra = flate ? " /Filter /FlateDecode" : "";
      if (soft_mask) extra += fmt::format(" /SMask {} 0 R", soft_mask);
      pdf.add(image,
              image_dict(picture->width, picture->height, picture->colour ? "DeviceRGB" : "DeviceGray", extra,
                         data.size()),
              data, true);
    }
    const Placement placed = place(w, h, page_size, margin);
    const std::string drawing = content(picture->jpeg ? picture->orientation : 1, placed);
    const int contents = pdf.reserve();
    pdf.add(contents, fmt::format("<< /Length {} >>", drawing.size()),
            std::span(reinterpret_cast<const std::uint8_t*>(drawing.data()), drawing.size()), true);
    const int page = pdf.reserve();
    pdf.add(page, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 {} {}] /Contents {} 0 R "
                              "/Resources << /XObject << /Im0 {} 0 R >> >> >>",
                              page_tree, real(placed.page_width), real(placed.page_height), contents, image));
    pages.push_back(page);
  }
  std::string kids;
  for (int page : pages) kids += fmt::format("{}{} 0 R", kids.empty() ? "" : " ", page);
  // These two may take any number, since `finish` is told both.
  const int catalog = pdf.reserve();
  const int info = pdf.reserve();
  pdf.add(page_tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
  pdf.add(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", page_tree));
  pdf.add(info, "<< /Producer (Velmora) >>");
  return std::move(pdf).finish(catalog, info);
}

}  // namespace velmora_convert::from_images
