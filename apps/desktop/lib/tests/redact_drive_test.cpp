// Finding sensitive data and redacting it through the command-script driver,
// with the saved files read back by poppler and qpdf.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_json::Json;
using velmora_testing::PageSpec;

// Makes the content-stream operators for one line of Helvetica 12 text starting 72 points from the
// left edge, with its baseline at y. The cast drops any fraction of y. The text goes into a PDF
// literal string unescaped, so a backslash or an unbalanced parenthesis in it would break the
// page.
std::string line(double y, std::string_view text) {
  return "BT /F1 12 Tf 72 " + std::to_string(static_cast<int>(y)) + " Td (" + std::string(text) + ") Tj ET\n";
}

// The five values that the default scan of the fixture must find and that a redacted file must no
// longer hold. The card number ending in 1112 is left out, since it has to survive.
const std::vector<std::string> kSensitive = {"jane.doe@example.com", "555-234-5678", "123-45-6789",
                                             "4111 1111 1111 1111", "DE89 3704 0044 0532 0130 00"};

// Searches again one character after each hit, so overlapping hits count too: "aa" is found twice
// in "aaa".
std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Holds the shared PDF, the scan request builder and the readers of answers and saved files.
// Requests name the document as "$handle" because a whole script can be built before the open
// command has answered with a number.
class RedactDrive : public velmora_drive_test::DriveFixture {
 protected:
  // Page 1 holds one of each kind and a card number failing its check; page 2
  // is blank; page 3 has words for the term search.
  std::filesystem::path fixture() {
    auto path = dir / "sensitive.pdf";
    // Each value has words on both sides, so the tests can check the context and that neighbouring
    // text stays. The first card number has a Luhn sum of 30 and passes; the one ending in 1112
    // sums to 31 and fails. The last line has "cat" twice, once inside a longer word.
    const std::string first =
        line(700, "Mail jane.doe@example.com today") + line(680, "Call 555-234-5678 now") +
        line(660, "SSN 123-45-6789 on file") + line(640, "Card 4111 1111 1111 1111 paid") +
        line(620, "IBAN DE89 3704 0044 0532 0130 00 ok") + line(600, "Ref 4111 1111 1111 1112 void") +
        line(580, "The cat sat by the concatenator");
    // Three hits for "cat" when case is ignored, of which "cat_food" is not a whole word.
    const std::string third = line(700, "A CAT and cat_food and one more cat.");
    velmora_testing::write_file(
        path, velmora_testing::make_simple_pdf({PageSpec{612, 792, first, ""}, PageSpec{612, 792, "", ""},
                                                PageSpec{612, 792, third, ""}}));
    return path;
  }

  static std::string scan(Json changes) {
    Json request = {{"handle", "$handle"}, {"categories", {"email", "phone", "ssn", "card", "iban"}}};
    // A key in `changes` replaces the default value outright. Passing {"categories", {"email"}}
    // therefore scans for addresses alone instead of adding to the five kinds.
    for (auto& [key, value] : changes.items()) request[key] = value;
    return cmd("scan_for_redaction_cmd", {{"request", request}});
  }

  // A redaction is saved as a full rewrite: one revision, and none of `values`
  // in any of its streams decoded.
  void expect_one_revision_without(const std::filesystem::path& saved,
                                   const std::vector<std::string>& values) {
    // Each incremental update appends its own %%EOF marker, so a count of one means that no
    // earlier revision is kept in the file.
    EXPECT_EQ(count_of(velmora_testing::read_file(saved), "%%EOF"), 1u);
    const auto expanded = dir / "expanded.pdf";
    // The qdf form has its streams uncompressed and its objects outside object streams. Without
    // this step a value left in a compressed stream would escape the byte search below. A failed
    // ASSERT returns from this helper alone; the calling test runs on, already marked as failed.
    ASSERT_EQ(velmora_testing::run_program(
                  {"qpdf", "--qdf", "--object-streams=disable", saved.string(), expanded.string()})
                  .exit_code,
              0);
    const std::string decoded = velmora_testing::read_file(expanded);
    for (const std::string& value : values) EXPECT_EQ(decoded.find(value), std::string::npos) << value;
  }

  // Flattens each candidate to "category:page:text" with a zero-based page, such as "term:2:CAT"
  // for a hit on the third page. The answer's order is kept, so comparing the lists also checks
  // the order.
  static std::vector<std::string> matches(const Json& answer) {
    std::vector<std::string> out;
    for (const Json& c : answer["ok"]["candidates"]) {
      out.push_back(c["category"].get<std::string>() + ":" + std::to_string(c["pageIndex"].get<int>()) + ":" +
                    c["contextMatch"].get<std::string>());
    }
    return out;
  }
};

