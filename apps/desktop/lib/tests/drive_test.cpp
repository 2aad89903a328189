// The commands as the page meets them, through the command-script driver:
// the real session and engine, one JSON line in and one out.

#include <gtest/gtest.h>

#include <cmath>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_json::Json;

class Drive : public velmora_drive_test::DriveFixture {};

TEST_F(Drive, ArgumentErrorsAndUnknownCommands) {
  auto answers = run({
      R"({"cmd": "no_such_cmd", "args": {}})",
      R"({"cmd": "Undo_cmd", "args": {"handle": 1}})",
      R"({"cmd": "undo_cmd", "args": {}})",
      R"({"cmd": "undo_cmd", "args": {"handle": "12"}})",
      R"({"cmd": "open_document", "args": {"path": "/nonexistent.pdf", "password": 5}})",
      R"({"cmd": "search_document_cmd", "args": {"request": {"handle": 1, "query": "a", "matchCase": true}}})",
  });
  EXPECT_EQ(answers[0], Json({{"err", "Command no_such_cmd not found"}}));
  EXPECT_EQ(answers[1], Json({{"err", "Command Undo_cmd not found"}}));
  EXPECT_EQ(answers[2], Json({{"err", "command undo_cmd missing required key handle"}}));
  EXPECT_EQ(answers[3],
            Json({{"err", "invalid args `handle` for command `undo_cmd`: invalid type: string \"12\", expected u64"}}));
  EXPECT_EQ(answers[4], Json({{"err", "invalid args `password` for command `open_document`: invalid type: "
                                      "integer `5`, expected a string"}}));
  EXPECT_EQ(answers[5], Json({{"err", "invalid args `request` for command `search_document_cmd`: missing field "
                                      "`wholeWord`"}}));
}

TEST_F(Drive, DocumentLifecycleAndTiles) {
  auto path = dir / "three.pdf";
  velmora_testing::write_file(path, velmora_testing::make_numbered_pdf(3));
  std::string original = velmora_testing::read_file(path);
  auto answers = run({
      open_cmd(path),
      R"({"cmd": "undo_cmd", "args": {"handle": "$handle"}})",
      R"({"tile": "$handle/0/400"})",
      R"({"tile": "$handle/0"})",
      R"({"tile": "$handle/7/400"})",
      R"({"cmd": "search_document_cmd", "args": {"request": {"handle": "$handle", "query": "page 2", "matchCase": false, "wholeWord": false}}})",
      R"({"cmd": "save_document", "args": {"handle": "$handle"}})",
      velmora_json::dump(Json{{"cmd", "save_document_as"},
                              {"args", {{"handle", "$handle"}, {"path", (dir / "missing" / "x.pdf").string()}}}}),
      R"({"cmd": "close_document", "args": {"handle": "$handle"}})",
      R"({"cmd": "close_document", "args": {"handle": "$handle"}})",
      R"({"cmd": "undo_cmd", "args": {"handle": "$handle"}})",
      R"({"tile": "$handle/0/400"})",
      R"({"cmd": "close_window", "args": {}})",
  });
  const Json& info = answers[0]["ok"];
  ASSERT_TRUE(info.is_object()) << answers[0];
  EXPECT_EQ(info["page_count"], 3);
  EXPECT_EQ(info["page_sizes"][0], Json({{"width", 612.0}, {"height", 792.0}}));
  EXPECT_EQ(info["can_undo"], false);
  EXPECT_EQ(info["is_dirty"], false);
  std::uint64_t handle = info["handle"];

  EXPECT_EQ(answers[1], Json({{"err", {{"Doc", "nothing to undo"}}}}));

  const Json& tile = answers[2];
  EXPECT_EQ(tile["status"], 200);
  EXPECT_EQ(tile["headers"]["X-Tile-Width"], "400");
  int height = std::stoi(tile["headers"]["X-Tile-Height"].get<std::string>());
  EXPECT_EQ(height, std::lround(400.0 * 792 / 612));
  EXPECT_EQ(tile["bodyLength"], 400 * height * 4);
  EXPECT_EQ(answers[3]["status"], 400);
  EXPECT_EQ(answers[3]["body"], "malformed tile request path");
  EXPECT_EQ(answers[4]["status"], 404);
  EXPECT_EQ(answers[4]["body"], "page index 7 out of range (document has 3 pages)");

  const Json& hits = answers[5]["ok"]["hits"];
  ASSERT_EQ(hits.size(), 1u) << answers[5];
  EXPECT_EQ(hits[0]["pageIndex"], 1);
  EXPECT_EQ(hits[0]["contextMatch"], "Page 2");
  EXPECT_EQ(answers[5]["ok"]["truncated"], false);

  EXPECT_EQ(answers[6]["ok"]["handle"], handle);
  EXPECT_EQ(velmora_testing::read_file(path), original) << "a save without edits changes nothing";
  ASSERT_TRUE(answers[7]["err"].contains("Io")) << answers[7];
  EXPECT_EQ(answers[8], Json({{"ok", nullptr}}));
  EXPECT_EQ(answers[9], Json({{"ok", nullptr}}));
  EXPECT_EQ(answers[10], Json({{"err", {{"UnknownHandle", handle}}}}));
  EXPECT_EQ(answers[11]["status"], 404);
  EXPECT_EQ(answers[11]["body"], "unknown document handle " + std::to_string(handle));
  EXPECT_EQ(answers[12], Json({{"ok", nullptr}}));
}

