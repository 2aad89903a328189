// Page images and PDF from pictures: resolution chunks, compositing, and the
// structure of the PDF built from pictures.

#include <velmora_convert/from_images.hpp>
#include <velmora_convert/raster.hpp>
#include <velmora_testing/pdfium_reader.hpp>
#include <velmora_testing/testing.hpp>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace raster = velmora_convert::raster;
namespace from_images = velmora_convert::from_images;

namespace {

std::vector<std::uint8_t> pixels(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4, 0);
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] = alpha;
  return out;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The JPEG with an Exif APP1 segment after its start of image that gives it `orientation`.
std::vector<std::uint8_t> with_orientation(const std::vector<std::uint8_t>& jpeg, std::uint8_t orientation) {
  const std::uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x1E, 'E', 'x', 'i', 'f',         0, 0,    'M',
                               'M',  0,    0x2A, 0,    0,   0,   8,   0,           1, 0x01, 0x12,
                               0,    3,    0,    0,    0,   1,   0,   orientation, 0, 0};
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), std::begin(exif), std::end(exif));
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST(PageImages, ResolutionChunkAndWhiteBackground) {
  const auto png = raster::encode_page(pixels(4, 3, 0), 4, 3, raster::PageImageFormat::Png, 300);
  ASSERT_TRUE(png);
  EXPECT_EQ(text(*png).substr(33, 21).substr(4, 13),
            std::string("pHYs\x00\x00\x2E\x23\x00\x00\x2E\x23\x01", 13));
  EXPECT_EQ((*png)[25], 2);  // truecolour without alpha
  const std::vector<std::uint8_t> short_bytes(32, 1);
  EXPECT_EQ(raster::with_png_resolution(short_bytes, 72), short_bytes);
  EXPECT_FALSE(raster::encode_page(pixels(4, 3, 0), 4, 4, raster::PageImageFormat::Png, 72));
  EXPECT_FALSE(raster::encode_page(pixels(70000, 1, 255), 70000, 1, raster::PageImageFormat::Jpeg, 72));

  // The JPEG records JFIF 1.02 and its density in dots per inch.
  const auto jpeg = raster::encode_page(pixels(8, 8, 0), 8, 8, raster::PageImageFormat::Jpeg, 1200);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(text(*jpeg).substr(6, 5), std::string("JFIF\0", 5));
  EXPECT_EQ((*jpeg)[11], 1);
  EXPECT_EQ((*jpeg)[12], 2);  // JFIF 1.02
  EXPECT_EQ((*jpeg)[13], 1);  // dots per inch
  EXPECT_EQ(((*jpeg)[14] << 8) | (*jpeg)[15], 1200);
}

// The RGB samples of a PNG as libpng reads it, with the colour type written.
std::optional<std::pair<std::vector<std::uint8_t>, int>> read_png(const std::vector<std::uint8_t>& png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return std::nullopt;
  return std::pair{std::move(rgb), int{png[25]}};
}

// The filter byte of each row of an 8-bit truecolour PNG, read by inflating its image data.
std::vector<std::uint8_t> row_filters(const std::vector<std::uint8_t>& png) {
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 |
           png[at + 3];
  };
  const std::uint32_t width = be32(16), height = be32(20);
  std::vector<std::uint8_t> stream;
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + be32(at)) {
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
      stream.insert(stream.end(), &png[at + 8], &png[at + 8] + be32(at));
  }
  const std::size_t row_bytes = std::size_t{width} * 3 + 1;
  std::vector<std::uint8_t> rows(row_bytes * height);
  uLongf size = rows.size();
  if (uncompress(rows.data(), &size, stream.data(), stream.size()) != Z_OK || size != rows.size()) return {};
  std::vector<std::uint8_t> filters;
  for (std::uint32_t y = 0; y < height; ++y) filters.push_back(rows[row_bytes * y]);
  return filters;
}

