// Reading one page into a PageContent: styled characters, font names, images
// and the horizontal and vertical rules drawn by its paths.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "open_document.hpp"
#include "pdfium_engine.hpp"

namespace velmora_engine {
namespace {

// Counted across the whole page. A single path can add several rules past the cap, so read_objects
// checks before each path and trims once more at the end.
constexpr std::size_t kMaxRules = 4000;
// Compared with width times height, so an 8000 by 5000 image, exactly 40,000,000 pixels, still
// passes.
constexpr std::uint64_t kMaxImagePixels = 40'000'000;
// The italic and force-bold values are single bits of the PDF font descriptor flags, tested with a
// bitwise and.
constexpr int kFontFlagItalic = 64;
constexpr int kFontFlagForceBold = 0x40000;
constexpr float kDegreesPerRadian = 57.29578f;

// Works on its own copy and changes the bytes A to Z alone, so multi-byte UTF-8 sequences in a
// font name pass through intact and the locale plays no part.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Matches substrings, not whole words, and is case-sensitive: callers lower the text first, so
// "Arial-BoldMT" becomes "arial-boldmt" and matches "bold". An empty text matches none of the
// words used here.
bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

// Borrows the API table, document, page and text page for one read and closes none of them, so
// they must outlive the reader. The read methods append to the caller's PageContent; an item that
// cannot be read is skipped rather than failing the page.
class PageReader {
 public:
  PageReader(const pdfium::PdfiumApi& api, const OpenDocument& document, pdfium::Page page,
             pdfium::TextPage text)
      : api_(api), document_(document), page_(page), text_(text) {}

  // Skipped characters leave no gap, so an index into content.chars can differ from PDFium's own
  // index. The font list grows along the way, and each stored character refers to it by position.
  void read_chars(PageContent& content) {
    const int count = api_.FPDFText_CountChars(text_);
    for (int i = 0; i < count; ++i) {
      if (auto ch = read_char(i, content.fonts)) content.chars.push_back(*ch);
    }
  }

  // The page's rules and, unless left out, its images.
  void read_objects(PageContent& content, bool images) {
    const int count = api_.FPDFPage_CountObjects(page_);
    for (int i = 0; i < count; ++i) {
      pdfium::PageObject object = api_.FPDFPage_GetObject(page_, i);
      if (!object) continue;
      switch (api_.FPDFPageObj_GetType(object)) {
        case pdfium::kPageObjImage:
          // This break leaves the switch, not the loop, so paths after an image are still read.
          if (!images) break;
          if (auto image = read_image(object)) content.images.push_back(std::move(*image));
          break;
        case pdfium::kPageObjPath:
          if (content.rules.size() < kMaxRules) read_rules(object, content.rules);
          break;
        default:
          break;  // text, shadings and form XObjects
      }
    }
    // With 3999 rules held, a path that adds 10 is still read in full; the resulting 4009 are cut
    // back to 4000 here.
    if (content.rules.size() > kMaxRules) content.rules.resize(kMaxRules);
  }

 private:
  std::optional<StyledChar> read_char(int i, std::vector<std::string>& fonts) {
    const unsigned int code = api_.FPDFText_GetUnicode(text_, i);
    // Both early returns come before the font lookup, so a dropped character adds no font to the
    // list.
    if (!utf::is_scalar_value(code)) return std::nullopt;
    pdfium::RectF box{};
    if (!api_.FPDFText_GetLooseCharBox(text_, i, &box)) return std::nullopt;
    StyledChar ch;
    ch.ch = static_cast<char32_t>(code);
    ch.left = box.left, ch.top = box.top, ch.right = box.right, ch.bottom = box.bottom;
    double x = 0, y = 0;
    if (api_.FPDFText_GetCharOrigin(text_, i, &x, &y)) {
      ch.origin_x = static_cast<float>(x), ch.origin_y = static_cast<float>(y);
    } else {
      // Without an origin, the lower left corner of the box stands in for it.
      ch.origin_x = box.left, ch.origin_y = box.bottom;
    }

    int flags = 0;
    const std::string name = font_name(i, flags);
    const std::string lower = ascii_lower(name);
    const bool bold_by_name = contains_any(lower, {"bold", "black", "heavy", "semibold", "demi"});
    // PDFium reports a failed weight lookup as -1, which falls below the limit and so does not
    // count as bold.
    const bool bold_by_weight = api_.FPDFText_GetFontWeight(text_, i) >= 600;
    ch.italic = (flags & kFontFlagItalic) != 0 || contains_any(lower, {"italic", "oblique"});
    ch.bold = bold_by_name || bold_by_weight || (flags & kFontFlagForceBold) != 0;

    auto found = std::find(fonts.begin(), fonts.end(), name);
    // Taken before push_back, which may move the vector's storage and invalidate the iterator.
    // With two fonts listed and a new name, the position is 2, just where push_back then puts it.
    const auto position = static_cast<std::size_t>(found - fonts.begin());
    if (found == fonts.end()) fonts.push_back(name);
    // Font positions past 65535 are clamped to that value instead of wrapping round to an
    // unrelated font.
    ch.font = static_cast<std::uint16_t>(
        std::min<std::size_t>(position, std::numeric_limits<std::uint16_t>::max()));

    pdfium::Matrix matrix{};
    // The nominal font size is multiplied by the text matrix's vertical scale: size 1 with d = 12
    // gives 12. If the matrix cannot be read, the size becomes 0.
    const float scale = api_.FPDFText_GetMatrix(text_, i, &matrix) ? matrix.d : 0.0f;
    ch.size = static_cast<float>(api_.FPDFText_GetFontSize(text_, i) * scale);
    const float angle = api_.FPDFText_GetCharAngle(text_, i);
    // PDFium gives radians, and a negative value on failure, which is stored as 0. An angle of
    // 1.5708 becomes about 90 degrees.
    ch.angle = angle < 0 ? 0.0f : angle * kDegreesPerRadian;
    // Compared with 1 because the call can also return -1 for an error, which would otherwise read
    // as true.
    ch.generated = api_.FPDFText_IsGenerated(text_, i) == 1;
    if (pdfium::PageObject object = api_.FPDFText_GetTextObject(text_, i)) {
      const int mode = api_.FPDFTextObj_GetTextRenderMode(object);
      ch.invisible = mode == pdfium::kTextRenderInvisible || mode == pdfium::kTextRenderClip;
    }
    return ch;
  }

