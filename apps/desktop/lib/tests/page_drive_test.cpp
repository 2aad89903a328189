// The page commands as the page meets them, through the command-script driver:
// the real session and engine, one JSON line in and one out; the files they
// write are checked with qpdf and poppler.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_json::Json;
using velmora_testing::PageSpec;
using velmora_testing::TempDir;

// Helpers for the page tests, on top of the fixture that supplies the temporary directory and the
// command driver. A test builds its PDFs, queues its commands as one script and then checks the
// answers by position: a[i] answers the i-th command. The commands run in order on shared session
// state, so one added in the middle changes what the later ones see and shifts each index after
// it.
class PageDrive : public velmora_drive_test::DriveFixture {
 protected:
  // Pages told apart by their widths: page i is (100 + i) by 200 points.
  std::filesystem::path sized_pdf(std::string_view name, int pages, std::string_view info = "") {
    // The height stays at 200 while the widths differ, so a page turned by a quarter shows 200 as
    // its width and its old width as its height, and can still be told apart.
    std::vector<PageSpec> specs;
    for (int i = 0; i < pages; ++i)
      specs.push_back({100.0 + i, 200, fmt::format("BT /F1 12 Tf 10 100 Td (Page {}) Tj ET", i + 1), ""});
    std::string pdf = velmora_testing::make_simple_pdf(specs);
    if (!info.empty()) {
      // An information dictionary appended as an update of the file.
      const std::size_t startxref = pdf.rfind("startxref");
      // The keyword has nine characters and a line break follows it, so the old table's offset
      // starts ten past it: "startxref\n1234\n" yields 1234. It goes into /Prev, without which a
      // reader could not find the objects of the first version.
      const std::string previous =
          pdf.substr(startxref + 10, pdf.find('\n', startxref + 10) - startxref - 10);
      // Taken before the object is appended, because the table entry needs the byte offset at
      // which object 900 begins.
      const std::size_t at = pdf.size();
      pdf += fmt::format("900 0 obj\n{}\nendobj\n", info);
      const std::size_t xref = pdf.size();
      // The new table holds one entry in the fixed 20-byte form: ten digits of offset, five of
      // generation, the letter n and a two-character line end. /Size is the highest object number
      // plus one. /Root is repeated because the newest trailer is the one a reader starts from,
      // and it relies on make_simple_pdf giving its catalog the number 1.
      pdf += fmt::format(
          "xref\n900 1\n{:010} 00000 n \ntrailer\n<< /Size 901 /Root 1 0 R /Info 900 0 R /Prev {} >>\n"
          "startxref\n{}\n%%EOF\n",
          at, previous, xref);
    }
    auto path = dir / name;
    velmora_testing::write_file(path, pdf);
    return path;
  }

  // Meant for a successful answer. The sizes come in page order and as displayed, after rotation
  // and crop, so a 100 by 200 page turned by 90 degrees gives {200, 100}.
  static std::vector<std::pair<double, double>> sizes(const Json& answer) {
    std::vector<std::pair<double, double>> out;
    for (const Json& s : answer["ok"]["page_sizes"]) out.emplace_back(s["width"], s["height"]);
    return out;
  }

  // Failures come in two shapes: those raised on a document are an object under "err" keyed by
  // kind, as here, while arguments that do not parse give a plain string under "err".
  static Json doc_error(std::string text) { return Json{{"err", {{"Doc", std::move(text)}}}}; }

  // Returned as an assertion result so that the calling test can wrap it in ASSERT_TRUE and stop
  // before it uses a tool that is not there.
  static ::testing::AssertionResult readers_installed() {
    return velmora_testing::installed({"qpdf", "pdfinfo"});
  }

