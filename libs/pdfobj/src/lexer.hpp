// Byte-level scanning of PDF syntax and the parser of single objects. Works on
// a view of the whole file so positions are file offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "pdfobj/error.hpp"
#include "pdfobj/object.hpp"

namespace pdfobj::detail {

enum CharClass : std::uint8_t { kRegular = 0, kWhite = 1, kDelim = 2 };

inline constexpr auto kCharClasses = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned char c : std::string_view("\0\t\n\f\r ", 6)) t[c] = kWhite;
  for (unsigned char c : std::string_view("()<>[]{}/%")) t[c] = kDelim;
  return t;
}();

inline bool is_white(std::uint8_t c) { return kCharClasses[c] == kWhite; }
inline bool is_delim(std::uint8_t c) { return kCharClasses[c] == kDelim; }
inline bool is_regular(std::uint8_t c) { return kCharClasses[c] == kRegular; }
inline bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Reads a literal string's bytes from just after its "(" at `pos` (escapes,
// nesting, ends of line read as one line feed); `pos` ends past the closing
// ")". False when the input ends first, with what was read in `out`.
bool read_literal_string(std::string_view src, std::size_t& pos, std::string& out);

// Finds `needle` in `hay` at or after `from`; npos when absent.
std::size_t find_bytes(std::string_view hay, std::string_view needle, std::size_t from);
// Finds the last `needle` starting before `before`.
std::size_t rfind_bytes(std::string_view hay, std::string_view needle, std::size_t before);

// Repeated searches for the next `needle` from positions that only move
// forward (a scan over many damaged streams) reuse the last answer, so a
// file full of streams without "endstream" costs one pass, not one per stream.
class NextFinder {
 public:
  NextFinder(std::string_view hay, std::string_view needle) : hay_(hay), needle_(needle) {}
  std::size_t from(std::size_t pos) {
    if (pos >= last_from_ && pos <= last_hit_ && searched_) return last_hit_;
    if (searched_ && last_hit_ == std::string_view::npos && pos >= last_from_) return last_hit_;
    last_from_ = pos;
    last_hit_ = find_bytes(hay_, needle_, pos);
    searched_ = true;
    return last_hit_;
  }

 private:
  std::string_view hay_;
  std::string_view needle_;
  bool searched_ = false;
  std::size_t last_from_ = 0;
  std::size_t last_hit_ = 0;
};

struct Limits {
  int max_depth = 256;
};

class Lexer {
 public:
  explicit Lexer(std::string_view buf, std::size_t pos = 0)
      : buf_(buf), pos_(pos < buf.size() ? pos : buf.size()) {}

  std::size_t pos() const { return pos_; }
  void seek(std::size_t p) { pos_ = p < buf_.size() ? p : buf_.size(); }
  bool at_end() const { return pos_ >= buf_.size(); }
  std::string_view buffer() const { return buf_; }
  std::uint8_t peek() const { return static_cast<std::uint8_t>(buf_[pos_]); }

  // Skips white space and comments.
  void skip_ws();
  // The run of regular characters at the current position (after white space); empty at a delimiter.
  std::string_view regular_token();
  // Reads the keyword `kw` when it is next as a whole token.
  bool accept_keyword(std::string_view kw);
  // Reads an unsigned integer token (no sign, no point) when one is next.
  std::optional<std::uint64_t> unsigned_token();

  // Parses one object. Depth counts enclosing arrays and dictionaries.
  Result<Object> parse_object(int depth = 0);

  void set_limits(Limits l) { limits_ = l; }

 private:
  Result<Object> parse_array(int depth);
  Result<Object> parse_dict(int depth);
  // Whether the token at the current position (past white space) is a
  // keyword that ends an object's body; the position does not move.
  bool at_structural_keyword();
  // Passes over the array or dictionary at the current position without keeping it.
  void skip_container();
  Object parse_literal_string();
  Object parse_hex_string();
  Name parse_name();
  std::optional<Object> parse_number(std::string_view token);

  std::string_view buf_;
  std::size_t pos_;
  Limits limits_;
};

}  // namespace pdfobj::detail