  // PDFium writes the name as UTF-8 with a terminator; an unreadable name is
  // the empty one.
  std::string font_name(int i, int& flags) {
    // The first call, with no buffer, yields the length including the terminator and also fills
    // the flags; "Arial" needs 6 bytes. The second call must report the same length or the name is
    // given up.
    const unsigned long needed = api_.FPDFText_GetFontInfo(text_, i, nullptr, 0, &flags);
    if (needed == 0) {
      flags = 0;
      return {};
    }
    std::string name(needed, '\0');
    if (api_.FPDFText_GetFontInfo(text_, i, name.data(), needed, &flags) != needed) return {};
    name.resize(std::strlen(name.c_str()));
    return name;
  }

  // Keeps the original JPEG bytes where they can stand for the image unchanged, and otherwise has
  // PDFium draw it into RGBA pixels. The pixel limit is checked before either path allocates image
  // data.
  std::optional<PageImage> read_image(pdfium::PageObject object) {
    PageImage image;
    if (!bounds(object, image)) return std::nullopt;
    pdfium::ImageMetadata metadata{};
    if (!api_.FPDFImageObj_GetImageMetadata(object, page_, &metadata)) return std::nullopt;
    // Widened to 64 bits before multiplying: 70,000 by 70,000 is 4,900,000,000, which would wrap
    // in 32 bits and could slip under the limit.
    const std::uint64_t pixels = std::uint64_t{metadata.width} * metadata.height;
    if (pixels == 0 || pixels > kMaxImagePixels) return std::nullopt;

    pdfium::Matrix matrix{};
    const bool have_matrix = api_.FPDFPageObj_GetMatrix(object, &matrix);
    // Raw JPEG bytes carry no placement, so a turned, mirrored or skewed image cannot take the
    // short way.
    const bool upright = have_matrix && matrix.a > 0 && matrix.d > 0 && std::fabs(matrix.b) < 0.001f &&
                         std::fabs(matrix.c) < 0.001f;
    const bool plain_colour = metadata.colorspace == pdfium::kColorSpaceDeviceGray ||
                              metadata.colorspace == pdfium::kColorSpaceDeviceRgb;
    if (upright && plain_colour && is_jpeg_coded(object)) {
      // Checks the size before looking for the JPEG start marker FF D8. If either test fails,
      // control falls through to decode.
      if (auto jpeg = raw_data(object); jpeg.size() >= 2 && jpeg[0] == 0xFF && jpeg[1] == 0xD8) {
        image.data = {PageImageData::Kind::Jpeg, std::move(jpeg)};
        image.width = metadata.width, image.height = metadata.height;
        return image;
      }
    }
    // decode has to put the old matrix back, so it is not tried when that matrix could not be
    // read.
    if (!have_matrix || !decode(object, matrix, metadata, image)) return std::nullopt;
    return image;
  }

