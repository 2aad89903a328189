// Finding and running Tesseract: the real program on rendered pages, and
// small stand-in programs for the ways a run can go wrong.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include <velmora_doc/document.hpp>
#include <velmora_engine/engine_handle.hpp>
#include <velmora_ocr/ocr.hpp>
#include <velmora_testing/testing.hpp>

namespace {

using velmora_ocr::OcrError;

// A stand-in for Tesseract: a shell script answering "--version" and then
// doing `body` with the arguments of a recognition run.
std::filesystem::path stand_in(const velmora_testing::TempDir& dir, std::string_view name,
                               std::string_view body) {
  // The script must answer "--version" with status 0, because a program that fails this probe is
  // passed over. The body is a format argument, not part of the format text, so braces in it need
  // no doubling.
  const auto path = dir / name;
  velmora_testing::write_file(
      path, fmt::format("#!/bin/sh\nif [ \"$1\" = --version ]; then exit 0; fi\n{}\n", body));
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Sets VELMORA_TESSERACT for the life of the object.
struct TesseractVariable {
  // Tests declare this after their TempDir, so it is destroyed first and the variable does not
  // outlive the script it names. The destructor unsets the variable and does not bring back an
  // earlier value.
  explicit TesseractVariable(const std::filesystem::path& p) { ::setenv("VELMORA_TESSERACT", p.c_str(), 1); }
  ~TesseractVariable() { ::unsetenv("VELMORA_TESSERACT"); }
};

// Our temporary images still in the temporary folder.
std::size_t leftover_images() {
  // The process id in the prefix keeps images of other test processes running at the same time out
  // of the count.
  const std::string prefix = fmt::format("velmora-ocr-{}-", ::getpid());
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

// Four by four pixels of four bytes, 64 in all, each opaque white: the smallest input these tests
// need that passes the buffer length check.
const std::vector<std::uint8_t> kWhite(4 * 4 * 4, 255);

// PDFium is bound once a process: every test shares this engine.
const velmora_engine::EngineHandle* shared_engine() {
  // The static also keeps a failed start, so later calls answer null again without another
  // attempt. Callers must check for null.
  static const auto spawned = velmora_engine::EngineHandle::spawn(velmora_testing::resource_dir());
  return spawned ? &*spawned : nullptr;
}

TEST(Recognize, ReadsOnlyWholeWordLinesOfTheTsv) {
  const std::string header =
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\r\n";
  // Only the rows "Hello" and "world" count. The others fail in turn on level 1, confidence -1,
  // blank text, a left edge that is no number, missing columns and level 4. Confidence 0 is still
  // accepted, and the blanks around "world" are trimmed.
  const std::string tsv = header +
                          "1\t1\t0\t0\t0\t0\t0\t0\t100\t100\t-1\t\n"
                          "5\t1\t1\t1\t1\t1\t10\t20\t30\t40\t96.5\tHello\r\n"
                          "5\t1\t1\t1\t1\t2\t50\t20\t30\t40\t-1\tnoconf\n"
                          "5\t1\t1\t1\t1\t3\t50\t20\t30\t40\t90\t   \n"
                          "5\t1\t1\t1\t1\t4\tx50\t20\t30\t40\t90\tbadbox\n"
                          "5\t1\t1\t1\t1\t5\t50\t20\n"
                          "4\t1\t1\t1\t1\t0\t10\t20\t70\t40\t90\tline\n"
                          "5\t1\t1\t1\t1\t6\t90\t20\t30\t40\t0\t world \n";
  const auto words = velmora_ocr::parse_tsv(tsv);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "Hello");
  EXPECT_EQ(words[0].left, 10);
  EXPECT_EQ(words[0].height, 40);
  // 96.5 has an exact float value, so comparing for equality is sound here.
  EXPECT_EQ(words[0].confidence, 96.5f);
  EXPECT_EQ(words[1].text, "world");
  // Without a "conf" column nothing is read.
  EXPECT_TRUE(velmora_ocr::parse_tsv("level\tleft\ttop\twidth\theight\ttext\n5\t1\t2\t3\t4\tword\n").empty());
  // Empty input has no header line to find the columns by, and yields no words rather than an
  // error.
  EXPECT_TRUE(velmora_ocr::parse_tsv("").empty());
}

TEST(Recognize, SizesNamesAndAdvice) {
  // The buffer length is 2550 x 3300 x 4. In the expected tag the width 0x9f6 stands above the low
  // 32 bits, which hold 0xce4 ^ 0x2019c60 = 0x2019084, the height combined with the length.
  EXPECT_EQ(velmora_ocr::image_tag(2550, 3300, 33'660'000), 0x9f602019084u);
  // Points become pixels as width x dpi / 72: 595.276 x 200 / 72 is about 1653.5 and gives 1654,
  // while 612 gives exactly 1700. A dpi of 0 still yields one pixel, so a bitmap is never empty.
  EXPECT_EQ(velmora_ocr::bitmap_width(595.276f, 200), 1654u);
  EXPECT_EQ(velmora_ocr::bitmap_width(612, 200), 1700u);
  EXPECT_EQ(velmora_ocr::bitmap_width(612, 0), 1u);
  // The resolution is held between 36 and 600 dpi instead of being refused.
  EXPECT_EQ(velmora_ocr::recognition_dpi(0), 36u);
  EXPECT_EQ(velmora_ocr::recognition_dpi(5000), 600u);

  const std::string advice = OcrError::not_found(velmora_ocr::not_found_advice()).message();
  // Only the fixed start and end of the advice are compared; the text between them is left open.
  EXPECT_EQ(advice.rfind("Tesseract OCR was not found.\n\nSearched PATH and /opt/homebrew/bin/tesseract, "
                         "/usr/local/bin/tesseract, /opt/local/bin/tesseract, /usr/bin/tesseract, "
                         "/snap/bin/tesseract, C:\\Program Files\\Tesseract-OCR\\tesseract.exe.\n",
                         0),
            0u)
      << advice;
  EXPECT_TRUE(
      advice.ends_with("\nAlready installed somewhere else? Set VELMORA_TESSERACT to its full path."));
}

TEST(Recognize, RefusesABufferThatDoesNotFitOrABadLanguageList) {
  const std::vector<std::uint8_t> ten(10, 0);
  // A 2 by 2 image needs 16 bytes, so the 10 given here are refused with both figures in the
  // message.
  auto small = velmora_ocr::recognize_words(ten, 2, 2, "eng");
  ASSERT_FALSE(small.has_value());
  EXPECT_EQ(small.error().message(),
            "failed to encode the rendered page as an image: rgba buffer length 10 does not match 2x2x4");
  // The list becomes a program argument, so only names joined by single plus signs pass. A part
  // left empty, a blank, a leading hyphen, a path, a semicolon and a trailing newline are each
  // refused. The image itself is valid, which leaves the language as the only cause.
  for (std::string_view lang : {"", "eng+", "eng deu", "-l", "../eng", "eng;rm", "eng\n"}) {
    auto refused = velmora_ocr::recognize_words(kWhite, 4, 4, lang);
    ASSERT_FALSE(refused.has_value()) << lang;
    EXPECT_EQ(refused.error().kind, OcrError::Kind::Language) << lang;
  }
  // Underscores belong to valid names, as in chi_sim.
  EXPECT_TRUE(velmora_ocr::check_language("eng+deu+chi_sim").has_value());
}

TEST(Recognize, RunsTheProgramWithItsArgumentsOnAPrivateImageAndRemovesIt) {
  velmora_testing::TempDir dir;
  const auto record = dir / "record";
  // The script writes the image's permission bits first and then appends its arguments, so the
  // record starts with the mode. Its word list has only seven columns, fewer than the real one,
  // which works because columns are found by their header names.
  TesseractVariable set(stand_in(dir, "fake",
                                 fmt::format("stat -c %a \"$1\" > '{0}'; echo \"$@\" >> '{0}'\n"
                                             "printf 'level\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n"
                                             "5\\t1\\t2\\t3\\t4\\t90\\tword\\n'",
                                             record.string())));
  auto words = velmora_ocr::recognize_words(kWhite, 4, 4, "eng+deu");
  ASSERT_TRUE(words.has_value()) << words.error().message();
  ASSERT_EQ(words->size(), 1u);
  EXPECT_EQ((*words)[0].text, "word");
  const std::string seen = velmora_testing::read_file(record);
  // Mode 600 means that only the owner can read or write the page image while the program runs.
  EXPECT_EQ(seen.substr(0, 4), "600\n") << seen;
  // The space before "stdout" shows that the image path comes first among the arguments.
  EXPECT_NE(seen.find(" stdout -l eng+deu --psm 1 tsv"), std::string::npos) << seen;
  // The file name carries the process id and the tag of the image's size in hexadecimal; 64 is the
  // length of kWhite. leftover_images relies on the same start of the name.
  EXPECT_NE(seen.find(fmt::format("velmora-ocr-{}-{:x}-", ::getpid(), velmora_ocr::image_tag(4, 4, 64))),
            std::string::npos);
  EXPECT_EQ(leftover_images(), 0u);
}

TEST(Recognize, FailedOrSilentRunsAreFailures) {
  velmora_testing::TempDir dir;
  struct Case {
    std::string body;
    std::string message;
  };
  // What the program wrote to its error output becomes the message, final newline included. Status
  // 0 is not enough for success: a run that prints nothing is a failure too.
  const std::vector<Case> cases = {
      {"echo 'Failed loading language xyz' >&2; exit 1",
       "tesseract exited with an error: Failed loading language xyz\n"},
      {"exit 0", "tesseract exited with an error: no word list was printed"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The variable lives for one turn of the loop, so each case runs its own script.
    TesseractVariable set(stand_in(dir, fmt::format("fake{}", i), cases[i].body));
    auto words = velmora_ocr::recognize_words(kWhite, 4, 4, "eng");
    ASSERT_FALSE(words.has_value());
    EXPECT_EQ(words.error().message(), cases[i].message);
  }
  // Failed runs must remove their image as well.
  EXPECT_EQ(leftover_images(), 0u);
}

TEST(Recognize, PassesOverAVariableThatDoesNotRun) {
  ASSERT_TRUE(velmora_testing::have_program("tesseract"));
  velmora_testing::TempDir dir;
  const auto broken = dir / "broken";
  // This script answers 3 to "--version" too, which stand_in could not do. The search then goes on
  // to the next candidate, the bare name looked up through PATH.
  velmora_testing::write_file(broken, "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(broken, std::filesystem::perms::owner_all);
  TesseractVariable set(broken);
  EXPECT_EQ(velmora_ocr::tesseract_path(), std::filesystem::path("tesseract"));
}

// Pages read at once still fail as one after another would: the first
// failing page in page order is the answer, however the readers finish, and
// only the pages before it get their layers.
TEST(Recognize, FirstFailingPageInPageOrderEndsTheRun) {
  const auto* engine = shared_engine();
  ASSERT_NE(engine, nullptr);
  velmora_testing::TempDir dir;
  // At 72 dpi each page is as many pixels wide as it is points: the width in
  // the PNG header tells the stand-in which page it reads.
  TesseractVariable set(stand_in(
      dir, "fake",
      "w=$(python3 -c 'import sys; print(int.from_bytes(open(sys.argv[1], \"rb\").read()[16:20], \"big\"))' "
      "\"$1\")\n"
      "case $w in\n"
      "  100) sleep 1; printf 'level\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n"
      "5\\t10\\t10\\t50\\t20\\t90\\tfirst\\n' ;;\n"
      "  200) sleep 1; echo 'second page' >&2; exit 1 ;;\n"
      "  *) echo 'third page' >&2; exit 1 ;;\n"
      "esac"));
  const std::string pdf = velmora_testing::make_simple_pdf({{100, 100, ""}, {200, 100, ""}, {300, 100, ""}});
  auto h = engine->open_bytes(velmora_engine::Bytes(pdf.begin(), pdf.end()));
  ASSERT_TRUE(h.has_value());
  auto doc = velmora_doc::Document::from_bytes(pdf);
  ASSERT_TRUE(doc.has_value());
  // Three readers for three pages let all of them run at the same time.
  auto out = velmora_ocr::ocr_document(*engine, *h, *doc, 72, "eng", 3);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "tesseract exited with an error: second page\n");
  // The document is saved despite the error to show what the failed run left in it: the first
  // page's word and nothing on the other two.
  auto saved = doc->save_full();
  ASSERT_TRUE(saved.has_value());
  const auto path = dir / "out.pdf";
  velmora_testing::write_file(path, std::string(saved->span().begin(), saved->span().end()));
  const auto pages = velmora_testing::pdftotext_words(path);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].words.size(), 1u);
  EXPECT_TRUE(pages[1].words.empty());
  EXPECT_TRUE(pages[2].words.empty());
  EXPECT_EQ(leftover_images(), 0u);
}

class RealTesseract : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use the engine without
  // checking it again.
  void SetUp() override {
    ASSERT_TRUE(velmora_testing::installed({"tesseract", "pdftotext", "qpdf"}));
    engine = shared_engine();
    ASSERT_NE(engine, nullptr);
  }

