// Page numbers and watermarks as the page asks for them, through the
// command-script driver, with the saved files read back by poppler and qpdf.

#include <gtest/gtest.h>

#include <algorithm>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_json::Json;
using velmora_testing::PageSpec;

// Each test runs one list of commands and reads answers[i] as the reply to the i-th of them,
// counting from 0. The text "$handle" stands in the requests because a committed edit gives the
// document a new handle, so a test cannot write the number in advance.
class StampDrive : public velmora_drive_test::DriveFixture {
 protected:
  std::filesystem::path three_pages() {
    auto path = dir / "three.pdf";
    velmora_testing::write_file(
        path, velmora_testing::make_simple_pdf(
                  std::vector<PageSpec>(3, PageSpec{612, 792, "BT /F1 12 Tf 280 400 Td (Body) Tj ET", ""})));
    return path;
  }

  // Starts from a complete, valid request and lays the changes over it key by key. A changed value
  // replaces the default whole, so {"pages", {2, 0}} takes the place of null, and a key without a
  // default is simply added. A key can't be removed this way, which is why the test for a missing
  // field spells out its own request.
  static Json numbering(Json changes) {
    Json request = {{"handle", "$handle"}, {"prefix", "Page "}, {"suffix", ""},
                    {"startAt", 1},        {"digits", 0},       {"anchor", "bottomCenter"},
                    {"font", "helvetica"}, {"fontSize", 10},    {"color", {0, 0, 0}},
                    {"opacity", 1},        {"margin", 24},      {"pages", nullptr}};
    for (auto& [key, value] : changes.items()) request[key] = value;
    return {{"request", request}};
  }

  // Works like numbering(), but leaves "pages", "density" and the three logo fields out of the
  // defaults. They reach the command only when a test adds them, and without "pages" the mark goes
  // on the whole document.
  static Json watermark(Json changes) {
    Json request = {{"handle", "$handle"},  {"text", "DRAFT"}, {"location", "full"},
                    {"orientationDeg", 45}, {"opacity", 0.4},  {"textScale", 1}};
    for (auto& [key, value] : changes.items()) request[key] = value;
    return {{"request", request}};
  }

  static std::string save_as(const std::filesystem::path& path) {
    return cmd("save_document_as", {{"handle", "$handle"}, {"path", path.string()}});
  }

  // Every word of each page that poppler finds, joined by blanks.
  static std::vector<std::string> page_texts(const std::filesystem::path& path) {
    std::vector<std::string> out;
    for (const auto& page : velmora_testing::pdftotext_words(path)) {
      std::string text;
      // The blank goes before each word but the first. A page without words still adds an empty
      // string, so positions in the result stay page indices.
      for (const auto& w : page.words) text += (text.empty() ? "" : " ") + w.text;
      out.push_back(text);
    }
    return out;
  }
};

TEST_F(StampDrive, NumbersEveryPageAsOneUndoableEdit) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext", "qpdf"}));
  const auto saved = dir / "numbered.pdf";
  const auto undone = dir / "undone.pdf";
  // The undo has no check of its own answer. The second save after it shows the result, so the
  // order save, undo, save matters.
  auto answers = run({
      open_cmd(three_pages()),
      // An unknown anchor and font fall back to bottom centre in Helvetica; the size is held at 96.
      cmd("number_pages_cmd", numbering({{"startAt", 7},
                                         {"digits", 3},
                                         {"suffix", " of 9"},
                                         {"anchor", "middle"},
                                         {"font", "arial"},
                                         {"fontSize", 200},
                                         {"unknown", true}})),
      save_as(saved),
      cmd("undo_cmd", {{"handle", "$handle"}}),
      save_as(undone),
  });
  const Json& info = answers[1]["ok"];
  ASSERT_TRUE(info.is_object()) << answers[1];
  // The edit answers with a new handle, and the save and undo that follow must go to that one.
  EXPECT_NE(info["handle"], answers[0]["ok"]["handle"]);
  EXPECT_EQ(info["can_undo"], true);
  EXPECT_EQ(info["page_count"], 3);
  ASSERT_TRUE(answers[2].contains("ok")) << answers[2];
  ASSERT_TRUE(answers[4].contains("ok")) << answers[4];

  EXPECT_EQ(velmora_testing::qpdf_check(saved), "");
  const auto pages = velmora_testing::pdftotext_words(saved);
  ASSERT_EQ(pages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    std::string label;
    // The bounds start inverted, so the first word of the label sets all three of them.
    double x_min = 1e9, x_max = 0, y_max = 0;
    for (const auto& w : pages[i].words) {
      // "Body" is the page's own text. Skipping it leaves the words of the label alone, for both
      // its wording and its bounds.
      if (w.text == "Body") continue;
      label += (label.empty() ? "" : " ") + w.text;
      x_min = std::min(x_min, w.x_min);
      x_max = std::max(x_max, w.x_max);
      y_max = std::max(y_max, w.y_max);
    }
    // With three digits the numbers are 007, 008 and 009. The literal "00" fits because 7 + i
    // stays a single digit on three pages.
    EXPECT_EQ(label, "Page 00" + std::to_string(7 + i) + " of 9");
    // 306 is half the page width of 612.
    EXPECT_NEAR((x_min + x_max) / 2, 306, 20) << "centred";
    // y grows downwards in these word boxes, so a label near the bottom edge has a large y_max:
    // here it must lie below 738.
    EXPECT_GT(y_max, 792 - 24 - 30) << "on the bottom margin";
    // In Helvetica this label is about 62 points wide at size 10 and about 598 at size 96. The
    // page leaves 612 - 2 * 24 = 564 between the margins, so even the held size has to shrink a
    // little, yet stays far above 300.
    EXPECT_GT(x_max - x_min, 300) << "drawn large: the size was held at 96, then fitted";
  }
  EXPECT_EQ(page_texts(undone), (std::vector<std::string>{"Body", "Body", "Body"}));
}

