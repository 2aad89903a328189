/*
 * Assembles small PDF files as strings, so tests control each object and byte. PdfBuilder keeps
 * object bodies in a vector where object n sits at index n - 1; callers add or reserve bodies, put
 * the returned numbers into references, name the catalog with set_root and finish with build.
 * build joins the bodies, notes where each one starts and writes those offsets as a table or a
 * stream. The make_ functions are ready-made documents on top of this, and the pixel functions
 * supply repeatable RGB data for images.
 */
#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "velmora_testing/testing.hpp"

namespace velmora_testing {

// Produces zlib-wrapped data, the form /FlateDecode expects. compressBound gives the worst-case
// size, compress2 replaces it with the real one, and the final resize drops the unused tail.
std::string deflate(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("deflate failed");
  }
  out.resize(size);
  return out;
}

// The returned number is the new vector size, so numbering starts at 1; object 0 is the head of
// the free list in a PDF.
int PdfBuilder::add(std::string body) {
  bodies_.emplace_back(std::move(body));
  return static_cast<int>(bodies_.size());
}

// Hands out a number before the body exists, which lets objects refer to each other in both
// directions, as a page and its page tree do. A slot that is never set is skipped by build and
// listed as free.
int PdfBuilder::reserve() {
  bodies_.emplace_back(std::nullopt);
  return static_cast<int>(bodies_.size());
}

// Fills a reserved slot or replaces an existing body. The number must come from an earlier add or
// reserve, otherwise this throws.
void PdfBuilder::set(int num, std::string body) {
  if (num < 1 || num > static_cast<int>(bodies_.size())) throw std::out_of_range("no such object");
  bodies_[num - 1] = std::move(body);
}

// /Length counts the payload as stored, after any compression, and leaves out the newline before
// endstream. Since /Length is added here, and /Filter too when flate is set, dict_entries must not
// repeat them. Data that is already encoded needs flate off and its own /Filter entry.
static std::string stream_body(std::string_view dict_entries, std::string_view data, bool flate) {
  std::string payload = flate ? deflate(data) : std::string(data);
  return fmt::format("<< {}{}/Length {} >>\nstream\n{}\nendstream", dict_entries,
                     flate ? " /Filter /FlateDecode " : " ", payload.size(), payload);
}

int PdfBuilder::add_stream(std::string_view dict_entries, std::string_view data, bool flate) {
  return add(stream_body(dict_entries, data, flate));
}

void PdfBuilder::set_stream(int num, std::string_view dict_entries, std::string_view data, bool flate) {
  set(num, stream_body(dict_entries, data, flate));
}