  bool bounds(pdfium::PageObject object, PageImage& image) {
    pdfium::QuadPointsF quad{};
    if (api_.FPDFPageObj_GetRotatedBounds(object, &quad)) {
      // The turned quad is reduced to the upright box around it, whatever order its corners come
      // in: x values 10, 60, 50 and 0 give left 0 and right 60.
      image.left = std::min({quad.x1, quad.x2, quad.x3, quad.x4});
      image.right = std::max({quad.x1, quad.x2, quad.x3, quad.x4});
      image.bottom = std::min({quad.y1, quad.y2, quad.y3, quad.y4});
      image.top = std::max({quad.y1, quad.y2, quad.y3, quad.y4});
      return true;
    }
    return api_.FPDFPageObj_GetBounds(object, &image.left, &image.bottom, &image.right, &image.top);
  }

  bool is_jpeg_coded(pdfium::PageObject object) {
    // With a second filter in the chain, the raw stream would not itself be a JPEG file.
    if (api_.FPDFImageObj_GetImageFilterCount(object) != 1) return false;
    const unsigned long needed = api_.FPDFImageObj_GetImageFilter(object, 0, nullptr, 0);
    if (needed == 0) return false;
    std::string name(needed, '\0');
    if (api_.FPDFImageObj_GetImageFilter(object, 0, name.data(), needed) != needed) return false;
    name.resize(std::strlen(name.c_str()));
    return name == "DCTDecode";
  }

  Bytes raw_data(pdfium::PageObject object) {
    const unsigned long needed = api_.FPDFImageObj_GetImageDataRaw(object, nullptr, 0);
    if (needed == 0) return {};
    Bytes data(needed);
    if (api_.FPDFImageObj_GetImageDataRaw(object, data.data(), needed) != needed) return {};
    return data;
  }

  // PDFium draws the image object itself (masks, decoding, colour conversion);
  // placing it upright at its own pixel size for the draw gives the image at
  // its own resolution. The placement is put back afterwards.
  bool decode(pdfium::PageObject object, const pdfium::Matrix& placed, const pdfium::ImageMetadata& metadata,
              PageImage& image) {
    // An image fills the unit square, so scaling by width and height draws a 640 by 480 image at
    // 640 by 480 units.
    const pdfium::Matrix own_size{static_cast<float>(metadata.width),  0, 0,
                                  static_cast<float>(metadata.height), 0, 0};
    if (!api_.FPDFPageObj_SetMatrix(object, &own_size)) return false;
    ScopedBitmap bitmap(api_.FPDFImageObj_GetRenderedBitmap(document_.doc(), page_, object),
                        api_.FPDFBitmap_Destroy);
    // Done before the bitmap is checked, so a failed draw also leaves the object in its old place.
    api_.FPDFPageObj_SetMatrix(object, &placed);
    if (!bitmap) return false;
    return to_rgba(bitmap.get(), image);
  }

  // Copies PDFium's bitmap into tightly packed RGBA, since the bitmap's buffer goes away with its
  // owner in decode. Formats outside the switch are refused.
  bool to_rgba(pdfium::Bitmap bitmap, PageImage& image) {
    const int width = api_.FPDFBitmap_GetWidth(bitmap);
    const int height = api_.FPDFBitmap_GetHeight(bitmap);
    const int stride = api_.FPDFBitmap_GetStride(bitmap);
    const int format = api_.FPDFBitmap_GetFormat(bitmap);
    const auto* buffer = static_cast<const std::uint8_t*>(api_.FPDFBitmap_GetBuffer(bitmap));
    int bytes_per_pixel = 0;
    switch (format) {
      case pdfium::kBitmapGray:
        bytes_per_pixel = 1;
        break;
      case pdfium::kBitmapBgr:
        bytes_per_pixel = 3;
        break;
      case pdfium::kBitmapBgrx:
      case pdfium::kBitmapBgra:
        bytes_per_pixel = 4;
        break;
      default:
        return false;
    }
    if (!buffer || width <= 0 || height <= 0 || stride < width * bytes_per_pixel) return false;
    Bytes rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::uint8_t* out = rgba.data();
    for (int y = 0; y < height; ++y) {
      // Rows are found by stride, not width, because they may be padded: 5 BGR pixels take 15
      // bytes but the stride may be 16.
      const std::uint8_t* row = buffer + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
      for (int x = 0; x < width; ++x, out += 4) {
        const std::uint8_t* px = row + static_cast<std::size_t>(x) * bytes_per_pixel;
        if (bytes_per_pixel == 1) {
          out[0] = out[1] = out[2] = px[0];
          out[3] = 255;
        } else {
          out[0] = px[2], out[1] = px[1], out[2] = px[0];
          // The fourth byte of BGRX carries no alpha, so those pixels are made opaque.
          out[3] = format == pdfium::kBitmapBgra ? px[3] : 255;
        }
      }
    }
    image.data = {PageImageData::Kind::Rgba, std::move(rgba)};
    image.width = static_cast<std::uint32_t>(width), image.height = static_cast<std::uint32_t>(height);
    return true;
  }