  // A letter page of large text rendered at 100 dpi and put back into a PDF
  // as a picture only: a scan with known words.
  std::string scanned_page() {
    const std::string text_pdf = velmora_testing::make_simple_pdf(
        {{612, 792, "BT /F1 36 Tf 72 650 Td (Quick brown foxes) Tj 0 -120 Td (jump over lazy dogs) Tj ET",
          ""}});
    auto h = engine->open_bytes(velmora_engine::Bytes(text_pdf.begin(), text_pdf.end()));
    const auto handle = velmora_testing::present(h, "the page opens");
    // A width of 612 points is 8.5 inches, which at 100 dpi makes 850 pixels.
    auto tile = engine->render_page_once(handle, 0, 850);
    // The handle is closed before the tile is checked, so a failed render does not leave it open.
    engine->close(handle);
    velmora_testing::present(tile, "the page renders");
    std::string rgb;
    // DeviceRGB at 8 bits takes three bytes a pixel, so the alpha byte of each four is left out.
    for (std::size_t i = 0; i < tile->rgba.size(); i += 4) {
      rgb.append(reinterpret_cast<const char*>(&tile->rgba[i]), 3);
    }
    velmora_testing::PdfBuilder b;
    // The page names its parent and the parent lists the page, so the parent's object number is
    // reserved first and its content set once the page has a number.
    const int pages = b.reserve();
    const int image = b.add_stream(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} "
                                               "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                               tile->width, tile->height),
                                   rgb, true);
    // An image is drawn into a one by one square; this matrix stretches it over the whole 612 by
    // 792 page.
    const int content = b.add_stream("", "q 612 0 0 792 0 0 cm /Im0 Do Q");
    const int page =
        b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Resources "
                          "<< /XObject << /Im0 {} 0 R >> >> /Contents {} 0 R >>",
                          pages, image, content));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
    b.set_root(b.add(fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages)));
    return b.build();
  }

  // Points to the engine shared by all tests of the process; the fixture does not own it.
  const velmora_engine::EngineHandle* engine = nullptr;
  velmora_testing::TempDir dir;
};

