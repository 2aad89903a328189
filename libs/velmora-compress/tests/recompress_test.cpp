// The image survey and the image pass on documents with real image streams.

#include <gtest/gtest.h>

#include <velmora_compress/compress.hpp>
#include <velmora_images/images.hpp>

#include "compress_fixture.hpp"

namespace compress_test {
namespace {

using velmora_compress::ImageReport;
using velmora_compress::recompress_images;

// An RGB photograph stored with Flate, `width` × `height` pixels.
int photo(PageDoc& page, int width, int height, std::string_view extra = "") {
  // Returns the object number, which callers write as "{} 0 R" in resources and content. `extra`
  // lands inside the image's dictionary, so it must be whole key and value pairs, as with "/SMask
  // 7 0 R".
  return page.b.add_stream(
      fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
                  "/BitsPerComponent 8 {}",
                  width, height, extra),
      velmora_testing::smooth_photo_pixels(width, height), true);
}

// The page drawing /Im0 (object `image`) at `width` × `height` points.
velmora_doc::Document drawing(PageDoc& page, int image, double width, double height) {
  // `image` must come from this same `page`, since only its number is written into the resources.
  // An image fills the unit square, so the matrix gives it exactly `width` × `height` points, and
  // its resolution is pixels × 72 / points.
  return page.build(fmt::format("/XObject << /Im0 {} 0 R >>", image),
                    fmt::format("q {} 0 0 {} 10 10 cm /Im0 Do Q", width, height));
}

// `num` must name an existing stream, because nothing is checked on the way. The result is a
// reference, so a test comparing a stream before and after a pass has to copy it first.
const pdfobj::Stream& stream_of(const velmora_doc::Document& doc, int num) {
  return (*doc.object(id(num)))->as_stream();
}

// Each target is tried just below or at its limit and just above it. An image exactly at the limit
// stays as it is, so the comparison has to be strict.
TEST(Recompress, ReducesOnlyAboveTheTargetWithItsMargin) {
  struct Case {
    double dpi, target;
    bool reduced;
  };
  // 165 is the limit for 150 dpi, 105.6 for 96 dpi.
  const Case cases[] = {{165.0, 150, false}, {165.01, 150, true}, {105.5, 96, false}, {105.7, 96, true}};
  for (const Case& c : cases) {
    PageDoc page;
    const int image = photo(page, 1650, 8);
    // The drawn size is worked back from the wanted resolution: at 165 dpi, 1650 pixels span 720
    // points. Both sides use the same factor, so the two axes have equal resolution.
    auto doc = drawing(page, image, 1650 * 72.0 / c.dpi, 8 * 72.0 / c.dpi);
    const ImageReport report = recompress_images(doc, c.target, 75);
    EXPECT_EQ(report.images_reduced, c.reduced ? 1u : 0u) << c.dpi;
    if (c.reduced) {
      const auto width = stream_of(doc, image).dict.get_int("Width");
      // The new width is rounded up: 1650 × 96 / 105.7 = 1498.6 gives 1499 pixels.
      EXPECT_EQ(width, static_cast<std::int64_t>(std::ceil(1650 * c.target / c.dpi))) << c.dpi;
      // Rounding up to whole pixels leaves the result slightly above the target, 96.03 dpi for
      // those 1499 pixels, hence the tolerance.
      EXPECT_NEAR(*report.reduced_to_dpi, c.target, 0.1) << c.dpi;
    }
  }
}

TEST(Recompress, PhotographsBecomeJpegAndDrawingsStayDeflate) {
  PageDoc page;
  const int picture = photo(page, 600, 600);
  // A flat-colour screenshot: two colours in blocks.
  std::string flat(600 * 600 * 3, '\xff');
  // The first 540,000 bytes are 300 full rows of 1800 bytes, so the upper half is dark and the
  // lower half stays white.
  for (std::size_t i = 0; i < flat.size() / 2; ++i) flat[i] = '\x20';
  const int screenshot = page.b.add_stream(
      "/Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB /BitsPerComponent 8",
      flat, true);
  // Both images have 600 pixels across 100 points, which is 432 dpi. Resolution therefore calls
  // for reducing both, and only their content can lead to different filters.
  auto doc = page.build(fmt::format("/XObject << /A {} 0 R /B {} 0 R >>", picture, screenshot),
                        "q 100 0 0 100 0 0 cm /A Do Q q 100 0 0 100 200 0 cm /B Do Q");
  const ImageReport report = recompress_images(doc, 150, 75);
  EXPECT_EQ(report.images, 2u);
  EXPECT_EQ(report.adjustable, 2u);
  EXPECT_EQ(report.images_reduced, 2u);
  EXPECT_EQ(velmora_images::final_filter(stream_of(doc, picture).dict), "DCTDecode");
  EXPECT_EQ(velmora_images::final_filter(stream_of(doc, screenshot).dict), "FlateDecode");
  EXPECT_EQ(stream_of(doc, screenshot).dict.get_int("Width"), 209);  // ceil(600 × 150 / 432)
}

// Drawn images of unsupported kinds must not count as adjustable, and images that the page content
// does not draw must not be counted at all. In both cases the stream has to stay equal, dictionary
// and data alike.
TEST(Recompress, LeavesWhatItCannotRewriteExactlyAsItWas) {
  struct Case {
    const char* what;
    const char* dict;
  };
  const Case cases[] = {
      {"CMYK JPEG", "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode"},
      {"Indexed", "/ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] /BitsPerComponent 8"},
      {"1-bit", "/ColorSpace /DeviceGray /BitsPerComponent 1"},
      {"JPX", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode"},
      {"Decode array", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]"},
      {"colour-key mask", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 10]"},
      {"stencil", "/ImageMask true /BitsPerComponent 1"},
  };
  for (const Case& c : cases) {
    PageDoc page;
    // The filler is 90,000 bytes, one for each of 300 × 300 pixels. It is no real JPEG or JPX
    // data, so those cases rest on what the dictionary declares.
    const int image =
        page.b.add_stream(fmt::format("/Type /XObject /Subtype /Image /Width 300 /Height 300 {}", c.dict),
                          std::string(90000, 'x'));
    // 300 pixels across 20 points make 1080 dpi, far above the 96 dpi target, so an image left
    // alone here was not spared for its resolution.
    auto doc = drawing(page, image, 20, 20);
    // A copy, not a reference, because the pass works on `doc` itself and the comparison needs the
    // earlier state.
    const pdfobj::Stream before = stream_of(doc, image);
    const ImageReport report = recompress_images(doc, 96, 60);
    EXPECT_EQ(report.adjustable, 0u) << c.what;
    EXPECT_EQ(report.images_reduced + report.images_reencoded, 0u) << c.what;
    EXPECT_EQ(stream_of(doc, image), before) << c.what;
  }
  // An image only in an annotation's appearance, and one that nothing draws.
  PageDoc page;
  // This image is reachable only through the annotation's /AP entry. The other one is listed in
  // the page's resources as /U, but the page content is empty, so being listed must not count as
  // being drawn.
  const int in_annotation = photo(page, 400, 400);
  const int undrawn = photo(page, 400, 400);
  const int appearance = page.b.add_stream(
      fmt::format("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /A {} 0 R >> >>",
                  in_annotation),
      "10 0 0 10 0 0 cm /A Do");
  const int annotation = page.b.add(
      fmt::format("<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << /N {} 0 R >> >>", appearance));
  auto doc = page.build(fmt::format("/XObject << /U {} 0 R >>", undrawn), "",
                        fmt::format("/Annots [{} 0 R]", annotation));
  const pdfobj::Stream before_annotation = stream_of(doc, in_annotation);
  const pdfobj::Stream before_undrawn = stream_of(doc, undrawn);
  const ImageReport report = recompress_images(doc, 96, 60);
  EXPECT_EQ(report.images, 0u);
  EXPECT_EQ(stream_of(doc, in_annotation), before_annotation);
  EXPECT_EQ(stream_of(doc, undrawn), before_undrawn);
}

TEST(Recompress, JpegWithIccProfileKeepsItsColourSpace) {
  PageDoc page;
  // The bytes are no valid profile: the test needs only an /ICCBased array to refer to, with /N 3
  // matching the three components of the JPEG.
  const int profile = page.b.add_stream("/N 3", "not a real profile");
  velmora_images::DecodedImage source;
  source.width = source.height = 200;
  source.components = 3;
  const std::string pixels = velmora_testing::smooth_photo_pixels(200, 200);
  source.samples.assign(pixels.begin(), pixels.end());
  pdfobj::Dictionary dict;
  // Quality 100 leaves the pass at 60 something to lower. Only the encoded data is used
  // afterwards; the image's dictionary is written by hand below so that it names the ICC colour
  // space and not a plain device one.
  auto jpeg = velmora_images::encode_jpeg(dict, source, 100);
  ASSERT_TRUE(jpeg);
  const int image = page.b.add_stream(
      fmt::format("/Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace [/ICCBased {} 0 R] "
                  "/BitsPerComponent 8 /Filter /DCTDecode",
                  profile),
      jpeg->data.view());
  // 72 dpi: kept at its size, re-encoded at a lower quality.
  auto doc = drawing(page, image, 200, 200);
  const ImageReport report = recompress_images(doc, 150, 60);
  ASSERT_EQ(report.images_reencoded, 1u);
  const pdfobj::Object* space = stream_of(doc, image).dict.get("ColorSpace");
  // The array form is checked before its first element is read. A pass that replaced the space
  // with a plain name such as /DeviceRGB would stop here.
  ASSERT_TRUE(space && space->is_array());
  EXPECT_TRUE(space->as_array()[0].is_name("ICCBased"));
  EXPECT_EQ(velmora_images::final_filter(stream_of(doc, image).dict), "DCTDecode");
}

// The chosen quality reaches the encoder: the same photograph stored at a
// lower quality takes fewer bytes.
TEST(Recompress, LowerQualityGivesASmallerPhotograph) {
  std::size_t sizes[2] = {};
  const std::uint8_t qualities[2] = {30, 90};
  for (int i = 0; i < 2; ++i) {
    // Each quality starts from a fresh document, because the pass rewrites the image in place and
    // a second run would start from the first one's JPEG.
    PageDoc page;
    const int image = photo(page, 400, 400);
    auto doc = drawing(page, image, 400, 400);  // 72 dpi: kept at its size, only re-encoded
    const ImageReport report = recompress_images(doc, 150, qualities[i]);
    // The cast makes a failure print the quality as a number; a std::uint8_t would be printed as a
    // character.
    ASSERT_EQ(report.images_reencoded, 1u) << int(qualities[i]);
    ASSERT_EQ(velmora_images::final_filter(stream_of(doc, image).dict), "DCTDecode");
    sizes[i] = stream_of(doc, image).data.size();
  }
  // In whole numbers, the size at quality 30 must be under 80 % of the size at 90: against 10,000
  // bytes, 7,999 passes and 8,000 fails.
  EXPECT_LT(sizes[0] * 10, sizes[1] * 8) << sizes[0] << " vs " << sizes[1];
}

TEST(Recompress, SoftMaskIsReducedInTheSameProportion) {
  PageDoc page;
  std::string alpha(200 * 200, '\0');
  // Every row is the same ramp from 0 to 199, so the mask has varying values and not one flat
  // level.
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<char>(i % 200);
  const int mask = page.b.add_stream(
      "/Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceGray /BitsPerComponent 8",
      alpha, true);
  // The mask has half as many pixels per side as the image, so a pass that gave the mask the
  // image's new size, and not the same proportion, would be noticed.
  const int image = photo(page, 400, 400, fmt::format("/SMask {} 0 R", mask));
  auto doc = drawing(page, image, 100, 100);  // 288 dpi
  const ImageReport report = recompress_images(doc, 150, 75);
  ASSERT_EQ(report.images_reduced, 1u);
  const pdfobj::Dictionary& reduced = stream_of(doc, image).dict;
  EXPECT_EQ(reduced.get_int("Width"), 209);  // ceil(400 × 150 / 288)
  const auto new_mask = reduced.get_ref("SMask");
  ASSERT_TRUE(new_mask);
  // The reduced mask is a new object and the image's /SMask is pointed at it; the lookup below
  // follows the new reference.
  EXPECT_NE(*new_mask, id(mask));
  const pdfobj::Dictionary& mask_dict = (*doc.object(*new_mask))->as_stream().dict;
  EXPECT_EQ(mask_dict.get_int("Width"), 105);  // ceil(209 × 200 / 400)
  EXPECT_EQ(mask_dict.get_int("Height"), 105);
  // `scaled` takes the old size, then the image's new and old sizes, and rounds up: 200 × 209 /
  // 400 = 104.5 gives 105. In the next check 3 × 1 / 4000 still gives 1, so a thin mask does not
  // shrink to nothing.
  EXPECT_EQ(velmora_compress::scaled(200, 209, 400), 105u);
  EXPECT_EQ(velmora_compress::scaled(3, 1, 4000), 1u);
}

TEST(Survey, LargeLosslessImagesAndTheSharpestResolution) {
  // A grey image stored without compression, drawn at 120 dpi.
  auto report_for = [](int width, int height) {
    PageDoc page;
    const int image = page.b.add_stream(
        fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8",
                    width, height),
        std::string(static_cast<std::size_t>(width) * height, '\x80'));
    return velmora_compress::survey(drawing(page, image, width * 72.0 / 120, height * 72.0 / 120));
  };
  // The two sizes lie on either side of the limit for a large image without fixing where it is;
  // both are drawn at the same resolution, so only their byte counts matter.
  const ImageReport large = report_for(600, 512);  // 307,200 bytes
  EXPECT_EQ(large.adjustable, 1u);
  EXPECT_TRUE(large.large_lossless);
  EXPECT_NEAR(*large.max_dpi, 120, 1e-3);             // drawn sizes are single-precision reals
  EXPECT_FALSE(report_for(320, 320).large_lossless);  // 102,400 bytes

  // A page with only a stroked line has no resolution to report, so `max_dpi` is empty and not
  // zero, and callers have to test it before reading it.
  PageDoc empty;
  const ImageReport none = velmora_compress::survey(empty.build("", "0 0 m 10 10 l S"));
  EXPECT_EQ(none.images, 0u);
  EXPECT_FALSE(none.max_dpi);
}

}  // namespace
}  // namespace compress_test
