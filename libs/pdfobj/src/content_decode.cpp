// Content stream decoding. Content syntax differs from file syntax enough
// (operators instead of references, inline images with raw data, no
// "obj"/"stream" framing) that it has its own small reader. It is strict
// where leniency would lose content on re-encoding, and bounded everywhere.
#include <pdfobj/content.hpp>

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "content_syntax.hpp"

namespace pdfobj {
namespace {

using detail::is_regular;
using detail::is_white;
using detail::read_literal_string;

int hex_digit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class ContentReader {
 public:
  ContentReader(std::string_view bytes, const ContentLimits& limits) : s_(bytes), limits_(limits) {}

  Result<std::vector<Operation>> run() {
    std::vector<Operation> ops;
    // Typical content spends 10 to 20 bytes per operation; the cap keeps a
    // stream of mere white space from reserving much.
    ops.reserve(std::min({s_.size() / 16, limits_.max_operations, std::size_t{1} << 16}));
    std::vector<Object> operands;
    for (;;) {
      skip_white();
      if (at_end()) break;
      const std::size_t start = pos_;
      const std::uint8_t c = peek();
      if (is_regular(c)) {
        const std::string_view token = regular_token();
        if (auto value = keyword_value(token)) {
          if (auto ok = count_object(); !ok) return std::unexpected(ok.error());
          operands.push_back(std::move(*value));
          continue;
        }
        if (ops.size() >= limits_.max_operations) {
          return fail(ErrorKind::Limit,
                      fmt::format("content has more than {} operations", limits_.max_operations));
        }
        if (token == "BI") {
          if (!operands.empty()) return error_at(start, "operands before an inline image");
          auto image = inline_image(start);
          if (!image) return std::unexpected(image.error());
          ops.push_back(std::move(*image));
          continue;
        }
        // The operand buffer keeps its capacity; each operation gets an exact copy.
        ops.emplace_back(std::string(token), std::vector<Object>(std::make_move_iterator(operands.begin()),
                                                                 std::make_move_iterator(operands.end())));
        operands.clear();
        continue;
      }
      auto value = object(0);
      if (!value) return std::unexpected(value.error());
      operands.push_back(std::move(*value));
    }
    if (!operands.empty()) return fail(ErrorKind::Parse, "content ends with operands but no operator");
    return ops;
  }

 private:
  // Reads the inline image whose "BI" began at `start` (the reader stands
  // right after "BI").
  Result<Operation> inline_image(std::size_t start);

  bool at_end() const { return pos_ >= s_.size(); }
  std::uint8_t peek() const { return static_cast<std::uint8_t>(s_[pos_]); }

  std::unexpected<Error> error_at(std::size_t at, std::string_view what) const {
    return fail(ErrorKind::Parse, fmt::format("{} at byte {} of the content", what, at));
  }

  Result<void> count_object() {
    if (++objects_ > limits_.max_objects) {
      return fail(ErrorKind::Limit, fmt::format("content holds more than {} objects", limits_.max_objects));
    }
    return {};
  }

  void skip_white() {
    while (!at_end()) {
      const std::uint8_t c = peek();
      if (is_white(c)) {
        ++pos_;
      } else if (c == '%') {
        while (!at_end() && peek() != '\n' && peek() != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  std::string_view regular_token() {
    const std::size_t begin = pos_;
    while (!at_end() && is_regular(peek())) ++pos_;
    return s_.substr(begin, pos_ - begin);
  }

  static std::optional<Object> keyword_value(std::string_view token) {
    if (token == "true") return Object(true);
    if (token == "false") return Object(false);
    if (token == "null") return Object(Null{});
    return detail::parse_number_token(token);
  }

  // One operand object (not an operator). `depth` counts the arrays and
  // dictionaries around it.
  Result<Object> object(std::size_t depth) {
    if (auto ok = count_object(); !ok) return std::unexpected(ok.error());
    const std::size_t start = pos_;
    const std::uint8_t c = peek();
    if (c == '/') return Object(name());
    if (c == '(') return literal_string();
    if (c == '<') {
      if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '<') return dictionary(depth);
      return hex_string();
    }
    if (c == '[') return array(depth);
    if (is_regular(c)) {
      const std::string_view token = regular_token();
      if (auto value = keyword_value(token)) return std::move(*value);
      return error_at(start, fmt::format("operator {} inside an array or dictionary", token));
    }
    return error_at(start, fmt::format("unexpected '{}'", static_cast<char>(c)));
  }

  Name name() {
    ++pos_;  // '/'
    std::string bytes;
    while (!at_end() && is_regular(peek())) {
      const std::uint8_t c = peek();
      if (c == '#' && pos_ + 2 < s_.size()) {
        const int hi = hex_digit(static_cast<std::uint8_t>(s_[pos_ + 1]));
        const int lo = hex_digit(static_cast<std::uint8_t>(s_[pos_ + 2]));
        if (hi >= 0 && lo >= 0) {
          bytes.push_back(static_cast<char>(hi << 4 | lo));
          pos_ += 3;
          continue;
        }
      }
      bytes.push_back(static_cast<char>(c));
      ++pos_;
    }
    return Name(std::move(bytes));
  }

  Result<Object> literal_string() {
    const std::size_t start = pos_++;
    std::string bytes;
    if (!read_literal_string(s_, pos_, bytes)) return error_at(start, "unterminated string");
    return Object(String(std::move(bytes), StringForm::Literal));
  }

  Result<Object> hex_string() {
    const std::size_t start = pos_++;
    std::string bytes;
    int high = -1;
    while (!at_end()) {
      const std::uint8_t c = static_cast<std::uint8_t>(s_[pos_++]);
      if (c == '>') {
        if (high >= 0) bytes.push_back(static_cast<char>(high << 4));
        return Object(String(std::move(bytes), StringForm::Hex));
      }
      if (is_white(c)) continue;
      const int v = hex_digit(c);
      if (v < 0) return error_at(pos_ - 1, "invalid character in a hexadecimal string");
      if (high < 0) {
        high = v;
      } else {
        bytes.push_back(static_cast<char>(high << 4 | v));
        high = -1;
      }
    }
    return error_at(start, "unterminated hexadecimal string");
  }

  Result<Object> array(std::size_t depth) {
    const std::size_t start = pos_++;
    if (depth + 1 > limits_.max_depth) {
      return fail(ErrorKind::Limit,
                  fmt::format("content nests arrays and dictionaries deeper than {}", limits_.max_depth));
    }
    Array items;
    for (;;) {
      skip_white();
      if (at_end()) return error_at(start, "unterminated array");
      if (peek() == ']') {
        ++pos_;
        return Object(std::move(items));
      }
      auto item = object(depth + 1);
      if (!item) return item;
      items.push_back(std::move(*item));
    }
  }

  Result<Object> dictionary(std::size_t depth) {
    const std::size_t start = pos_;
    pos_ += 2;
    if (depth + 1 > limits_.max_depth) {
      return fail(ErrorKind::Limit,
                  fmt::format("content nests arrays and dictionaries deeper than {}", limits_.max_depth));
    }
    Dictionary dict;
    for (;;) {
      skip_white();
      if (at_end()) return error_at(start, "unterminated dictionary");
      if (peek() == '>') {
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') {
          pos_ += 2;
          return Object(std::move(dict));
        }
        return error_at(pos_, "unexpected '>'");
      }
      if (peek() != '/') return error_at(pos_, "dictionary key is not a name");
      if (auto ok = count_object(); !ok) return std::unexpected(ok.error());
      Name key = name();
      skip_white();
      if (at_end()) return error_at(start, "unterminated dictionary");
      if (peek() == '>') return error_at(pos_, "dictionary key without a value");
      auto value = object(depth + 1);
      if (!value) return value;
      dict.set(key.bytes, std::move(*value));
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  ContentLimits limits_;
  std::size_t objects_ = 0;
};

// Where an inline image's data ends: the start of the white space before
// "EI". Without a known length the first "EI" standing alone as a token ends
// the data; with a length (given by the dictionary, or implied by it for
// unfiltered data) the first such "EI" at or after that length does, so
// binary data may hold "EI". The choice never looks past the chosen "EI":
// it must not change when the content after the image is re-encoded.
Result<std::size_t> find_image_end(std::string_view s, std::size_t data_start, const Dictionary& dict) {
  auto is_white_at = [&](std::size_t p) { return is_white(static_cast<std::uint8_t>(s[p])); };
  auto ends_token = [&](std::size_t p) {
    return p + 2 == s.size() || !is_regular(static_cast<std::uint8_t>(s[p + 2]));
  };
  std::size_t from = data_start;
  const auto known = detail::inline_image_length(dict);
  if (known) {
    if (*known > s.size() - data_start)
      return fail(ErrorKind::Parse, "inline image data is shorter than its dictionary says");
    from = data_start + *known;
  }
  for (std::size_t p = from; p + 2 <= s.size(); ++p) {
    if (s[p] != 'E' || s[p + 1] != 'I' || !ends_token(p)) continue;
    if (p == from) return p;  // right after the data
    if (!is_white_at(p - 1)) continue;
    // White space between the data and "EI" is not data; anything else is.
    bool only_white = true;
    for (std::size_t k = from; k < p && only_white; ++k) only_white = is_white_at(k);
    return known && only_white ? from : p - 1;
  }
  return fail(ErrorKind::Parse,
              known ? "inline image data is shorter than its dictionary says" : "inline image without EI");
}

Result<Operation> ContentReader::inline_image(std::size_t start) {
  Dictionary dict;
  for (;;) {
    skip_white();
    if (at_end()) return error_at(start, "inline image without ID");
    if (is_regular(peek())) {
      const std::size_t at = pos_;
      if (regular_token() == "ID") break;
      return error_at(at, "inline image dictionary key is not a name");
    }
    if (peek() != '/') return error_at(pos_, "inline image dictionary key is not a name");
    if (auto ok = count_object(); !ok) return std::unexpected(ok.error());
    Name key = name();
    skip_white();
    if (at_end()) return error_at(start, "inline image without ID");
    auto value = object(1);
    if (!value) return std::unexpected(value.error());
    dict.set(key.bytes, std::move(*value));
  }
  // One white-space byte separates "ID" from the data.
  std::size_t data_start = pos_;
  if (data_start < s_.size() && is_white(static_cast<std::uint8_t>(s_[data_start]))) ++data_start;
  const auto data_end = find_image_end(s_, data_start, dict);
  if (!data_end) return error_at(start, data_end.error().message());
  std::size_t ei = *data_end;
  while (s_.compare(ei, 2, "EI") != 0) ++ei;
  pos_ = ei + 2;
  Operation op(
      "BI",
      {Object(std::move(dict)),
       Object(String(std::string(s_.substr(data_start, *data_end - data_start)), StringForm::Literal))});
  op.inline_image_source = std::string(s_.substr(start, pos_ - start));
  return op;
}

}  // namespace

Result<std::vector<Operation>> decode_content(std::string_view bytes, const ContentLimits& limits) {
  return ContentReader(bytes, limits).run();
}

Result<std::vector<Operation>> decode_content(std::span<const std::uint8_t> bytes,
                                              const ContentLimits& limits) {
  return decode_content(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), limits);
}

}  // namespace pdfobj