  void read_rules(pdfium::PageObject object, std::vector<PageRule>& rules) {
    int fill_mode = 0;
    pdfium::Bool stroke = 0;
    if (!api_.FPDFPath_GetDrawMode(object, &fill_mode, &stroke)) return;
    // A path neither stroked nor filled, such as one used just for clipping, draws no visible
    // line.
    if (!stroke && fill_mode == pdfium::kFillModeNone) return;
    pdfium::Matrix m{};
    if (!api_.FPDFPageObj_GetMatrix(object, &m)) return;

    struct Point {
      float x, y;
    };
    std::optional<Point> current;
    std::optional<Point> start;
    const int count = api_.FPDFPath_CountSegments(object);
    for (int i = 0; i < count; ++i) {
      pdfium::PathSegment segment = api_.FPDFPath_GetPathSegment(object, i);
      if (!segment) continue;
      float sx = 0, sy = 0;
      if (!api_.FPDFPathSegment_GetPoint(segment, &sx, &sy)) continue;
      // Segment points are in the path's own space. With a = d = 2, b = c = 0, e = 10 and f = 20,
      // the point (5, 5) lands at (20, 30).
      const Point point{m.a * sx + m.c * sy + m.e, m.b * sx + m.d * sy + m.f};
      const int type = api_.FPDFPathSegment_GetType(segment);
      if (type == pdfium::kSegmentMoveTo) {
        start = current = point;
        continue;
      }
      // Curves add no rule, but they still move the current point below, so a following line
      // starts in the right place.
      if (type == pdfium::kSegmentLineTo && current) add_rule(*current, point, rules);
      if (api_.FPDFPathSegment_GetClose(segment)) {
        if (start) {
          // Closing draws an edge back to the start, so a rectangle of one move and three lines
          // yields its fourth side. If the last point already equals the start, add_rule drops the
          // zero-length edge.
          add_rule(point, *start, rules);
          current = start;
        } else {
          current.reset();
        }
      } else {
        current = point;
      }
    }
  }

  template <class Point>
  static void add_rule(const Point& a, const Point& b, std::vector<PageRule>& rules) {
    const float dx = std::fabs(b.x - a.x);
    const float dy = std::fabs(b.y - a.y);
    // A rule may drift 0.5 units across and must run at least 4 along. A filled bar 200 by 1
    // therefore gives its two long sides, while its ends, 1 unit long, are dropped.
    const bool horizontal = dy <= 0.5f && dx >= 4.0f;
    const bool vertical = dx <= 0.5f && dy >= 4.0f;
    if (!horizontal && !vertical) return;
    // Stored as smallest x, largest y, largest x, smallest y, so the drawing direction does not
    // matter.
    rules.push_back({std::min(a.x, b.x), std::max(a.y, b.y), std::max(a.x, b.x), std::min(a.y, b.y)});
  }

  const pdfium::PdfiumApi& api_;
  const OpenDocument& document_;
  pdfium::Page page_;
  pdfium::TextPage text_;
};

}  // namespace

Result<PageContent> PdfiumEngine::page_content(DocHandle handle, std::uint32_t page_index, bool on_page_only,
                                               bool images) {
  // Held until the result is returned, so the document found below stays under the lock for the
  // whole read.
  std::lock_guard lock(documents_mutex_);
  auto document = find(handle);
  if (!document) return std::unexpected(std::move(document.error()));
  auto page = load_page(api_, **document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  // The page is loaded for this read alone, so switching objects off changes nothing else.
  if (on_page_only) leave_out_off_page_objects(api_, page->get());
  // Loaded after objects are switched off, so it is built from the page as it then stands. Being
  // declared after the page, it is also destroyed before it.
  auto text = load_text(api_, page->get(), page_index);
  if (!text) return std::unexpected(std::move(text.error()));

  PageContent content;
  PageReader reader(api_, **document, page->get(), text->get());
  reader.read_chars(content);
  reader.read_objects(content, images);
  // The characters, images and rules are in the page's own space, as if it
  // were not turned; so is its size.
  const bool sideways = api_.FPDFPage_GetRotation(page->get()) % 2 == 1;
  // PDFium reports the size after rotation. A 595 by 842 page turned a quarter reports 842 by 595,
  // and swapping the two restores the unturned size.
  content.width = sideways ? api_.FPDF_GetPageHeightF(page->get()) : api_.FPDF_GetPageWidthF(page->get());
  content.height = sideways ? api_.FPDF_GetPageWidthF(page->get()) : api_.FPDF_GetPageHeightF(page->get());
  return content;
}

}  // namespace velmora_engine
