// compare_documents_cmd through the command-script driver: two files on disk
// compared by their text runs and by pages rendered in PDFium.

#include <gtest/gtest.h>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_json::Json;
using velmora_testing::PageSpec;

// Each test writes its PDFs into the fixture's folder, builds commands as strings and hands them
// to one run(), whose answers come back in the order of the commands. The files are compared by
// path, so no test here opens a document first.
class CompareDrive : public velmora_drive_test::DriveFixture {
 protected:
  // `pages` pages, each showing its number and then `sentence`.
  std::string write(std::string_view name, int pages, std::string_view sentence = "The quick brown fox") {
    std::vector<PageSpec> specs;
    for (int i = 0; i < pages; ++i) {
      // Number and sentence are separate runs 20 points apart. With another sentence, only the
      // second run differs on a page, and the "Page 1" run still matches.
      specs.push_back({612, 792,
                       "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET\n" +
                           "BT /F1 12 Tf 72 700 Td (" + std::string(sentence) + ") Tj ET\n",
                       ""});
    }
    const auto path = dir / name;
    velmora_testing::write_file(path, velmora_testing::make_simple_pdf(specs));
    return path.string();
  }

  static std::string compare(const std::string& a, const std::string& b, Json width = nullptr) {
    Json request = {{"pathA", a}, {"pathB", b}};
    // A null width leaves the field out altogether. A field that is sent as null is a case of its
    // own and is tested in WithoutAPixelWidthNoPageIsRendered.
    if (!width.is_null()) request["pixelTargetWidth"] = width;
    return cmd("compare_documents_cmd", {{"request", request}});
  }
};

TEST_F(CompareDrive, IdenticalFilesDifferNowhere) {
  const auto a = write("a.pdf", 2), b = write("b.pdf", 2);
  auto answers = run({compare(a, b, 800)});
  // The height follows from the page shape: 800 * 792 / 612 is 1035.3, so each page has 800 * 1035
  // pixels. Identical pages are still listed, with no differing pixels and a null bbox.
  Json pixel_page = {
      {"pageIndex", 0}, {"differingPixels", 0}, {"totalPixels", 800 * 1035}, {"bbox", nullptr}};
  Json second = pixel_page;
  second["pageIndex"] = 1;
  const Json expected = {{"ok",
                          {{"pageCountA", 2},
                           {"pageCountB", 2},
                           {"textPages", Json::array()},
                           {"pixelPages", Json::array({pixel_page, second})}}}};
  // Compared as text, so that the order of the keys counts too.
  EXPECT_EQ(velmora_json::dump(answers[0]), velmora_json::dump(expected));
}

