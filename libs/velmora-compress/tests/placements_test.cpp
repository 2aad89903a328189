// Where page content draws each image, and which images are out of reach.

#include <gtest/gtest.h>

#include <velmora_compress/placements.hpp>

#include "compress_fixture.hpp"

namespace compress_test {
namespace {

using velmora_compress::find_placements;
using velmora_compress::Placements;

TEST(Placements, LargestDrawnSizePerAxisThroughMatricesAndForms) {
  struct Case {
    const char* content;
    const char* form;  // content of /Fm0, drawn by the page; none when null
    const char* form_entries;
    double width, height;
  };
  const Case cases[] = {
      {"q 200 0 0 100 50 50 cm /Im0 Do Q", nullptr, "", 200, 100},
      {"q 200 0 0 100 50 50 cm /Im0 Do Q q 100 0 0 300 0 0 cm /Im0 Do Q", nullptr, "", 200, 300},
      {"0 200 -100 0 300 50 cm /Im0 Do", nullptr, "", 200, 100},           // a quarter turn
      {"2 0 0 2 0 0 cm Q 10 0 0 10 0 0 cm /Im0 Do", nullptr, "", 10, 10},  // back to the page's start
      {"10 0 0 10 5 5 cm 1 2 3 4 5 cm /Im0 Do", nullptr, "", 10, 10},      // five operands: ignored
      {"/Fm0 Do", "100 0 0 100 0 0 cm /Im0 Do", "/Matrix [2 0 0 2 0 0]", 200, 200},
      {"2 0 0 2 0 0 cm /Fm0 Do", "5 0 0 5 0 0 cm Q 10 0 0 10 0 0 cm /Im0 Do", "/Matrix [3 0 0 3 0 0]", 60,
       60},
  };
  for (const Case& c : cases) {
    PageDoc page;
    const int image = page.small_image();
    std::string resources = fmt::format("/XObject << /Im0 {} 0 R", image);
    if (c.form) {
      // Without Resources of its own the form finds /Im0 in the page's.
      const int form = page.b.add_stream(
          fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] {}", c.form_entries), c.form);
      resources += fmt::format(" /Fm0 {} 0 R", form);
    }
    const Placements found = find_placements(page.build(resources + " >>", c.content));
    ASSERT_EQ(found.drawn.count(id(image)), 1u) << c.content;
    EXPECT_DOUBLE_EQ(found.drawn.at(id(image)).width, c.width) << c.content;
    EXPECT_DOUBLE_EQ(found.drawn.at(id(image)).height, c.height) << c.content;
    EXPECT_TRUE(found.unmeasured.empty()) << c.content;
  }
}

TEST(Placements, IgnoresDrawsItCannotFollow) {
  PageDoc page;
  page.small_image();
  // A direct XObject, an unknown name and a page without XObjects draw nothing measurable.
  auto direct = page.build("/XObject << /Im0 << /Subtype /Image /Width 1 /Height 1 >> >>",
                           "100 0 0 100 0 0 cm /Im0 Do /Nope Do");
  EXPECT_TRUE(find_placements(direct).drawn.empty());
  PageDoc bare;
  bare.small_image();
  EXPECT_TRUE(find_placements(bare.build("", "100 0 0 100 0 0 cm /Im0 Do")).drawn.empty());
}

TEST(Placements, ImagesOutOfReachAreUnmeasured) {
  // An image only in an annotation's appearance, and one drawn on the page and in a tiling pattern.
  PageDoc page;
  const int in_annotation = page.small_image();
  const int drawn = page.small_image();
  const int appearance = page.b.add_stream(
      fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /A {} 0 R >> >>",
                  in_annotation),
      "10 0 0 10 0 0 cm /A Do");
  const int annotation = page.b.add(
      fmt::format("<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << /N {} 0 R >> >>", appearance));
  const int pattern = page.b.add_stream(
      fmt::format("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                  "/Resources << /XObject << /P {} 0 R >> >>",
                  drawn),
      "10 0 0 10 0 0 cm /P Do");
  const Placements found = find_placements(
      page.build(fmt::format("/XObject << /Im0 {} 0 R >> /Pattern << /T {} 0 R >>", drawn, pattern),
                 "50 0 0 50 0 0 cm /Im0 Do", fmt::format("/Annots [{} 0 R]", annotation)));
  EXPECT_EQ(found.drawn.count(id(in_annotation)), 0u);
  EXPECT_EQ(found.unmeasured.count(id(in_annotation)), 1u);
  EXPECT_EQ(found.drawn.count(id(drawn)), 1u);
  EXPECT_EQ(found.unmeasured.count(id(drawn)), 1u);

  // Content that does not parse marks every image of its resources, also a pattern's.
  PageDoc broken;
  const int listed = broken.small_image();
  const int patterned = broken.small_image();
  const int tile = broken.b.add_stream(
      fmt::format("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                  "/Resources << /XObject << /P {} 0 R >> >>",
                  patterned),
      "/P Do");
  const Placements marked = find_placements(
      broken.build(fmt::format("/XObject << /Im0 {} 0 R >> /Pattern << /T {} 0 R >>", listed, tile),
                   "q 1 0 0 1 0 0 cm " + std::string(100, '[')));
  EXPECT_TRUE(marked.drawn.empty());
  EXPECT_EQ(marked.unmeasured, (std::set<velmora_doc::ObjectId>{id(listed), id(patterned)}));
}

TEST(Placements, FormsDeeperThanEightAreNotEntered) {
  // Forms nested `levels` deep, the innermost drawing the image.
  auto nested = [](int levels) {
    PageDoc page;
    const int image = page.small_image();
    std::string inner = fmt::format("/XObject << /Im0 {} 0 R >>", image);
    std::string draw = "10 0 0 10 0 0 cm /Im0 Do";
    for (int level = 0; level < levels; ++level) {
      const int form = page.b.add_stream(
          fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << {} >>", inner), draw);
      inner = fmt::format("/XObject << /Fm {} 0 R >>", form);
      draw = "/Fm Do";
    }
    return find_placements(page.build(inner, draw)).drawn.size();
  };
  EXPECT_EQ(nested(8), 1u);
  EXPECT_EQ(nested(9), 0u);
}

TEST(Placements, MatrixProductAppliesTheFirstThenTheSecond) {
  const auto m = velmora_compress::multiply({2, 0, 0, 2, 10, 0}, {0, 1, -1, 0, 5, 5});
  EXPECT_EQ(m, (velmora_compress::Matrix{0, 2, -2, 0, 5, 15}));
}

}  // namespace
}  // namespace compress_test
