// Content stream decoding. Content syntax differs from file syntax enough
// (operators instead of references, inline images with raw data, no
// "obj"/"stream" framing) that it has its own small reader. It reads damaged
// content the way PDF viewers draw it: what cannot be part of an operation is
// dropped and the rest kept, so only operations are ever written back. Only
// the limits on size and nesting are errors.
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
  // Without `keep`, the operations are only counted.
  ContentReader(std::string_view bytes, const ContentLimits& limits, bool keep = true)
      : s_(bytes), limits_(limits), keep_(keep) {}

  std::size_t count() const { return count_; }

  Result<std::vector<Operation>> run() {
    std::vector<Operation> ops;
    // Typical content spends 10 to 20 bytes per operation; the cap keeps a
    // stream of mere white space from reserving much.
    if (keep_) ops.reserve(std::min({s_.size() / 16, limits_.max_operations, std::size_t{1} << 16}));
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
        if (count_ >= limits_.max_operations) {
          return fail(ErrorKind::Limit,
                      fmt::format("content has more than {} operations", limits_.max_operations));
        }
        if (token == "BI") {
          // An inline image takes no operands; stray ones are dropped.
          operands.clear();
          auto image = inline_image(start);
          if (!image) return std::unexpected(image.error());
          if (*image) {
            ++count_;
            if (keep_) ops.push_back(std::move(**image));
          }
          continue;
        }
        ++count_;
        // The operand buffer keeps its capacity; each operation gets an exact copy.
        if (keep_)
          ops.emplace_back(std::string(token), std::vector<Object>(std::make_move_iterator(operands.begin()),
                                                                   std::make_move_iterator(operands.end())));
        operands.clear();
        continue;
      }
      if (!starts_operand(c)) {
        // A stray delimiter (")", "]", ">>", "{", "}") reads as an unknown
        // operator: it ends the operands before it, which no operation takes.
        skip_stray_delimiter();
        operands.clear();
        continue;
      }
      auto value = object(0);
      if (!value) return std::unexpected(value.error());
      if (*value) operands.push_back(std::move(**value));
    }
    // Operands after the last operator belong to no operation.
    return ops;
  }

 private:
  // Reads the inline image whose "BI" began at `start` (the reader stands
  // right after "BI"); none when it cannot be read, and then the reader
  // stands after the "EI" that ends it, or at the end.
  Result<std::optional<Operation>> inline_image(std::size_t start);
  // Passes over a damaged inline image: to just after the next "EI" that
  // stands alone, or to the end.
  void skip_past_ei();

  bool at_end() const { return pos_ >= s_.size(); }
  std::uint8_t peek() const { return static_cast<std::uint8_t>(s_[pos_]); }

  static bool starts_operand(std::uint8_t c) { return c == '/' || c == '(' || c == '<' || c == '['; }

  void skip_stray_delimiter() {
    if (peek() == '>' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') ++pos_;
    ++pos_;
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

  // One operand object (not an operator); none when what stands there cannot
  // be one, and then the reader stands after what was passed over. `depth`
  // counts the arrays and dictionaries around it. Only a limit is an error.
  Result<std::optional<Object>> object(std::size_t depth) {
    if (auto ok = count_object(); !ok) return std::unexpected(ok.error());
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
      return std::nullopt;  // an operator where an operand belongs
    }
    skip_stray_delimiter();
    return std::nullopt;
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

  std::optional<Object> literal_string() {
    ++pos_;
    std::string bytes;
    if (!read_literal_string(s_, pos_, bytes)) {
      pos_ = s_.size();  // it runs to the end: no operator can follow
      return std::nullopt;
    }
    return Object(String(std::move(bytes), StringForm::Literal));
  }

  std::optional<Object> hex_string() {
    ++pos_;
    std::string bytes;
    int high = -1;
    while (!at_end()) {
      const std::uint8_t c = static_cast<std::uint8_t>(s_[pos_++]);
      if (c == '>') {
        if (high >= 0) bytes.push_back(static_cast<char>(high << 4));
        return Object(String(std::move(bytes), StringForm::Hex));
      }
      const int v = hex_digit(c);
      if (v < 0) continue;  // white space, and what is no digit, is passed over
      if (high < 0) {
        high = v;
      } else {
        bytes.push_back(static_cast<char>(high << 4 | v));
        high = -1;
      }
    }
    return std::nullopt;
  }

  Result<std::optional<Object>> array(std::size_t depth) {
    ++pos_;
    if (depth + 1 > limits_.max_depth) {
      return fail(ErrorKind::Limit,
                  fmt::format("content nests arrays and dictionaries deeper than {}", limits_.max_depth));
    }
    Array items;
    for (;;) {
      skip_white();
      if (at_end()) return std::nullopt;
      if (peek() == ']') {
        ++pos_;
        return Object(std::move(items));
      }
      // What cannot be an element (an operator such as Tc, a stray
      // delimiter) is left out and the array goes on.
      auto item = object(depth + 1);
      if (!item) return std::unexpected(item.error());
      if (*item) items.push_back(std::move(**item));
    }
  }

  Result<std::optional<Object>> dictionary(std::size_t depth) {
    pos_ += 2;
    if (depth + 1 > limits_.max_depth) {
      return fail(ErrorKind::Limit,
                  fmt::format("content nests arrays and dictionaries deeper than {}", limits_.max_depth));
    }
    Dictionary dict;
    for (;;) {
      skip_white();
      if (at_end()) return std::nullopt;
      if (peek() == '>') {
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') {
          pos_ += 2;
          return Object(std::move(dict));
        }
        ++pos_;
        return std::nullopt;
      }
      // A dictionary with a key that is no name, or a key without a usable
      // value, is dropped whole.
      if (peek() != '/') {
        auto skipped = object(depth + 1);
        if (!skipped) return std::unexpected(skipped.error());
        return std::nullopt;
      }
      if (auto ok = count_object(); !ok) return std::unexpected(ok.error());
      Name key = name();
      skip_white();
      if (at_end()) return std::nullopt;
      if (peek() == '>') {
        skip_stray_delimiter();
        return std::nullopt;
      }
      auto value = object(depth + 1);
      if (!value) return std::unexpected(value.error());
      if (!*value) return std::nullopt;
      dict.set(key.bytes, std::move(**value));
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  ContentLimits limits_;
  bool keep_ = true;
  std::size_t objects_ = 0;
  std::size_t count_ = 0;  // operations read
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
  auto known = detail::inline_image_length(dict);
  // Data shorter than the dictionary says ends at the first "EI" alone.
  if (known && *known > s.size() - data_start) known.reset();
  if (known) from = data_start + *known;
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

void ContentReader::skip_past_ei() {
  for (std::size_t p = pos_; p + 2 <= s_.size(); ++p) {
    if (s_[p] != 'E' || s_[p + 1] != 'I') continue;
    if (p > 0 && !is_white(static_cast<std::uint8_t>(s_[p - 1]))) continue;
    if (p + 2 < s_.size() && is_regular(static_cast<std::uint8_t>(s_[p + 2]))) continue;
    pos_ = p + 2;
    return;
  }
  pos_ = s_.size();
}

Result<std::optional<Operation>> ContentReader::inline_image(std::size_t start) {
  Dictionary dict;
  for (;;) {
    skip_white();
    if (at_end()) return std::nullopt;
    if (is_regular(peek())) {
      if (regular_token() == "ID") break;
      skip_past_ei();
      return std::nullopt;
    }
    if (peek() != '/') {
      skip_past_ei();
      return std::nullopt;
    }
    if (auto ok = count_object(); !ok) return std::unexpected(ok.error());
    Name key = name();
    skip_white();
    if (at_end()) return std::nullopt;
    auto value = object(1);
    if (!value) return std::unexpected(value.error());
    if (!*value) {
      skip_past_ei();
      return std::nullopt;
    }
    dict.set(key.bytes, std::move(**value));
  }
  // One white-space byte separates "ID" from the data.
  std::size_t data_start = pos_;
  if (data_start < s_.size() && is_white(static_cast<std::uint8_t>(s_[data_start]))) ++data_start;
  const auto data_end = find_image_end(s_, data_start, dict);
  if (!data_end) {
    pos_ = s_.size();  // no "EI": the data runs to the end
    return std::nullopt;
  }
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

Result<std::size_t> count_content_operations(std::string_view bytes, const ContentLimits& limits) {
  ContentReader reader(bytes, limits, false);
  if (auto read = reader.run(); !read) return std::unexpected(read.error());
  return reader.count();
}

Result<std::size_t> count_content_operations(std::span<const std::uint8_t> bytes,
                                             const ContentLimits& limits) {
  return count_content_operations(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                  limits);
}

Result<std::vector<Operation>> decode_content(std::string_view bytes, const ContentLimits& limits) {
  // Each operation but the last takes at least two bytes. Content long enough
  // to hold more than the limit is counted first, which builds nothing, so
  // that it is refused before the operations fill memory.
  if (bytes.size() / 2 >= limits.max_operations) {
    if (auto counted = count_content_operations(bytes, limits); !counted)
      return std::unexpected(counted.error());
  }
  return ContentReader(bytes, limits).run();
}

Result<std::vector<Operation>> decode_content(std::span<const std::uint8_t> bytes,
                                              const ContentLimits& limits) {
  return decode_content(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), limits);
}

}  // namespace pdfobj