TEST_F(RedactDrive, ScanFindsEachKindOnceWithItsContextAndSkipsTheFailingCard) {
  // Answers stand in the order of the commands: 0 is the open, 1 the scan.
  auto answers = run({open_cmd(fixture()), scan({})});
  const Json& ok = answers[1]["ok"];
  ASSERT_TRUE(ok.is_object()) << answers[1];
  // The candidates follow the page from top to bottom. Reference 4111 1111 1111 1112 has the shape
  // of a card number but fails its check, so it is not listed.
  EXPECT_EQ(
      matches(answers[1]),
      (std::vector<std::string>{"email:0:jane.doe@example.com", "phone:0:555-234-5678", "ssn:0:123-45-6789",
                                "card:0:4111 1111 1111 1111", "iban:0:DE89 3704 0044 0532 0130 00"}));
  EXPECT_EQ(ok["pageCount"], 3);
  // Index 1 is the blank second page.
  EXPECT_EQ(ok["pagesWithoutText"], Json::array({1}));
  EXPECT_EQ(ok["truncated"], false);
  EXPECT_EQ(ok["remaining"], 0);
  EXPECT_EQ(ok["outsideContent"], Json::array());
  const Json& email = ok["candidates"][0];
  EXPECT_EQ(email["contextBefore"], "Mail ");
  // rfind with position 0 tests for a prefix. Text from the following lines may come after "
  // today".
  EXPECT_EQ(email["contextAfter"].get<std::string>().rfind(" today", 0), 0u) << email;
  // The address stands on one line, so one box covers it.
  EXPECT_EQ(email["quads"].size(), 1u);
  const Json& phone = ok["candidates"][1];
  // The phone number's own line begins with "Call", so this shows that the context reaches back
  // over the line above.
  EXPECT_EQ(phone["contextBefore"].get<std::string>().substr(0, 5), "Mail ") << phone;
}

// The page text has no match, the document's title and bookmark do: the
// answer says where, and a redaction leaves them as they are.
TEST_F(RedactDrive, ScanReportsMatchesOutsideThePageTextThatRedactionLeaves) {
  // The references written into these objects count on add() numbering them from 1 in call order:
  // catalog 1, page tree 2, page 3, contents 4, outline 5, bookmark 6. Adding an object in between
  // means renumbering them.
  velmora_testing::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
  b.add_stream("", "BT /F1 12 Tf 72 700 Td (Write to jane.doe@example.com) Tj ET");
  b.add("<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>");
  b.add("<< /Title (Merger with Acme) /Parent 5 0 R >>");
  const int info = b.add("<< /Title (Acme merger) /Subject (Contact jane.doe@example.com) >>");
  b.set_root(1);
  b.set_info(info);
  const auto path = dir / "outside.pdf";
  velmora_testing::write_file(path, b.build());
  // The term is searched although the categories name just "email", and its lower-case "acme" also
  // finds "Acme".
  auto answers = run({open_cmd(path), scan({{"categories", {"email"}}, {"terms", {"acme"}}})});
  const Json& ok = answers[1]["ok"];
  ASSERT_TRUE(ok.is_object()) << answers[1];
  // The page holds the address but not the term, so there is one candidate to redact.
  EXPECT_EQ(matches(answers[1]), std::vector<std::string>{"email:0:jane.doe@example.com"});
  // The bookmark comes before the info entries, and each info text starts with the name of its
  // key. The two titles match by the term, the subject by the address.
  EXPECT_EQ(ok["outsideContent"], Json::parse(R"([
    {"place": "outline", "text": "Merger with Acme"},
    {"place": "info", "text": "Title: Acme merger"},
    {"place": "info", "text": "Subject: Contact jane.doe@example.com"}])"));
}

TEST_F(RedactDrive, TermsMatchWithAndWithoutWholeWordAndCase) {
  // The first scan needs the spaces around "cat" trimmed and the blank term ignored. The next two
  // narrow it by whole word and then by case. The fifth gives the term category as an object with
  // a null value, which is accepted beside plain names, and the last names a category that does
  // not exist.
  auto answers = run({
      open_cmd(fixture()),
      scan({{"categories", Json::array()}, {"terms", {"  cat ", "   "}}}),
      scan({{"categories", {"term"}}, {"terms", {"cat"}}, {"wholeWord", true}}),
      scan({{"categories", Json::array()}, {"terms", {"cat"}}, {"wholeWord", true}, {"matchCase", true}}),
      scan({{"categories", Json::array({"email", Json{{"term", nullptr}}})}, {"terms", {"jane"}}}),
      scan({{"categories", {"name"}}}),
  });
  // Without whole word: inside "concatenator" and "cat_food" too; any case.
  EXPECT_EQ(matches(answers[1]),
            (std::vector<std::string>{"term:0:cat", "term:0:cat", "term:2:CAT", "term:2:cat", "term:2:cat"}));
  // An underscore counts as part of a word, so "cat_food" drops out along with "concatenator"; the
  // full stop after the last "cat" does end a word.
  EXPECT_EQ(matches(answers[2]), (std::vector<std::string>{"term:0:cat", "term:2:CAT", "term:2:cat"}));
  EXPECT_EQ(matches(answers[3]), (std::vector<std::string>{"term:0:cat", "term:2:cat"}));
  // The term starts where the address does; the longer address wins.
  EXPECT_EQ(matches(answers[4]), (std::vector<std::string>{"email:0:jane.doe@example.com"}));
  // An unknown category fails the request with an error instead of being ignored.
  ASSERT_TRUE(answers[5].contains("err")) << answers[5];
  EXPECT_NE(answers[5].dump().find("unknown variant `name`"), std::string::npos) << answers[5];
}

