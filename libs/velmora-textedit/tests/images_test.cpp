// Image placements: where each "Do" lands, and moving one.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velmora_textedit/images.hpp>

#include "text_fixture.hpp"

namespace text_test {
namespace {

using velmora_textedit::ImagePlacement;
using velmora_textedit::list_image_placements;
using velmora_textedit::Rect;

// Lists straight from content bytes, without a document. A listing error is thrown, so the test
// fails with the lister's own message.
std::vector<ImagePlacement> placements(std::string_view content) {
  auto listed = list_image_placements(0, std::vector<std::uint8_t>(content.begin(), content.end()));
  if (!listed) throw std::runtime_error(listed.error().message());
  return std::move(*listed);
}

// Lists from the page as it stands now, so after an edit the op_index values fit the rewritten
// content.
std::vector<ImagePlacement> placements_of(const velmora_doc::Document& doc) {
  auto content = doc.page_content_bytes(0);
  return placements(std::string(content->begin(), content->end()));
}

// The expected box encloses the four mapped corners of the unit square. For the quarter turn they
// are (300, 300), (300, 400), (250, 300) and (250, 400), which gives {250, 300, 300, 400}.
TEST(ImagePlacements, RectangleIsTheMappedUnitSquare) {
  struct Case {
    const char* content;
    Rect rect;
  };
  const Case cases[] = {
      {"q 200 0 0 100 50 600 cm /Im0 Do Q", {50, 600, 250, 700}},
      {"2 0 0 2 0 0 cm 100 0 0 50 10 10 cm /Im0 Do", {20, 20, 220, 120}},
      {"0 100 -50 0 300 300 cm /Im0 Do", {250, 300, 300, 400}},   // a quarter turn
      {"-100 0 0 -50 300 300 cm /Im0 Do", {200, 250, 300, 300}},  // mirrored
      {"Q 10 0 0 10 5 5 cm /Fm0 Do", {5, 5, 15, 15}},             // a stray "Q" changes nothing
      {"10 0 0 10 5 5 cm 1 2 3 cm /Im0 Do", {5, 5, 15, 15}},      // "cm" needs six numbers
  };
  for (const Case& c : cases) {
    auto listed = placements(c.content);
    ASSERT_EQ(listed.size(), 1u) << c.content;
    EXPECT_EQ(listed[0].rect, c.rect) << c.content;
  }
  // The last two "Do" operators have a number or nothing where the name belongs, so they are not
  // listed.
  auto two = placements("q 200 0 0 100 50 600 cm /Im0 Do Q /Im1 Do 5 Do Do");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].name, "Im1");
  EXPECT_EQ(two[1].rect, (Rect{0, 0, 1, 1})) << "placed under the matrix before the q";
  // Operators count from zero: q, cm, Do, Q, then this Do.
  EXPECT_EQ(two[1].op_index, 4u);

  auto broken = list_image_placements(0, std::vector<std::uint8_t>(100, '['));  // nested too deep
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("failed to decode content stream: "));
}

TEST(MoveImage, PaintsThePictureAgainTranslated) {
  auto doc = page_with("q 200 0 0 100 50 600 cm /Im0 Do Q", "");
  ASSERT_TRUE(velmora_textedit::move_image(doc, placements_of(doc).at(0), 10, -20));
  // The old "Do" is gone and the old content is wrapped in q/Q, so the appended block starts from
  // the page's initial matrix and can state the full placement: 50 + 10 and 600 - 20.
  EXPECT_EQ(content_of(doc), "q\nq\n200 0 0 100 50 600 cm\nQ\nQ\nq\n200 0 0 100 60 580 cm\n/Im0 Do\nQ");
  auto moved = placements_of(doc);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].rect, (Rect{60, 580, 260, 680}));

  // The second move finds it in the block the first one added, and wraps again.
  ASSERT_TRUE(velmora_textedit::move_image(doc, moved[0], 1, 1));
  EXPECT_TRUE(content_of(doc).starts_with("q\nq\nq\n"));
  EXPECT_EQ(placements_of(doc).at(0).rect, (Rect{61, 581, 261, 681}));
}

TEST(MoveImage, APlacementThatMovedIsRefused) {
  auto doc = page_with("q 200 0 0 100 50 600 cm /Im0 Do Q", "");
  auto placement = placements_of(doc).at(0);
  // Index 1 is the "cm" and 9 lies past the last operator; neither is a "Do" to move.
  for (std::size_t index : {std::size_t{1}, std::size_t{9}}) {
    placement.op_index = index;
    auto done = velmora_textedit::move_image(doc, placement, 1, 1);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, velmora_textedit::TextEditErrorKind::RunMoved);
  }
  EXPECT_EQ(content_of(doc), "q 200 0 0 100 50 600 cm /Im0 Do Q");

  auto undecodable = page_with("q 200 0 0 100 50 600 cm /Im0 Do Q " + std::string(100, '['), "");
  // The placement still carries index 9, yet the decoding failure is what gets reported.
  auto failed = velmora_textedit::move_image(undecodable, placement, 1, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, velmora_textedit::TextEditErrorKind::Decode);
}

}  // namespace
}  // namespace text_test
