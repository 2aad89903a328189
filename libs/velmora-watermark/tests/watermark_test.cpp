/*
 * Tests watermarking from the checks on the options to the rendered page. Most tests build a
 * one-page PDF in memory, stamp it and search the page's content for the operators the stamp
 * should hold, with coordinates worked out by hand. The last two save the document and give it to
 * separate readers: command-line tools for where the text lies, and the rendering engine for the
 * logo's pixels.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <velmora_doc/document.hpp>
#include <velmora_engine/engine_handle.hpp>
#include <velmora_testing/testing.hpp>
#include <velmora_watermark/watermark.hpp>

namespace {

using velmora_testing::PageSpec;
using velmora_watermark::Band;
using velmora_watermark::WatermarkLocation;
using velmora_watermark::WatermarkLogo;
using velmora_watermark::WatermarkOptions;

// The extra string carries further page entries in PDF syntax, such as "/Rotate 90".
std::string page_pdf(float width = 612, float height = 792, std::string extra = {}) {
  return velmora_testing::make_simple_pdf({PageSpec{width, height, "", std::move(extra)}});
}

// Valid options unless the text is blank, so a test can change one field and know what caused the
// result.
WatermarkOptions text_options(std::string text, WatermarkLocation location = WatermarkLocation::Full) {
  WatermarkOptions o;
  o.text = std::move(text);
  o.opacity = 0.5f;
  o.location = location;
  return o;
}

// Repeats one RGBA pixel w × h times, so the buffer has exactly the length embed_logo asks for.
WatermarkLogo solid_logo(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  WatermarkLogo logo{{}, w, h};
  for (std::uint32_t i = 0; i < w * h; ++i) logo.rgba.insert(logo.rgba.end(), rgba.begin(), rgba.end());
  return logo;
}

// The page's content after the watermark, or the error's text.
std::string stamped_content(const std::string& pdf, const WatermarkOptions& options, std::uint32_t page = 0) {
  // Failures come back as text in place of the content, so a search in the caller fails and can
  // print the reason.
  auto doc = velmora_doc::Document::from_bytes(pdf);
  if (!doc) return doc.error().message();
  auto applied = velmora_watermark::apply_watermark(*doc, options);
  if (!applied) return "error: " + applied.error().message();
  auto content = doc->page_content_bytes(page);
  if (!content) return content.error().message();
  return std::string(content->begin(), content->end());
}

// Each tile opens with a move to its centre, written with a bare "1 0 0 1". A logo's own matrix
// also follows a q, but its numbers have two decimals, so it is not counted.
std::size_t tiles(std::string_view content) {
  std::size_t n = 0;
  for (auto at = content.find("q\n1 0 0 1 "); at != std::string_view::npos;
       at = content.find("q\n1 0 0 1 ", at + 1))
    ++n;
  return n;
}

TEST(Watermark, OptionsAreCheckedBeforeTheDocumentIsTouched) {
  struct Case {
    WatermarkOptions options;
    std::string error;  // empty: accepted
  };
  // Applies one change to options that are otherwise valid.
  auto with = [](auto change) {
    WatermarkOptions o = text_options("DRAFT");
    change(o);
    return o;
  };
  // Opacity includes both ends of its range, so 0 passes, while a text scale of 0 does not. NaN
  // fails every comparison and has to be refused as well.
  const Case cases[] = {
      {text_options("   \t"), "a watermark needs text, a logo, or both"},
      {with([](auto& o) { o.opacity = 1.01f; }), "opacity must be within 0..=1, got 1.01"},
      {with([](auto& o) { o.opacity = -0.25f; }), "opacity must be within 0..=1, got -0.25"},
      {with([](auto& o) { o.opacity = std::nanf(""); }), "opacity must be within 0..=1, got NaN"},
      {with([](auto& o) { o.opacity = 0; }), ""},
      {with([](auto& o) { o.orientation = 90; }), "orientation must be 0 or 45 degrees, got 90"},
      {with([](auto& o) { o.text_scale = 0; }), "text scale must be a positive finite number, got 0"},
      {with([](auto& o) { o.text_scale = INFINITY; }),
       "text scale must be a positive finite number, got inf"},
      {with([](auto& o) { o.text_scale = 1.5f; }), ""},
  };
  for (const Case& c : cases) {
    auto doc = velmora_doc::Document::from_bytes(page_pdf());
    ASSERT_TRUE(doc);
    auto r = velmora_watermark::apply_watermark(*doc, c.options);
    // Success is mapped to an empty string to match the accepted cases.
    EXPECT_EQ(r ? std::string() : r.error().message(), c.error);
  }
}

TEST(Watermark, LocationsAreReadExactly) {
  EXPECT_EQ(velmora_watermark::location_from_str("top-bottom").value(), WatermarkLocation::TopBottom);
  EXPECT_EQ(velmora_watermark::location_from_str("full").value(), WatermarkLocation::Full);
  // Matching is case-sensitive, and the refused text is shown in quotes with inner quotes escaped,
  // so an empty name is still visible in the message.
  for (auto [given, shown] :
       {std::pair{"Top", "\"Top\""}, std::pair{"", "\"\""}, std::pair{"a\"b", "\"a\\\"b\""}}) {
    auto r = velmora_watermark::location_from_str(given);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), std::string("unknown watermark location ") + shown +
                                       " (expected top, bottom, top-bottom or full)");
  }
}

TEST(Watermark, BandsFollowTheCellHeight) {
  using velmora_watermark::bands;
  // At width 612 the cell is 0.16 × 612 = 97.92 wide and half that, 48.96, high. At width 100 the
  // minimums apply: 40 wide and 24 high.
  EXPECT_EQ(bands(WatermarkLocation::Full, 612, 792), (std::vector<Band>{{0, 0, 612, 792}}));
  EXPECT_EQ(bands(WatermarkLocation::Top, 612, 792), (std::vector<Band>{{0, 0, 612, 48.96f}}));
  EXPECT_EQ(bands(WatermarkLocation::Bottom, 612, 792), (std::vector<Band>{{0, 792 - 48.96f, 612, 48.96f}}));
  // The cell height of 24 is cut to the page's 10.
  EXPECT_EQ(bands(WatermarkLocation::Top, 100, 10), (std::vector<Band>{{0, 0, 100, 10}}));
  // Two bands of 24 would overlap on a page 30 high, so each is limited to half the height, 15.
  EXPECT_EQ(bands(WatermarkLocation::TopBottom, 100, 30),
            (std::vector<Band>{{0, 0, 100, 15}, {0, 15, 100, 15}}));
}

TEST(Watermark, TileCountsOfALetterPage) {
  struct Case {
    WatermarkLocation location;
    std::size_t tiles;
  };
  // A = 97.92, B = 48.96; pitches 146.88 across and 73.44 down: the whole
  // cells that fit are 4 columns and 10 rows (a fifth column or an eleventh
  // row would be cut off at the page's edge).
  for (const Case& c : {Case{WatermarkLocation::Full, 40}, Case{WatermarkLocation::Top, 4},
                        Case{WatermarkLocation::Bottom, 4}, Case{WatermarkLocation::TopBottom, 8}}) {
    const std::string content = stamped_content(page_pdf(), text_options("DRAFT", c.location));
    EXPECT_EQ(tiles(content), c.tiles) << content.substr(0, 200);
  }
  // The grid is centred: the first tile's centre is half the leftover (12.24 across,
  // 28.8 down), a half gap and a half cell in from the top-left corner; the last
  // column's cell ends that same 12.24 inside the right edge.
  const std::string content = stamped_content(page_pdf(), text_options("DRAFT"));
  // Across: 12.24 + 24.48 + 48.96 = 85.68. Down: 28.8 + 12.24 + 24.48 = 65.52, and since the
  // content's y runs upwards this is written as 792 - 65.52 = 726.48.
  EXPECT_NE(content.find("q\n1 0 0 1 85.68 726.48 cm\n"), std::string::npos) << content.substr(0, 300);
  // Three pitches further right: 85.68 + 3 × 146.88 = 526.32.
  EXPECT_NE(content.find("q\n1 0 0 1 526.32 726.48 cm\n"), std::string::npos) << content.substr(0, 300);
}

TEST(Watermark, TextIsWrittenOneByteACharacter) {
  struct Case {
    std::string text;
    std::string written;
  };
  // The cases cover a character whose code differs from its UTF-8 bytes, the escaped delimiters
  // and backslash, a character the font has no code for, and the euro sign, which is 80 in
  // WinAnsi. The last also shows that outer spaces are trimmed before encoding.
  const Case cases[] = {{"Caf\xC3\xA9", "(Caf\xE9) Tj"},
                        {"a(b)\\", "(a\\(b\\)\\\\) Tj"},
                        {"\xE4\xB8\xAD x", "(? x) Tj"},
                        {"  5 \xE2\x82\xAC ", "(5 \x80) Tj"}};
  for (const Case& c : cases) {
    const std::string content = stamped_content(page_pdf(), text_options(c.text));
    EXPECT_NE(content.find(c.written), std::string::npos) << c.text;
  }
}

TEST(Watermark, LogoBuffersMustMatchTheirSize) {
  struct Case {
    WatermarkLogo logo;
    std::string error;
  };
  // The 0x0 logo has a buffer of matching length and is refused all the same, because a picture
  // needs at least one pixel. The last size needs more bytes than 64 bits can count, yet the
  // message still gives the full number.
  const Case cases[] = {
      {{std::vector<std::uint8_t>(15), 2, 2}, "logo buffer is 15 bytes but 2x2 RGBA needs 16"},
      {{{}, 0, 0}, "logo buffer is 0 bytes but 0x0 RGBA needs 0"},
      {{std::vector<std::uint8_t>(4), 4294967295u, 4294967295u},
       "logo buffer is 4 bytes but 4294967295x4294967295 RGBA needs 73786976260478468100"},
  };
  for (const Case& c : cases) {
    auto doc = velmora_doc::Document::from_bytes(page_pdf());
    ASSERT_TRUE(doc);
    // With no text, the logo alone gets the options past the check, so the error seen is the one
    // about its buffer.
    WatermarkOptions o = text_options("");
    o.logo = c.logo;
    auto r = velmora_watermark::apply_watermark(*doc, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
  }
}

TEST(Watermark, PagesPastTheEndFailAndEmptyListsStampNothing) {
  auto doc = velmora_doc::Document::from_bytes(page_pdf());
  ASSERT_TRUE(doc);
  WatermarkOptions o = text_options("X");
  o.pages = std::vector<std::uint32_t>{0, 3};
  auto r = velmora_watermark::apply_watermark(*doc, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "page index 3 out of range (document has 1 pages)");
  // An empty list is not the same as no list: without a list every page is stamped, with an empty
  // one none is.
  o.pages = std::vector<std::uint32_t>{};
  EXPECT_NE(stamped_content(page_pdf(), o).find("BT /F1"), 0u);
  EXPECT_EQ(tiles(stamped_content(page_pdf(), o)), 0u);
}

TEST(Watermark, ASecondWatermarkIsDrawnOverTheFirstUnderTheNextName) {
  auto doc = velmora_doc::Document::from_bytes(page_pdf());
  ASSERT_TRUE(doc);
  ASSERT_TRUE(velmora_watermark::apply_watermark(*doc, text_options("ONE")));
  ASSERT_TRUE(velmora_watermark::apply_watermark(*doc, text_options("TWO")));
  auto content = doc->page_content_bytes(0);
  ASSERT_TRUE(content);
  const std::string text(content->begin(), content->end());
  // The graphics state of the second stamp is a different object, so it gets a name of its own on
  // the page. The " gs" in the search keeps the first name from matching inside the second.
  EXPECT_LT(text.find("/VLMWmGs gs"), text.find("/VLMWmGs1 gs"));
  EXPECT_LT(text.find("(ONE) Tj"), text.find("(TWO) Tj"));
}

// Independent readers: qpdf accepts the file, and poppler finds the text
// upright inside the visible area of cropped and turned pages.
TEST(Watermark, BandsLieAlongTheShownEdgesOfCroppedAndTurnedPages) {
  // Without these tools the test fails; it is not skipped.
  ASSERT_TRUE(velmora_testing::installed({"pdftotext", "qpdf"}));
  struct Case {
    std::string extra;
    double width, height;  // as shown
  };
  // The expected sizes follow from the boxes: 400 - 100 by 600 - 100 is 300 × 500. A quarter turn
  // swaps the sides, so the 500 × 650 box under /Rotate 270 is shown as 650 × 500.
  const Case cases[] = {{"", 612, 792},
                        {"/CropBox [100 100 400 600]", 300, 500},
                        {"/Rotate 90", 792, 612},
                        {"/Rotate 270 /CropBox [50 50 550 700]", 650, 500}};
  for (const Case& c : cases) {
    auto doc = velmora_doc::Document::from_bytes(page_pdf(612, 792, c.extra));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(velmora_watermark::apply_watermark(*doc, text_options("MARK", WatermarkLocation::Top)));
    auto saved = doc->save_incremental();
    ASSERT_TRUE(saved);
    velmora_testing::TempDir dir;
    velmora_testing::write_file(dir / "w.pdf", saved->view());
    EXPECT_EQ(velmora_testing::qpdf_check(dir / "w.pdf"), "") << c.extra;
    auto pages = velmora_testing::pdftotext_words(dir / "w.pdf");
    ASSERT_EQ(pages.size(), 1u);
    // The cell height worked out anew from the shown width. The band holds one row, whose centre
    // lies half a cell from the edge: a pitch of 1.5 cells overhangs the band by a quarter cell on
    // each side, which cancels the half gap.
    const float cell = std::max(0.5f * std::max(0.16f * static_cast<float>(c.width), 40.0f), 24.0f);
    std::size_t seen = 0;
    for (const auto& w : pages[0].words) {
      if (w.text != "MARK") continue;
      ++seen;
      // A word lying on its side would be taller than wide.
      EXPECT_GT(w.x_max - w.x_min, w.y_max - w.y_min) << c.extra;  // upright
      EXPECT_GE(w.y_min, -1) << c.extra;
      // The tiles of the top band, offset by half a gap, centred near its middle.
      EXPECT_LT((w.y_min + w.y_max) / 2, 1.25 * cell) << c.extra;
    }
    // Without this count, a page where no mark was found would pass, as the checks in the loop
    // would not run.
    EXPECT_GE(seen, 1u) << c.extra;
  }
}

// PDFium renders the logo at the tile places with the chosen opacity.
TEST(Watermark, LogoRendersAtItsPlaceWithItsOpacity) {
  auto spawned = velmora_engine::EngineHandle::spawn(velmora_testing::resource_dir());
  ASSERT_TRUE(spawned) << spawned.error().message();
  const velmora_engine::EngineHandle& engine = *spawned;

  auto doc = velmora_doc::Document::from_bytes(page_pdf(200, 200));
  ASSERT_TRUE(doc);
  WatermarkOptions o = text_options("");
  // With no text the logo may fill the cell's height, so 4 × 4 pixels are scaled by min(40 / 4, 24
  // / 4) = 6 to 24 points.
  o.logo = solid_logo(4, 4, {255, 0, 0, 255});
  o.opacity = 0.5f;
  ASSERT_TRUE(velmora_watermark::apply_watermark(*doc, o));
  auto saved = doc->save_incremental();
  ASSERT_TRUE(saved);
  auto handle = engine.open_bytes(velmora_engine::Bytes(saved->span().begin(), saved->span().end()));
  ASSERT_TRUE(handle) << handle.error().message();
  // A page 200 points wide rendered 200 pixels wide gives one pixel a point, so the positions
  // below serve as both.
  auto tile = engine.render_page(*handle, 0, 200);
  ASSERT_TRUE(tile) << tile.error().message();
  ASSERT_EQ(tile->width, 200u);
  // Four bytes a pixel, rows from the top; the alpha byte is left out.
  auto pixel = [&](int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * tile->width + x) * 4;
    return std::array<int, 3>{tile->rgba[at], tile->rgba[at + 1], tile->rgba[at + 2]};
  };
  // Cells 40 × 24 at pitches 60 and 36: 3 columns and 5 rows, centred, so the
  // first is centred at (40, 28) from the top-left, its logo a 24-point
  // square. Half-opaque red over white is pink.
  for (auto [x, y] : {std::pair{40, 28}, std::pair{100, 64}, std::pair{160, 172}}) {
    // Red is 255 in both logo and paper and stays full. Green and blue mix 0 and 255 in equal
    // parts, about 128, and the tolerance leaves room for rounding and smoothing.
    const auto p = pixel(x, y);
    EXPECT_GE(p[0], 245) << x << "," << y;
    EXPECT_NEAR(p[1], 128, 12) << x << "," << y;
    EXPECT_NEAR(p[2], 128, 12) << x << "," << y;
  }
  // Points between the logos: x = 70 lies between those ending at 52 and starting at 88, y = 46
  // between rows ending at 40 and starting at 52. The other two lie in the page's margins, the
  // last one beyond the third column, which ends at 172.
  for (auto [x, y] : {std::pair{70, 28}, std::pair{40, 46}, std::pair{5, 5}, std::pair{195, 100}}) {
    EXPECT_EQ(pixel(x, y), (std::array<int, 3>{255, 255, 255})) << x << "," << y;
  }
  engine.close(*handle);
}

}  // namespace