TEST_F(RealTesseract, ScannedPageBecomesSearchableWhereItsWordsStand) {
  const std::string scan = scanned_page();
  auto doc = velmora_doc::Document::from_bytes(scan);
  ASSERT_TRUE(doc.has_value());
  auto h = engine->open_bytes(velmora_engine::Bytes(scan.begin(), scan.end()));
  ASSERT_TRUE(h.has_value());
  // Rendered before the layer is added, for the pixel comparison at the end.
  auto before = engine->render_page_once(*h, 0, 400);
  auto words = velmora_ocr::ocr_document(*engine, *h, *doc, 200, "eng");
  ASSERT_TRUE(words.has_value()) << words.error().message();
  // Three words on the first line and four on the second.
  EXPECT_EQ(*words, 7u);
  EXPECT_EQ(leftover_images(), 0u);

  auto saved = doc->save_incremental();
  ASSERT_TRUE(saved.has_value());
  const auto path = dir / "ocr.pdf";
  velmora_testing::write_file(path, std::string(saved->span().begin(), saved->span().end()));
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  const auto pages = velmora_testing::pdftotext_words(path);
  ASSERT_EQ(pages.size(), 1u);
  std::map<std::string, velmora_testing::BoxedWord> found;
  for (const auto& w : pages[0].words) found[w.text] = w;
  // Where the original text stood: baselines 142 and 262 points from the top, from x = 72.
  ASSERT_TRUE(found.contains("Quick")) << velmora_testing::pdftotext(path);
  ASSERT_TRUE(found.contains("dogs"));
  // Each word's box starts at the line's left edge and spans its baseline.
  for (auto [word, baseline] : {std::pair{"Quick", 142.0}, {"jump", 262.0}}) {
    EXPECT_NEAR(found[word].x_min, 72, 6) << word;
    EXPECT_LT(found[word].y_min, baseline - 12) << word;
    EXPECT_GT(found[word].y_max, baseline) << word;
    EXPECT_LT(found[word].y_max, baseline + 20) << word;
  }

  // The layer is invisible: the page renders exactly as before.
  auto h2 = engine->open_bytes(velmora_engine::Bytes(saved->span().begin(), saved->span().end()));
  ASSERT_TRUE(h2.has_value());
  // The handle opened earlier still stands for the scan alone, so the saved bytes are opened anew
  // and rendered at the same 400 pixels.
  auto after = engine->render_page_once(*h2, 0, 400);
  ASSERT_TRUE(before.has_value() && after.has_value());
  EXPECT_TRUE(before->rgba == after->rgba);
}

