// The export commands and PDF from pictures through the command-script
// driver; what they write is read back by zipfile, LibreOffice, poppler and qpdf.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

#include <fmt/format.h>

#include <velmora_convert/raster.hpp>
#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_json::Json;
using velmora_testing::PageSpec;
using velmora_testing::read_file;
using velmora_testing::run_program;

// Adds builders for the inputs the exports need: a report page with a heading, a paragraph and a
// ruled table, and raw pixels to encode as pictures. Files go into the fixture's dir, which is new
// for each test because gtest makes a new fixture object each time.
class ConvertDrive : public velmora_drive_test::DriveFixture {
 protected:
  // The BT and ET pair makes each piece its own text object, so Td counts from the page's origin
  // and not from the text before it. The text goes into the PDF string unescaped: an unbalanced
  // parenthesis or a backslash would break the content stream.
  static std::string text_at(double x, double y, double size, const std::string& text) {
    return fmt::format("BT /F1 {} Tf {} {} Td ({}) Tj ET\n", size, x, y, text);
  }

  std::filesystem::path report_pdf() {
    std::string content = text_at(72, 720, 20, "Annual results");
    content += text_at(72, 690, 11, "The figures below are the totals of the year for each region.");
    // One kind of cell per row: an amount with currency sign and thousands comma, a percentage,
    // and digits with leading zeros. The CSV check at the end of the LibreOffice test relies on
    // how each of them is converted.
    const char* rows[][2] = {
        {"Region", "Sales"}, {"North", "$1,234.56"}, {"South", "12.5%"}, {"West", "007"}};
    double y = 640;
    for (const auto& row : rows) {
      content += text_at(72, y, 11, row[0]) + text_at(260, y, 11, row[1]);
      // A rule runs 5 points under each row's baseline. The baselines are 640, 622, 604 and 586,
      // so the rules lie at 635, 617, 599 and 581.
      content += fmt::format("0.5 w 66 {} m 400 {} l S\n", y - 5, y - 5);
      y -= 18;
    }
    auto path = dir / "report.pdf";
    velmora_testing::write_file(path, velmora_testing::make_simple_pdf({{612, 792, content, ""}}));
    return path;
  }

  // Gives a light grey picture that is opaque except for its first pixel, which takes the given
  // alpha. Both sides must be at least 1, as that pixel is written without a check. Widening w
  // first keeps the product from wrapping at 32 bits.
  static std::vector<std::uint8_t> rgba(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 200);
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    pixels[3] = alpha;
    return pixels;
  }
};