// A page-like picture: white paper, blank rows, grey text-like strokes, a
// colour band, a noisy patch and a strip of dark glyph-like marks on a
// coloured background, so that each row filter gets chosen, also on the first
// row and column. The file must decode (with libpng) to exactly the pixels,
// and come out the same on every run.
TEST(PageImages, PngHoldsEveryPixelExactly) {
  for (auto [w, h] : {std::pair{1u, 1u}, {3u, 700u}, {517u, 389u}, {640u, 600u}}) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 255);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
        seed = seed * 1103515245u + 12345u;
        if (y % 40 < 12 && (x * 7 + y) % 13 < 4) p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x * 31 + y);
        if (y > h / 2 && y < h / 2 + 20) p[0] = 200, p[1] = static_cast<std::uint8_t>(x), p[2] = 30;
        if (y > h - 30 && x < 60) p[0] = seed >> 24, p[1] = seed >> 16, p[2] = seed >> 8;
        if (y < 24) {  // glyphs: a few shapes repeated along rows over a blue band
          const std::uint32_t cell = x % 11, shape = (x / 11) % 3;
          const bool ink = cell < 6 && ((cell + y * (shape + 1)) % 7 < 3);
          p[0] = ink ? 20 : 114, p[1] = ink ? 30 : 159, p[2] = ink ? 60 : 207;
        }
      }
    }
    const auto png = raster::encode_page(rgba, w, h, raster::PageImageFormat::Png, 150);
    ASSERT_TRUE(png) << w << "x" << h;
    const auto read = read_png(*png);
    ASSERT_TRUE(read) << w << "x" << h;
    EXPECT_EQ(read->second, 2);
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
    EXPECT_TRUE(read->first == rgb) << w << "x" << h;
    EXPECT_EQ(*png, *raster::encode_page(rgba, w, h, raster::PageImageFormat::Png, 150));
    if (w > 500) {
      const auto filters = row_filters(*png);
      ASSERT_EQ(filters.size(), h);
      for (std::uint8_t f : {0, 1, 2})
        EXPECT_NE(std::find(filters.begin(), filters.end(), f), filters.end())
            << w << "x" << h << " filter " << int{f};
    }
  }
}

// Grey ramps that climb by one a pixel, each row starting five higher than
// the one above: Sub leaves a row of ones, Up a row of fives, None the ramp.
// Every row takes Sub, the cheapest of the three, and packs smallest with it.
TEST(PageImages, RowsThatRampAlongTakeTheSubFilter) {
  constexpr std::uint32_t w = 300, h = 40;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 255);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x + 5 * y);
    }
  }
  const auto png = raster::encode_page(rgba, w, h, raster::PageImageFormat::Png, 150);
  ASSERT_TRUE(png);
  EXPECT_EQ(row_filters(*png), std::vector<std::uint8_t>(h, 1));
}

TEST(PdfFromPictures, Numbers) {
  EXPECT_EQ(from_images::number(595.276f), "595.276");
  EXPECT_EQ(from_images::number(100), "100");
  EXPECT_EQ(from_images::number(0.5f), "0.5");
  EXPECT_EQ(from_images::number(-0.00001f), "0");
}