// Leaves the builder unchanged, so the same objects can be written in both cross-reference forms.
std::string PdfBuilder::build(Xref xref) const {
  // The comment line with four bytes above 127 tells transfer tools that the file is binary.
  std::string out = fmt::format("%PDF-{}\n%\xE2\xE3\xCF\xD3\n", version_);
  std::vector<size_t> offsets(bodies_.size(), 0);
  for (size_t i = 0; i < bodies_.size(); ++i) {
    if (!bodies_[i]) continue;
    // Must be read before the object is appended: the offset has to point at the first digit of "n
    // 0 obj".
    offsets[i] = out.size();
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, *bodies_[i]);
  }
  // These entries go into the trailer dictionary or into the cross-reference stream's dictionary,
  // depending on the form. An info_ of 0 means no info object, as 0 is never a number the builder
  // hands out.
  std::string trailer_entries = fmt::format("/Root {} 0 R", root_);
  if (info_ != 0) trailer_entries += fmt::format(" /Info {} 0 R", info_);
  if (!trailer_extra_.empty()) trailer_entries += " " + trailer_extra_;

  if (xref == Xref::Table) {
    size_t xref_offset = out.size();
    // The count includes object 0, whose free entry comes first. Each entry must be exactly 20
    // bytes, including the space before the newline, because readers find entry n by multiplying.
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", bodies_.size() + 1);
    for (size_t i = 0; i < bodies_.size(); ++i) {
      if (bodies_[i]) {
        // Padded to ten digits, so offset 17 becomes 0000000017.
        out += fmt::format("{:010} 00000 n \n", offsets[i]);
      } else {
        out += "0000000000 00000 f \n";
      }
    }
    out += fmt::format("trailer\n<< /Size {} {} >>\nstartxref\n{}\n%%EOF\n", bodies_.size() + 1,
                       trailer_entries, xref_offset);
    return out;
  }

  // Cross-reference stream: fields of 1, 4 and 2 bytes; the stream itself is
  // the last object.
  size_t xref_num = bodies_.size() + 1;
  // Taken before the stream object is written, since both its own row and startxref point here.
  size_t xref_offset = out.size();
  std::string rows;
  // Appends one 7-byte row with the high byte first, matching /W [1 4 2]. For example, row(1, 300,
  // 0) gives 01 00 00 01 2C 00 00. field2 has to fit in 32 bits.
  auto row = [&rows](int type, size_t field2, int field3) {
    rows.push_back(static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) rows.push_back(static_cast<char>((field2 >> shift) & 0xff));
    rows.push_back(static_cast<char>((field3 >> 8) & 0xff));
    rows.push_back(static_cast<char>(field3 & 0xff));
  };
  row(0, 0, 0xffff);
  for (size_t i = 0; i < bodies_.size(); ++i) {
    if (bodies_[i]) {
      row(1, offsets[i], 0);
    } else {
      row(0, 0, 0);
    }
  }
  // The stream lists itself, so this row has to be added before the rows are compressed.
  row(1, xref_offset, 0);
  std::string data = deflate(rows);
  // With 5 bodies the stream is object 6, /Size is 7 and there are 7 rows, for objects 0 to 6.
  out += fmt::format(
      "{} 0 obj\n<< /Type /XRef /Size {} /W [1 4 2] {} /Filter /FlateDecode /Length {} >>\nstream\n",
      xref_num, xref_num + 1, trailer_entries, data.size());
  out += data;
  out += fmt::format("\nendstream\nendobj\nstartxref\n{}\n%%EOF\n", xref_offset);
  return out;
}

// Makes one page per spec, all sharing one Helvetica font, which the content must select as /F1. A
// spec's extra text is pasted into the page dictionary, so it has to be valid dictionary entries.
std::string make_simple_pdf(const std::vector<PageSpec>& pages, PdfBuilder::Xref xref) {
  PdfBuilder b;
  int catalog = b.reserve();
  int page_tree = b.reserve();
  int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string kids;
  for (const PageSpec& page : pages) {
    int content = b.add_stream("", page.content);
    int page_num = b.add(fmt::format(
        "<< /Type /Page /Parent {} 0 R /MediaBox [0 0 {} {}] /Resources << /Font << /F1 {} 0 R >> >> "
        "/Contents {} 0 R{}{} >>",
        page_tree, page.width, page.height, font, content, page.extra.empty() ? "" : " ", page.extra));
    kids += fmt::format("{} 0 R ", page_num);
  }
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", page_tree));
  b.set(page_tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
  b.set_root(catalog);
  return b.build(xref);
}

// Returns size × size RGB pixels, row by row. Red rises with x and green with y, while blue
// follows an XOR pattern that jumps between neighbours. For size 256, the pixel at x = 5, y = 3
// has red 4, green 2 and blue (5 ^ 3) * 7 = 42.
std::string photo_pixels(int size) {
  // Widened before multiplying, so a large size does not overflow int.
  std::string pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3, '\0');
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::size_t at =
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 3;
      pixels[at] = static_cast<char>((x * 255) / size);
      pixels[at + 1] = static_cast<char>((y * 255) / size);
      pixels[at + 2] = static_cast<char>(((x ^ y) * 7) & 0xFF);
    }
  }
  return pixels;
}

