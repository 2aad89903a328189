#pragma once
// PDF and ISO 8601 date texts. Every conversion is UTC on the proleptic
// Gregorian calendar with 86,400-second days; nothing here reads a clock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora_metadata::date {

/// Unix seconds to a PDF date, "D:YYYYMMDDHHmmSSZ" (year at least four characters).
std::string pdf_date(std::int64_t unix_seconds);

/// Unix seconds to "YYYY-MM-DDTHH:MM:SSZ".
std::string iso_date(std::int64_t unix_seconds);

/// A PDF date read from a document to "YYYY-MM-DDTHH:MM:SS" followed by "", "Z" or an
/// offset "+HH:MM"; none when the text is not a date we accept.
std::optional<std::string> parse(std::string_view text);

}  // namespace velmora_metadata::date