TEST_F(RedactDrive, RedactingEveryCandidateRemovesTheValuesAsOneUndoableFullRewrite) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext", "qpdf"}));
  const auto redacted = dir / "redacted.pdf";
  const auto undone = dir / "undone.pdf";
  // The areas to redact come from the scan's answer, so the commands are sent one at a time
  // instead of as a prepared list.
  velmora_drive_test::DriveProcess drive;
  ASSERT_TRUE(drive.send(open_cmd(fixture())));
  auto scanned = drive.send(scan({}));
  ASSERT_TRUE(scanned && (*scanned)["ok"].is_object());
  Json areas = Json::array();
  // One area per box, not per candidate: a match with several boxes needs all of them covered.
  for (const Json& c : (*scanned)["ok"]["candidates"]) {
    for (const Json& quad : c["quads"]) areas.push_back({{"pageIndex", c["pageIndex"]}, {"rect", quad}});
  }
  // Five values with one box each. This also guards the access to areas[0] below.
  ASSERT_EQ(areas.size(), 5u);
  // The page's first corner may come last.
  areas[0]["rect"] =
      Json::array({areas[0]["rect"][2], areas[0]["rect"][3], areas[0]["rect"][0], areas[0]["rect"][1]});

  auto empty =
      drive.send(cmd("redact_areas_cmd", {{"request", {{"handle", "$handle"}, {"areas", Json::array()}}}}));
  ASSERT_TRUE(empty);
  // An empty list is refused, and the document stays usable for the real redaction that follows.
  EXPECT_NE(empty->dump().find("nothing to redact"), std::string::npos) << *empty;

  auto done = drive.send(cmd("redact_areas_cmd",
                             {{"request", {{"handle", "$handle"}, {"areas", areas}, {"color", {0, 0, 0}}}}}));
  ASSERT_TRUE(done && (*done)["ok"].is_object()) << (done ? done->dump() : "no answer");
  EXPECT_EQ((*done)["ok"]["redacted"], 5);
  EXPECT_EQ((*done)["ok"]["stillReadable"], Json::array());
  EXPECT_EQ((*done)["ok"]["document"]["can_undo"], true);

  // The same scan as before, now on the redacted document, must come back empty.
  auto rescanned = drive.send(scan({}));
  ASSERT_TRUE(rescanned);
  EXPECT_EQ((*rescanned)["ok"]["candidates"], Json::array()) << *rescanned;

  // The order matters: the redacted state is saved before the undo and the restored state after
  // it, so that the two files can be compared.
  ASSERT_TRUE(drive.send(cmd("save_document_as", {{"handle", "$handle"}, {"path", redacted.string()}})));
  ASSERT_TRUE(drive.send(cmd("undo_cmd", {{"handle", "$handle"}})));
  ASSERT_TRUE(drive.send(cmd("save_document_as", {{"handle", "$handle"}, {"path", undone.string()}})));

  EXPECT_EQ(velmora_testing::qpdf_check(redacted), "");
  expect_one_revision_without(redacted, kSensitive);
  const std::string text = velmora_testing::pdftotext(redacted);
  const std::string restored = velmora_testing::pdftotext(undone);
  // Finding each value again in the undone file also proves that pdftotext can read it, which
  // gives its absence from the redacted file a meaning.
  for (const std::string& value : kSensitive) {
    EXPECT_EQ(text.find(value), std::string::npos) << value;
    EXPECT_NE(restored.find(value), std::string::npos) << value;
  }
  // Text beside the redacted values stays.
  EXPECT_NE(text.find("today"), std::string::npos) << text;
  // The tail of the card number that failed its check: it was no candidate, so it must still be
  // readable.
  EXPECT_NE(text.find("1112"), std::string::npos) << text;
}