TEST(PdfFromPictures, ObjectsOrientationMasksAndErrors) {
  auto jpeg = *raster::encode_page(pixels(30, 40, 255), 30, 40, raster::PageImageFormat::Jpeg, 72);
  // Exif orientation 6: a quarter turn.
  const auto turned = with_orientation(jpeg, 6);
  const auto opaque_png = *raster::png_from_rgba(pixels(10, 10, 255), 10, 10);
  auto see_through = pixels(10, 10, 255);
  see_through[3] = 0;
  const auto masked_png = *raster::png_from_rgba(see_through, 10, 10);

  const std::vector<std::vector<std::uint8_t>> three{turned, opaque_png, jpeg};
  const auto pdf = from_images::images_to_pdf(three, from_images::ImagePageSize::Image, 36);
  ASSERT_TRUE(pdf);
  const std::string file = text(*pdf);
  EXPECT_TRUE(file.starts_with(
      "%PDF-1.7\n%\xBB\xAD\xC0\xDE\n1 0 obj\n<< /Type /Pages /Kids [4 0 R 7 0 R 10 0 R] /Count 3"));
  EXPECT_NE(file.find("11 0 obj\n<< /Type /Catalog"), std::string::npos);
  EXPECT_NE(file.find("12 0 obj\n<< /Producer (Velmora) >>"), std::string::npos);
  EXPECT_NE(file.find("13 0 obj\n<< /Type /XRef /Size 14 /W [1 4 2] /Index [1 13]"), std::string::npos);
  EXPECT_NE(file.find("/Width 30 /Height 40"), std::string::npos);
  EXPECT_NE(file.find("q 0 -30 40 0 0 30 cm /Im0 Do Q"), std::string::npos);  // orientation 6, 40 × 30 page
  EXPECT_NE(file.find("/MediaBox [0 0 40 30]"), std::string::npos);

  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "three.pdf", file);
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  EXPECT_EQ(velmora_testing::qpdf_check(dir / "three.pdf"), "");

  const std::vector<std::vector<std::uint8_t>> masked{masked_png};
  const std::string with_mask =
      text(*from_images::images_to_pdf(masked, from_images::ImagePageSize::A4, 500));
  EXPECT_NE(with_mask.find("/ColorSpace /DeviceGray /BitsPerComponent 8"), std::string::npos);
  EXPECT_NE(with_mask.find("/SMask 2 0 R"), std::string::npos);
  EXPECT_NE(with_mask.find("/MediaBox [0 0 595.276 841.89]"), std::string::npos);
  EXPECT_EQ(from_images::images_to_pdf(three, from_images::ImagePageSize::Image, 36)->size(), pdf->size());
  EXPECT_EQ(text(*from_images::images_to_pdf(std::vector<std::vector<std::uint8_t>>{opaque_png},
                                             from_images::ImagePageSize::Image, 0))
                .find("SMask"),
            std::string::npos);

  const std::vector<std::vector<std::uint8_t>> with_gif{jpeg, {'G', 'I', 'F', '8', '9', 'a'}};
  EXPECT_EQ(from_images::images_to_pdf(with_gif, from_images::ImagePageSize::A4, 36).error().message(),
            "picture 2 is not a JPEG or PNG that can go into a PDF");
  EXPECT_EQ(from_images::images_to_pdf({}, from_images::ImagePageSize::A4, 36).error().message(),
            "there is nothing to export");
}

// A photo shows on its page as the camera saw it: for each Exif orientation,
// the corner of the page where the first stored pixels appear.
TEST(PdfFromPictures, EveryExifOrientationShowsThePhotoUpright) {
  constexpr std::uint32_t w = 30, h = 20;
  auto rgba = pixels(w, h, 255);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c) rgba[(std::size_t{y} * w + x) * 4 + c] = x < 10 && y < 8 ? 0 : 255;
  const auto jpeg = *raster::encode_page(rgba, w, h, raster::PageImageFormat::Jpeg, 72);
  struct Case {
    std::uint8_t orientation;
    bool right, bottom;
  };
  const Case cases[] = {{1, false, false}, {2, true, false}, {3, true, true}, {4, false, true},
                        {5, false, false}, {6, true, false}, {7, true, true}, {8, false, true}};
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  ASSERT_TRUE(pdfium.ok()) << pdfium.problem();
  for (const Case& c : cases) {
    const std::vector<std::vector<std::uint8_t>> one{with_orientation(jpeg, c.orientation)};
    const auto pdf = from_images::images_to_pdf(one, from_images::ImagePageSize::Image, 0);
    ASSERT_TRUE(pdf);
    auto page = pdfium.render_grey(text(*pdf), 0, 120);
    ASSERT_TRUE(page) << int{c.orientation};
    double sum_x = 0, sum_y = 0, dark = 0;
    for (int y = 0; y < page->height; ++y)
      for (int x = 0; x < page->width; ++x)
        if (page->at(x, y) < 128) sum_x += x, sum_y += y, ++dark;
    ASSERT_GT(dark, 0) << int{c.orientation};
    EXPECT_EQ(sum_x / dark > page->width / 2.0, c.right) << int{c.orientation};
    EXPECT_EQ(sum_y / dark > page->height / 2.0, c.bottom) << int{c.orientation};
  }
}

}  // namespace