TEST_F(StampDrive, NumbersListedPagesWithWideBatesNumbers) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext"}));
  const auto saved = dir / "bates.pdf";
  auto answers = run({
      open_cmd(three_pages()),
      cmd("number_pages_cmd", numbering({{"prefix", "ABC"},
                                         {"startAt", 42},
                                         {"digits", 50},
                                         {"pages", {2, 0}},
                                         {"anchor", "bottomRight"},
                                         {"fontSize", 6}})),
      save_as(saved),
  });
  ASSERT_TRUE(answers[1].contains("ok")) << answers[1];
  // Numbers follow the order of the "pages" list, not of the document: index 2 comes first and
  // gets 42, index 0 gets 43, and index 1 stays bare. The 50 digits asked for are cut to the width
  // seen here.
  EXPECT_EQ(page_texts(saved), (std::vector<std::string>{"Body ABC00000000000000000043", "Body",
                                                         "Body ABC00000000000000000042"}));
}

TEST_F(StampDrive, NumberingRefusalsCommitNothing) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext"}));
  const auto saved = dir / "unchanged.pdf";
  // The requests run against one open document, so a refusal that left a trace would show in the
  // save at the end. In {0, 3} the first index is valid, which checks that page 0 is not stamped
  // before 3 is refused.
  auto answers = run({
      open_cmd(three_pages()),
      cmd("number_pages_cmd", numbering({{"pages", Json::array()}})),
      cmd("number_pages_cmd", numbering({{"pages", {0, 3}}})),
      cmd("number_pages_cmd", numbering({{"prefix", "\xE7\xAC\xAC"}})),
      cmd("number_pages_cmd", numbering({{"color", {0, 0}}})),
      cmd("number_pages_cmd", {{"request", {{"handle", "$handle"}, {"prefix", ""}}}}),
      cmd("number_pages_cmd", numbering({{"handle", 424242}})),
      save_as(saved),
  });
  // An empty list is not the same as null: null numbers every page, while an empty array is
  // refused.
  EXPECT_EQ(answers[1], Json({{"err", {{"Doc", "no pages selected to stamp"}}}}));
  EXPECT_EQ(answers[2], Json({{"err", {{"Doc", "page index 3 out of range (document has 3 pages)"}}}}));
  EXPECT_EQ(answers[3], Json({{"err",
                               {{"Doc",
                                 "stamp text contains characters this font can't draw (\"\xE7\xAC\xAC\"). "
                                 "Stamps use the PDF standard fonts, which cover Latin-1 only."}}}}));
  // The searches for these two malformed requests go through the dumped answer, so they hold
  // whatever text surrounds the phrase.
  EXPECT_NE(velmora_json::dump(answers[4]).find("expected an array of length 3"), std::string::npos)
      << answers[4];
  EXPECT_NE(velmora_json::dump(answers[5]).find("missing field `suffix`"), std::string::npos) << answers[5];
  EXPECT_EQ(answers[6], Json({{"err", {{"UnknownHandle", 424242}}}}));
  ASSERT_TRUE(answers[7].contains("ok")) << answers[7];
  // Neither an undo step nor a changed page may remain after six refusals.
  EXPECT_EQ(answers[7]["ok"]["can_undo"], false);
  EXPECT_EQ(page_texts(saved), (std::vector<std::string>{"Body", "Body", "Body"}));
}