// Reading the pages at once finds exactly what reading them one after another finds.
TEST_F(RealTesseract, PagesReadAtOnceMatchPagesReadInTurn) {
  std::vector<velmora_testing::PageSpec> specs;
  // Each page has its own text, so pages swapped between readers would show up as differing words.
  for (std::string_view line : {"Quick brown foxes", "jump over lazy", "dogs at night"}) {
    specs.push_back({360, 120, fmt::format("BT /F1 28 Tf 20 50 Td ({}) Tj ET", line)});
  }
  const std::string pdf = velmora_testing::make_simple_pdf(specs);
  auto h = engine->open_bytes(velmora_engine::Bytes(pdf.begin(), pdf.end()));
  ASSERT_TRUE(h.has_value());
  const auto in_turn = velmora_ocr::recognize_document(*engine, *h, 200, "eng", 1);
  const auto at_once = velmora_ocr::recognize_document(*engine, *h, 200, "eng", 3);
  ASSERT_FALSE(in_turn.failure) << in_turn.failure->message();
  ASSERT_FALSE(at_once.failure) << at_once.failure->message();
  ASSERT_EQ(in_turn.pages.size(), 3u);
  ASSERT_EQ(at_once.pages.size(), 3u);
  for (std::size_t p = 0; p < 3; ++p) {
    const auto& a = in_turn.pages[p];
    const auto& b = at_once.pages[p];
    // The results must stand in page order, whichever reader finished first.
    EXPECT_EQ(b.page, p);
    EXPECT_EQ(std::tie(a.page, a.image_width, a.image_height, a.page_width, a.page_height),
              std::tie(b.page, b.image_width, b.image_height, b.page_width, b.page_height));
    ASSERT_EQ(a.words.size(), b.words.size()) << p;
    EXPECT_FALSE(a.words.empty()) << p;
    for (std::size_t w = 0; w < a.words.size(); ++w) {
      EXPECT_EQ(std::tie(a.words[w].text, a.words[w].left, a.words[w].top, a.words[w].width,
                         a.words[w].height, a.words[w].confidence),
                std::tie(b.words[w].text, b.words[w].left, b.words[w].top, b.words[w].width,
                         b.words[w].height, b.words[w].confidence));
    }
  }
  // Guards against both runs agreeing on the same wrong text.
  EXPECT_EQ(at_once.pages[0].words[0].text, "Quick");
}

TEST_F(RealTesseract, PageOutOfRangeIsAnEngineError) {
  const std::string pdf = velmora_testing::make_numbered_pdf(3);
  auto doc = velmora_doc::Document::from_bytes(pdf);
  ASSERT_TRUE(doc.has_value());
  auto h = engine->open_bytes(velmora_engine::Bytes(pdf.begin(), pdf.end()));
  ASSERT_TRUE(h.has_value());
  // Page indices start at zero, so 3 is the first one past the end of a three-page document.
  auto out = velmora_ocr::ocr_page(*engine, *h, *doc, 3, 200, "eng");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "render engine error: page 3 out of range (3 pages)");
}

}  // namespace
