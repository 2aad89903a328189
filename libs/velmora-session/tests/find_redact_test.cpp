// The redaction scan's limit, the read-back of redacted areas and what a
// redaction answers when that read-back fails.

#include <cmath>
#include <limits>

#include <velmora_session/find_redact.hpp>

#include "fixture.hpp"

using namespace session_test;
using namespace velmora_session;
using namespace velmora_session::find_redact;
using velmora_testing::PageSpec;

namespace {

class FindRedactTest : public SessionFixture {
 protected:
  // `lines` lines of fifty "x" words each, from the top of a letter page.
  Handle open_words(int lines) {
    std::string content;
    for (int i = 0; i < lines; ++i) {
      std::string words;
      for (int w = 0; w < 50; ++w) words += "x ";
      content += "BT /F1 10 Tf 40 " + std::to_string(770 - 12 * i) + " Td (" + words + ") Tj ET\n";
    }
    return open(velmora_testing::make_simple_pdf({PageSpec{612, 792, content, ""}}));
  }

  Handle open(const std::string& pdf) {
    auto opened = open_document_with_password_impl(*state, user_file("doc.pdf", pdf), std::nullopt);
    EXPECT_TRUE(opened) << opened.error().message();
    return opened.value_or(OpenedDocumentInfo{}).handle;
  }

  Handle open_word() {
    return open(
        velmora_testing::make_simple_pdf({PageSpec{612, 792, "BT /F1 12 Tf 100 700 Td (Secret) Tj ET", ""}}));
  }

  // The box around the word's characters, as the scan answers it.
  std::array<float, 4> word_quad(Handle handle) {
    auto scan = scan_for_redaction_impl(*engine, {handle, {}, std::vector<std::string>{"Secret"}, {}, {}});
    EXPECT_TRUE(scan && scan->candidates.size() == 1);
    return scan && !scan->candidates.empty() ? scan->candidates[0].quads[0] : std::array<float, 4>{};
  }
};

TEST_F(FindRedactTest, ScanStopsAtTheLimitAndSaysSoOnlyWhenMoreWereFound) {
  for (auto [lines, expected, truncated] : {std::tuple{50, 2000u, true}, std::tuple{40, 2000u, false}}) {
    const Handle handle = open_words(lines);
    auto scan = scan_for_redaction_impl(*engine, {handle, {}, std::vector<std::string>{"x"}, {}, true});
    ASSERT_OK(scan);
    EXPECT_EQ(scan->candidates.size(), expected) << lines;
    EXPECT_EQ(scan->truncated, truncated) << lines;
    close_document_impl(*state, handle);
  }
}

TEST_F(FindRedactTest, ScanOfAnUnknownHandleIsTheEnginesError) {
  auto scan = scan_for_redaction_impl(*engine, {987654, {RedactionCategory::Email}, {}, {}, {}});
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().kind(), SessionError::Kind::Engine);
  EXPECT_EQ(scan.error().text(), "unknown document handle 987654");
}

TEST_F(FindRedactTest, AnAreaCountsAsReadableOnlyWithACharacterCentreStrictlyInside) {
  const Handle handle = open_word();
  const auto [left, bottom, right, top] = word_quad(handle);
  auto boxes = engine->page_char_boxes(handle, 0);
  ASSERT_OK(boxes);
  const auto& s = boxes->front();
  const float centre_x = (s.left + s.right) / 2;
  const RedactArea over{0, {right, top, left, bottom}};                      // corners swapped
  const RedactArea to_centre{0, {left - 5, bottom - 5, centre_x, top + 5}};  // ends on the "S" centre
  const RedactArea elsewhere{0, {0, 0, 50, 50}};
  const RedactArea other_page{1, {0, 0, 612, 792}};
  auto readable = unredacted_areas(*engine, handle, {over, to_centre, elsewhere, over});
  ASSERT_OK(readable);
  EXPECT_EQ(*readable, (std::vector<RedactArea>{over, over}));
  EXPECT_FALSE(unredacted_areas(*engine, handle, {other_page}));
}

TEST_F(FindRedactTest, RectOfOrdersTheCornersAndTakesTheNumberBesideANaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto r = rect_of({0, {300, nan, 100, 40}});
  EXPECT_EQ(r.x0, 100);
  EXPECT_EQ(r.x1, 300);
  EXPECT_EQ(r.y0, 40);
  EXPECT_EQ(r.y1, 40);
}

TEST_F(FindRedactTest, NothingToRedactChangesNothing) {
  const Handle handle = open_word();
  auto answer = redact_areas_impl(*state, {handle, {}, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), SessionError::doc("nothing to redact"));
  EXPECT_FALSE(info(handle).can_undo);
}

TEST_F(FindRedactTest, AFailingReadBackStillAnswersTheCommittedDocumentWithEveryAreaUnconfirmed) {
  const Handle handle = open_word();
  const RedactArea area{0, word_quad(handle)};
  engine->fail_page_char_boxes = true;
  auto answer = redact_areas_impl(*state, {handle, {area}, std::nullopt});
  engine->fail_page_char_boxes = false;
  ASSERT_OK(answer);
  EXPECT_NE(answer->document.handle, handle);
  EXPECT_TRUE(answer->document.can_undo);
  EXPECT_EQ(answer->redacted, 1u);
  EXPECT_EQ(answer->still_readable, std::vector<RedactArea>{area});
  EXPECT_EQ(engine_text(answer->document.handle).find("Secret"), std::string::npos);
}

TEST_F(FindRedactTest, CategoriesReadAsNamesOrSingleKeyObjects) {
  auto read = velmora_json::from_json<ScanForRedactionRequest>(
      velmora_json::Json::parse(R"({"handle":1,"categories":["iban",{"term":null}]})"));
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->categories,
            (std::vector<RedactionCategory>{RedactionCategory::Iban, RedactionCategory::Term}));
  auto unknown = velmora_json::from_json<ScanForRedactionRequest>(
      velmora_json::Json::parse(R"({"handle":1,"categories":["name"]})"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text,
            "unknown variant `name`, expected one of `email`, `phone`, `ssn`, `card`, `iban`, `term`");
  auto missing = velmora_json::from_json<RedactAreasRequest>(velmora_json::Json::parse(R"({"handle":1})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "missing field `areas`");
}

}  // namespace
