// The text-editing commands as the page meets them, through the
// command-script driver: listing, editing and moving runs, paragraphs and
// images, and the errors of each.

#include <gtest/gtest.h>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_json::Json;

// Requests are written in two shapes, as objects with named fields and as plain arrays in field
// order, because the commands accept both.
class TextEditDrive : public velmora_drive_test::DriveFixture {
 protected:
  // The caller supplies just the page's content stream. The names it may use, such as /F1 and
  // /Im0, come from the PDF that make_image_pdf builds around it.
  std::filesystem::path fixture(std::string_view name, std::string_view content) {
    auto path = dir / name;
    velmora_testing::write_file(path, velmora_testing::make_image_pdf(content));
    return path;
  }
  static Json doc_error(std::string text) { return Json{{"err", {{"Doc", std::move(text)}}}}; }
  // Gives the error for a "request" that is present but doesn't fit the command. It is a plain
  // string under "err", unlike doc_error(), which nests its text under "Doc".
  static Json args_error(std::string_view command, std::string_view message) {
    return Json{{"err", fmt::format("invalid args `request` for command `{}`: {}", command, message)}};
  }
};

TEST_F(TextEditDrive, ListEditMoveAndUndo) {
  auto path = fixture("text.pdf",
                      "BT /F1 24 Tf 72 700 Td (Hello) Tj ET BT /F7 12 Tf 72 600 Td (Elsewhere) Tj ET "
                      "q 200 0 0 100 50 400 cm /Im0 Do Q");
  // Indices belong to the listing made just before them. Editing run 0 draws it again at the end
  // of the page, so the move that follows names run 1 to reach the same text. The surplus "x" in
  // the edit is ignored.
  auto a = run({
      open_cmd(path),
      cmd("list_text_runs_cmd", {{"handle", "$handle"}, {"pageIndex", 0}}),
      cmd("list_image_placements_cmd", {{"handle", "$handle"}, {"pageIndex", 0}}),
      cmd("edit_text_run_cmd",
          {{"request",
            {{"handle", "$handle"}, {"pageIndex", 0}, {"runIndex", 0}, {"newText", "Howdy"}, {"x", 1}}}}),
      cmd("list_text_runs_cmd", {{"handle", "$handle"}, {"pageIndex", 0}}),
      cmd("move_text_run_cmd", {{"request", {"$handle", 0, 1, 10, 0}}}),
      cmd("list_text_runs_cmd", {{"handle", "$handle"}, {"pageIndex", 0}}),
      cmd("move_image_cmd",
          {{"request",
            {{"handle", "$handle"}, {"pageIndex", 0}, {"placementIndex", 0}, {"dx", 5}, {"dy", 5}}}}),
      cmd("list_image_placements_cmd", {{"handle", "$handle"}, {"pageIndex", 0}}),
      cmd("undo_cmd", {{"handle", "$handle"}}),
      cmd("undo_cmd", {{"handle", "$handle"}}),
      cmd("undo_cmd", {{"handle", "$handle"}}),
      cmd("list_text_runs_cmd", {{"handle", "$handle"}, {"pageIndex", 0}}),
  });
  ASSERT_TRUE(a[0].contains("ok")) << a[0];
  const Json& runs = a[1]["ok"];
  ASSERT_EQ(runs.size(), 2u) << a[1];
  EXPECT_EQ(runs[0]["index"], 0);
  EXPECT_EQ(runs[0]["text"], "Hello");
  EXPECT_EQ(runs[0]["fontFamily"], "Helvetica");
  EXPECT_EQ(runs[1]["index"], 1);
  // A font name the page doesn't know still gives a listed run, with an empty family instead of an
  // error.
  EXPECT_EQ(runs[1]["fontFamily"], "") << "F7 is not among the page's fonts";
  EXPECT_EQ(runs[1]["bold"], false);
  // The matrix 200 0 0 100 50 400 stretches the unit square to 200 by 100 and puts its corner at
  // (50, 400), which gives 50 + 200 = 250 and 400 + 100 = 500 for the far corner.
  EXPECT_EQ(a[2]["ok"], Json::parse(R"([{"index":0,"rect":[50.0,400.0,250.0,500.0]}])"));

  ASSERT_TRUE(a[3].contains("ok")) << a[3];
  // The edit retires the handle from opening the file, and later commands need the new one.
  EXPECT_NE(a[3]["ok"]["handle"], a[0]["ok"]["handle"]);
  EXPECT_EQ(a[3]["ok"]["is_dirty"], true);
  std::vector<std::string> texts;
  for (const Json& r : a[4]["ok"]) texts.push_back(r["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"Elsewhere", "Howdy"})) << "the re-drawn run comes last";

  ASSERT_TRUE(a[5].contains("ok")) << a[5];
  const Json& moved = a[6]["ok"];
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[1]["text"], "Howdy");
  // dx is 10 and dy is 0, so the left edge shifts by exactly 10 while the bottom edge below stays
  // equal.
  EXPECT_EQ(moved[1]["rect"][0].get<double>(), a[4]["ok"][1]["rect"][0].get<double>() + 10);
  EXPECT_EQ(moved[1]["rect"][1], a[4]["ok"][1]["rect"][1]);

  ASSERT_TRUE(a[7].contains("ok")) << a[7];
  // Each coordinate grows by 5, so the picture moves without changing size.
  EXPECT_EQ(a[8]["ok"][0]["rect"], Json::parse("[55.0,405.0,255.0,505.0]"));
  // One undo each for the edit, the run's move and the image's move.
  for (int i = 9; i <= 11; ++i) EXPECT_TRUE(a[i].contains("ok")) << a[i];
  // The whole listing is compared, so order, rectangles and fonts must come back as well as the
  // text.
  EXPECT_EQ(a[12]["ok"], a[1]["ok"]) << "three undos give the page back";
}

TEST_F(TextEditDrive, Errors) {
  // Each Td is relative to the line before, so the three runs have their baselines at 700, 680 and
  // 660 and get the indices 0, 1 and 2.
  auto path =
      fixture("plain.pdf", "BT /F1 12 Tf 72 700 Td (One) Tj 0 -20 Td (Two) Tj 0 -20 Td (Three) Tj ET");
  // The refused requests all stand between the opening and one good edit. That last edit works
  // only if none of them changed the handle or the runs.
  auto a = run({
      open_cmd(path),
      cmd("list_text_runs_cmd", {{"handle", "$handle"}, {"pageIndex", 1}}),
      cmd("edit_text_run_cmd",
          {{"request", {{"handle", "$handle"}, {"pageIndex", 0}, {"runIndex", 5}, {"newText", "x"}}}}),
      cmd("move_image_cmd",
          {{"request",
            {{"handle", "$handle"}, {"pageIndex", 0}, {"placementIndex", 0}, {"dx", 1}, {"dy", 1}}}}),
      cmd("edit_text_run_cmd",
          {{"request", {{"handle", "$handle"}, {"pageIndex", 0}, {"runIndex", -1}, {"newText", "x"}}}}),
      cmd("edit_text_run_cmd",
          {{"request",
            {{"handle", "$handle"}, {"pageIndex", 4294967296}, {"runIndex", 0}, {"newText", "x"}}}}),
      cmd("move_text_run_cmd",
          {{"request", {{"handle", "$handle"}, {"pageIndex", 0}, {"runIndex", 0}, {"dx", "1"}, {"dy", 1}}}}),
      cmd("edit_text_run_cmd", {{"request", {{"handle", "$handle"}, {"pageIndex", 0}, {"runIndex", 0}}}}),
      cmd("edit_text_run_cmd", {{"handle", "$handle"}}),
      cmd("move_image_cmd", {{"request", "image"}}),
      cmd("move_text_run_cmd", {{"request", {"$handle", 0, 0, 1}}}),
      cmd("move_text_run_cmd", {{"request", {"$handle", 0, 0, 1, 1, 1}}}),
      cmd("edit_text_run_cmd",
          {{"request",
            {{"handle", "$handle"}, {"pageIndex", 0}, {"runIndex", 0}, {"newText", std::string(80, 'W')}}}}),
      cmd("edit_text_run_cmd",
          {{"request", {{"handle", "$handle"}, {"pageIndex", 0}, {"runIndex", 0}, {"newText", "\u2713"}}}}),
      cmd("list_text_runs_cmd", {{"handle", 123456789}, {"pageIndex", 0}}),
      cmd("edit_text_run_cmd",
          {{"request", {{"handle", "$handle"}, {"pageIndex", 0}, {"runIndex", 0}, {"newText", "Uno"}}}}),
  });
  ASSERT_TRUE(a[0].contains("ok")) << a[0];
  EXPECT_EQ(a[1], doc_error("page index 1 out of range (document has 1 pages)"));
  EXPECT_EQ(a[2], doc_error("run index 5 out of range (3 runs on this page)"));
  EXPECT_EQ(a[3], doc_error("placement index 0 out of range (0 images on this page)"));
  // Here the request fails while its fields are read, before any page is looked at, so the answer
  // is an argument error and not a "Doc" error.
  EXPECT_EQ(a[4], args_error("edit_text_run_cmd", "invalid value: integer `-1`, expected usize"));
  // 4294967296 is 2^32, one more than the largest u32. It must be refused rather than wrap round
  // to page 0.
  EXPECT_EQ(a[5], args_error("edit_text_run_cmd", "invalid value: integer `4294967296`, expected u32"));
  // A number written as a string is not converted.
  EXPECT_EQ(a[6], args_error("move_text_run_cmd", "invalid type: string \"1\", expected f32"));
  EXPECT_EQ(a[7], args_error("edit_text_run_cmd", "missing field `newText`"));
  // Without the "request" key the answer has a different wording, so args_error() doesn't fit
  // here.
  EXPECT_EQ(a[8], Json({{"err", "command edit_text_run_cmd missing required key request"}}));
  // A value that is neither an object nor an array is refused by its type, before any field is
  // looked for.
  EXPECT_EQ(a[9],
            args_error("move_image_cmd", "invalid type: string \"image\", expected struct MoveImageRequest"));
  // In array form the length must be exact: four elements lack dy, and the six of the next check
  // have one too many.
  EXPECT_EQ(a[10], args_error("move_text_run_cmd",
                              "invalid length 4, expected struct MoveTextRunRequest with 5 elements"));
  EXPECT_EQ(a[11], args_error("move_text_run_cmd", "invalid length 6, expected fewer elements in array"));
  // 80 times W in 12 point Helvetica is about 906 points wide, and the line already starts at x =
  // 72.
  EXPECT_EQ(a[12], doc_error("the new text is too long for its line: it would run past the edge of the page. "
                             "Shorten it, or split the change across lines"));
  EXPECT_EQ(a[13],
            doc_error("the standard PDF fonts have no character for: \u2713 (without an embedded font, text "
                      "is limited to the Western European characters of WinAnsiEncoding)"));
  EXPECT_EQ(a[14], Json({{"err", {{"UnknownHandle", 123456789}}}}));
  // Every refusal kept the handle.
  ASSERT_TRUE(a[15].contains("ok")) << a[15];
  // The one undo step comes from the final edit, the only request that was accepted.
  EXPECT_EQ(a[15]["ok"]["can_undo"], true);

  // An index listed under a handle that a commit retired is not accepted with that handle.
  auto b = run({open_cmd(path), cmd("move_text_run_cmd", {{"request", {"$handle", 0, 0, 1, 1}}}),
                cmd("move_text_run_cmd", {{"request", {a[0]["ok"]["handle"], 0, 0, 1, 1}}})});
  ASSERT_TRUE(b[1].contains("ok")) << b[1];
  // The handle is the number kept from the first run's opening. "$handle" would not do, since it
  // would follow the commit made just before.
  EXPECT_EQ(b[2]["err"].contains("UnknownHandle"), true) << b[2];
}

// TL sets the leading to 14 and each T* moves down by it, so the paragraph's baselines are 700,
// 686 and 672. The caption at 640 leaves a gap of 32 and is a text object of its own.
constexpr std::string_view kParagraphPage =
    "BT /F1 12 Tf 14 TL 72 700 Td (The river carries water from the hills down to) Tj "
    "T* (the sea, and this short report tells how its flow) Tj T* (was measured.) Tj ET "
    "BT /F1 12 Tf 72 640 Td (Caption below) Tj ET";

TEST_F(TextEditDrive, ParagraphsListGrowAndUndo) {
  auto path = fixture("para.pdf", kParagraphPage);
  // Keeps the original wording and adds to it, so that the text needs a fourth line at the
  // paragraph's width.
  const std::string grown =
      "The river carries water from the hills down to the sea, and this short report tells how its flow was "
      "measured every morning at the same place on each of the three rivers.";
  // Two edits follow one another on the same paragraph, with a listing after each. The second uses
  // the array form: handle, page, paragraph, new text.
  auto a = run({
      open_cmd(path),
      cmd("list_paragraphs_cmd", {{"handle", "$handle"}, {"pageIndex", 0}}),
      cmd("list_text_runs_cmd", {{"handle", "$handle"}, {"pageIndex", 0}}),
      cmd("edit_paragraph_cmd",
          {{"request",
            {{"handle", "$handle"}, {"pageIndex", 0}, {"paragraphIndex", 0}, {"newText", grown}}}}),
      cmd("list_paragraphs_cmd", {{"handle", "$handle"}, {"pageIndex", 0}}),
      cmd("list_text_runs_cmd", {{"handle", "$handle"}, {"pageIndex", 0}}),
      cmd("edit_paragraph_cmd", {{"request", {"$handle", 0, 0, "Short\r\nand sweet"}}}),
      cmd("list_paragraphs_cmd", {{"handle", "$handle"}, {"pageIndex", 0}}),
      cmd("undo_cmd", {{"handle", "$handle"}}),
      cmd("undo_cmd", {{"handle", "$handle"}}),
      cmd("list_paragraphs_cmd", {{"handle", "$handle"}, {"pageIndex", 0}}),
  });
  ASSERT_TRUE(a[0].contains("ok")) << a[0];
  const Json& listed = a[1]["ok"];
  // The caption is a single line and is not listed as a paragraph.
  ASSERT_EQ(listed.size(), 1u) << a[1];
  EXPECT_EQ(listed[0]["index"], 0);
  EXPECT_EQ(listed[0]["lineCount"], 3);
  EXPECT_EQ(listed[0]["leading"], 14.0);
  // These are indices into the run listing, one run for each line. The caption is run 3 and
  // doesn't belong here.
  EXPECT_EQ(listed[0]["runIndices"], Json::parse("[0,1,2]"));
  // The paragraph's runs are the runs the run listing numbers so.
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(listed[0]["text"].get<std::string>().find(a[2]["ok"][i]["text"].get<std::string>()),
              std::string::npos);

  ASSERT_TRUE(a[3].contains("ok")) << a[3];
  EXPECT_EQ(a[3]["ok"]["is_dirty"], true);
  // The line breaks made by wrapping read back as blanks, so the listed text equals what was sent.
  EXPECT_EQ(a[4]["ok"][0]["text"], grown);
  EXPECT_EQ(a[4]["ok"][0]["lineCount"], 4);
  // The caption moved down by one leading with the grown paragraph.
  const auto caption_bottom = [](const Json& runs) {
    for (const Json& r : runs)
      if (r["text"] == "Caption below") return r["rect"][1].get<double>();
    // A missing caption can't pass the comparison below: even if both listings lacked it, -1 would
    // be set against -1 - 14.
    return -1.0;
  };
  // Going from three lines to four adds one leading of 14, and the caption must give way by that
  // much.
  EXPECT_EQ(caption_bottom(a[5]["ok"]), caption_bottom(a[2]["ok"]) - 14);

  // A carriage return and line feed break the line once: two lines, no paragraph of one.
  ASSERT_TRUE(a[6].contains("ok")) << a[6];
  EXPECT_EQ(a[7]["ok"], Json::array()) << "\"Short\" then \"and sweet\" is a hard break";
  for (int i = 8; i <= 9; ++i) EXPECT_TRUE(a[i].contains("ok")) << a[i];
  // Comparing with the first listing also covers the leading and the line count.
  EXPECT_EQ(a[10]["ok"], a[1]["ok"]) << "two undos give the page back";
}

TEST_F(TextEditDrive, ParagraphErrors) {
  // Adds a filled rule from y = 655 to 656. A fourth line would have its baseline at 672 - 14 =
  // 658, and letters reaching below it would touch the rule.
  auto path = fixture("rule.pdf", std::string(kParagraphPage) + " 60 655 300 1 re f");
  // 300 times x in 12 point Helvetica is about 1800 points, far more than three lines of this
  // paragraph hold, so the edit would have to grow downwards.
  const std::string longer(300, 'x');
  auto a = run({
      open_cmd(path),
      cmd("edit_paragraph_cmd",
          {{"request",
            {{"handle", "$handle"}, {"pageIndex", 0}, {"paragraphIndex", 0}, {"newText", longer}}}}),
      cmd("edit_paragraph_cmd", {{"request", {"$handle", 0, 3, "x"}}}),
      cmd("list_paragraphs_cmd", {{"handle", "$handle"}, {"pageIndex", 2}}),
      cmd("edit_paragraph_cmd", {{"request", {{"handle", "$handle"}, {"pageIndex", 0}, {"newText", "x"}}}}),
      cmd("edit_paragraph_cmd", {{"request", {"$handle", 0, 0}}}),
      cmd("edit_paragraph_cmd", {{"request", 7}}),
      cmd("list_paragraphs_cmd", {{"handle", 987654321}, {"pageIndex", 0}}),
      cmd("edit_paragraph_cmd", {{"request", {"$handle", 0, 0, "Short now"}}}),
  });
  ASSERT_TRUE(a[0].contains("ok")) << a[0];
  EXPECT_EQ(a[1],
            doc_error("the paragraph would grow into the text or drawing below it, and there is no room on "
                      "this page to move that down. Shorten it, or make room below it first"));
  // The rule and the caption don't count as paragraphs, so 0 is the only valid index.
  EXPECT_EQ(a[2], doc_error("paragraph index 3 out of range (1 paragraphs on this page)"));
  EXPECT_EQ(a[3], doc_error("page index 2 out of range (document has 1 pages)"));
  EXPECT_EQ(a[4], args_error("edit_paragraph_cmd", "missing field `paragraphIndex`"));
  // The array form needs all four elements, the new text included.
  EXPECT_EQ(a[5], args_error("edit_paragraph_cmd",
                             "invalid length 3, expected struct EditParagraphRequest with 4 elements"));
  EXPECT_EQ(a[6], args_error("edit_paragraph_cmd",
                             "invalid type: integer `7`, expected struct EditParagraphRequest"));
  EXPECT_EQ(a[7], Json({{"err", {{"UnknownHandle", 987654321}}}}));
  // Every refusal kept the handle and the page.
  ASSERT_TRUE(a[8].contains("ok")) << a[8];
  // The accepted text is shorter than the old one and needs no room below, so the rule doesn't
  // stop it. It is also the only source of an undo step.
  EXPECT_EQ(a[8]["ok"]["can_undo"], true);
}

}  // namespace
