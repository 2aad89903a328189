// The commands as the page meets them, through the command-script driver:
// the real session and engine, one JSON line in and one out.

#include <gtest/gtest.h>

#include <cmath>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_json::Json;

// Gives these tests their own suite name over the shared fixture and adds no helpers.
class Drive : public velmora_drive_test::DriveFixture {};

TEST_F(Drive, ArgumentErrorsAndUnknownCommands) {
  // No document is open in this script, so each answer has to come from looking up the command or
  // reading its arguments. The lines are written as raw JSON to control types and missing keys
  // exactly.
  auto answers = run({
      R"({"cmd": "no_such_cmd", "args": {}})",
      R"({"cmd": "Undo_cmd", "args": {"handle": 1}})",
      R"({"cmd": "undo_cmd", "args": {}})",
      R"({"cmd": "undo_cmd", "args": {"handle": "12"}})",
      R"({"cmd": "open_document", "args": {"path": "/nonexistent.pdf", "password": 5}})",
      R"({"cmd": "search_document_cmd", "args": {"request": {"handle": 1, "query": "a", "matchCase": true}}})",
  });
  EXPECT_EQ(answers[0], Json({{"err", "Command no_such_cmd not found"}}));
  // Command names are matched with their case: undo_cmd exists, Undo_cmd does not.
  EXPECT_EQ(answers[1], Json({{"err", "Command Undo_cmd not found"}}));
  EXPECT_EQ(answers[2], Json({{"err", "command undo_cmd missing required key handle"}}));
  // Digits in a string are not taken for a number; the handle has to be a JSON number.
  EXPECT_EQ(
      answers[3],
      Json({{"err",
             "invalid args `handle` for command `undo_cmd`: invalid type: string \"12\", expected u64"}}));
  // The path does not exist either, but the password of the wrong type is reported, so all
  // arguments are read before the file is opened.
  EXPECT_EQ(answers[4], Json({{"err",
                               "invalid args `password` for command `open_document`: invalid type: "
                               "integer `5`, expected a string"}}));
  // For a field missing inside a nested object, the message names both the outer argument and the
  // field.
  EXPECT_EQ(answers[5], Json({{"err",
                               "invalid args `request` for command `search_document_cmd`: missing field "
                               "`wholeWord`"}}));
}

TEST_F(Drive, DocumentLifecycleAndTiles) {
  auto path = dir / "three.pdf";
  velmora_testing::write_file(path, velmora_testing::make_numbered_pdf(3));
  // Kept to show later that saving an unedited document leaves the user's file as it was.
  std::string original = velmora_testing::read_file(path);
  // A tile path is handle, page index from 0 and width in pixels. The entries after the first
  // close_document show what a closed handle answers, so their order matters.
  auto answers = run({
      open_cmd(path),
      R"({"cmd": "undo_cmd", "args": {"handle": "$handle"}})",
      R"({"tile": "$handle/0/400"})",
      R"({"tile": "$handle/0"})",
      R"({"tile": "$handle/7/400"})",
      R"({"cmd": "search_document_cmd", "args": {"request": {"handle": "$handle", "query": "page 2", "matchCase": false, "wholeWord": false}}})",
      R"({"cmd": "save_document", "args": {"handle": "$handle"}})",
      velmora_json::dump(
          Json{{"cmd", "save_document_as"},
               {"args", {{"handle", "$handle"}, {"path", (dir / "missing" / "x.pdf").string()}}}}),
      R"({"cmd": "close_document", "args": {"handle": "$handle"}})",
      R"({"cmd": "close_document", "args": {"handle": "$handle"}})",
      R"({"cmd": "undo_cmd", "args": {"handle": "$handle"}})",
      R"({"tile": "$handle/0/400"})",
      R"({"cmd": "close_window", "args": {}})",
  });
  const Json& info = answers[0]["ok"];
  // Stops the test here if the open failed, as the checks below read fields of this object.
  ASSERT_TRUE(info.is_object()) << answers[0];
  EXPECT_EQ(info["page_count"], 3);
  EXPECT_EQ(info["page_sizes"][0], Json({{"width", 612.0}, {"height", 792.0}}));
  EXPECT_EQ(info["can_undo"], false);
  EXPECT_EQ(info["is_dirty"], false);
  // The script uses "$handle", but errors and later answers carry the real number, so it is kept
  // for comparison.
  std::uint64_t handle = info["handle"];

  EXPECT_EQ(answers[1], Json({{"err", {{"Doc", "nothing to undo"}}}}));

  const Json& tile = answers[2];
  EXPECT_EQ(tile["status"], 200);
  EXPECT_EQ(tile["headers"]["X-Tile-Width"], "400");
  int height = std::stoi(tile["headers"]["X-Tile-Height"].get<std::string>());
  // The height follows the page's proportions: 400 * 792 / 612 is 517.6, rounded to 518.
  EXPECT_EQ(height, std::lround(400.0 * 792 / 612));
  // Four bytes per pixel: 400 * 518 * 4 = 828,800.
  EXPECT_EQ(tile["bodyLength"], 400 * height * 4);
  // A path without its width is a malformed request, answered with 400. A well-formed path to a
  // page that does not exist gets 404 instead.
  EXPECT_EQ(answers[3]["status"], 400);
  EXPECT_EQ(answers[3]["body"], "malformed tile request path");
  EXPECT_EQ(answers[4]["status"], 404);
  EXPECT_EQ(answers[4]["body"], "page index 7 out of range (document has 3 pages)");

  const Json& hits = answers[5]["ok"]["hits"];
  ASSERT_EQ(hits.size(), 1u) << answers[5];
  // The hit is on the second page, index 1. With matchCase false the query "page 2" finds "Page
  // 2", and contextMatch gives the document's spelling, not the query's.
  EXPECT_EQ(hits[0]["pageIndex"], 1);
  EXPECT_EQ(hits[0]["contextMatch"], "Page 2");
  EXPECT_EQ(answers[5]["ok"]["truncated"], false);

  // Saving keeps the handle, so the page can go on using it.
  EXPECT_EQ(answers[6]["ok"]["handle"], handle);
  EXPECT_EQ(velmora_testing::read_file(path), original) << "a save without edits changes nothing";
  // Only the kind of error is checked here: the target folder does not exist, so the write fails
  // as Io.
  ASSERT_TRUE(answers[7]["err"].contains("Io")) << answers[7];
  EXPECT_EQ(answers[8], Json({{"ok", nullptr}}));
  // Closing a document twice is no error; the second close simply answers null as well.
  EXPECT_EQ(answers[9], Json({{"ok", nullptr}}));
  // After the close, undo_cmd reports the handle itself. Before it, the same command got as far as
  // the empty history and answered "nothing to undo".
  EXPECT_EQ(answers[10], Json({{"err", {{"UnknownHandle", handle}}}}));
  // Tiles answer with a status and plain text instead of a tagged error, so the same unknown
  // handle appears as a 404 with a message.
  EXPECT_EQ(answers[11]["status"], 404);
  EXPECT_EQ(answers[11]["body"], "unknown document handle " + std::to_string(handle));
  EXPECT_EQ(answers[12], Json({{"ok", nullptr}}));
}

// Undone back to what the user's file holds, the document reads as unchanged
// again; redone, or undone past a save, it has changes to save.
TEST_F(Drive, UndoingBackToTheSavedFileLeavesNothingUnsaved) {
  auto path = dir / "three.pdf";
  velmora_testing::write_file(path, velmora_testing::make_numbered_pdf(3));
  const std::string rotate =
      cmd("rotate_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {0}}, {"deltaDegrees", 90}});
  const std::string undo = cmd("undo_cmd", {{"handle", "$handle"}});
  const std::string redo = cmd("redo_cmd", {{"handle", "$handle"}});
  const std::string save = cmd("save_document", {{"handle", "$handle"}});
  // The save comes after one rotation was undone and redone, so the saved file holds exactly one
  // rotation. The undo after it therefore moves away from the file, and the redo returns to it.
  auto answers = run({open_cmd(path), rotate, rotate, undo, undo, redo, save, undo, redo});
  std::vector<Json> dirty;
  for (const Json& answer : answers) dirty.push_back(answer["ok"]["is_dirty"]);
  // In the order of the script: opened clean, two rotations dirty, one undone still dirty, both
  // undone clean, redone dirty, saved clean, undone past the save dirty, redone clean. The flag
  // follows the difference from the saved file, not whether there is history.
  EXPECT_EQ(dirty, (std::vector<Json>{false, true, true, true, false, true, false, true, false}))
      << answers.back();
}

// Sent at once, as a page may send them, the commands of one document run and
// answer in the order sent (the close comes after the save and the extract it
// follows, and the question after the close finds the document gone), while a
// command that opens another file runs alongside.
TEST_F(Drive, CommandsSentAtOnceAnswerInOrderPerDocument) {
  auto path = dir / "many.pdf";
  auto other = dir / "other.pdf";
  // The save and the extract have 300 pages to work through, so a close that did not wait its turn
  // could overtake them.
  velmora_testing::write_file(path, velmora_testing::make_numbered_pdf(300));
  velmora_testing::write_file(other, velmora_testing::make_numbered_pdf(1));
  // For commands that take the handle at the top level. The extract keeps its handle inside the
  // request object and is written out below.
  auto on_document = [](std::string_view name, Json args) {
    args["handle"] = "$handle";
    return Json{{"cmd", name}, {"args", std::move(args)}};
  };
  Json batch = Json::array({
      on_document("save_document_as", {{"path", (dir / "copy.pdf").string()}}),
      Json{
          {"cmd", "extract_pages_cmd"},
          {"args",
           {{"request",
             {{"handle", "$handle"}, {"pageIndices", {299}}, {"outputPath", (dir / "last.pdf").string()}}}}}},
      on_document("close_document", Json::object()),
      on_document("document_properties_cmd", Json::object()),
      Json{{"cmd", "open_document"}, {"args", {{"path", other.string()}}}},
  });
  // The whole batch is one line of input and gets one line of output, whose "batch" array holds
  // the single answers.
  auto answers = run({open_cmd(path), velmora_json::dump(Json{{"batch", batch}})});
  const std::uint64_t handle = answers[0]["ok"]["handle"];
  const Json& batch_answers = answers[1]["batch"];
  // The answers stand in the order of the requests, whatever order they came in; "arrived" tells
  // the latter.
  ASSERT_EQ(batch_answers.size(), 5u) << answers[1];
  EXPECT_EQ(batch_answers[0]["ok"]["handle"], handle) << batch_answers[0];
  EXPECT_TRUE(batch_answers[1].contains("ok")) << batch_answers[1];
  EXPECT_EQ(batch_answers[2]["ok"], nullptr);
  EXPECT_EQ(batch_answers[3]["err"], Json({{"UnknownHandle", handle}}));
  EXPECT_EQ(batch_answers[4]["ok"]["page_count"], 1);
  // Compares just the first four answers, which belong to one document. The fifth opens another
  // file and may arrive at any point between them.
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_LT(batch_answers[i - 1]["arrived"], batch_answers[i]["arrived"]) << answers[1];
  }
  // Saving a copy of an unedited document gives the same bytes as the source.
  EXPECT_EQ(velmora_testing::read_file(dir / "copy.pdf"), velmora_testing::read_file(path));
  // Page index 299 is the page that carries the text "Page 300".
  EXPECT_NE(
      velmora_testing::run_program({"pdftotext", (dir / "last.pdf").string(), "-"}).out.find("Page 300"),
      std::string::npos);
}

// A reloaded page finds its tabs again: every document still open, with its
// current handle, its unsaved state and its history; a closed one is gone.
TEST_F(Drive, ListsTheOpenDocumentsWithTheirUnsavedState) {
  auto first = dir / "one.pdf";
  auto second = dir / "two.pdf";
  velmora_testing::write_file(first, velmora_testing::make_numbered_pdf(1));
  velmora_testing::write_file(second, velmora_testing::make_numbered_pdf(2));
  const std::string list = R"({"cmd": "list_open_documents_cmd", "args": {}})";
  // After both opens "$handle" stands for the second document, so the rotation and the close act
  // on two.pdf.
  auto answers = run({
      list,
      open_cmd(first),
      open_cmd(second),
      R"({"cmd": "rotate_pages_cmd", "args": {"handle": "$handle", "pageIndices": [1], "deltaDegrees": 90}})",
      list,
      R"({"cmd": "close_document", "args": {"handle": "$handle"}})",
      list,
  });
  EXPECT_EQ(answers[0], Json({{"ok", Json::array()}}));
  const Json& listed = answers[4]["ok"];
  ASSERT_TRUE(listed.is_array()) << answers[4];
  ASSERT_EQ(listed.size(), 2u);
  // The untouched document is listed with exactly what its open answered.
  EXPECT_EQ(listed[0], answers[1]["ok"]);
  // The rotated one equals the answer to the rotation and not to the open, so the list shows the
  // current state. The entries stand in the order of opening.
  EXPECT_EQ(listed[1], answers[3]["ok"]);
  EXPECT_EQ(listed[1]["is_dirty"], true);
  EXPECT_EQ(listed[1]["can_undo"], true);
  EXPECT_EQ(listed[1]["file_path"], second.string());
  EXPECT_EQ(answers[6], Json({{"ok", Json::array({answers[1]["ok"]})}}));
}

// The search answers at most 500 hits, in page order, and says when it stopped
// at that limit: also when the document holds exactly 500.
TEST_F(Drive, SearchStopsAt500Hits) {
  // Fifty lines at a step of 14 points go from y 760 down to 74, so all of them fit on the page.
  constexpr int kPerPage = 50;
  const auto document_with = [&](int occurrences) {
    std::vector<velmora_testing::PageSpec> pages;
    // The last page takes what is left: 501 occurrences make ten full pages and one with a single
    // line, 499 make nine full pages and one of 49.
    for (int left = occurrences; left > 0; left -= kPerPage) {
      std::string content = "BT /F1 10 Tf 72 760 Td";
      for (int line = 0; line < std::min(left, kPerPage); ++line) content += " (needle) Tj 0 -14 Td";
      pages.push_back({.content = content + " ET"});
    }
    // Naming the file after the count keeps the three documents apart, since all are written
    // before the driver starts.
    const auto path = dir / (std::to_string(occurrences) + ".pdf");
    velmora_testing::write_file(path, velmora_testing::make_simple_pdf(pages));
    return path;
  };
  const int counts[] = {499, 500, 501};
  std::vector<std::string> lines;
  for (int count : counts) {
    lines.push_back(open_cmd(document_with(count)));
    lines.push_back(
        R"({"cmd": "search_document_cmd", "args": {"request": {"handle": "$handle", "query": "needle", "matchCase": false, "wholeWord": false}}})");
  }
  const auto answers = run(lines);
  const struct {
    std::size_t hits;
    bool truncated;
  } expected[] = {{499, false}, {500, true}, {500, true}};
  // Each count added two lines, an open and a search, so the search answer for count i is at 2 * i
  // + 1.
  for (std::size_t i = 0; i < std::size(counts); ++i) {
    const Json& found = answers[2 * i + 1]["ok"];
    ASSERT_TRUE(found.is_object()) << counts[i] << " occurrences: " << answers[2 * i + 1];
    EXPECT_EQ(found["hits"].size(), expected[i].hits) << counts[i] << " occurrences";
    EXPECT_EQ(found["truncated"], expected[i].truncated) << counts[i] << " occurrences";
    // In page order, and the first ones: the 501st, alone on page 11, is the one left out.
    EXPECT_EQ(found["hits"].front()["pageIndex"], 0) << counts[i] << " occurrences";
    // All three searches end on the tenth page, index 9, which holds 49 or 50 occurrences.
    EXPECT_EQ(found["hits"].back()["pageIndex"], 9) << counts[i] << " occurrences";
  }
}