TEST_F(StampDrive, WatermarksTextAndLogoAsOneUndoableEdit) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext", "qpdf", "pdfimages"}));
  const auto saved = dir / "marked.pdf";
  // A 2 × 2 logo: red, green, blue and a see-through white pixel.
  const std::string logo = "/wAA/wD/AP8AAP//////AA==";
  // The first mark is text on one page, the second a logo alone, since its text is empty. Both are
  // in the one saved file, so the second edit must keep the first.
  auto answers = run({
      open_cmd(three_pages()),
      cmd("apply_watermark_cmd",
          watermark({{"location", "top-bottom"}, {"orientationDeg", 0}, {"pages", {1}}})),
      cmd("apply_watermark_cmd", watermark({{"text", ""},
                                            {"logoRgbaBase64", logo},
                                            {"logoWidth", 2},
                                            {"logoHeight", 2},
                                            {"density", 0.6}})),
      save_as(saved),
  });
  ASSERT_TRUE(answers[1].contains("ok")) << answers[1];
  ASSERT_TRUE(answers[2].contains("ok")) << answers[2];
  EXPECT_EQ(answers[2]["ok"]["can_undo"], true);
  ASSERT_TRUE(answers[3].contains("ok")) << answers[3];
  EXPECT_EQ(velmora_testing::qpdf_check(saved), "");
  // Top and bottom bands of a letter page, on the second page only: five
  // tiles each, of which the fifth starts past the right edge.
  const auto pages = velmora_testing::pdftotext_words(saved);
  ASSERT_EQ(pages.size(), 3u);
  std::vector<std::size_t> drafts;
  for (const auto& page : pages) {
    drafts.push_back(
        std::count_if(page.words.begin(), page.words.end(), [](auto& w) { return w.text == "DRAFT"; }));
  }
  // Two bands with four visible tiles each make 8. Index 1 in the request is the second page.
  EXPECT_EQ(drafts, (std::vector<std::size_t>{0, 8, 0}));
  // One picture with its soft mask, drawn on all three pages.
  const auto images = velmora_testing::run_program({"pdfimages", "-list", saved.string()}).out;
  // The columns are matched with their exact spacing, so this depends on the table layout of
  // pdfimages: a 2 by 2 picture with three 8-bit components, and below it a mask of the same size
  // with one.
  EXPECT_NE(images.find("image       2     2  rgb     3   8  image  no"), std::string::npos) << images;
  EXPECT_NE(images.find("smask       2     2  gray    1   8  image  no"), std::string::npos) << images;
}

TEST_F(StampDrive, WatermarkRefusalsCommitNothing) {
  // Nothing is saved here. The undo at the end is the proof, because it can succeed only if one of
  // the requests before it was committed.
  auto answers = run({
      open_cmd(three_pages()),
      cmd("apply_watermark_cmd", watermark({{"logoWidth", 2}})),
      cmd("apply_watermark_cmd", watermark({{"text", "   "}})),
      cmd("apply_watermark_cmd", watermark({{"location", "Top"}})),
      cmd("apply_watermark_cmd",
          watermark({{"logoRgbaBase64", "AAAA AAA"}, {"logoWidth", 2}, {"logoHeight", 1}})),
      cmd("apply_watermark_cmd",
          watermark({{"logoRgbaBase64", "AAAAAAA="}, {"logoWidth", 2}, {"logoHeight", 1}})),
      cmd("apply_watermark_cmd", watermark({{"opacity", 1.5}})),
      cmd("apply_watermark_cmd", watermark({{"orientationDeg", 90}})),
      cmd("apply_watermark_cmd", watermark({{"textScale", 0}})),
      cmd("apply_watermark_cmd", watermark({{"orientationDeg", -45}})),
      cmd("undo_cmd", {{"handle", "$handle"}}),
  });
  auto doc_error = [](std::string text) { return Json({{"err", {{"Doc", text}}}}); };
  EXPECT_EQ(answers[1], doc_error("logoRgbaBase64, logoWidth and logoHeight must be supplied together"));
  // Text made of blanks alone counts as no text.
  EXPECT_EQ(answers[2], doc_error("a watermark needs text, a logo, or both"));
  // Location names are matched with their case, so "Top" is not "top".
  EXPECT_EQ(answers[3],
            doc_error("unknown watermark location \"Top\" (expected top, bottom, top-bottom or full)"));
  // Offsets count from 0: four letters fill 0 to 3 and the blank, byte 0x20, sits at 4.
  EXPECT_EQ(answers[4], doc_error("logo is not valid base64: invalid byte 0x20 at offset 4"));
  // Eight base64 characters with one padding sign give 6 - 1 = 5 bytes, while 2 * 1 pixels of four
  // bytes need 8. The text is valid base64, so the length check is a separate step.
  EXPECT_EQ(answers[5], doc_error("logo buffer is 5 bytes but 2x1 RGBA needs 8"));
  EXPECT_EQ(answers[6], doc_error("opacity must be within 0..=1, got 1.5"));
  EXPECT_EQ(answers[7], doc_error("orientation must be 0 or 45 degrees, got 90"));
  EXPECT_EQ(answers[8], doc_error("text scale must be a positive finite number, got 0"));
  // Only the refusal of -45 is checked, not its wording.
  EXPECT_TRUE(answers[9].contains("err")) << answers[9];
  EXPECT_TRUE(answers[10].contains("err"))
      << "nothing was committed, so there is nothing to undo: " << answers[10];
}

}  // namespace