// Unlike photo_pixels, this gives slow gradients with slight grain, closer to a camera image. The
// grain starts from a constant, so the same dimensions give the same bytes.
std::string smooth_photo_pixels(int width, int height) {
  std::string pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, '\0');
  std::uint32_t grain = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t at =
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
      // A linear congruential step that relies on 32-bit unsigned wraparound. The noise comes from
      // the upper half because the low bits of such a generator repeat quickly; the result lies
      // between -4 and 4.
      grain = grain * 1103515245u + 12345u;
      const int noise = static_cast<int>((grain >> 16) % 9) - 4;
      const double fx = static_cast<double>(x) / width;
      const double fy = static_cast<double>(y) / height;
      // At the middle of the image, fx = fy = 0.5 gives 125, 135 and 145 before noise.
      const int channels[3] = {static_cast<int>(40 + 170 * fx), static_cast<int>(60 + 150 * fy),
                               static_cast<int>(120 + 100 * (fx * fy))};
      // The same noise goes to all three channels, so the grain changes brightness more than hue.
      // With the present constants values stay between 36 and 224, and the clamp matters only if
      // those change.
      for (int c = 0; c < 3; ++c) pixels[at + c] = static_cast<char>(std::clamp(channels[c] + noise, 0, 255));
    }
  }
  return pixels;
}

// Object numbers are written into the bodies by hand: catalog 1, page tree 2, page 3, image 4,
// content 5. The order of the add calls must therefore stay as it is. Pixel size and drawn size
// are independent, which sets the resolution: 600 pixels drawn 144 points wide are 300 per inch.
std::string make_photo_pdf(int width, int height, double drawn_width, double drawn_height) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 4 0 R >> >> "
      "/Contents 5 0 R >>");
  b.add_stream(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8",
                           width, height),
               smooth_photo_pixels(width, height), true);
  // An image fills the unit square, so the matrix scales it to the drawn size and puts its lower
  // left corner at (50, 50).
  b.add_stream("", fmt::format("q {} 0 0 {} 50 50 cm /Im0 Do Q", drawn_width, drawn_height));
  b.set_root(1);
  return b.build();
}

// The caller's content runs with /F1 as the font and /Im0 as the image. References are fixed
// numbers here too, so objects must be added in this order.
std::string make_image_pdf(std::string_view content) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
      "/XObject << /Im0 5 0 R >> >> /Contents 6 0 R >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // The explicit length is needed because the data begins with a zero byte, where a plain literal
  // would end. Four bytes cover 2 × 2 grey pixels.
  b.add_stream(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
      std::string_view("\x00\xff\xff\x00", 4));
  b.add_stream("", content);
  b.set_root(1);
  return b.build();
}

// Page one carries five annotations over its text; page two has an image painted as page content.
// Bodies refer to each other by fixed numbers from 1 to 13, so a new object belongs at the end
// unless the references are renumbered.
std::string make_markup_pdf() {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R] >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  // The text annotation is written directly inside /Annots, between references to the others, so
  // code that walks the array meets both forms.
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 13 0 R >> >> "
      "/Contents 5 0 R /Annots [6 0 R << /Type /Annot /Subtype /Text /Rect [300 700 320 720] "
      "/Contents (Check this) >> 7 0 R 8 0 R 9 0 R] >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 13 0 R >> "
      "/XObject << /Pen 10 0 R >> >> /Contents 11 0 R >>");
  b.add_stream("", "BT /F1 12 Tf 72 700 Td (Reviewed text) Tj ET");
  b.add(
      "<< /Type /Annot /Subtype /Highlight /Rect [70 695 160 715] "
      "/QuadPoints [70 715 160 715 70 695 160 695] /C [1 1 0] >>");
  b.add(
      "<< /Type /Annot /Subtype /Ink /Rect [100 100 200 200] /InkList [[100 100 150 180 200 120]] /C [1 0 0] "
      ">>");
  b.add(
      "<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /A << /S /URI /URI (https://example.com/) >> "
      ">>");
  // Field and widget share one dictionary, so object 9 appears both in the form's /Fields and in
  // the page's /Annots.
  b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [72 500 272 520] /P 3 0 R >>");
  b.add_stream(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/SMask 12 0 R",
      std::string_view("\xff\x00\x00\x00\x00\xff\xff\x00\x00\x00\x00\xff", 12));
  // Draws the same image twice: stretched over the full 612 × 792 page, then as a 40-point square
  // near the lower left corner.
  b.add_stream("",
               "BT /F1 12 Tf 72 700 Td (Kept words) Tj ET\n"
               "q 612 0 0 792 0 0 cm /Pen Do Q\nq 40 0 0 40 20 20 cm /Pen Do Q");
  b.add_stream(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
      std::string_view("\x00\xff\xff\x00", 4));
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.set_root(1);
  return b.build();
}

