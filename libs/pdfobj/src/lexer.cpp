/*
 * Reads objects from a byte buffer by recursive descent, moving a single cursor, pos_, forward.
 * parse_object looks at the next byte, hands strings, names and containers to their own parsers,
 * and reads the rest as keywords, numbers or references; arrays and dictionaries call it again one
 * level deeper. Speculative reads save pos_ and put it back when they fail. Damaged input is
 * mostly read around instead of rejected: stray tokens are passed over, and a container also ends
 * at a keyword such as endobj, which is left unread for the caller.
 */
#include "lexer.hpp"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace pdfobj::detail {

// Works on raw bytes, zero bytes included. The first test also keeps the subtraction below from
// wrapping.
std::size_t find_bytes(std::string_view hay, std::string_view needle, std::size_t from) {
  if (from >= hay.size() || needle.empty()) return std::string_view::npos;
  const void* hit = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return hit ? static_cast<const char*>(hit) - hay.data() : std::string_view::npos;
}

// before is the last offset at which a match may start, not where it must end. In 10 bytes, a
// 3-byte needle can start at 7 at the latest, so larger values are cut to that.
std::size_t rfind_bytes(std::string_view hay, std::string_view needle, std::size_t before) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  std::size_t start = std::min(before, hay.size() - needle.size());
  return hay.rfind(needle, start);
}

// A comment runs up to its line end, which is left for the next turn of the outer loop.
void Lexer::skip_ws() {
  while (pos_ < buf_.size()) {
    auto c = static_cast<std::uint8_t>(buf_[pos_]);
    if (is_white(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < buf_.size() && buf_[pos_] != '\n' && buf_[pos_] != '\r') ++pos_;
    } else {
      break;
    }
  }
}

// Returns a view into the buffer, empty at the end of the data or in front of a delimiter. Leading
// white space is consumed even then, which is why callers that may back out save pos_ first.
std::string_view Lexer::regular_token() {
  skip_ws();
  std::size_t start = pos_;
  while (pos_ < buf_.size() && is_regular(static_cast<std::uint8_t>(buf_[pos_]))) ++pos_;
  return buf_.substr(start, pos_ - start);
}

// Compares the whole token, so "endobj5" does not match "endobj". On a mismatch the skipped white
// space is given back too.
bool Lexer::accept_keyword(std::string_view kw) {
  std::size_t saved = pos_;
  if (regular_token() == kw) return true;
  pos_ = saved;
  return false;
}

