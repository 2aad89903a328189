/*
 * Checks find through tables of pages and the matches expected in them, then some properties on
 * their own: choice of patterns, index mapping, neighbours of a match and concurrent use. In the
 * tables a page is decoded from UTF-8 and searched for all five kinds at once, and the found
 * ranges are cut out of the original page and compared in order. A row therefore also asserts that
 * the other kinds find nothing in it.
 */
#include <gtest/gtest.h>
#include <velmora_patterns/patterns.hpp>
#include <velmora_utf/utf.hpp>

#include <string>
#include <thread>
#include <vector>

namespace velmora_patterns {
namespace {

constexpr Pattern kAll[] = {Pattern::Email, Pattern::Phone, Pattern::Ssn, Pattern::Card, Pattern::Iban};

struct Hit {
  std::string text;
  Pattern kind;
  friend bool operator==(const Hit&, const Hit&) = default;
};

void PrintTo(const Hit& hit, std::ostream* os) {
  *os << '"' << hit.text << "\"/" << static_cast<int>(hit.kind);
}

// The matched characters of the page, as text.
std::vector<Hit> hits(const std::u32string& page, std::span<const Pattern> patterns = kAll) {
  std::vector<Hit> out;
  for (const Found& f : find(page, patterns)) {
    // last is inclusive, hence the + 1. Cutting from the page rather than the normalized text
    // keeps the caller's own line breaks and dashes in the expected strings.
    out.push_back(
        {velmora_utf::to_utf8(std::u32string_view(page).substr(f.first, f.last - f.first + 1)), f.kind});
  }
  return out;
}

struct Case {
  std::string page;
  std::vector<Hit> expected;
};

class FindTable : public testing::TestWithParam<Case> {};

TEST_P(FindTable, FindsExactlyTheExpectedMatches) {
  const Case& c = GetParam();
  EXPECT_EQ(hits(velmora_utf::decode_utf8(c.page)), c.expected) << c.page;
}

// "+44 20" is too short by itself, so that number goes on over its break, while "+1 (555)
// 234-5678" is complete before the carriage return and line feed, which count as one break. "555
// 234" fits no form alone, so it too is matched whole.
INSTANTIATE_TEST_SUITE_P(
    Phones, FindTable,
    testing::Values(Case{"Call 555-234-5678 now", {{"555-234-5678", Pattern::Phone}}},
                    Case{"Call 555-123-4567 now", {}},  // the exchange may not begin with 1
                    Case{"call 234-5678", {{"234-5678", Pattern::Phone}}},
                    Case{"+44 20 7946 0958", {{"+44 20 7946 0958", Pattern::Phone}}},
                    Case{"dial +1 (555) 234-5678.", {{"+1 (555) 234-5678", Pattern::Phone}}},
                    // A number ends at the line break when the next line starts with digits;
                    // one written across a break still matches whole.
                    Case{"+1 (555) 234-5678\n2024 12 31 total", {{"+1 (555) 234-5678", Pattern::Phone}}},
                    Case{"+1 (555) 234-5678\r\n4455 6677 8899 1234 5678",
                         {{"+1 (555) 234-5678", Pattern::Phone}}},
                    Case{"call 555-234-5678\n12 34 56", {{"555-234-5678", Pattern::Phone}}},
                    Case{"+44 20\n7946 0958", {{"+44 20\n7946 0958", Pattern::Phone}}},
                    Case{"555 234\n5678", {{"555 234\n5678", Pattern::Phone}}},
                    Case{"x555-234-5678", {}},    // glued to a letter
                    Case{"555-234-5678%", {}}));  // a percentage

// "- 123-45-6789" passes because its nearest neighbour is a space, not the hyphen. A line break
// reads as a space, so it fits the spaced form; after "123-45-" it puts a hyphen and a space where
// one separator belongs.
INSTANTIATE_TEST_SUITE_P(
    Ssns, FindTable,
    testing::Values(Case{"123-45-6789.", {{"123-45-6789", Pattern::Ssn}}},
                    Case{"SSN 123 45 6789", {{"123 45 6789", Pattern::Ssn}}}, Case{"666-45-6789", {}},
                    Case{"900-45-6789", {}}, Case{"000-45-6789", {}}, Case{"123-00-6789", {}},
                    Case{"123-45-0000", {}}, Case{"123-45-6789x", {}}, Case{"$123-45-6789", {}},
                    Case{"a-123-45-6789", {}},  // joined to a letter by a hyphen
                    Case{"- 123-45-6789", {{"123-45-6789", Pattern::Ssn}}},
                    Case{"123\u201345\u20136789", {{"123\u201345\u20136789", Pattern::Ssn}}},  // en dashes
                    Case{"123 45\n6789", {{"123 45\n6789", Pattern::Ssn}}}, Case{"123-45-\n6789", {}}));

// "12-4111111111111111" fails twice: its 18 digits begin with 12, which issuer_known does not
// list, and the second group alone hangs on a digit by a hyphen. With a space instead, that group
// stands alone. Twenty digits are too many for one card, so a surplus group is left out at either
// end.
INSTANTIATE_TEST_SUITE_P(
    Cards, FindTable,
    testing::Values(Case{"4111 1111 1111 1111", {{"4111 1111 1111 1111", Pattern::Card}}},
                    Case{"4111-1111-1111-1111", {{"4111-1111-1111-1111", Pattern::Card}}},
                    Case{"4111-1111 1111-1111", {}},  // mixed separators
                    Case{"12 4111111111111111", {{"4111111111111111", Pattern::Card}}},
                    Case{"12-4111111111111111", {}}, Case{"No.4111111111111111", {}},
                    Case{"4111 1111 1111 1111 1234", {{"4111 1111 1111 1111", Pattern::Card}}},
                    Case{"1234 4111 1111 1111 1111", {{"4111 1111 1111 1111", Pattern::Card}}},
                    Case{"4111 1111 1111 1112", {}},  // Luhn
                    Case{"Amex 3782 822463 10005", {{"3782 822463 10005", Pattern::Card}}},
                    Case{"5555555555554444 ok", {{"5555555555554444", Pattern::Card}}},
                    Case{"5655555555554443", {}},     // passes Luhn, no issuer starts with 56
                    Case{"41111111111111111", {}}));  // a Visa prefix with 17 digits

// Spaces stay in the match but do not count towards the length, which is 22 for both DE and GB.
// "DE89 3704 0044" gives only 12 characters, and DE88 does not leave the remainder of 1 that DE89
// leaves.
INSTANTIATE_TEST_SUITE_P(
    Ibans, FindTable,
    testing::Values(Case{"DE89 3704 0044 0532 0130 00", {{"DE89 3704 0044 0532 0130 00", Pattern::Iban}}},
                    Case{"GB82 WEST 1234 5698 7654 32", {{"GB82 WEST 1234 5698 7654 32", Pattern::Iban}}},
                    Case{"IBAN: DE89370400440532013000.", {{"DE89370400440532013000", Pattern::Iban}}},
                    Case{"gb82 west 1234 5698 7654 32", {}},
                    Case{"DE89 3704 0044 0532 0130 00X", {}},  // followed by a letter
                    Case{"XDE89370400440532013000", {}},       // preceded by a letter
                    Case{"DE88 3704 0044 0532 0130 00", {}},   // check digits
                    Case{"DE89 3704 0044", {}}));              // too short

INSTANTIATE_TEST_SUITE_P(
    Emails, FindTable,
    testing::Values(
        Case{"write to ..jane.doe@example.com. today", {{"jane.doe@example.com", Pattern::Email}}},
        Case{"jane@example.com7", {}}, Case{"jane@example.comx", {{"jane@example.comx", Pattern::Email}}},
        Case{"...@example.com", {}},
        Case{"Mail: a.b+c@mail.example.org", {{"a.b+c@mail.example.org", Pattern::Email}}},
        Case{"jane@example.de", {{"jane@example.de", Pattern::Email}}},
        Case{"(j.smith@a.b.co.uk)", {{"j.smith@a.b.co.uk", Pattern::Email}}}, Case{"no at sign here.com", {}},
        // Grouped addresses are one match, the braces included.
        Case{"Authors: {alice,carol}@example.net.", {{"{alice,carol}@example.net", Pattern::Email}}},
        Case{"{a.b, c_d;e}@mail.example.org", {{"{a.b, c_d;e}@mail.example.org", Pattern::Email}}},
        Case{"{alice\ncarol}@example.net", {}}, Case{"{}@example.net", {}}));

// White space alone normalizes to an empty text. In the long page the last number differs from the
// card before it by one digit and fails the checksum.
INSTANTIATE_TEST_SUITE_P(
    Pages, FindTable,
    testing::Values(
        Case{"", {}}, Case{" \n\t\u00a0", {}},
        Case{"Mail jane@example.com or call 555-234-5678; SSN 123-45-6789, card 4111 1111 1111 1111, "
             "IBAN DE89 3704 0044 0532 0130 00, not 4111 1111 1111 1112.",
             {{"jane@example.com", Pattern::Email},
              {"555-234-5678", Pattern::Phone},
              {"123-45-6789", Pattern::Ssn},
              {"4111 1111 1111 1111", Pattern::Card},
              {"DE89 3704 0044 0532 0130 00", Pattern::Iban}}}));

// Asking twice yields the same range twice, and the second is dropped since it does not begin
// after the first one's end.
TEST(Find, RunsOnlyThePatternsAskedForAndDropsRepeatedRanges) {
  const std::u32string page = U"call 555-234-5678, card 4111 1111 1111 1111";
  const Pattern twice[] = {Pattern::Card, Pattern::Card};
  EXPECT_EQ(hits(page, twice), (std::vector<Hit>{{"4111 1111 1111 1111", Pattern::Card}}));
  const Pattern phone[] = {Pattern::Phone};
  EXPECT_EQ(hits(page, phone), (std::vector<Hit>{{"555-234-5678", Pattern::Phone}}));
  EXPECT_TRUE(find(page, std::span<const Pattern>{}).empty());
}

TEST(Find, RangesIndexTheCallersCharactersAcrossCollapsedWhitespace) {
  // Leading whitespace is dropped and the run of three spaces counts as one.
  const std::u32string page = U"  \t a   555-234-5678";
  const Pattern phone[] = {Pattern::Phone};
  const auto found = find(page, phone);
  ASSERT_EQ(found.size(), 1u);
  // The text searched is "a 555-234-5678", where the number starts at byte 2; that byte came from
  // index 8 of the page, and twelve characters from there end at 19.
  EXPECT_EQ(found[0].first, 8u);
  EXPECT_EQ(found[0].last, 19u);
}

TEST(StandsAlone, GluedNeighbours) {
  EXPECT_TRUE(stands_alone("a 12 b", 2, 4));
  EXPECT_FALSE(stands_alone("a12 b", 1, 3));
  // Positions are bytes: the euro sign takes three, so the digits begin at 3.
  EXPECT_FALSE(stands_alone("\u20ac12", 3, 5));
  EXPECT_TRUE(stands_alone(".12", 1, 3));    // a full stop at the very start
  EXPECT_FALSE(stands_alone("1.12", 2, 4));  // a full stop after a digit
  EXPECT_TRUE(stands_alone("12.", 0, 2));    // a full stop ending a sentence
  EXPECT_FALSE(stands_alone("12-3", 0, 2));
  EXPECT_FALSE(stands_alone("12%", 0, 2));
}

TEST(Find, IsSafeFromSeveralThreadsAtOnce) {
  const std::u32string page = U"jane@example.com 555-234-5678 123-45-6789 4111 1111 1111 1111";
  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(4);
  for (std::size_t t = 0; t < counts.size(); ++t) {
    // Each thread writes only its own, already allocated element, so no lock is needed; the reads
    // wait for every join.
    threads.emplace_back([&, t] { counts[t] = find(page, kAll).size(); });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t count : counts) EXPECT_EQ(count, 4u);
}

}  // namespace
}  // namespace velmora_patterns