// Places text inside and outside the visible area in several ways. Page one goes past each edge of
// its media box, page two has a smaller crop box, and page three inherits its box from the page
// tree.
std::string make_off_page_text_pdf() {
  PdfBuilder b;
  const int catalog = b.reserve();
  const int page_tree = b.reserve();
  const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // The form is drawn twice on page one. Its text has a baseline of 10 in form space, so it lands
  // at y = 510 the first time and at y = -290, below the page, the second.
  const int boxed = b.add_stream(
      fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 200 40] /Resources << /Font << /F1 {} 0 R >> >>",
                  font),
      "BT /F1 12 Tf 0 10 Td (Boxed term) Tj ET");
  const std::string resources =
      fmt::format("<< /Font << /F1 {} 0 R >> /XObject << /Fm1 {} 0 R >> >>", font, boxed);
  // The straddling text starts at x = 560 and is about 70 points wide in 12-point Helvetica, so it
  // crosses the right edge at 612.
  const int first_content = b.add_stream("",
                                         "BT /F1 12 Tf 72 700 Td (Inside words) Tj ET\n"
                                         "BT /F1 12 Tf 72 -100 Td (Below term) Tj ET\n"
                                         "BT /F1 12 Tf 72 900 Td (Above term) Tj ET\n"
                                         "BT /F1 12 Tf -300 400 Td (Left term) Tj ET\n"
                                         "BT /F1 12 Tf 700 400 Td (Right term) Tj ET\n"
                                         "BT /F1 12 Tf 560 300 Td (Straddle term) Tj ET\n"
                                         "q 1 0 0 1 100 500 cm /Fm1 Do Q\n"
                                         "q 1 0 0 1 100 -300 cm /Fm1 Do Q\n");
  // The point (400, 400) is inside the media box but outside the 300 × 300 crop box.
  const int second_content = b.add_stream("",
                                          "BT /F1 12 Tf 72 100 Td (Cropped inside) Tj ET\n"
                                          "BT /F1 12 Tf 400 400 Td (Cropped away term) Tj ET\n");
  const int first = b.add(
      fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Resources {} /Contents {} 0 R >>",
                  page_tree, resources, first_content));
  const int second = b.add(fmt::format(
      "<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /CropBox [0 0 300 300] /Resources {} "
      "/Contents {} 0 R >>",
      page_tree, resources, second_content));
  const int third_content = b.add_stream("",
                                         "BT /F1 12 Tf 72 100 Td (Inherited inside) Tj ET\n"
                                         "BT /F1 12 Tf 72 -100 Td (Inherited below term) Tj ET\n");
  // Has no /MediaBox of its own; the one set on the page tree below applies, so the text at y =
  // -100 is outside it.
  const int third = b.add(fmt::format("<< /Type /Page /Parent {} 0 R /Resources {} /Contents {} 0 R >>",
                                      page_tree, resources, third_content));
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", page_tree));
  b.set(page_tree,
        fmt::format("<< /Type /Pages /Kids [{} 0 R {} 0 R {} 0 R] /Count 3 /MediaBox [0 0 612 792] >>", first,
                    second, third));
  b.set_root(catalog);
  return b.build();
}

// Page numbers in the text start at 1, and an n of 0 gives a document with an empty page tree.
std::string make_numbered_pdf(int n) {
  std::vector<PageSpec> pages;
  for (int i = 0; i < n; ++i) {
    pages.push_back({.content = fmt::format("BT /F1 24 Tf 72 700 Td (Page {}) Tj ET", i + 1)});
  }
  return make_simple_pdf(pages);
}

}  // namespace velmora_testing
