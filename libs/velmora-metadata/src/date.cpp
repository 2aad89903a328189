/*
 * Turns Unix seconds into PDF and ISO 8601 dates, and PDF date strings into ISO 8601 text. Both
 * writers split the time into a day and a second of that day, then derive the calendar fields by
 * integer arithmetic alone. The parser never computes a time: it trims, reads a run of digits by
 * position and normalises the zone, so the result keeps the zone it was written in.
 */
#include <velmora_metadata/date.hpp>

#include <fmt/format.h>

#include <array>
#include <cstddef>

namespace velmora_metadata::date {
namespace {

struct CivilTime {
  std::int64_t year;
  int month, day, hour, minute, second;
};

// Division rounding towards the past; written so that no intermediate
// product can overflow, even for the most negative time.
struct FloorDiv {
  std::int64_t quotient;
  std::int64_t remainder;  // 0 <= remainder < divisor
};

// Plain division truncates towards zero, so a negative remainder is moved up by one divisor. For
// -1 and 86400 this gives quotient -1 and remainder 86399, the last second of 1969-12-31.
FloorDiv floor_div(std::int64_t value, std::int64_t divisor) {
  std::int64_t q = value / divisor;
  std::int64_t r = value % divisor;
  if (r < 0) {
    r += divisor;
    --q;
  }
  return {q, r};
}

// Days since 1970-01-01 to a civil date, counting 400-year eras whose years
// begin on 1 March so that the leap day ends each year.
CivilTime civil_from_unix(std::int64_t t) {
  const auto [days, sod] = floor_div(t, 86400);
  // 719468 days lie between 0000-03-01 and 1970-01-01, so z counts from the start of an era.
  const std::int64_t z = days + 719468;
  const auto [era, doe] = floor_div(z, 146097);
  // Takes out the leap days before dividing by 365. On the era's last day, doe 146096, the sum is
  // 146096 - 100 + 4 - 1 = 145999 and yoe is 399; without the last term it would be 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five months from March last 153 days. A doy of 306 gives mp
  // 10, which is 1 January.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so their civil year is one higher.
  const std::int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
  return {year,
          month,
          day,
          static_cast<int>(sod / 3600),
          static_cast<int>(sod % 3600 / 60),
          static_cast<int>(sod % 60)};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int two_digits(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

// UTF-8 encodings of the Unicode White_Space characters outside ASCII.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_unicode_space(std::string_view s) {
  // Starts over after each removal, because ASCII and wider spaces may be mixed.
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    if (is_ascii_space(s.front())) {
      s.remove_prefix(1);
      trimmed = true;
      continue;
    }
    for (std::string_view w : kWideSpaces)
      if (s.starts_with(w)) {
        s.remove_prefix(w.size());
        trimmed = true;
        break;
      }
  }
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    if (is_ascii_space(s.back())) {
      s.remove_suffix(1);
      trimmed = true;
      continue;
    }
    for (std::string_view w : kWideSpaces)
      if (s.ends_with(w)) {
        s.remove_suffix(w.size());
        trimmed = true;
        break;
      }
  }
  return s;
}

// The zone after the digits: "", "Z" or "+HH:MM"; none when an offset is malformed.
std::optional<std::string> zone_suffix(std::string_view rest) {
  if (rest.empty()) return std::string();
  const char first = rest.front();
  if (first == 'Z' || first == 'z') return std::string("Z");
  // Other trailing text is ignored and leaves the date without a zone.
  if (first != '+' && first != '-') return std::string();
  // Offsets are written +HH'mm' with apostrophes, or without them; taking the
  // first four digits wherever they stand reads both.
  std::string digits;
  for (char c : rest.substr(1)) {
    if (!is_digit(c)) continue;
    digits.push_back(c);
    if (digits.size() == 4) break;
  }
  // Hours need both digits, while absent or half-written minutes count as zero: +05'30' gives
  // +05:30, and +05 gives +05:00.
  if (digits.size() < 2) return std::nullopt;
  const int hours = two_digits(digits, 0);
  const int minutes = digits.size() == 4 ? two_digits(digits, 2) : 0;
  if (hours > 23 || minutes > 59) return std::nullopt;
  return fmt::format("{}{:02}:{:02}", first, hours, minutes);
}

}  // namespace

std::string pdf_date(std::int64_t unix_seconds) {
  const CivilTime c = civil_from_unix(unix_seconds);
  return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}Z", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string iso_date(std::int64_t unix_seconds) {
  const CivilTime c = civil_from_unix(unix_seconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, c.hour, c.minute,
                     c.second);
}

std::optional<std::string> parse(std::string_view text) {
  std::string_view s = trim_unicode_space(text);
  if (s.starts_with("D:")) s.remove_prefix(2);

  std::size_t run = 0;
  while (run < s.size() && is_digit(s[run])) ++run;
  // The year is the one required field.
  if (run < 4) return std::nullopt;

  const int year = two_digits(s, 0) * 100 + two_digits(s, 2);
  // A field is read only when both its digits are in the run, else it takes its lowest value:
  // D:202403 gives 2024-03-01T00:00:00.
  const int month = run >= 6 ? two_digits(s, 4) : 1;
  const int day = run >= 8 ? two_digits(s, 6) : 1;
  const int hour = run >= 10 ? two_digits(s, 8) : 0;
  const int minute = run >= 12 ? two_digits(s, 10) : 0;
  const int second = run >= 14 ? two_digits(s, 12) : 0;
  // Second 60 passes, as in a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;

  const std::optional<std::string> zone = zone_suffix(s.substr(run));
  if (!zone) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", year, month, day, hour, minute, second, *zone);
}

}  // namespace velmora_metadata::date