// A stretch of pages at a time: only those pages' hits, capped by maxHits;
// a stretch past the end finds nothing.
TEST_F(Drive, SearchTakesAStretchOfPages) {
  const auto path = dir / "five.pdf";
  velmora_testing::write_file(path, velmora_testing::make_numbered_pdf(5));
  // Fields in extra are merged over a request for the word on each page. An empty extra leaves out
  // the stretch and the cap, which searches the whole document.
  const auto search = [](Json extra) {
    Json request{{"handle", "$handle"}, {"query", "page"}, {"matchCase", false}, {"wholeWord", false}};
    request.update(extra);
    return velmora_json::dump(Json{{"cmd", "search_document_cmd"}, {"args", {{"request", request}}}});
  };
  const auto answers = run({
      open_cmd(path),
      search({{"firstPage", 1}, {"pageCount", 3}}),
      search({{"firstPage", 3}, {"pageCount", 100}, {"maxHits", 1}}),
      search({{"firstPage", 5}, {"pageCount", 2}}),
      search(Json::object()),
  });
  // Reduces an answer to the page of each hit, in the order given, so one comparison checks both
  // which pages were found and their order.
  const auto pages_of = [](const Json& answer) {
    std::vector<int> pages;
    for (const Json& hit : answer["ok"]["hits"]) pages.push_back(hit["pageIndex"]);
    return pages;
  };
  EXPECT_EQ(pages_of(answers[1]), (std::vector<int>{1, 2, 3})) << answers[1];
  // Pages 0 and 4 hold the word as well, but lie outside the stretch. That does not count as
  // truncated; only reaching the cap does.
  EXPECT_EQ(answers[1]["ok"]["truncated"], false);
  // Of the 100 pages asked for from index 3 the document has two, 3 and 4. The cap of one hit
  // keeps the first and sets truncated.
  EXPECT_EQ(pages_of(answers[2]), (std::vector<int>{3})) << answers[2];
  EXPECT_EQ(answers[2]["ok"]["truncated"], true);
  // Index 5 is just past the last page, 4. The search still answers a normal, empty list.
  EXPECT_EQ(pages_of(answers[3]), std::vector<int>{}) << answers[3];
  EXPECT_EQ(pages_of(answers[4]), (std::vector<int>{0, 1, 2, 3, 4})) << answers[4];
}

TEST_F(Drive, PasswordRequiredIsABareString) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  auto plain = dir / "plain.pdf";
  auto locked = dir / "locked.pdf";
  velmora_testing::write_file(plain, velmora_testing::make_numbered_pdf(1));
  // The first two words after --encrypt are the user and the owner password, and 256 is the key
  // length in bits.
  ASSERT_EQ(velmora_testing::run_program(
                {"qpdf", "--encrypt", "user", "owner", "256", "--", plain.string(), locked.string()})
                .exit_code,
            0);
  auto answers = run({
      open_cmd(locked),
      velmora_json::dump(
          Json{{"cmd", "open_document"}, {"args", {{"path", locked.string()}, {"password", "nope"}}}}),
      velmora_json::dump(
          Json{{"cmd", "open_document"}, {"args", {{"path", locked.string()}, {"password", "user"}}}}),
  });
  // Without a password the answer is a plain string, which the page can tell from other errors
  // without reading a message.
  EXPECT_EQ(answers[0], Json({{"err", "PasswordRequired"}}));
  // A wrong password gives a Doc error with a message, so it differs from having given none.
  EXPECT_EQ(answers[1], Json({{"err", {{"Doc", "that password didn't open the document"}}}}));
  EXPECT_EQ(answers[2]["ok"]["page_count"], 1) << answers[2];
}

}  // namespace
