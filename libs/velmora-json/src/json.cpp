/*
 * Turns JSON text into values and back, puts values into words for error messages, and converts
 * floats for writing. The parser's exceptions are caught here and come back as JsonError, so
 * callers of parse handle one form of failure. Typed reading then works on the tree that parse
 * returns, quoting refused values through describe.
 */
#include "velmora_json/json.hpp"

#include <charconv>
#include <set>

namespace velmora_json {

Result<Json> parse(std::string_view text) {
  // One set of keys per open object; a key seen twice in one object is refused.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  Json::parser_callback_t check = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
            !duplicate) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    // True keeps the parsed item; false would drop it from the tree. Parsing goes on even after a
    // duplicate.
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), check);
    // Reached only once the whole text has parsed, so a syntax error is reported ahead of a
    // duplicate key.
    if (duplicate) return std::unexpected(JsonError{fmt::format("duplicate field `{}`", *duplicate)});
    return value;
  } catch (const Json::exception& e) {
    return std::unexpected(JsonError{e.what()});
  }
}

// Invalid UTF-8 comes out as the replacement character; the default handler would throw.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      // Dumping adds quotes and escapes, so the text 12 shows as "12", distinct from integer `12`.
      return fmt::format("string {}", value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The shortest decimal text that reads back as the same float, read as a
  // double: the writer then prints exactly those digits ("0.1", "12.0").
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return static_cast<double>(value);
  // Widening 0.1f directly would print 0.10000000149011612; reading "0.1" back gives the double
  // 0.1.
  double widened = 0;
  std::from_chars(buf, end, widened);
  return widened;
}

Json double_json(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

}  // namespace velmora_json
