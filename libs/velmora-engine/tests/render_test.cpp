#include <gtest/gtest.h>
#include <velmora_testing/testing.hpp>

#include <array>

#include "bitmap_size.hpp"
#include "engine_fixture.hpp"

namespace velmora_engine {
namespace {

using testing::engine;
using testing::error_text;
using testing::OpenPdf;

using Pixel = std::array<std::uint8_t, 4>;

Pixel pixel_at(const RenderedTile& tile, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * tile.width + x) * 4;
  return {tile.rgba[at], tile.rgba[at + 1], tile.rgba[at + 2], tile.rgba[at + 3]};
}

constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kRed{255, 0, 0, 255};

TEST(BitmapSize, NarrowsToSixtyFourMillionPixelsKeepingTheAspect) {
  struct Case {
    float page_width, page_height;
    std::uint32_t requested;
    int width, height;
  };
  const Case cases[] = {
      {612, 792, 10000, 7032, 9100},                                 // US Letter, capped
      {612, 792, 5000, 5000, 6471},  {500, 500, 20000, 8000, 8000},  // exactly 64 million pixels is allowed
      {612, 792, 0, 1, 1},           {612, 792, 1200, 1200, 1553},
      {792, 612, 1200, 1200, 927},   {1000, 10, 20, 20, 1},  // 0.2 rows rounds up to one
  };
  for (const Case& c : cases) {
    auto size = bitmap_size(c.page_width, c.page_height, c.requested);
    ASSERT_TRUE(size) << error_text(size);
    EXPECT_EQ(size->width, c.width) << c.requested;
    EXPECT_EQ(size->height, c.height) << c.requested;
  }
}

TEST(BitmapSize, RefusesBuffersOver256MiBAndEmptyBitmaps) {
  // A page a hundred million points wide and one high: the pixel cap leaves
  // 80 million pixels in one row, whose rounding would double the bitmap.
  auto wide = bitmap_size(1e8f, 1, 100'000'000);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message(),
            "render failed: a bitmap of 80000000 × 1 pixels would need more than 256 MiB");
  auto flat = bitmap_size(612, 0, 100);
  ASSERT_FALSE(flat);
  EXPECT_EQ(flat.error().kind, EngineError::Kind::RenderFailed);
  EXPECT_FALSE(bitmap_size(0, 0, 100));
}

TEST(RenderPage, DrawsABlackSquareWhereThePageHasIt) {
  // A 200-point page with a 50-point square at (100, 100) from the bottom left.
  OpenPdf doc(velmora_testing::make_simple_pdf(
      {{.width = 200, .height = 200, .content = "0 0 0 rg 100 100 50 50 re f 1 0 0 rg 0 190 10 10 re f"}}));
  auto tile = engine().render_page_once(doc.handle(), 0, 400);
  ASSERT_TRUE(tile) << error_text(tile);
  ASSERT_EQ(tile->width, 400u);
  ASSERT_EQ(tile->height, 400u);
  ASSERT_EQ(tile->rgba.size(), 400u * 400u * 4u);
  // At two pixels a point the square covers x 200..300 and, counted from the
  // top, y 100..200; the red mark sits in the top left corner.
  for (auto [x, y] : {std::pair{205u, 105u}, {295u, 195u}, {250u, 150u}})
    EXPECT_EQ(pixel_at(*tile, x, y), kBlack);
  for (auto [x, y] : {std::pair{195u, 150u}, {305u, 150u}, {250u, 95u}, {250u, 205u}, {399u, 399u}}) {
    EXPECT_EQ(pixel_at(*tile, x, y), kWhite) << x << "," << y;
  }
  EXPECT_EQ(pixel_at(*tile, 5, 5), kRed);  // red first: the bytes run red, green, blue, alpha
  std::size_t black = 0;
  for (std::uint32_t y = 0; y < 400; ++y) {
    for (std::uint32_t x = 0; x < 400; ++x) black += pixel_at(*tile, x, y) == kBlack;
  }
  EXPECT_NEAR(static_cast<double>(black), 100.0 * 100.0, 400.0);
}

TEST(RenderPage, BlankPageIsOpaqueWhite) {
  OpenPdf doc(velmora_testing::make_simple_pdf({{.width = 300, .height = 100}}));
  auto tile = engine().render_page_once(doc.handle(), 0, 0);
  ASSERT_TRUE(tile) << error_text(tile);
  EXPECT_EQ(tile->width, 1u);
  EXPECT_EQ(tile->height, 1u);  // a third of a row still gets one
  auto wide = engine().render_page_once(doc.handle(), 0, 90);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->height, 30u);
  for (std::size_t i = 0; i < wide->rgba.size(); ++i) ASSERT_EQ(wide->rgba[i], 255) << i;
}

TEST(RenderPage, ErrorsAreAnsweredAndNotCached) {
  OpenPdf doc(velmora_testing::make_numbered_pdf(3));
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto missing = engine().render_page_shared(doc.handle(), 9, 100);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "page index 9 out of range (document has 3 pages)");
  }
  auto unknown = engine().render_page(99999999, 0, 100);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown document handle 99999999");

  OpenPdf huge(velmora_testing::make_simple_pdf({{.width = 1e8, .height = 1}}));
  auto refused = engine().render_page(huge.handle(), 0, 100'000'000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "render failed: a bitmap of 80000000 × 1 pixels would need more than 256 MiB");
}

TEST(TileCache, SharesOneBitmapPerHandlePageAndWidth) {
  OpenPdf doc(velmora_testing::make_numbered_pdf(2));
  auto first = engine().render_page_shared(doc.handle(), 0, 120);
  auto again = engine().render_page_shared(doc.handle(), 0, 120);
  ASSERT_TRUE(first && again) << error_text(first);
  EXPECT_EQ(first->get(), again->get());  // rendered once, answered twice

  auto other_width = engine().render_page_shared(doc.handle(), 0, 121);
  auto other_page = engine().render_page_shared(doc.handle(), 1, 120);
  ASSERT_TRUE(other_width && other_page);
  EXPECT_NE(other_width->get(), first->get());
  EXPECT_NE(other_page->get(), first->get());

  // The uncached render is a new bitmap and leaves the cache as it was.
  auto once = engine().render_page_once(doc.handle(), 0, 120);
  ASSERT_TRUE(once);
  EXPECT_EQ(once->rgba, (*first)->rgba);
  EXPECT_EQ(first->use_count(), 3);  // ours twice, the cache once

  // Through the Engine interface the caller gets its own copy.
  const Engine& as_engine = engine();
  auto owned = as_engine.render_page(doc.handle(), 0, 120);
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->rgba, (*first)->rgba);
  EXPECT_EQ(owned->width, 120u);
}

TEST(TileCache, EvictsTheLeastRecentlyUsedOf64) {
  OpenPdf doc(velmora_testing::make_simple_pdf({{.width = 100, .height = 100}}));
  std::vector<std::shared_ptr<const RenderedTile>> tiles;
  for (std::uint32_t width = 10; width < 74; ++width) {  // 64 entries
    auto tile = engine().render_page_shared(doc.handle(), 0, width);
    ASSERT_TRUE(tile) << error_text(tile);
    tiles.push_back(*tile);
  }
  auto reread = engine().render_page_shared(doc.handle(), 0, 10);  // now the most recently used
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->get(), tiles[0].get());
  reread->reset();

  ASSERT_TRUE(engine().render_page_shared(doc.handle(), 0, 74));  // the 65th key
  EXPECT_EQ(tiles[1].use_count(), 1);                             // width 11 was dropped from the cache
  EXPECT_EQ(tiles[0].use_count(), 2);
  EXPECT_EQ(tiles[2].use_count(), 2);
}

TEST(TileCache, ClosingAHandleDropsItsEntries) {
  auto handle = engine().open_bytes(testing::to_bytes(velmora_testing::make_numbered_pdf(1)));
  ASSERT_TRUE(handle);
  auto tile = engine().render_page_shared(*handle, 0, 64);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->use_count(), 2);
  engine().close(*handle);
  // The close is not awaited; the next request of this thread is served after it.
  auto after = engine().render_page_shared(*handle, 0, 64);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message(), "unknown document handle " + std::to_string(*handle));
  EXPECT_EQ(tile->use_count(), 1);
}

}  // namespace
}  // namespace velmora_engine