TEST_F(ConvertDrive, DocxAndXlsxOpenInLibreOffice) {
  ASSERT_TRUE(velmora_testing::installed({"python3", "soffice", "pdftotext"}));
  const auto source = report_pdf();
  const auto docx = dir / "out" / "report.docx";
  std::filesystem::create_directories(dir / "out");
  // Answers keep the order of the requests, so answers[n] belongs to the nth entry counted from 0.
  // The driver puts the opened document's number in place of "$handle"; the literal 77 in the last
  // entry is a handle this script never opened.
  const auto answers = run(
      {open_cmd(source), cmd("document_has_text_cmd", {{"handle", "$handle"}}),
       cmd("document_table_count_cmd", {{"handle", "$handle"}}),
       cmd("export_docx_cmd", {{"request", {{"handle", "$handle"}, {"outputPath", docx.string()}}}}),
       cmd("export_docx_cmd",
           {{"request", {{"handle", "$handle"}, {"outputPath", (dir / "again.docx").string()}}}}),
       cmd("export_xlsx_cmd", {{"request",
                                {{"handle", "$handle"},
                                 {"outputPath", (dir / "out" / "report.xlsx").string()},
                                 {"sheetsBy", nullptr}}}}),
       cmd("export_docx_cmd", {{"request", {{"handle", 77}, {"outputPath", (dir / "x.docx").string()}}}})});
  EXPECT_EQ(answers[1], Json({{"ok", true}}));
  EXPECT_EQ(answers[2], Json({{"ok", 1}}));
  EXPECT_EQ(answers[3], Json({{"ok", {{"path", docx.string()}}}}));
  // Two exports of one document must be equal byte for byte, so a time stamp or random id written
  // into the docx would fail here.
  EXPECT_EQ(read_file(docx), read_file(dir / "again.docx"));
  EXPECT_EQ(answers[6], Json({{"err", {{"Engine", "unknown document handle 77"}}}}));
  // Python ends with a nonzero code when zipfile cannot open the file as an archive.
  EXPECT_EQ(run_program({"python3", "-m", "zipfile", "-t", docx.string()}).exit_code, 0);
  EXPECT_EQ(run_program({"python3", "-m", "zipfile", "-t", (dir / "out" / "report.xlsx").string()}).exit_code,
            0);

  // LibreOffice gets a profile inside the test's folder, so it neither reads the user's settings
  // nor clashes with an instance that is already running. Both conversions use it.
  const std::string profile = "-env:UserInstallation=file://" + (dir / "profile").string();
  ASSERT_EQ(run_program({"soffice", "--headless", profile, "--convert-to", "pdf", "--outdir",
                         dir.path().string(), docx.string()})
                .exit_code,
            0);
  // LibreOffice names its result after report.docx, so it lands on the path the source PDF had.
  // That is fine at this point because all exports from the source are done.
  const std::string text = velmora_testing::pdftotext(dir / "report.pdf");
  const auto heading = text.find("Annual results");
  const auto paragraph = text.find("totals of the year");
  const auto cell = text.find("$1,234.56");
  const auto last = text.find("007");
  // Rising positions show that the reading order survived: heading, paragraph, first amount, last
  // cell.
  EXPECT_TRUE(heading < paragraph && paragraph < cell && cell < last) << text;

  ASSERT_EQ(run_program({"soffice", "--headless", profile, "--convert-to", "csv", "--outdir",
                         dir.path().string(), (dir / "out" / "report.xlsx").string()})
                .exit_code,
            0);
  // The amount arrives as a number without sign or comma, and the percentage still shows as one.
  // 007 has to be stored as text, since a plain number would come out as 7.
  EXPECT_EQ(read_file(dir / "report.csv"), "Region,Sales\nNorth,1234.56\nSouth,12.5%\nWest,007\n");
}

TEST_F(ConvertDrive, TextMarkdownAndNothingToExport) {
  const auto source = dir / "three.pdf";
  velmora_testing::write_file(
      source, velmora_testing::make_simple_pdf({{612, 792, text_at(72, 700, 12, "First page"), ""},
                                                {612, 792, "", ""},
                                                {612, 792, text_at(72, 700, 12, "Third page"), ""}}));
  const auto blank = dir / "blank.pdf";
  velmora_testing::write_file(blank, velmora_testing::make_simple_pdf({{612, 792, "", ""}}));
  velmora_testing::write_file(dir / "notes.md", "my own note");
  // The text goes over a link to a file kept elsewhere: the link stays, the file it leads to is replaced.
  std::filesystem::create_directories(dir / "kept");
  velmora_testing::write_file(dir / "kept" / "three.txt", "an older export");
  std::filesystem::create_symlink(dir / "kept" / "three.txt", dir / "three.txt");
  // The second open_cmd changes what "$handle" means: entries 1 and 2 act on three.pdf, entries 4
  // to 6 on blank.pdf.
  const auto answers = run(
      {open_cmd(source),
       cmd("export_text_cmd",
           {{"request", {{"handle", "$handle"}, {"outputPath", (dir / "three.txt").string()}}}}),
       cmd("export_markdown_cmd",
           {{"request",
             {{"handle", "$handle"}, {"outputPath", (dir / "notes.md").string()}, {"keepExisting", true}}}}),
       open_cmd(blank),
       cmd("export_text_cmd",
           {{"request", {{"handle", "$handle"}, {"outputPath", (dir / "blank.txt").string()}}}}),
       cmd("export_xlsx_cmd",
           {{"request", {{"handle", "$handle"}, {"outputPath", (dir / "blank.xlsx").string()}}}}),
       cmd("document_has_text_cmd", {{"handle", "$handle"}})});
  // Ten letters and a newline, a form feed and a newline, then ten letters and a newline: 11 + 2 +
  // 11 = 24. The empty middle page adds nothing, not even a form feed of its own.
  EXPECT_EQ(answers[1]["ok"]["characters"], 24);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "three.txt"));
  EXPECT_EQ(read_file(dir / "kept" / "three.txt"), "First page\n\f\nThird page\n");
  // The note already in the folder is kept; the export takes the next free name.
  EXPECT_EQ(answers[2]["ok"]["path"], (dir / "notes 2.md").string());
  EXPECT_EQ(read_file(dir / "notes.md"), "my own note");
  // Markdown parts the pages with a blank line where the text export uses a form feed.
  EXPECT_EQ(read_file(dir / "notes 2.md"), "First page\n\nThird page\n");
  // A document without text is no error. The text export names the path it was given with 0
  // characters but writes no file, while the spreadsheet export answers a null path.
  EXPECT_EQ(answers[4], Json({{"ok", {{"path", (dir / "blank.txt").string()}, {"characters", 0}}}}));
  EXPECT_FALSE(std::filesystem::exists(dir / "blank.txt"));
  EXPECT_EQ(answers[5], Json({{"ok", {{"path", nullptr}}}}));
  EXPECT_FALSE(std::filesystem::exists(dir / "blank.xlsx"));
  EXPECT_EQ(answers[6], Json({{"ok", false}}));
}

