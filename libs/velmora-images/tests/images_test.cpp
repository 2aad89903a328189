/*
 * Exercises the public image functions: what decode refuses, JPEG round trips, component counts,
 * resampling, the photograph test and the choice to compress. Most dictionaries come from
 * image_dict, which describes a plain 8-bit image, and a test then changes the entry it is about.
 * cmyk_jpeg calls libjpeg directly because encode_jpeg takes only 1 or 3 components.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <pdfobj/filters.hpp>
#include <pdfobj/graph.hpp>
#include <velmora_images/images.hpp>

namespace velmora_images {
namespace {

using pdfobj::Dictionary;
using pdfobj::Object;

// Leaves Filter out, so decode takes the data as raw samples unless a test sets one.
Dictionary image_dict(int width, int height, std::string_view space = "DeviceRGB") {
  Dictionary d;
  d.set("Type", pdfobj::name("XObject"));
  d.set("Subtype", pdfobj::name("Image"));
  d.set("Width", Object(width));
  d.set("Height", Object(height));
  d.set("ColorSpace", pdfobj::name(space));
  d.set("BitsPerComponent", Object(8));
  return d;
}

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t v = 0) { return std::vector<std::uint8_t>(n, v); }

// A CMYK JPEG straight from libjpeg, as print producers write them.
std::vector<std::uint8_t> cmyk_jpeg(int width, int height) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  // libjpeg's standard error manager exits the process on a fatal error, so a failure in this
  // helper ends the whole test run.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  // For CMYK input the defaults also turn on the Adobe marker, which is what makes the decoder
  // take the inks as inverted.
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // With its Adobe marker the inks are stored inverted: 255 is no ink.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4, 255);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // jpeg_destroy_compress does not release the buffer that jpeg_mem_dest allocated, so it is
  // copied and then freed by hand.
  std::vector<std::uint8_t> jpeg(out, out + size);
  std::free(out);
  return jpeg;
}

TEST(ImageDecode, RefusesWhatItCannotHandle) {
  struct Case {
    const char* what;
    Dictionary dict;
    std::size_t size;
    std::optional<unsigned> components;
  };
  auto with = [](Dictionary d, std::string_view key, Object v) {
    d.set(key, std::move(v));
    return d;
  };
  // A 4 × 2 image with 3 components needs exactly 24 bytes. The cases that pass 24 and 3 are
  // therefore refused for their one changed entry, and 23 and 25 bytes show that the size must
  // match exactly.
  const Case cases[] = {
      {"image mask", with(image_dict(4, 2), "ImageMask", Object(true)), 24, 3},
      {"decode array", with(image_dict(4, 2), "Decode", Object(pdfobj::Array{Object(1), Object(0)})), 24, 3},
      {"1 bit", with(image_dict(4, 2), "BitsPerComponent", Object(1)), 24, 3},
      {"16 bits", with(image_dict(4, 2), "BitsPerComponent", Object(16)), 24, 3},
      {"JPX", with(image_dict(4, 2), "Filter", pdfobj::name("JPXDecode")), 24, 3},
      {"CCITT", with(image_dict(4, 2), "Filter", pdfobj::name("CCITTFaxDecode")), 24, 3},
      {"no component count", image_dict(4, 2), 24, std::nullopt},
      {"23 bytes", image_dict(4, 2), 23, 3},
      {"25 bytes", image_dict(4, 2), 25, 3},
      {"zero width", image_dict(0, 2), 0, 3},
      {"width beyond 32 bits", with(image_dict(4, 2), "Width", Object(std::int64_t{1} << 33)), 24, 3},
      {"broken JPEG", with(image_dict(4, 2), "Filter", pdfobj::name("DCTDecode")), 24, 3},
  };
  // The data is all zeros, so the broken JPEG has no start marker and reaches its empty result
  // through libjpeg's fatal error.
  for (const Case& c : cases) EXPECT_FALSE(decode(c.dict, bytes(c.size), c.components)) << c.what;
  // The same dictionary unchanged is accepted, which shows that the refusals above come from the
  // changes.
  auto ok = decode(image_dict(4, 2), bytes(24, 7), 3);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->samples, bytes(24, 7));
  EXPECT_FALSE(ok->from_jpeg);
}

TEST(ImageDecode, JpegComesBackGreyOrRgb) {
  // The initialiser follows the member order of DecodedImage: samples, components, width, height,
  // from_jpeg.
  DecodedImage grey{bytes(64 * 8, 200), 1, 64, 8, false};
  auto jpeg = encode_jpeg(image_dict(64, 8), grey, 90);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(*jpeg->dict.get_name("ColorSpace"), "DeviceGray");
  EXPECT_EQ(*jpeg->dict.get_name("Filter"), "DCTDecode");
  // No component count is needed, since decode hands DCTDecode data to the JPEG decoder before it
  // looks at components.
  auto back = decode(jpeg->dict, jpeg->data.span(), std::nullopt);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->components, 1u);
  EXPECT_TRUE(back->from_jpeg);
  // JPEG is lossy, so the sample is compared with a tolerance.
  EXPECT_NEAR(back->samples[100], 200, 2);

  Dictionary cmyk = image_dict(16, 4, "DeviceCMYK");
  cmyk.set("Filter", pdfobj::name("DCTDecode"));
  // The 4 passed in does not decide the result: the picture comes back converted to 3 RGB
  // components.
  auto rgb = decode(cmyk, cmyk_jpeg(16, 4), 4);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->components, 3u);
  EXPECT_EQ(rgb->samples.size(), 16u * 4 * 3);
  EXPECT_GT(rgb->samples[0], 240);  // no ink is white

  // 16 bytes are right for 2 × 2 × 4, so the component count is the only reason to refuse.
  DecodedImage cmyk_samples{bytes(16, 0), 4, 2, 2, false};
  EXPECT_FALSE(encode_jpeg(image_dict(2, 2), cmyk_samples, 90));
}

TEST(ImageColorSpaces, ComponentCounts) {
  pdfobj::Graph graph;
  // A profile whose N is 2: it can be found and read, but the count is not one of 1, 3 and 4.
  const auto profile = graph.add(Object(pdfobj::Stream{[] {
                                                         Dictionary d;
                                                         d.set("N", Object(2));
                                                         return d;
                                                       }(),
                                                       {}}));
  const velmora_metrics::GraphResolve resolver(graph);
  auto array = [](std::initializer_list<Object> items) { return Object(pdfobj::Array(items)); };
  EXPECT_EQ(components_for(pdfobj::name("CalRGB"), resolver), 3u);
  EXPECT_EQ(components_for(pdfobj::name("G"), resolver), 1u);
  EXPECT_EQ(components_for(pdfobj::name("DeviceCMYK"), resolver), 4u);
  EXPECT_EQ(components_for(array({pdfobj::name("CalGray"), Object(Dictionary{})}), resolver), 1u);
  EXPECT_FALSE(components_for(array({pdfobj::name("ICCBased"), Object(profile)}), resolver));
  // Device names count only as bare names; in array form just CalGray, CalRGB and ICCBased are
  // recognised.
  EXPECT_FALSE(components_for(array({pdfobj::name("DeviceRGB")}), resolver));
  EXPECT_FALSE(components_for(
      array({pdfobj::name("Indexed"), pdfobj::name("DeviceRGB"), Object(1), pdfobj::literal("abcdef")}),
      resolver));
  Dictionary filters;
  filters.set("Filter", array({pdfobj::name("ASCII85Decode"), pdfobj::name("FlateDecode")}));
  EXPECT_EQ(final_filter(filters), "FlateDecode");
}

TEST(ImageResample, AreaAverages) {
  DecodedImage row{{10, 20, 30, 40, 50}, 1, 5, 1, false};
  // The middle sample is split between both halves: 10 × 0.4 + 20 × 0.4 + 30 × 0.2 = 18 and 30 ×
  // 0.2 + 40 × 0.4 + 50 × 0.4 = 42.
  EXPECT_EQ(downsample(row, 2, 1).samples, (std::vector<std::uint8_t>{18, 42}));
  EXPECT_EQ(downsample(row, 5, 1).samples, row.samples);
  // A target of 0 × 0 is raised to 1 × 1, whose single sample is the mean of the row, 30.
  const DecodedImage one = downsample(row, 0, 0);
  EXPECT_EQ(one.width, 1u);
  EXPECT_EQ(one.samples, std::vector<std::uint8_t>{30});
}

TEST(ImageResample, PhotographsHaveManyColours) {
  auto colours = [](unsigned distinct) {
    DecodedImage image{bytes(100 * 100 * 3), 3, 100, 100, false};
    // 10000 pixels give a step of 1, so every pixel is looked at and the number of colours seen is
    // exactly `distinct`.
    for (std::size_t p = 0; p < 100 * 100; ++p) {
      const unsigned c = p % distinct;
      image.samples[p * 3] = static_cast<std::uint8_t>(c & 255);
      // Carries the colour index past 255: without it, index 256 would look like index 0 and the
      // 257-colour case would have only 256.
      image.samples[p * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
    }
    return image;
  };
  EXPECT_FALSE(looks_photographic(colours(256)));
  EXPECT_TRUE(looks_photographic(colours(257)));
  DecodedImage grey{bytes(200), 1, 200, 1, false};
  // 129 grey levels, one more than the limit for a single component.
  for (std::size_t i = 0; i < 200; ++i) grey.samples[i] = static_cast<std::uint8_t>(i % 129);
  EXPECT_TRUE(looks_photographic(grey));
}

TEST(ImageEncode, SamplesAreCompressedOnlyWhenThatPays) {
  Dictionary dict = image_dict(20, 1, "DeviceGray");
  dict.set("DecodeParms", Object(Dictionary{}));
  dict.set("SMask", Object(pdfobj::ObjectId{9, 0}));
  // Removed so that the check below proves the entry is written anew and not just copied.
  dict.remove("BitsPerComponent");
  // Compression cannot pay for 20 bytes: even 1 compressed byte plus 19 is not below 20. The
  // samples stay raw and no Filter is set.
  const auto small = encode_samples(dict, DecodedImage{bytes(20), 1, 20, 1, false});
  EXPECT_FALSE(small.dict.contains("Filter"));
  EXPECT_EQ(small.data.size(), 20u);
  EXPECT_FALSE(small.dict.contains("DecodeParms"));
  EXPECT_TRUE(small.dict.contains("SMask"));
  EXPECT_EQ(small.dict.get_int("BitsPerComponent"), 8);
  const auto large =
      encode_samples(image_dict(100, 100, "DeviceGray"), DecodedImage{bytes(10000), 1, 100, 100, false});
  EXPECT_EQ(*large.dict.get_name("Filter"), "FlateDecode");
  // Inflating the data again shows that the Filter entry is true to the bytes and that no sample
  // was lost.
  auto inflated = pdfobj::flate_decode(large.data.span());
  ASSERT_TRUE(inflated);
  EXPECT_EQ(*inflated, bytes(10000));
}

}  // namespace
}  // namespace velmora_images