// Accepts digits alone: a sign or trailing junk rejects the token, where parse_number would keep
// the leading number.
std::optional<std::uint64_t> Lexer::unsigned_token() {
  std::size_t saved = pos_;
  std::string_view t = regular_token();
  // Nineteen nines are still below 2^64, so the loop below needs no overflow test.
  if (t.empty() || t.size() > 19) {
    pos_ = saved;
    return std::nullopt;
  }
  std::uint64_t v = 0;
  for (char c : t) {
    if (!is_digit(static_cast<std::uint8_t>(c))) {
      pos_ = saved;
      return std::nullopt;
    }
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

namespace {

// Keywords that end an object's body; met inside an unterminated array or
// dictionary they end that container instead of being swallowed by it.
bool is_structural_keyword(std::string_view t) {
  return t == "endobj" || t == "stream" || t == "endstream" || t == "obj" || t == "xref" || t == "trailer" ||
         t == "startxref";
}

int hex_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The items and entries of the arrays and dictionaries being parsed, on one
// stack per thread: a container collects its items above those of the
// containers around it, then moves them into a vector of their exact size, so
// each container allocates once however many items it has.
thread_local std::vector<Object> t_items;
// Kept apart from t_items because a dictionary collects key and value pairs, while an array nested
// in it collects plain objects.
thread_local std::vector<Dictionary::Entry> t_entries;

// A stack larger than this is let go once no container is using it, so one
// huge array does not stay in memory for the life of the thread.
constexpr std::size_t kKeptStackCapacity = 4096;

// One container's part of a stack; truncates the stack back however the parse ends.
template <class T>
class StackPart {
 public:
  // Remembers an index, not an iterator, because pushes by this container or a nested one may
  // reallocate the stack. For [1 [2 3] 4], the outer part starts at 0 and the inner at 1; once the
  // inner is done the stack is cut back to the 1, and the finished inner array is pushed after it.
  explicit StackPart(std::vector<T>& stack) : stack_(stack), start_(stack.size()) {}
  StackPart(const StackPart&) = delete;
  StackPart& operator=(const StackPart&) = delete;
  ~StackPart() {
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(start_), stack_.end());
    // A start of 0 means this is the outermost container on this stack, so no other part relies on
    // its contents.
    if (start_ == 0 && stack_.capacity() > kKeptStackCapacity) std::vector<T>().swap(stack_);
  }

  // Moves out everything from start_ to the top, so it may run only after the nested containers
  // have finished, and once. The moved-from items stay until the destructor drops them.
  std::vector<T> take() {
    const auto first = stack_.begin() + static_cast<std::ptrdiff_t>(start_);
    return std::vector<T>(std::make_move_iterator(first), std::make_move_iterator(stack_.end()));
  }

 private:
  std::vector<T>& stack_;
  std::size_t start_;
};

// Small dictionaries are compared pair by pair, at most 120 comparisons for 16 entries, which
// spares them the hash set. The set holds views of the keys, so the entries must stay put while it
// is in use.
bool has_repeated_key(const std::vector<Dictionary::Entry>& entries) {
  if (entries.size() <= 16) {
    for (std::size_t i = 1; i < entries.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (entries[i].first == entries[j].first) return true;
    return false;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(entries.size());
  for (const auto& e : entries)
    if (!seen.insert(e.first).second) return true;
  return false;
}

// Handles values a float cannot hold by reading them again as a double: a 1 followed by 40 zeros
// becomes the largest float, and a tiny fraction such as a 1 after 60 decimal zeros becomes 0.
Real clamp_to_real(std::string_view text) {
  float f = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
  if (ec == std::errc()) return f;
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  if (!(std::abs(d) >= 1)) return 0.0f;
  return d > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
}

}  // namespace

// Returns nullopt when there is no digit at all, as in "-" or "."; this is how parse_object tells
// unknown words from numbers.
std::optional<Object> Lexer::parse_number(std::string_view token) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  // Producers write doubled signs ("--5") now and then; readers take the first.
  while (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  std::size_t digits_start = i;
  std::size_t int_digits = 0, frac_digits = 0;
  bool point = false;
  while (i < token.size() && is_digit(static_cast<std::uint8_t>(token[i]))) ++i, ++int_digits;
  if (i < token.size() && token[i] == '.') {
    point = true;
    ++i;
    while (i < token.size() && is_digit(static_cast<std::uint8_t>(token[i]))) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  // Trailing junk after a number ("12.5.3", "10pt"): keep the number read so far.
  std::string_view body = token.substr(digits_start, i - digits_start);
  // Any decimal point makes the result a Real, so "4." is not an Integer. An integer that
  // overflows falls through and becomes a Real as well.
  if (!point) {
    Integer v = 0;
    bool overflow = false;
    for (char c : body) {
      int d = c - '0';
      // Tests whether v * 10 + d would pass the maximum without computing it. If the maximum were
      // 127, v = 12 and d = 8 give (127 - 8) / 10 = 11, and 12 > 11 reports the overflow of 128.
      if (v > (std::numeric_limits<Integer>::max() - d) / 10) {
        overflow = true;
        break;
      }
      v = v * 10 + d;
    }
    if (!overflow) return Object(negative ? -v : v);
  }
  std::string text;
  text.reserve(body.size() + 2);
  if (negative) text.push_back('-');
  if (body.front() == '.') text.push_back('0');
  text.append(body);
  return Object(clamp_to_real(text));
}

// Must be called with pos_ on the slash. A slash with no regular character after it gives an empty
// name.
Name Lexer::parse_name() {
  ++pos_;  // '/'
  // Most names have no "#xx" escape and are taken as they stand.
  const std::size_t start = pos_;
  while (pos_ < buf_.size() && is_regular(static_cast<std::uint8_t>(buf_[pos_])) && buf_[pos_] != '#') ++pos_;
  std::string bytes(buf_.substr(start, pos_ - start));
  while (pos_ < buf_.size()) {
    auto c = static_cast<std::uint8_t>(buf_[pos_]);
    if (!is_regular(c)) break;
    if (c == '#') {
      int hi = pos_ + 1 < buf_.size() ? hex_value(static_cast<std::uint8_t>(buf_[pos_ + 1])) : -1;
      int lo = pos_ + 2 < buf_.size() ? hex_value(static_cast<std::uint8_t>(buf_[pos_ + 2])) : -1;
      // "#42" becomes the byte 4 * 16 + 2 = 66, "B". If either digit is missing or invalid, the
      // "#" is kept as an ordinary character and reading goes on right after it.
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        pos_ += 3;
        continue;
      }
    }
    bytes.push_back(static_cast<char>(c));
    ++pos_;
  }
  return Name(std::move(bytes));
}

// Expects pos just past the opening parenthesis and leaves it past the matching closing one.
// Returns false if the data ends first, with bytes holding what was read until then. Balanced
// inner parentheses belong to the string; nesting tells them from the end.
bool read_literal_string(std::string_view src, std::size_t& pos, std::string& bytes) {
  int nesting = 1;
  while (pos < src.size()) {
    char c = src[pos++];
    if (c == '\\') {
      if (pos >= src.size()) break;
      char e = src[pos++];
      switch (e) {
        case 'n':
          bytes.push_back('\n');
          break;
        case 'r':
          bytes.push_back('\r');
          break;
        case 't':
          bytes.push_back('\t');
          break;
        case 'b':
          bytes.push_back('\b');
          break;
        case 'f':
          bytes.push_back('\f');
          break;
        case '\r':  // line continuation
          if (pos < src.size() && src[pos] == '\n') ++pos;
          break;
        case '\n':
          break;
        default:
          // Takes up to three octal digits, so "\101" is 65, "A", and "\1012" is "A" followed by
          // "2". Three digits can reach 511, hence the mask: "\777" gives 255.
          if (e >= '0' && e <= '7') {
            int v = e - '0';
            for (int k = 0; k < 2 && pos < src.size() && src[pos] >= '0' && src[pos] <= '7'; ++k)
              v = v * 8 + (src[pos++] - '0');
            bytes.push_back(static_cast<char>(v & 0xFF));
          } else {
            bytes.push_back(e);  // "\(" "\)" "\\" and unknown escapes: the character itself
          }
      }
    } else if (c == '(') {
      ++nesting;
      bytes.push_back(c);
    } else if (c == ')') {
      if (--nesting == 0) return true;
      bytes.push_back(c);
    } else if (c == '\r') {
      // An unescaped end of line inside a string reads as one line feed.
      bytes.push_back('\n');
      if (pos < src.size() && src[pos] == '\n') ++pos;
    } else {
      bytes.push_back(c);
    }
  }
  return false;
}

Object Lexer::parse_literal_string() {
  ++pos_;  // '('
  std::string bytes;
  read_literal_string(buf_, pos_, bytes);  // an unterminated string keeps what it holds
  return Object(String(std::move(bytes), StringForm::Literal));
}

Object Lexer::parse_hex_string() {
  ++pos_;  // '<'
  std::string bytes;
  int pending = -1;
  while (pos_ < buf_.size()) {
    auto c = static_cast<std::uint8_t>(buf_[pos_++]);
    if (c == '>') break;
    int v = hex_value(c);
    if (v < 0) continue;  // white space and stray characters are passed over
    if (pending < 0) {
      pending = v;
    } else {
      bytes.push_back(static_cast<char>(pending * 16 + v));
      pending = -1;
    }
  }
  // A last digit without a partner is the high half of its byte: <901FA> gives 90 1F A0.
  if (pending >= 0) bytes.push_back(static_cast<char>(pending * 16));
  return Object(String(std::move(bytes), StringForm::Hex));
}

// Only looks ahead: pos_ is the same afterwards. Callers skip white space first, because the first
// test examines the byte right at pos_.
bool Lexer::at_structural_keyword() {
  // Every such keyword begins with a small letter: a number is not read twice.
  const auto c = peek();
  if (c < 'a' || c > 'z') return false;
  const std::size_t before = pos_;
  const bool keyword = is_structural_keyword(regular_token());
  pos_ = before;
  return keyword;
}

// Items go onto t_items, not into a local vector, and items.take() collects them at the end. An
// item is pushed only after parse_object has returned, when nested arrays have already removed
// their own part.
Result<Object> Lexer::parse_array(int depth) {
  ++pos_;  // '['
  StackPart<Object> items(t_items);
  while (true) {
    skip_ws();
    if (at_end()) return fail(ErrorKind::Parse, "unterminated array");
    if (peek() == ']') {
      ++pos_;
      break;
    }
    if (at_structural_keyword()) break;  // left for the enclosing object
    const std::size_t before = pos_;
    auto item = parse_object(depth + 1);
    if (!item) {
      if (item.error().kind == ErrorKind::Limit) return item;
      // A failed parse may have consumed nothing; this step forward keeps the loop from running
      // forever.
      if (pos_ == before) ++pos_;
      continue;  // a stray token inside an array is passed over
    }
    t_items.push_back(std::move(*item));
  }
  return Object(items.take());
}

// Collects entries like parse_array does, then builds the Dictionary in one go if the keys are
// distinct. A key directly before ">>" or a structural keyword is dropped.
Result<Object> Lexer::parse_dict(int depth) {
  pos_ += 2;  // "<<"
  StackPart<Dictionary::Entry> parsed(t_entries);
  while (true) {
    skip_ws();
    if (at_end()) return fail(ErrorKind::Parse, "unterminated dictionary");
    if (peek() == '>' && pos_ + 1 < buf_.size() && buf_[pos_ + 1] == '>') {
      pos_ += 2;
      break;
    }
    const std::size_t before = pos_;
    // Anything that is not a name cannot be a key, so it is parsed as a whole object and thrown
    // away; a stray array goes in one piece, not token by token.
    if (peek() != '/') {
      if (at_structural_keyword()) break;
      auto junk = parse_object(depth + 1);
      if (!junk && junk.error().kind == ErrorKind::Limit) return junk;
      if (pos_ == before) ++pos_;
      continue;
    }
    Name key = parse_name();
    skip_ws();
    if (at_end()) return fail(ErrorKind::Parse, "unterminated dictionary");
    if (peek() == '>' && pos_ + 1 < buf_.size() && buf_[pos_ + 1] == '>') continue;  // key without value
    if (at_structural_keyword()) break;
    const std::size_t value_start = pos_;
    auto value = parse_object(depth + 1);
    if (!value) {
      if (value.error().kind == ErrorKind::Limit) return value;
      if (pos_ == value_start) ++pos_;
      // The key survives a value that cannot be read: in << /A foo /B 1 >>, A is null and B is 1.
      value = Object();
    }
    t_entries.emplace_back(std::move(key.bytes), std::move(*value));
  }

  std::vector<Dictionary::Entry> entries = parsed.take();
  if (!has_repeated_key(entries)) return Object(Dictionary::from_distinct(std::move(entries)));
  // A repeated key keeps its first position and its last value, as set() would.
  Dictionary dict;
  dict.reserve(entries.size());
  if (entries.size() <= 16) {
    for (auto& [k, v] : entries) dict.set(k, std::move(v));
  } else {
    std::unordered_map<std::string_view, std::size_t> seen;
    std::vector<bool> superseded(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto [it, fresh] = seen.emplace(entries[i].first, i);
      if (!fresh) {
        // Puts the newer value at the key's first position and marks the later entry for dropping:
        // /A 1 /B 2 /A 3 becomes /A 3 /B 2. The map's views stay valid because only values are
        // swapped here; the keys move in the loop below, after the last lookup.
        std::swap(entries[it->second].second, entries[i].second);
        superseded[i] = true;
      }
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (!superseded[i]) dict.append_new(std::move(entries[i].first), std::move(entries[i].second));
  }
  return Object(std::move(dict));
}

// Must start on an opening bracket. Counts brackets in a loop instead of recursing, so the nesting
// it passes over costs no call stack. Both kinds of bracket share one counter, and strings are
// read whole so that brackets inside them do not count.
void Lexer::skip_container() {
  int open = 0;
  do {
    skip_ws();
    if (at_end()) return;
    const char c = buf_[pos_];
    const bool pair = pos_ + 1 < buf_.size() && buf_[pos_ + 1] == c;
    if (c == '[' || (c == '<' && pair)) {
      ++open;
      pos_ += c == '[' ? 1 : 2;
    } else if (c == ']' || (c == '>' && pair)) {
      --open;
      pos_ += c == ']' ? 1 : 2;
    } else if (c == '(') {
      parse_literal_string();
    } else if (c == '<') {
      parse_hex_string();
    } else if (is_regular(peek())) {
      if (at_structural_keyword()) return;  // the object ends here, unterminated
      regular_token();
    } else {
      ++pos_;
    }
  } while (open > 0);
}

// A caller that starts at depth 0 with max_depth 2 gets containers at depths 0, 1 and 2; one
// inside those reads as null. Numbers, names and strings are read normally at any depth.
Result<Object> Lexer::parse_object(int depth) {
  if (depth > limits_.max_depth) {
    // Nesting this deep is not kept: the container reads as null, as in
    // other readers, and the rest of the object as written.
    skip_ws();
    if (!at_end() && (peek() == '[' || (peek() == '<' && pos_ + 1 < buf_.size() && buf_[pos_ + 1] == '<'))) {
      skip_container();
      return Object();
    }
  }
  skip_ws();
  if (at_end()) return fail(ErrorKind::Parse, "unexpected end of data");
  auto c = peek();
  switch (c) {
    case '/':
      return Object(parse_name());
    case '(':
      return parse_literal_string();
    case '[':
      return parse_array(depth);
    case '<':
      if (pos_ + 1 < buf_.size() && buf_[pos_ + 1] == '<') return parse_dict(depth);
      return parse_hex_string();
    case ')':
    case '>':
    case ']':
    case '{':
    case '}':
      // Steps over the stray delimiter before failing, so a caller that carries on does not meet
      // it again.
      ++pos_;
      return fail(ErrorKind::Parse,
                  fmt::format("unexpected '{}' at offset {}", static_cast<char>(c), pos_ - 1));
    default:
      break;
  }
  std::size_t start = pos_;
  std::string_view token = regular_token();
  if (token == "null") return Object();
  if (token == "true") return Object(true);
  if (token == "false") return Object(false);
  auto number = parse_number(token);
  if (!number) return fail(ErrorKind::Parse, fmt::format("unexpected token at offset {}", start));
  // "num gen R" is a reference.
  if (number->is_int() && number->as_int() >= 0 &&
      number->as_int() <= std::numeric_limits<std::uint32_t>::max() && (token[0] != '+')) {
    std::size_t after_first = pos_;
    skip_ws();
    // The bound is what fits the 16-bit generation. "12 0 R" gives object 12, generation 0, while
    // "12 0 Rx" does not count, as the R must stand alone.
    if (auto gen = unsigned_token(); gen && *gen <= 0xFFFF) {
      skip_ws();
      if (pos_ < buf_.size() && buf_[pos_] == 'R' &&
          (pos_ + 1 == buf_.size() || !is_regular(static_cast<std::uint8_t>(buf_[pos_ + 1])))) {
        ++pos_;
        return Object(
            ObjectId{static_cast<std::uint32_t>(number->as_int()), static_cast<std::uint16_t>(*gen)});
      }
    }
    // Gives back what was read ahead, so [1 2 3] yields three numbers.
    pos_ = after_first;
  }
  return *number;
}

}  // namespace pdfobj::detail