// The search answers at most 500 hits, in page order, and says when it stopped
// at that limit: also when the document holds exactly 500.
TEST_F(Drive, SearchStopsAt500Hits) {
  constexpr int kPerPage = 50;
  const auto document_with = [&](int occurrences) {
    std::vector<velmora_testing::PageSpec> pages;
    for (int left = occurrences; left > 0; left -= kPerPage) {
      std::string content = "BT /F1 10 Tf 72 760 Td";
      for (int line = 0; line < std::min(left, kPerPage); ++line) content += " (needle) Tj 0 -14 Td";
      pages.push_back({.content = content + " ET"});
    }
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
  for (std::size_t i = 0; i < std::size(counts); ++i) {
    const Json& found = answers[2 * i + 1]["ok"];
    ASSERT_TRUE(found.is_object()) << counts[i] << " occurrences: " << answers[2 * i + 1];
    EXPECT_EQ(found["hits"].size(), expected[i].hits) << counts[i] << " occurrences";
    EXPECT_EQ(found["truncated"], expected[i].truncated) << counts[i] << " occurrences";
    // In page order, and the first ones: the 501st, alone on page 11, is the one left out.
    EXPECT_EQ(found["hits"].front()["pageIndex"], 0) << counts[i] << " occurrences";
    EXPECT_EQ(found["hits"].back()["pageIndex"], 9) << counts[i] << " occurrences";
  }
}

TEST_F(Drive, PasswordRequiredIsABareString) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  auto plain = dir / "plain.pdf";
  auto locked = dir / "locked.pdf";
  velmora_testing::write_file(plain, velmora_testing::make_numbered_pdf(1));
  ASSERT_EQ(velmora_testing::run_program({"qpdf", "--encrypt", "user", "owner", "256", "--", plain.string(),
                                          locked.string()})
                .exit_code,
            0);
  auto answers = run({
      open_cmd(locked),
      velmora_json::dump(Json{{"cmd", "open_document"}, {"args", {{"path", locked.string()}, {"password", "nope"}}}}),
      velmora_json::dump(Json{{"cmd", "open_document"}, {"args", {{"path", locked.string()}, {"password", "user"}}}}),
  });
  EXPECT_EQ(answers[0], Json({{"err", "PasswordRequired"}}));
  EXPECT_EQ(answers[1], Json({{"err", {{"Doc", "that password didn't open the document"}}}}));
  EXPECT_EQ(answers[2]["ok"]["page_count"], 1) << answers[2];
}

}  // namespace
