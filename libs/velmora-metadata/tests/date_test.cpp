// PDF and ISO date conversions.
#include <gtest/gtest.h>

#include <velmora_metadata/date.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using velmora_metadata::date::iso_date;
using velmora_metadata::date::parse;
using velmora_metadata::date::pdf_date;

TEST(Date, FormatsUnixTimes) {
  struct Case {
    std::int64_t t;
    const char* pdf;
    const char* iso;
  };
  const Case cases[] = {
      {0, "D:19700101000000Z", "1970-01-01T00:00:00Z"},
      {-1, "D:19691231235959Z", "1969-12-31T23:59:59Z"},
      {951782400, "D:20000229000000Z", "2000-02-29T00:00:00Z"},       // leap day of a 400-year
      {4107542400, "D:21000301000000Z", "2100-03-01T00:00:00Z"},      // the day after 2100-02-28
      {253402300799, "D:99991231235959Z", "9999-12-31T23:59:59Z"},    // last second of 9999
      {253402300800, "D:100000101000000Z", "10000-01-01T00:00:00Z"},  // wider year keeps all digits
      {-62167219200, "D:00000101000000Z", "0000-01-01T00:00:00Z"},    // year 0 exists
      {-62167219201, "D:-0011231235959Z", "-001-12-31T23:59:59Z"},    // then year -1, sign in the width
      {1686839400, "D:20230615143000Z", "2023-06-15T14:30:00Z"},
      // The ends of the range: division towards the past must not overflow.
      {std::numeric_limits<std::int64_t>::min(), "D:-2922770226570127082952Z",
       "-292277022657-01-27T08:29:52Z"},
      {std::numeric_limits<std::int64_t>::max(), "D:2922770265961204153007Z", "292277026596-12-04T15:30:07Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pdf_date(c.t), c.pdf) << c.t;
    EXPECT_EQ(iso_date(c.t), c.iso) << c.t;
  }
}

TEST(Date, ParsesPdfDates) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"D:2023", "2023-01-01T00:00:00"},
      {"20230615", "2023-06-15T00:00:00"},  // the prefix is optional
      {"D:20231", "2023-01-01T00:00:00"},   // a fifth digit alone is ignored
      {"D:2023061", "2023-06-01T00:00:00"},
      {"  D:20230615143000Z \t", "2023-06-15T14:30:00Z"},
      {"\xC2\xA0\xE3\x80\x80"
       "D:20230615143000Z\xE2\x80\xA8",
       "2023-06-15T14:30:00Z"},  // Unicode spaces
      {"D:20230615143000z trailing", "2023-06-15T14:30:00Z"},
      {"D:20230615143000+05'30'", "2023-06-15T14:30:00+05:30"},
      {"D:20230615143000-08'00", "2023-06-15T14:30:00-08:00"},
      {"D:20230615143000+0530", "2023-06-15T14:30:00+05:30"},
      {"D:20230615143000+053", "2023-06-15T14:30:00+05:00"},  // three digits: hours only
      {"D:20230615143000+5", std::nullopt},
      {"D:20230615143000+24'00'", std::nullopt},
      {"D:20230615143000+05'75'", std::nullopt},
      {"D:20230615143000 +05'00'", "2023-06-15T14:30:00"},  // the space ends the date
      {"D:20230615143000GMT", "2023-06-15T14:30:00"},
      {"D:2023061514300099", "2023-06-15T14:30:00"},  // digits past the fourteenth
      {"D:20231301", std::nullopt},
      {"D:20230600", std::nullopt},
      {"D:2023061524", std::nullopt},
      {"D:202306151460", std::nullopt},
      {"D:20230615235960", "2023-06-15T23:59:60"},  // a leap second passes
      {"D:20230615235961", std::nullopt},
      {"D:20230231", "2023-02-31T00:00:00"},  // days are not checked against the month
      {"D:202", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"D:", std::nullopt},
      {"d:20230615", std::nullopt},
      {"D:D:2023", std::nullopt},
      {"0000", "0000-01-01T00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace
