// The answer record, the error texts and the bounded history.

#include <gtest/gtest.h>

#include <velmora_session/error.hpp>
#include <velmora_session/history.hpp>
#include <velmora_session/opened_document.hpp>

using namespace velmora_session;

TEST(OpenedDocumentInfo, JsonHasSnakeCaseKeysInOrder) {
  // The three flags are positional: can_undo, can_redo, is_dirty. The fractions .5 and .25 are
  // exact in a float, so the dumped text shows no rounding digits.
  OpenedDocumentInfo info{7, 2, {{612, 792}, {595.5f, 842.25f}}, true, false, true, "/home/u/a.pdf"};
  EXPECT_EQ(velmora_json::dump(velmora_json::to_json(info)),
            R"({"handle":7,"page_count":2,"page_sizes":[{"width":612.0,"height":792.0},)"
            R"({"width":595.5,"height":842.25}],"can_undo":true,"can_redo":false,"is_dirty":true,)"
            R"("file_path":"/home/u/a.pdf"})");
}

// Engine, document and annotation errors show their text unchanged. An I/O error gets a prefix,
// and the other two build their whole text.
TEST(SessionError, DisplayTexts) {
  EXPECT_EQ(SessionError::engine("failed to open document: x").message(), "failed to open document: x");
  EXPECT_EQ(SessionError::doc("nothing to undo").message(), "nothing to undo");
  EXPECT_EQ(SessionError::annot("bad annotation").message(), "bad annotation");
  EXPECT_EQ(SessionError::password_required().message(), "this document is password-protected");
  EXPECT_EQ(SessionError::unknown_handle(42).message(), "unknown document handle 42");
  EXPECT_EQ(SessionError::io("No such file or directory").message(), "I/O error: No such file or directory");
}

TEST(DocHistory, KeepsTheNewestTwenty) {
  std::deque<Bytes> stack;
  // Values 0 to 20 make 21 pushes, one over the limit. The oldest, 0, drops from the front,
  // leaving 1 to 20 with the newest at the back.
  for (std::uint8_t i = 0; i < 21; ++i) DocHistory::push_bounded(stack, Bytes{i});
  ASSERT_EQ(stack.size(), 20u);
  EXPECT_EQ(stack.front(), Bytes{1});
  EXPECT_EQ(stack.back(), Bytes{20});
}