TEST_F(CompareDrive, ChangedWordAndPagesOfOneFileOnly) {
  // The first three pages differ in their sentence and the last two exist only in the second file,
  // which is why the report has five text pages.
  const auto a = write("a.pdf", 3), b = write("b.pdf", 5, "The quick brown cat");
  auto answers = run({compare(a, b, 800), R"({"cmd": "list_open_documents_cmd", "args": {}})"});
  ASSERT_TRUE(answers[0].contains("ok")) << answers[0];
  const Json& report = answers[0]["ok"];
  EXPECT_EQ(report["pageCountA"], 3);
  EXPECT_EQ(report["pageCountB"], 5);
  const Json& text = report["textPages"];
  ASSERT_EQ(text.size(), 5u);
  const Json& first = text[0];
  EXPECT_EQ(first["pageIndex"], 0);
  EXPECT_EQ(first["removed"], Json::array({"The quick brown fox"}));
  EXPECT_EQ(first["added"], Json::array({"The quick brown cat"}));
  ASSERT_EQ(first["changes"].size(), 1u);
  const Json& change = first["changes"][0];
  EXPECT_EQ(change.begin().key(), "removed");  // removed before added
  // The sentence is drawn from x = 72 on a baseline at 700, so its box must start there and reach
  // from the baseline or below to above it.
  const Json& rect = change["removed"][0]["rect"];
  ASSERT_EQ(rect.size(), 4u);
  EXPECT_NEAR(rect[0].get<double>(), 72, 1);
  EXPECT_LE(rect[1].get<double>(), 700);
  EXPECT_GT(rect[3].get<double>(), 700);
  // Pages 3 and 4 have no counterpart: both of their runs count as added and none as removed. In
  // the pixel list they keep their place, with 0 total pixels because there was nothing to
  // compare.
  for (int p = 3; p < 5; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(text[p]["pageIndex"], p);
    ASSERT_EQ(text[p]["changes"].size(), 1u);
    EXPECT_EQ(text[p]["changes"][0]["removed"], Json::array());
    EXPECT_EQ(text[p]["added"], Json::array({"Page " + std::to_string(p + 1), "The quick brown cat"}));
  }
  const Json& pixels = report["pixelPages"];
  ASSERT_EQ(pixels.size(), 5u);
  EXPECT_GT(pixels[0]["differingPixels"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(pixels[0]["bbox"].size(), 4u);
  for (int p = 3; p < 5; ++p) {
    EXPECT_EQ(pixels[p],
              Json({{"pageIndex", p}, {"differingPixels", 0}, {"totalPixels", 0}, {"bbox", nullptr}}));
  }
  // Only read: nothing was opened in the session.
  EXPECT_EQ(answers[1], Json({{"ok", Json::array()}}));
}

TEST_F(CompareDrive, LongFilesAreRenderedPageForPageInOrder) {
  // Long enough that the pages are rendered through more than one opening of each file.
  const auto a = write("a.pdf", 120), b = write("b.pdf", 103, "The quick brown cat");
  auto answers = run({compare(a, b, 60)});
  ASSERT_TRUE(answers[0].contains("ok")) << answers[0];
  const Json& pixels = answers[0]["ok"]["pixelPages"];
  ASSERT_EQ(pixels.size(), 120u);
  for (int p = 0; p < 120; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(pixels[p]["pageIndex"], p);
    if (p < 103) {
      // 60 * 792 / 612 is 77.6, which rounds to 78 rows; cutting it off would give 77. The
      // sentence differs on each shared page, so none of them may come out identical.
      EXPECT_EQ(pixels[p]["totalPixels"], 60 * 78);
      EXPECT_GT(pixels[p]["differingPixels"].get<std::uint64_t>(), 0u);
    } else {
      EXPECT_EQ(pixels[p],
                Json({{"pageIndex", p}, {"differingPixels", 0}, {"totalPixels", 0}, {"bbox", nullptr}}));
    }
  }
}

TEST_F(CompareDrive, WithoutAPixelWidthNoPageIsRendered) {
  const auto a = write("a.pdf", 1), b = write("b.pdf", 1, "Another sentence");
  // Leaving the width out and sending null must give the same result: the text is compared but no
  // page is rendered.
  auto answers =
      run({compare(a, b), cmd("compare_documents_cmd",
                              {{"request", {{"pathA", a}, {"pathB", b}, {"pixelTargetWidth", nullptr}}}})});
  for (const Json& answer : answers) {
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(answer["ok"]["pixelPages"], Json::array());
    EXPECT_EQ(answer["ok"]["textPages"].size(), 1u);
  }
}

TEST_F(CompareDrive, Refusals) {
  const auto good = write("good.pdf", 1);
  const auto junk = (dir / "junk.pdf").string();
  velmora_testing::write_file(junk, "this is not a PDF");
  const auto missing = (dir / "missing.pdf").string();
  // The order here fixes the indices checked below: a missing file, a file that is not a PDF, a
  // directory, a missing field and a negative width.
  auto answers = run({
      compare(missing, good, 800),
      compare(good, junk, 800),
      compare(good, dir.path().string()),
      cmd("compare_documents_cmd", {{"request", {{"pathA", good}}}}),
      cmd("compare_documents_cmd",
          {{"request", {{"pathA", good}, {"pathB", good}, {"pixelTargetWidth", -1}}}}),
  });
  EXPECT_EQ(answers[0], Json({{"err", {{"Io", missing + ": No such file or directory"}}}}));
  ASSERT_TRUE(answers[1].contains("err")) << answers[1];
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(answers[1]["err"]["Doc"].get<std::string>().rfind("failed to load PDF: ", 0), 0u) << answers[1];
  EXPECT_TRUE(answers[2]["err"].contains("Io")) << answers[2];
  EXPECT_EQ(answers[3], Json({{"err",
                               "invalid args `request` for command `compare_documents_cmd`: "
                               "missing field `pathB`"}}));
  ASSERT_TRUE(answers[4].contains("err")) << answers[4];
  // Checks only that the message names the command, so its exact wording may change.
  EXPECT_NE(answers[4]["err"].get<std::string>().find("compare_documents_cmd"), std::string::npos);
}

}  // namespace