// Papers list their authors' addresses grouped: the whole group is one match,
// and redacting it leaves none of the names in the saved file.
TEST_F(RedactDrive, GroupedAddressesAreFoundAndRedactedWhole) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext", "qpdf"}));
  const auto path = dir / "authors.pdf";
  const auto saved = dir / "authors-redacted.pdf";
  velmora_testing::write_file(
      path,
      velmora_testing::make_simple_pdf({PageSpec{
          612, 792,
          line(700, "Authors: {alice,carol}@example.net and bob@example.org") + line(680, "Abstract"), ""}}));
  velmora_drive_test::DriveProcess drive;
  ASSERT_TRUE(drive.send(open_cmd(path)));
  auto scanned = drive.send(scan({{"categories", {"email"}}}));
  ASSERT_TRUE(scanned && (*scanned)["ok"].is_object());
  // The braces with both names and their shared domain form one match, and the single address
  // after "and" is another.
  EXPECT_EQ(matches(*scanned),
            (std::vector<std::string>{"email:0:{alice,carol}@example.net", "email:0:bob@example.org"}));
  Json areas = Json::array();
  for (const Json& c : (*scanned)["ok"]["candidates"]) {
    for (const Json& quad : c["quads"]) areas.push_back({{"pageIndex", c["pageIndex"]}, {"rect", quad}});
  }
  // No colour is given here, so the request must work without one.
  auto done = drive.send(cmd("redact_areas_cmd", {{"request", {{"handle", "$handle"}, {"areas", areas}}}}));
  ASSERT_TRUE(done && (*done)["ok"].is_object()) << (done ? done->dump() : "no answer");
  EXPECT_EQ((*done)["ok"]["stillReadable"], Json::array());
  ASSERT_TRUE(drive.send(cmd("save_document_as", {{"handle", "$handle"}, {"path", saved.string()}})));
  const std::string text = velmora_testing::pdftotext(saved);
  // The "-" makes qpdf write the expanded file to its standard output, which is searched directly.
  const std::string decoded =
      velmora_testing::run_program({"qpdf", "--qdf", "--object-streams=disable", saved.string(), "-"}).out;
  // Fragments are searched instead of whole addresses, so a group that was just partly removed
  // would still be caught.
  for (std::string_view secret : {"alice", "carol", "example.net", "bob@"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    EXPECT_EQ(decoded.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(text.find("Authors:"), std::string::npos) << text;
  EXPECT_NE(text.find("Abstract"), std::string::npos) << text;
}

TEST_F(RedactDrive, RedactPageTakesADrawnRectangleWithItsCornersInEitherOrder) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext", "qpdf"}));
  const auto saved = dir / "page.pdf";
  // Sorted, the corners span x 60 to 400 and y 655 to 672. The SSN line has its baseline at 660
  // and lies inside, while the phone line at 680 and the card line at 640 stay outside. The two
  // bad requests come before the save, which must still succeed after them.
  auto answers = run({
      open_cmd(fixture()),
      // Over the SSN line only, drawn from its top-right corner.
      cmd("redact_page_cmd",
          {{"request", {{"handle", "$handle"}, {"pageIndex", 0}, {"rect", {400, 672, 60, 655}}}}}),
      cmd("redact_page_cmd",
          {{"request", {{"handle", "$handle"}, {"pageIndex", 9}, {"rect", {0, 0, 10, 10}}}}}),
      cmd("redact_page_cmd", {{"request", {{"handle", "$handle"}, {"pageIndex", 0}}}}),
      cmd("save_document_as", {{"handle", "$handle"}, {"path", saved.string()}}),
  });
  ASSERT_TRUE(answers[1]["ok"].is_object()) << answers[1];
  // Read back like a list of areas: nothing is left under the box.
  EXPECT_NE(answers[1]["ok"]["document"]["handle"], answers[0]["ok"]["handle"]);
  EXPECT_EQ(answers[1]["ok"]["redacted"], 1);
  EXPECT_EQ(answers[1]["ok"]["stillReadable"], Json::array());
  // The document has three pages, so 9 is past the last index, 2.
  ASSERT_TRUE(answers[2].contains("err")) << answers[2];
  EXPECT_NE(answers[2].dump().find("page index 9 out of range"), std::string::npos) << answers[2];
  ASSERT_TRUE(answers[3].contains("err")) << answers[3];
  EXPECT_NE(answers[3].dump().find("missing field `rect`"), std::string::npos) << answers[3];
  ASSERT_TRUE(answers[4].contains("ok")) << answers[4];
  EXPECT_EQ(velmora_testing::qpdf_check(saved), "");
  const std::string text = velmora_testing::pdftotext(saved);
  EXPECT_EQ(text.find("123-45-6789"), std::string::npos) << text;
  // The line just above the box is untouched.
  EXPECT_NE(text.find("555-234-5678"), std::string::npos) << text;
  // Written whole, as a list of areas is: an appended update would keep the
  // number in the revision before it.
  expect_one_revision_without(saved, {"123-45-6789"});
}

}  // namespace
