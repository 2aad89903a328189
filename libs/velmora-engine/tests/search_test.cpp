#include <velmora_engine/search.hpp>

#include <velmora_engine/text_geometry.hpp>

#include <gtest/gtest.h>
#include <velmora_testing/testing.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include <velmora_utf/utf.hpp>
#include "engine_fixture.hpp"
#include "utf.hpp"

namespace velmora_engine {
namespace {

using testing::engine;
using testing::OpenPdf;

std::vector<char32_t> chars_of(std::string_view text) {
  std::u32string chars = utf::decode_utf8(text);
  return {chars.begin(), chars.end()};
}

std::vector<Match> matches(std::string_view page, std::string_view query, bool match_case = false,
                           bool whole_word = false) {
  return find_matches(chars_of(page), query, match_case, whole_word);
}

TEST(NormalizeForSearch, CollapsesWhiteSpaceAndLowers) {
  const auto text = chars_of(" \tAb\u00A0 \nC ");
  const NormalizedText normal = normalize_for_search(text, false);
  EXPECT_EQ(utf::to_utf8(normal.chars), "ab c ");
  EXPECT_EQ(normal.source, (std::vector<std::uint32_t>{2, 3, 4, 7, 8}));
  EXPECT_EQ(utf::to_utf8(normalize_for_search(text, true).chars), "Ab C ");
}

// Canonically equivalent text reads the same: a letter and its combining
// marks are taken composed, and a match over them covers every mark.
TEST(FindMatches, CanonicallyEquivalentTextMatches) {
  struct Case {
    std::string page;
    std::string query;
    bool match_case;
    std::vector<Match> expected;
  };
  const Case cases[] = {
      {"un caf\u00e9 noir", "cafe\u0301", true, {{3, 6}}},
      {"un cafe\u0301 noir", "caf\u00e9", true, {{3, 7}}},
      {"UN CAFE\u0301", "caf\u00e9", false, {{3, 7}}},
      {"UN CAFE\u0301", "caf\u00e9", true, {}},
      {"cafe\u0301", "cafe", false, {}},                     // é is not e
      {"x\u0323\u0307 y", "x\u0307\u0323", true, {{0, 2}}},  // marks in either order
      {"\u212b", "\u00c5", true, {{0, 0}}},                  // the ångström sign is Å
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches(c.page, c.query, c.match_case), c.expected) << c.page << " / " << c.query;
  }
  // With whole words, a word ends after its marks.
  EXPECT_EQ(matches("a cafe\u0301.", "caf\u00e9", false, true), (std::vector<Match>{{2, 6}}));
  const NormalizedText normal = normalize_for_search(chars_of("e\u0301 e"), true);
  EXPECT_EQ(utf::to_utf8(normal.chars), "\u00e9 e");
  EXPECT_EQ(normal.source, (std::vector<std::uint32_t>{0, 2, 3}));
  EXPECT_EQ(normal.source_last, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(FindMatches, IgnoresAmountAndKindOfWhiteSpaceAndCase) {
  const std::string query = "  Annual   Report ";
  struct Case {
    std::string page;
    Match expected;
  };
  const Case cases[] = {
      {"the annual report", {4, 16}},
      {"THE ANNUAL\nREPORT", {4, 16}},
      {"the Annual\u00A0 Report", {4, 17}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches(c.page, query), std::vector<Match>{c.expected}) << c.page;
  }
}

TEST(FindMatches, MatchesDoNotOverlap) {
  EXPECT_EQ(matches("aaaa", "aa"), (std::vector<Match>{{0, 1}, {2, 3}}));
  EXPECT_EQ(matches("aaa", "aa"), (std::vector<Match>{{0, 1}}));
}

TEST(FindMatches, WholeWordRejectsLettersDigitsAndUnderscoreAround) {
  struct Case {
    std::string page;
    std::vector<Match> expected;
  };
  const Case cases[] = {
      {"a cat.", {{2, 4}}}, {"(cat)", {{1, 3}}},    {"cats", {}}, {"concat", {}},    {"cat_1", {}},
      {"cat9", {}},         {"cats cat", {{5, 7}}}, {"caté", {}}, {"\u0394cat", {}},  // a Greek letter is a
                                                                                      // word character too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches(c.page, "cat", false, true), c.expected) << c.page;
  }
}

TEST(FindMatches, CaseRules) {
  EXPECT_TRUE(matches("the report", "Report", true).empty());
  EXPECT_EQ(matches("the report", "Report", false), (std::vector<Match>{{4, 9}}));
  // Only the first character of the lower-case form of U+0130 is kept: "i".
  EXPECT_EQ(matches("big", "B\u0130G"), (std::vector<Match>{{0, 2}}));
  EXPECT_EQ(matches("STRASSE", "strasse"), (std::vector<Match>{{0, 6}}));
}

// "~" stands for a space the text engine guessed from a gap between glyphs.
TEST(FindMatches, GuessedWhiteSpaceMayBePassedOverWhereTheQueryHasNone) {
  struct Case {
    std::string page;
    std::string query;
    std::vector<Match> expected;
  };
  const Case cases[] = {
      {"no 4711-~22 here", "4711-22", {{3, 10}}},
      {"no 4711- 22 here", "4711-22", {}},   // a space the page holds is no gap
      {"no 4711-~ 22 here", "4711-22", {}},  // nor is a run with one in it
      {"hello~world", "hello world", {{0, 10}}},
      {"~ab~", "ab", {{1, 2}}},  // never begins or ends on a passed-over space
      {"a~b a~b", "ab", {{0, 2}, {4, 6}}},
      {"xa~b", "ab", {{1, 3}}},
  };
  for (const Case& c : cases) {
    std::string text = c.page;
    std::ranges::replace(text, '~', ' ');
    std::vector<bool> guessed(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) guessed[i] = c.page[i] == '~';
    EXPECT_EQ(find_matches(chars_of(text), c.query, false, false, guessed), c.expected) << c.page;
  }
  // Whole words still stand alone; without flags nothing is passed over.
  const std::vector<bool> gap{false, true, false, false};
  EXPECT_EQ(find_matches(chars_of("a bc"), "ab", false, true, gap), std::vector<Match>{});
  EXPECT_EQ(find_matches(chars_of("a bc"), "abc", false, true, gap), (std::vector<Match>{{0, 3}}));
  EXPECT_TRUE(matches("4711- 22", "4711-22").empty());
}

// PDFium joins a word hyphenated at a line end and marks the hyphen U+0002.
TEST(FindMatches, AWordHyphenatedAtALineEndIsFoundWithTheHyphenOrWithout) {
  const std::string page = "is confi\u0002dential, well\u0002known";
  EXPECT_EQ(matches(page, "confidential"), (std::vector<Match>{{3, 15}}));
  EXPECT_EQ(matches(page, "confi-dential"), (std::vector<Match>{{3, 15}}));
  EXPECT_EQ(matches(page, "well-known", false, true), (std::vector<Match>{{18, 27}}));
  EXPECT_EQ(matches(page, "wellknown", false, true), (std::vector<Match>{{18, 27}}));
  EXPECT_TRUE(matches(page, "confi dential").empty());
  // Shown text has no trace of the mark.
  EXPECT_EQ(search_context(chars_of(page), 3, 15).match, "confidential");
  EXPECT_EQ(text_of(chars_of(page)), "is confidential, wellknown");
}

TEST(FindMatches, EmptyOrTooLongQueriesFindNothing) {
  EXPECT_TRUE(matches("some text", "").empty());
  EXPECT_TRUE(matches("some text", " \t\n").empty());
  EXPECT_TRUE(matches("ab", "abc").empty());
  EXPECT_TRUE(matches("", "a").empty());
}

TEST(SearchContext, TakesUpTo48CharactersEachSideWithWhiteSpaceCollapsed) {
  const auto text = chars_of(std::string(60, 'x') + "MATCH\n\n after" + std::string(60, 'y'));
  const SearchContext middle = search_context(text, 60, 64);
  EXPECT_EQ(middle.before, std::string(48, 'x'));
  EXPECT_EQ(middle.match, "MATCH");
  EXPECT_EQ(middle.after, " after" + std::string(40, 'y'));  // 48 characters, the first three one space

  const SearchContext start = search_context(text, 0, 1);
  EXPECT_EQ(start.before, "");
  EXPECT_EQ(start.match, "xx");

  const SearchContext end = search_context(text, 130, 131);
  EXPECT_EQ(end.match, "yy");
  EXPECT_EQ(end.after, "y");

  // Indices past the end are clamped, never read.
  const SearchContext past = search_context(chars_of("abc"), 7, 9);
  EXPECT_EQ(past.before, "abc");
  EXPECT_EQ(past.match, "");
  EXPECT_EQ(past.after, "");
  EXPECT_EQ(search_context({}, 0, 0).match, "");
}

TEST(CollapseWhitespace, KeepsOneSpaceForEachRun) {
  EXPECT_EQ(collapse_whitespace(chars_of("\n a \t\r\n b\u3000")), " a b ");
}

// A page showing `lines`, one text line each, 20 points apart from y 700 down.
std::string text_page(const std::vector<std::string>& lines) {
  std::string content = "BT /F1 12 Tf 72 720 Td 20 TL";  // each line starts with a line feed
  for (const std::string& line : lines) content += " (" + line + ") '";
  return content + " ET";
}

TEST(SearchDocument, StopsAtMaxHitsInPageOrder) {
  OpenPdf doc(velmora_testing::make_simple_pdf({
      {.content = text_page({"the word and the word"})},
      {.content = text_page({"word word word word"})},
      {.content = text_page({"one more word"})},
  }));
  auto hits = engine().search_document(doc.handle(), "WORD", false, false, 3);
  ASSERT_TRUE(hits) << testing::error_text(hits);
  ASSERT_EQ(hits->size(), 3u);
  EXPECT_EQ((*hits)[0].page_index, 0u);
  EXPECT_EQ((*hits)[0].char_start, 4u);
  EXPECT_EQ((*hits)[0].char_end, 7u);
  EXPECT_EQ((*hits)[0].context_before, "the ");
  EXPECT_EQ((*hits)[0].context_match, "word");
  EXPECT_EQ((*hits)[0].context_after, " and the word");
  EXPECT_EQ((*hits)[1].page_index, 0u);
  EXPECT_EQ((*hits)[2].page_index, 1u);
  EXPECT_EQ((*hits)[2].char_start, 0u);

  auto all = engine().search_document(doc.handle(), "word", true, true, 500);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 7u);
  auto none = engine().search_document(doc.handle(), "word", false, false, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto blank = engine().search_document(doc.handle(), "   ", false, false, 10);
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());
}

TEST(SearchDocument, AHitAcrossALineBreakHasOneRectanglePerLine) {
  OpenPdf doc(
      velmora_testing::make_simple_pdf({{.content = text_page({"see the Annual", "Report for 2024"})}}));
  auto hits = engine().search_document(doc.handle(), "annual report", false, true, 10);
  ASSERT_TRUE(hits) << testing::error_text(hits);
  ASSERT_EQ(hits->size(), 1u);
  const SearchHit& hit = hits->front();
  EXPECT_EQ(hit.context_match, "Annual Report");
  EXPECT_EQ(hit.context_before, "see the ");
  EXPECT_EQ(hit.context_after, " for 2024");
  ASSERT_EQ(hit.quads.size(), 2u);
  const Quad& upper = hit.quads[0];
  const Quad& lower = hit.quads[1];
  // [left, bottom, right, top]: the first line (y 700) above the second (y 680).
  EXPECT_LT(upper[1], 700.0f);
  EXPECT_GT(upper[3], 700.0f);
  EXPECT_LT(lower[1], 680.0f);
  EXPECT_GT(lower[3], 680.0f);
  EXPECT_LE(lower[3], upper[1] + 0.5f);
  EXPECT_NEAR(lower[0], 72.0f, 0.5f);  // "Report" starts the second line
  EXPECT_GT(upper[0], 100.0f);         // "Annual" ends the first
  // The same rectangles as every box of the page gives.
  auto boxes = engine().page_char_boxes(doc.handle(), 0);
  ASSERT_TRUE(boxes);
  EXPECT_EQ(hit.quads, char_range_to_line_quads(*boxes, hit.char_start, hit.char_end));
}

// Text wholly outside the media box is shown to no one: the search and the
// on-page characters leave it out, while the whole characters, and the
// document itself, keep it. Text partly on the page, and text only outside
// the crop box, stays.
TEST(SearchDocument, LeavesOutTextWhollyOffThePage) {
  OpenPdf doc(velmora_testing::make_off_page_text_pdf());
  auto all = engine().page_chars(doc.handle(), 0);
  auto on_pages = engine().pages_chars_on_page(doc.handle(), {0, 3});
  ASSERT_TRUE(all && on_pages) << testing::error_text(on_pages);
  ASSERT_EQ(on_pages->size(), 3u);
  const std::vector<char32_t>& shown = (*on_pages)[0];
  const std::string all_text = velmora_utf::to_utf8(*all);
  const std::string shown_text = velmora_utf::to_utf8(shown);
  const auto count = [](const std::string& text, std::string_view word) {
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  for (const auto& [word, on_page] : {std::pair{"Inside words", 1u},
                                      {"Straddle term", 1u},
                                      {"Boxed term", 1u},
                                      {"Below term", 0u},
                                      {"Above term", 0u},
                                      {"Left term", 0u},
                                      {"Right term", 0u}}) {
    EXPECT_EQ(count(shown_text, word), on_page) << word;
  }
  EXPECT_EQ(count(all_text, "term"), 7u);  // the form's text twice
  EXPECT_EQ(velmora_utf::to_utf8((*on_pages)[1]), "Cropped inside\r\nCropped away term");
  // PDFium answers only a page's own media box; without one nothing is left out.
  EXPECT_EQ(velmora_utf::to_utf8((*on_pages)[2]), "Inherited inside\r\nInherited below term");

  auto hits = engine().search_document(doc.handle(), "term", false, true, 500);
  ASSERT_TRUE(hits) << testing::error_text(hits);
  std::vector<std::pair<std::uint32_t, std::string>> found;
  for (const SearchHit& hit : *hits) {
    found.emplace_back(hit.page_index, hit.context_before + "[" + hit.context_match + "]");
    // A hit's characters are those of the on-page characters.
    if (hit.page_index == 0) {
      EXPECT_EQ(
          velmora_utf::to_utf8(std::span(shown).subspan(hit.char_start, hit.char_end - hit.char_start + 1)),
          "term");
    }
  }
  EXPECT_EQ(found, (std::vector<std::pair<std::uint32_t, std::string>>{
                       {0, "Inside words Straddle [term]"},
                       {0, "Inside words Straddle term Boxed [term]"},
                       {1, "Cropped inside Cropped away [term]"},
                       {2, "Inherited inside Inherited below [term]"}}));

  // What the search left out of its pages is still in the document.
  auto saved = engine().save_to_bytes(doc.handle());
  ASSERT_TRUE(saved) << testing::error_text(saved);
  OpenPdf again(std::string(saved->begin(), saved->end()));
  auto reread = engine().page_chars(again.handle(), 0);
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, *all);
  auto rendered = engine().render_page_once(doc.handle(), 0, 100);
  ASSERT_TRUE(rendered);
  auto after = engine().page_chars(doc.handle(), 0);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *all);
}

TEST(SearchDocument, UnknownHandle) {
  auto hits = engine().search_document(987654321, "x", false, false, 10);
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error().message(), "unknown document handle 987654321");
}

}  // namespace
}  // namespace velmora_engine