  // Extra options go before the path. Only the standard output is returned, not the exit code, so
  // a failed run shows up as a text that lacks the expected lines.
  static std::string pdfinfo(const std::filesystem::path& path, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{"pdfinfo"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(path.string());
    return velmora_testing::run_program(argv).out;
  }
};

using Sizes = std::vector<std::pair<double, double>>;

// One script carries a document through every single-page edit, with a failing command placed
// between the good ones. The expected sizes therefore build on each other: a failed command that
// changed anything would break the next successful check as well.
TEST_F(PageDrive, EditsOfOnePage) {
  auto path = sized_pdf("three.pdf", 3);
  // Read before any command runs, to prove at the end that the edits went to a working copy.
  const std::string original = velmora_testing::read_file(path);
  auto a = run({
      open_cmd(path),
      cmd("move_page_cmd", {{"handle", "$handle"}, {"pageIndex", 1}, {"direction", "Down"}}),
      cmd("move_page_cmd", {{"handle", "$handle"}, {"pageIndex", 0}, {"direction", "Up"}}),
      cmd("move_page_cmd", {{"handle", "$handle"}, {"pageIndex", 3}, {"direction", "Down"}}),
      cmd("move_page_cmd", {{"handle", "$handle"}, {"pageIndex", 0}, {"direction", "up"}}),
      cmd("rotate_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {0}}, {"deltaDegrees", -90}}),
      cmd("rotate_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {9}}, {"deltaDegrees", 90}}),
      cmd("crop_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {1}}, {"rect", {10, 20, 60, 80}}}),
      cmd("crop_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {1}}, {"rect", {10, 20, 60}}}),
      cmd("insert_blank_page_cmd", {{"handle", "$handle"}, {"pageIndex", 2}, {"after", true}}),
      cmd("insert_blank_page_cmd", {{"handle", "$handle"}, {"pageIndex", 4}, {"after", false}}),
      cmd("reorder_pages_cmd", {{"handle", "$handle"}, {"newOrder", {3, 2, 1, 0}}}),
      cmd("reorder_pages_cmd", {{"handle", "$handle"}, {"newOrder", {0, 1}}}),
      cmd("delete_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {0}}}),
      cmd("delete_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {3}}}),
      cmd("undo_cmd", {{"handle", "$handle"}}),
  });
  // An assertion rather than an expectation, since the next line reads the handle out of this
  // answer.
  ASSERT_TRUE(a[0].contains("ok")) << a[0];
  const std::uint64_t first_handle = a[0]["ok"]["handle"];
  // Page 1 moved down: the old pages in the order 0, 2, 1, under a new handle.
  EXPECT_EQ(sizes(a[1]), (Sizes{{100, 200}, {102, 200}, {101, 200}}));
  // Each commit answers with a new handle, so the "$handle" in the later commands has to follow
  // the newest answer; a handle kept from the opening would be out of date.
  EXPECT_NE(a[1]["ok"]["handle"], first_handle);
  EXPECT_EQ(a[1]["ok"]["is_dirty"], true);
  EXPECT_EQ(a[1]["ok"]["can_undo"], true);
  // The first page moved up still commits: same order, new handle.
  EXPECT_EQ(sizes(a[2]), sizes(a[1]));
  EXPECT_NE(a[2]["ok"]["handle"], a[1]["ok"]["handle"]);
  EXPECT_EQ(a[3], doc_error("page index 3 out of range (document has 3 pages)"));
  // The direction is matched with its case, and the failure comes from reading the arguments, so
  // it is a plain string and not a Doc error.
  EXPECT_EQ(a[4], Json({{"err",
                         "invalid args `direction` for command `move_page_cmd`: unknown variant `up`, "
                         "expected `Up` or `Down`"}}));
  // A turn of -90 swaps the reported width and height of the first page, 100 by 200 becoming 200
  // by 100; negative angles are accepted.
  EXPECT_EQ(sizes(a[5]), (Sizes{{200, 100}, {102, 200}, {101, 200}}));
  EXPECT_EQ(a[6], doc_error("page index 9 out of range (document has 3 pages)"));
  // The rectangle gives two corners, not a corner and a size: 60 - 10 is 50 wide and 80 - 20 is 60
  // high.
  EXPECT_EQ(sizes(a[7]), (Sizes{{200, 100}, {50, 60}, {101, 200}}));
  EXPECT_EQ(a[8], Json({{"err",
                         "invalid args `rect` for command `crop_pages_cmd`: invalid length 3, expected an "
                         "array of length 4"}}));
  // The blank page takes the size of the page it is inserted after.
  EXPECT_EQ(sizes(a[9]), (Sizes{{200, 100}, {50, 60}, {101, 200}, {101, 200}}));
  // Inserting before index 4 of four pages would amount to appending, but the index must name an
  // existing page, 0 to 3. Appending is done with the last index and "after" set to true.
  EXPECT_EQ(a[10], doc_error("page index 4 out of range (document has 4 pages)"));
  EXPECT_EQ(sizes(a[11]), (Sizes{{101, 200}, {101, 200}, {50, 60}, {200, 100}}));
  // The list has to name each of the four pages once; a shorter one is refused rather than read as
  // a choice of pages to keep.
  EXPECT_EQ(a[12],
            doc_error("reorder must be a permutation of every page index (got 2 indices for 4 pages)"));
  EXPECT_EQ(sizes(a[13]), (Sizes{{101, 200}, {50, 60}, {200, 100}}));
  // The deletion just before left three pages, so index 3, valid one command earlier, is now past
  // the end.
  EXPECT_EQ(a[14], doc_error("page index 3 out of range (document has 3 pages)"));
  // Every edit was one undo step; the failed ones left none.
  EXPECT_EQ(sizes(a[15]), sizes(a[11]));
  EXPECT_EQ(velmora_testing::read_file(path), original) << "edits never touch the user's file";

  // A fresh script for the smallest document, where deleting and moving both meet their limits.
  auto single = sized_pdf("single.pdf", 1);
  auto b = run({open_cmd(single), cmd("delete_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {0}}}),
                cmd("undo_cmd", {{"handle", "$handle"}}),
                cmd("move_page_cmd", {{"handle", "$handle"}, {"pageIndex", 0}, {"direction", "Down"}})});
  EXPECT_EQ(b[1], doc_error("a document has to keep at least one page"));
  // The refused deletion recorded no step, so undo finds an empty history.
  EXPECT_EQ(b[2], doc_error("nothing to undo"));
  // The last page moved down keeps its place, as the first moved up does.
  EXPECT_EQ(sizes(b[3]), (Sizes{{100, 200}}));
}

// Values that would turn into something valid if they were cut down to the smaller type must be
// refused, not converted. 4294967386 is 2^32 + 90, so keeping its low 32 bits would give an
// ordinary turn of 90 degrees, and 0.5 cut to an integer would be page 0. 1e39 lies above the
// largest 32-bit float, about 3.4e38.
TEST_F(PageDrive, NumbersOutsideTheirTypeAreRefused) {
  auto path = sized_pdf("three.pdf", 3);
  auto a = run({
      open_cmd(path),
      cmd("crop_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {1}}, {"rect", {0, 0, 1e39, 80}}}),
      cmd("rotate_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {0}}, {"deltaDegrees", 4294967386LL}}),
      cmd("rotate_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {0.5}}, {"deltaDegrees", 90}}),
      cmd("undo_cmd", {{"handle", "$handle"}}),
  });
  // Builds the text for a bad argument, which names the argument as the page spells it, then the
  // command, then the reason.
  auto refused = [](std::string_view key, std::string_view command, std::string_view message) {
    return Json{{"err", fmt::format("invalid args `{}` for command `{}`: {}", key, command, message)}};
  };
  EXPECT_EQ(a[1], refused("rect", "crop_pages_cmd", "invalid value: floating point `1e+39`, expected f32"));
  EXPECT_EQ(a[2],
            refused("deltaDegrees", "rotate_pages_cmd", "invalid value: integer `4294967386`, expected i32"));
  EXPECT_EQ(a[3],
            refused("pageIndices", "rotate_pages_cmd", "invalid type: floating point `0.5`, expected u32"));
  EXPECT_EQ(a[4], doc_error("nothing to undo")) << "a refused request changes nothing";
}

// Commands on several pages at once: how duplicates, empty lists and bad indices in a selection
// are treated, and that a selection is applied as one step. The undo after the rotation brings
// back the original sizes, on which the failing commands are then tried.
TEST_F(PageDrive, SelectionCommands) {
  auto path = sized_pdf("three.pdf", 3);
  auto a = run({
      open_cmd(path),
      cmd("rotate_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {2, 0, 2}}, {"deltaDegrees", 90}}),
      cmd("undo_cmd", {{"handle", "$handle"}}),
      cmd("delete_pages_cmd", {{"handle", 987654}, {"pageIndices", Json::array()}}),
      cmd("delete_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {0, 1, 2, 1}}}),
      cmd("delete_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {0, 5}}}),
      cmd("crop_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {0}}, {"rect", {500, 500, 600, 600}}}),
      cmd("crop_pages_cmd",
          {{"handle", "$handle"}, {"pageIndices", Json::array()}, {"rect", {0, 0, 50, 50}}}),
      cmd("rotate_pages_cmd", {{"handle", "$handle"}, {"pageIndices", Json::array()}, {"deltaDegrees", 90}}),
      cmd("duplicate_pages_cmd", {{"handle", "$handle"}, {"pageIndices", Json::array()}}),
      cmd("crop_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {1, 2}}, {"rect", {0, 0, 50, 60}}}),
      cmd("duplicate_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {0, 2}}}),
      cmd("delete_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {0, 1, 3}}}),
      cmd("undo_cmd", {{"handle", "$handle"}}),
      cmd("rotate_pages_cmd", {{"handle", 987654}, {"pageIndices", {0}}, {"deltaDegrees", 90}}),
  });
  // Page 2 is listed twice but turned once. Two turns would add up to 180 degrees and leave it 102
  // by 200 instead of 200 by 102.
  EXPECT_EQ(sizes(a[1]), (Sizes{{200, 100}, {101, 200}, {200, 102}}));
  EXPECT_EQ(sizes(a[2]), (Sizes{{100, 200}, {101, 200}, {102, 200}}));
  EXPECT_EQ(a[2]["ok"]["can_undo"], false) << "the whole selection was one step";
  // The handle in this request is unknown too, yet the empty selection is what gets reported, so
  // that check comes before the handle is looked up. The last command has the same handle with a
  // page selected and gets UnknownHandle.
  EXPECT_EQ(a[3], doc_error("no pages selected"));
  // Four entries name three different pages, which is the whole document. What counts is the set
  // of pages, not the length of the list.
  EXPECT_EQ(a[4], doc_error("a document has to keep at least one page"));
  // One bad index refuses the whole request; page 0, which was valid, is not deleted, as the later
  // sizes show.
  EXPECT_EQ(a[5], doc_error("page index 5 out of range (document has 3 pages)"));
  // The page ends at x = 100 and y = 200, so a rectangle that starts at 500 shares nothing with
  // it.
  EXPECT_EQ(a[6], doc_error("the crop rectangle does not overlap the visible page"));
  for (int i : {7, 8, 9}) EXPECT_EQ(a[i], doc_error("no pages selected")) << i;
  EXPECT_EQ(sizes(a[10]), (Sizes{{100, 200}, {50, 60}, {50, 60}}));
  // Each chosen page is followed by its copy.
  EXPECT_EQ(sizes(a[11]), (Sizes{{100, 200}, {100, 200}, {50, 60}, {50, 60}, {50, 60}}));
  // Indices refer to the page order before the deletion: taking 0, 1 and 3 out of five pages
  // leaves the old 2 and 4. Deleting one by one with shifting indices would hit other pages.
  EXPECT_EQ(sizes(a[12]), (Sizes{{50, 60}, {50, 60}}));
  EXPECT_EQ(sizes(a[13]), sizes(a[11]));
  EXPECT_EQ(a[14], Json({{"err", {{"UnknownHandle", 987654}}}}));
}

// Planning needs no open document, just a page count, so this script opens none. Each answer is a
// list of parts, and each part a list of zero-based page indices.
TEST_F(PageDrive, SplitPlans) {
  auto plan = [](std::uint32_t count, Json mode) {
    return cmd("plan_split_cmd", {{"pageCount", count}, {"mode", mode}});
  };
  auto a = run({
      plan(7, {{"kind", "everyN"}, {"n", 3}}),
      plan(7, {{"kind", "atPages"}, {"starts", {4, 2}}}),
      plan(7, {{"kind", "atPages"}, {"starts", {0, 3}}}),
      plan(5, {{"kind", "ranges"}, {"spec", "3-1; 5"}}),
      plan(10, {{"kind", "ranges"}, {"spec", "1-3, 5"}}),
      plan(5, {{"kind", "ranges"}, {"spec", "0"}}),
      plan(7, {{"kind", "everyN"}, {"n", 0}}),
      plan(7, {{"kind", "atPages"}, {"starts", {7}}}),
      plan(7, {{"kind", "ranges"}, {"spec", " , "}}),
      plan(7, Json::array({"everyN", 4})),
      plan(7, {{"kind", "everyn"}, {"n", 3}}),
      plan(7, {{"kind", "everyN"}}),
      cmd("plan_split_cmd", {{"mode", {{"kind", "everyN"}, {"n", 3}}}}),
  });
  // Seven pages in threes leave a shorter last part of one page.
  EXPECT_EQ(a[0]["ok"], Json::parse("[[0,1,2],[3,4,5],[6]]"));
  // The starts may come unsorted, and the pages before the first start form a part of their own: 4
  // and 2 cut seven pages into 0-1, 2-3 and 4-6.
  EXPECT_EQ(a[1]["ok"], Json::parse("[[0,1],[2,3],[4,5,6]]"));
  // A start at 0 is where the first part begins anyway, so it adds no empty part.
  EXPECT_EQ(a[2]["ok"], Json::parse("[[0,1,2],[3,4,5,6]]"));
  // Ranges are typed with page numbers from 1 and answered with indices from 0. A semicolon
  // separates as a comma does, and 3-1 runs backwards to give 2, 1, 0.
  EXPECT_EQ(a[3]["ok"], Json::parse("[[2,1,0],[4]]"));
  // Pages that no range names are left out, here page 4 and pages 6 to 10.
  EXPECT_EQ(a[4]["ok"], Json::parse("[[0,1,2],[4]]"));
  EXPECT_EQ(a[5], doc_error("\"0\": this document has pages 1 to 5"));
  EXPECT_EQ(a[6], doc_error("a part needs at least one page"));
  EXPECT_EQ(a[7], doc_error("page index 7 out of range (document has 7 pages)"));
  // Blank entries between separators are skipped, and when nothing remains the request is an error
  // instead of an empty plan.
  EXPECT_EQ(a[8], doc_error("no page ranges given"));
  // The mode may also be sent as an array, with the kind first and its value after it.
  EXPECT_EQ(a[9]["ok"], Json::parse("[[0,1,2,3],[4,5,6]]"));
  EXPECT_EQ(a[10], Json({{"err",
                          "invalid args `mode` for command `plan_split_cmd`: unknown variant `everyn`, "
                          "expected one of `everyN`, `ranges`, `atPages`"}}));
  EXPECT_EQ(a[11], Json({{"err", "invalid args `mode` for command `plan_split_cmd`: missing field `n`"}}));
  // A key absent from the command itself has a different text from a field absent inside one of
  // its arguments, as in the answer before.
  EXPECT_EQ(a[12], Json({{"err", "command plan_split_cmd missing required key pageCount"}}));
}

// Extracting and merging write new files and open the result, so both the answers and the files on
// disk are checked. The commands meant to fail share one output path, which lets a single check at
// the end cover them together.
TEST_F(PageDrive, ExtractAndMerge) {
  ASSERT_TRUE(readers_installed());
  auto source = sized_pdf("three.pdf", 3);
  auto a4 = dir / "a4.pdf";
  velmora_testing::write_file(
      a4, velmora_testing::make_simple_pdf({{595, 842, "BT /F1 12 Tf 10 100 Td (A4) Tj ET", ""}}));
  auto letter = dir / "letter.pdf";
  velmora_testing::write_file(letter, velmora_testing::make_numbered_pdf(1));
  auto junk = dir / "junk.pdf";
  velmora_testing::write_file(junk, "no PDF at all");
  const auto extracted = dir / "extracted.pdf", merged = dir / "merged.pdf", nothing = dir / "nothing.pdf";
  // The handle is taken as JSON so that a test can pass either the "$handle" placeholder or a
  // number that belongs to no document.
  auto extract = [](Json handle, Json pages, const std::filesystem::path& out) {
    return cmd("extract_pages_cmd",
               {{"request", {{"handle", handle}, {"pageIndices", pages}, {"outputPath", out.string()}}}});
  };
  auto merge = [](Json handle, std::vector<std::string> sources, const std::filesystem::path& out) {
    Json request{{"sourcePaths", sources}, {"outputPath", out.string()}};
    // Merging works with or without an open document; a null handle leaves the key out of the
    // request instead of sending null.
    if (!handle.is_null()) request["openHandle"] = handle;
    return cmd("merge_documents_cmd", {{"request", request}});
  };
  auto a = run({
      open_cmd(source),
      cmd("rotate_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {2}}, {"deltaDegrees", 90}}),
      extract("$handle", {2, 0}, extracted),
      extract("$handle", Json::array(), nothing),
      extract(987654, {0}, nothing),
      cmd("extract_pages_cmd", {{"request", {{"handle", 1}, {"pageIndices", {0}}}}}),
      open_cmd(letter),
      merge("$handle", {a4.string()}, merged),
      merge(nullptr, {}, nothing),
      merge(987654, {a4.string()}, nothing),
      merge(nullptr, {a4.string(), (dir / "missing.pdf").string()}, nothing),
      merge(nullptr, {junk.string()}, nothing),
      merge(nullptr, {letter.string(), letter.string()}, dir / "twice.pdf"),
  });
  // The unsaved rotation is in the extract: it reads the working copy.
  ASSERT_TRUE(a[2].contains("ok")) << a[2];
  // Pages come in the order asked for, not in document order: the turned page 2 first, then page
  // 0.
  EXPECT_EQ(sizes(a[2]), (Sizes{{200, 102}, {100, 200}}));
  // The extract is opened as a document of its own, with a new handle, no unsaved changes and an
  // empty history.
  EXPECT_EQ(a[2]["ok"]["is_dirty"], false);
  EXPECT_EQ(a[2]["ok"]["can_undo"], false);
  EXPECT_EQ(a[2]["ok"]["file_path"], extracted.string());
  EXPECT_NE(a[2]["ok"]["handle"], a[1]["ok"]["handle"]);
  // The check returns the problems it finds as text, so an empty string means the file passed.
  EXPECT_EQ(velmora_testing::qpdf_check(extracted), "");
  EXPECT_EQ(a[3], doc_error("extract requires at least one selected page"));
  EXPECT_EQ(a[4], Json({{"err", {{"UnknownHandle", 987654}}}}));
  EXPECT_EQ(
      a[5],
      Json({{"err", "invalid args `request` for command `extract_pages_cmd`: missing field `outputPath`"}}));

  ASSERT_TRUE(a[7].contains("ok")) << a[7];
  EXPECT_EQ(a[7]["ok"]["page_count"], 2);
  EXPECT_EQ(velmora_testing::qpdf_check(merged), "");
  const std::string info = pdfinfo(merged, {"-f", "1", "-l", "2"});
  // The open document comes first and the listed sources follow: the letter page, then the A4
  // page. Poppler prints sizes page by page because -f and -l were given.
  EXPECT_NE(info.find("Page    1 size:  612 x 792 pts (letter)"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  595 x 842 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(info.find("PDF version:     1.5"), std::string::npos) << info;
  EXPECT_EQ(a[8], doc_error("merge requires at least one source document"));
  EXPECT_EQ(a[9], Json({{"err", {{"UnknownHandle", 987654}}}}));
  // A missing source is named in the error.
  EXPECT_EQ(a[10], Json({{"err", {{"Io", (dir / "missing.pdf").string() + ": No such file or directory"}}}}));
  ASSERT_TRUE(a[11]["err"].contains("Doc")) << a[11];
  // Just the start of the message is compared, since the rest is the loader's own wording. A file
  // that can be read but is no PDF gives a Doc error, a file that is absent an Io error.
  EXPECT_EQ(a[11]["err"]["Doc"].get<std::string>().rfind("failed to load PDF: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(nothing)) << "failed commands write nothing";
  // The same file listed twice is taken twice, giving two pages from a document of one.
  EXPECT_EQ(a[12]["ok"]["page_count"], 2);
  EXPECT_EQ(velmora_testing::qpdf_check(dir / "twice.pdf"), "");
}

// Checks how the parts of a split are named on disk and titled inside, for a document without a
// title, one with a title and one whose title is blank.
TEST_F(PageDrive, SplitNamesAndTitles) {
  ASSERT_TRUE(readers_installed());
  auto report = sized_pdf("report.pdf", 5);
  auto titled_dir = dir / "titled";
  std::filesystem::create_directory(titled_dir);
  auto titled = sized_pdf("titled.pdf", 3, "<< /Title (Annual report) /Author (Ann) >>");
  auto blank_title = sized_pdf("blank.pdf", 2, "<< /Title (   ) >>");
  // Occupies the name that the first part would get, to force the choice of another.
  velmora_testing::write_file(dir / "report (part 1).pdf", "already here");
  auto split = [](Json mode, const std::filesystem::path& out) {
    return cmd("split_document_cmd",
               {{"request", {{"handle", "$handle"}, {"mode", mode}, {"outputDir", out.string()}}}});
  };
  auto a = run({
      open_cmd(report),
      split({{"kind", "everyN"}, {"n", 2}}, dir.path()),
      split({{"kind", "everyN"}, {"n", 0}}, dir.path()),
      split({{"kind", "ranges"}, {"spec", "1-2"}}, dir / "missing"),
      open_cmd(titled),
      split({{"kind", "atPages"}, {"starts", {1}}}, titled_dir),
      open_cmd(blank_title),
      split({{"kind", "ranges"}, {"spec", "2"}}, dir.path()),
      cmd("split_document_cmd", {{"request",
                                  {{"handle", 987654},
                                   {"mode", {{"kind", "everyN"}, {"n", 1}}},
                                   {"outputDir", dir.path().string()}}}}),
  });
  // The part whose name was taken gets " 2" added; the others keep their plain names, and the list
  // stays in part order.
  const Json expected_files = {(dir / "report (part 1) 2.pdf").string(),
                               (dir / "report (part 2).pdf").string(),
                               (dir / "report (part 3).pdf").string()};
  EXPECT_EQ(a[1], Json({{"ok", {{"files", expected_files}}}}));
  EXPECT_EQ(velmora_testing::read_file(dir / "report (part 1).pdf"), "already here");
  // Without a title the document's file name is used, plus the part number. The " 2" added to
  // avoid a clash belongs to the file name alone and is not in the title.
  const std::vector<std::string> titles{"report (part 1)", "report (part 2)", "report (part 3)"};
  const std::vector<int> pages{2, 2, 1};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::filesystem::path part = expected_files[i].get<std::string>();
    EXPECT_EQ(velmora_testing::qpdf_check(part), "") << part;
    const std::string info = pdfinfo(part);
    // The line break in the searched text pins the end of the value, so a title of "report (part
    // 1) 2" would not pass.
    EXPECT_NE(info.find("Title:           " + titles[i] + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find(fmt::format("Pages:           {}\n", pages[i])), std::string::npos) << info;
  }
  EXPECT_EQ(a[2], doc_error("a part needs at least one page"));
  ASSERT_TRUE(a[3]["err"].contains("Io")) << a[3];
  // A missing output folder is an error, and the split does not create it.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  ASSERT_TRUE(a[5].contains("ok")) << a[5];
  // One start at index 1 cuts three pages into two parts, page 0 and pages 1 to 2.
  ASSERT_EQ(a[5]["ok"]["files"].size(), 2u);
  for (int n : {1, 2}) {
    const auto part = titled_dir / fmt::format("titled (part {}).pdf", n);
    EXPECT_EQ(velmora_testing::qpdf_check(part), "");
    const std::string info = pdfinfo(part);
    // A document with a title passes it on with the part number added, while the files are still
    // named after the source file. The author is copied unchanged.
    EXPECT_NE(info.find(fmt::format("Title:           Annual report (part {})\n", n)), std::string::npos)
        << info;
    EXPECT_NE(info.find("Author:          Ann\n"), std::string::npos) << info;
  }
  // A title of spaces counts as none, so the file name is used. The part holds page 2 but is
  // numbered 1, because the number counts parts, not pages.
  EXPECT_NE(pdfinfo(dir / "blank (part 1).pdf").find("Title:           blank (part 1)\n"), std::string::npos);
  EXPECT_EQ(a[8], Json({{"err", {{"UnknownHandle", 987654}}}}));
}

}  // namespace