TEST_F(ConvertDrive, ATextExportThatRunsOutOfSpaceKeepsTheOldFile) {
  // 120 pages of about 0.5 kB of text: the export passes the file-size limit
  // set below midway, and its pages are read through more than one opening.
  std::vector<PageSpec> pages;
  for (int p = 1; p <= 120; ++p) {
    std::string content = "BT /F1 10 Tf 36 760 Td 12 TL";
    // The ' operator moves down by the leading set with TL and then shows its string, so the 20
    // lines run from y 748 down to 520 and stay on the page.
    for (int line = 0; line < 20; ++line) content += fmt::format(" (Page {} line {}: brown fox) '", p, line);
    pages.push_back({.content = content + " ET"});
  }
  const auto source = dir / "long.pdf";
  velmora_testing::write_file(source, velmora_testing::make_simple_pdf(pages));
  const auto target = dir / "long.txt";
  velmora_testing::write_file(target, "the old export");
  // Sent twice to the same driver: first under the file-size limit, then with room.
  const std::string export_cmd =
      cmd("export_text_cmd", {{"request", {{"handle", "$handle"}, {"outputPath", target.string()}}}});

  // A file-size limit fails writes as a full disk does; the driver must not be
  // stopped by the signal that comes with it.
  auto* const previous = ::signal(SIGXFSZ, SIG_IGN);
  // An ignored signal stays ignored in a spawned program, so SIGXFSZ must be ignored before the
  // driver starts. Its oversized write then fails with an error instead of ending it. The test
  // process takes its former handling back right after.
  velmora_drive_test::DriveProcess driver;
  ::signal(SIGXFSZ, previous);
  // The document is opened before the limit is set, so that only the export has to work under it.
  // A missing answer becomes null here and fails the check instead of reading an empty optional.
  ASSERT_TRUE(driver.send(open_cmd(source)).value_or(Json())["ok"].is_object());
  rlimit unlimited{};
  ASSERT_EQ(::prlimit(driver.pid(), RLIMIT_FSIZE, nullptr, &unlimited), 0);
  // Only the soft limit is lowered. The hard one keeps its value, so the soft limit can be raised
  // again later without special rights.
  const rlimit limit{32 * 1024, unlimited.rlim_max};
  ASSERT_EQ(::prlimit(driver.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  EXPECT_EQ(driver.send(export_cmd).value_or(Json()), Json({{"err", {{"Io", "File too large"}}}}));
  // The failed export must not have touched the target, so new text may only take its place once
  // it is written in full.
  EXPECT_EQ(read_file(target), "the old export");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Directory order is unspecified, hence the sort. Just the source and the old export may remain:
  // a partly written file left behind would show up as a third name.
  EXPECT_EQ(names, (std::vector<std::string>{"long.pdf", "long.txt"}));

  // With room, the same export replaces the file whole.
  ASSERT_EQ(::prlimit(driver.pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0);
  const Json answer = driver.send(export_cmd).value_or(Json());
  const std::string text = read_file(target);
  // The text is plain ASCII, so the count of characters equals the file's size in bytes.
  EXPECT_EQ(answer, Json({{"ok", {{"path", target.string()}, {"characters", text.size()}}}}));
  // Shows that the limit was really in the way: the whole text is 64,078 bytes against a limit of
  // 32,768.
  EXPECT_GT(text.size(), limit.rlim_cur);
  EXPECT_TRUE(text.starts_with("Page 1 line 0: brown fox\nPage 1 line 1: brown fox\n"))
      << text.substr(0, 100);
  // Looks at the joins between pages 50 and 51 and between 100 and 101: no line may be lost or
  // repeated there, and the form feed must be in place.
  for (int p : {51, 101}) {
    EXPECT_NE(text.find(fmt::format("Page {} line 19: brown fox\n\f\nPage {} line 0: brown fox\n", p - 1, p)),
              std::string::npos);
  }
  EXPECT_TRUE(text.ends_with("Page 120 line 19: brown fox\n")) << text.substr(text.size() - 100);
  // Form feeds stand between pages and not after the last, so 120 pages have 119.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 119);
}

TEST_F(ConvertDrive, PageImagesStayInTheFolderUnderFreeNames) {
  const auto source = dir / "pages.pdf";
  velmora_testing::write_file(source, velmora_testing::make_numbered_pdf(3));
  std::filesystem::create_directories(dir / "images");
  // Takes the name the first exported page would get, to show that an existing picture is not
  // overwritten.
  velmora_testing::write_file(dir / "images" / "report-page-01.png", "keep me");
  auto request = [&](std::string stem, std::string format, int dpi) {
    return cmd("export_page_images_cmd", {{"request",
                                           {{"handle", "$handle"},
                                            {"folder", (dir / "images").string()},
                                            {"stem", stem},
                                            {"options", {{"format", format}, {"dpi", dpi}}}}}});
  };
  // Swaps the folder in the finished JSON line. This works because the path appears there letter
  // for letter, as it holds nothing that JSON would escape.
  auto into_missing = request("gone", "png", 72);
  into_missing.replace(into_missing.find((dir / "images").string()), (dir / "images").string().size(),
                       (dir / "missing").string());
  const auto answers = run({open_cmd(source), request("report", "png", 1200),
                            request("../../escape", "jpeg", 150), request("x", "gif", 150), into_missing});
  // All three pages count as written although the first had to take another name.
  EXPECT_EQ(answers[1], Json({{"ok", {{"folder", (dir / "images").string()}, {"files", 3}}}}));
  EXPECT_EQ(read_file(dir / "images" / "report-page-01.png"), "keep me");
  const std::string png = read_file(dir / "images" / "report-page-01 2.png");
  // The offsets below reach up to byte 49, so a shorter file must stop the test here.
  ASSERT_GT(png.size(), 54u);
  // The signature takes 8 bytes and the IHDR chunk 25, so the next chunk starts at 33. Its length
  // field fills 33 to 36, its type 37 to 40, and its data begins at 41.
  EXPECT_EQ(png.substr(37, 4), "pHYs");
  // The length 9 is given because the bytes contain zeros, which would otherwise end the string.
  // The last byte, 1, says that the unit is the metre.
  EXPECT_EQ(png.substr(41, 9),
            std::string("\x00\x00\x5C\x46\x00\x00\x5C\x46\x01", 9));  // 600 dpi: 23622 per metre
  // The width is stored big-endian at bytes 16 to 19. The casts stop a signed char from spreading
  // its sign into the higher bytes. The request asked for 1200 dpi, which would give 10200 pixels,
  // so the resolution was capped at 600.
  EXPECT_EQ((static_cast<unsigned char>(png[16]) << 24 | static_cast<unsigned char>(png[17]) << 16 |
             static_cast<unsigned char>(png[18]) << 8 | static_cast<unsigned char>(png[19])),
            5100);  // 612 pt at 600 dpi
  EXPECT_TRUE(std::filesystem::exists(dir / "images" / "report-page-03.png"));
  // Of the stem "../../escape" only the last part is used, so the pages land in the chosen folder.
  // The format "jpeg" gives the ending .jpg.
  EXPECT_TRUE(std::filesystem::exists(dir / "images" / "escape-page-02.jpg"));
  EXPECT_FALSE(std::filesystem::exists(dir / "escape-page-01.jpg"));
  // A bare string, not a tagged object, is the form of an argument error: "gif" is turned down
  // when the request is read.
  EXPECT_TRUE(answers[3]["err"].is_string());
  // A folder that is gone is named with the file that could not be written.
  EXPECT_EQ(
      answers[4],
      Json({{"err",
             {{"Io", (dir / "missing" / "gone-page-01.png").string() + ": No such file or directory"}}}}));
}

TEST_F(ConvertDrive, PdfFromPicturesOpensAsANewDocument) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdfimages"}));
  const auto jpeg = velmora_convert::raster::encode_page(rgba(40, 30, 255), 40, 30,
                                                         velmora_convert::raster::PageImageFormat::Jpeg, 72);
  // One fully transparent pixel is enough to make the PNG need a mask in the PDF, which the check
  // for smask below looks for.
  const auto png = velmora_convert::raster::png_from_rgba(rgba(20, 20, 0), 20, 20);
  ASSERT_TRUE(jpeg && png);
  velmora_testing::write_file(dir / "photo.jpg", std::string(jpeg->begin(), jpeg->end()));
  velmora_testing::write_file(dir / "logo.png", std::string(png->begin(), png->end()));
  velmora_testing::write_file(dir / "anim.gif", "GIF89a....");
  const auto out = dir / "pictures.pdf";
  // Merging the extra fields in lets a request leave out pageSize, as the last one does.
  auto request = [&](std::vector<std::string> paths, Json extra) {
    Json r = {{"imagePaths", paths}, {"outputPath", out.string()}};
    r.update(extra);
    return cmd("create_pdf_from_images_cmd", {{"request", r}});
  };
  // All four requests name the same output file. Only the first succeeds, and the file is examined
  // after all have run, so the refused ones must leave it as it was.
  const auto answers =
      run({request({(dir / "photo.jpg").string(), (dir / "logo.png").string()}, {{"pageSize", "a4"}}),
           request({(dir / "photo.jpg").string(), (dir / "anim.gif").string()}, {{"pageSize", "image"}}),
           request({}, {{"pageSize", "letter"}}), request({(dir / "photo.jpg").string()}, Json::object())});
  ASSERT_TRUE(answers[0].contains("ok")) << velmora_json::dump(answers[0]);
  EXPECT_EQ(answers[0]["ok"]["page_count"], 2);
  // The 40 by 30 photo is wider than tall and gets A4 on its side, 841.89 points wide. The square
  // logo gets it upright, 595.276 points wide.
  EXPECT_FLOAT_EQ(answers[0]["ok"]["page_sizes"][0]["width"].get<float>(), 841.89f);
  EXPECT_FLOAT_EQ(answers[0]["ok"]["page_sizes"][1]["width"].get<float>(), 595.276f);
  EXPECT_EQ(velmora_testing::qpdf_check(out), "");
  // In this list "jpeg" means that the photo is stored in JPEG form, and "smask" is the separate
  // image that carries the logo's transparency.
  const auto listed = run_program({"pdfimages", "-list", out.string()}).out;
  EXPECT_NE(listed.find("jpeg"), std::string::npos) << listed;
  EXPECT_NE(listed.find("smask"), std::string::npos) << listed;
  // Pictures are counted from 1 in the message, so the GIF in second place is picture 2.
  EXPECT_EQ(answers[1], Json({{"err", {{"Doc", "picture 2 is not a JPEG or PNG that can go into a PDF"}}}}));
  EXPECT_EQ(answers[2], Json({{"err", {{"Doc", "there is nothing to export"}}}}));
  // Without pageSize the request cannot be read, so the answer is a bare string and not a Doc
  // error.
  EXPECT_TRUE(answers[3]["err"].is_string());
}

}  // namespace
