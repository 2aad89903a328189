// The PDF text of single objects.
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "pdfobj/writer.hpp"
#include "serialize.hpp"

namespace pdfobj::detail {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void put(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
void put(std::vector<std::uint8_t>& out, char c) { out.push_back(static_cast<std::uint8_t>(c)); }

// '#' has to be escaped because it starts an escape itself; a raw space or delimiter would end the
// name early.
bool name_needs_escape(std::uint8_t c) { return c < 0x21 || c > 0x7E || c == '#' || is_delim(c); }

}  // namespace

void put_text(std::vector<std::uint8_t>& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
}

void put_integer(std::vector<std::uint8_t>& out, std::int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room and ec needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.insert(out.end(), buf, end);
}

bool put_real(std::vector<std::uint8_t>& out, float v) {
  if (!std::isfinite(v)) return false;
  // Negative zero compares equal to zero as well, so it is written without its sign.
  if (v == 0) {
    put(out, "0.");
    return true;
  }
  // Fixed notation without a precision gives the shortest digits that read
  // back as the same float, never an exponent.
  char buf[64];
  // The largest float has 39 digits before the point and the smallest about 45 after it, so 64
  // bytes are enough.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return false;
  out.insert(out.end(), buf, end);
  // A whole-valued real must still read back as a real.
  if (!std::memchr(buf, '.', end - buf)) put(out, '.');
  return true;
}

void put_name(std::vector<std::uint8_t>& out, std::string_view name) {
  put(out, '/');
  for (char ch : name) {
    auto c = static_cast<std::uint8_t>(ch);
    // The escape is '#' and two hex digits, high half first: a space, 0x20, becomes #20.
    if (name_needs_escape(c)) {
      put(out, '#');
      put(out, kHex[c >> 4]);
      put(out, kHex[c & 15]);
    } else {
      out.push_back(c);
    }
  }
}

void put_string(std::vector<std::uint8_t>& out, const String& s) {
  // The form the string carries is kept. Each byte gives exactly two digits, so the digit count is
  // even and the reader has nothing to pad.
  if (s.form == StringForm::Hex) {
    put(out, '<');
    for (char ch : s.bytes) {
      auto c = static_cast<std::uint8_t>(ch);
      put(out, kHex[c >> 4]);
      put(out, kHex[c & 15]);
    }
    put(out, '>');
    return;
  }
  put(out, '(');
  for (char ch : s.bytes) {
    auto c = static_cast<std::uint8_t>(ch);
    // Parentheses are escaped even when they balance, so no nesting has to be tracked. Line ends
    // are escaped because a reader turns a raw carriage return inside a literal string into a
    // newline, which would change the bytes.
    switch (c) {
      case '(':
        put(out, "\\(");
        break;
      case ')':
        put(out, "\\)");
        break;
      case '\\':
        put(out, "\\\\");
        break;
      case '\n':
        put(out, "\\n");
        break;
      case '\r':
        put(out, "\\r");
        break;
      case '\t':
        put(out, "\\t");
        break;
      case '\b':
        put(out, "\\b");
        break;
      case '\f':
        put(out, "\\f");
        break;
      default:
        // The byte is split into groups of 2, 3 and 3 bits: 0x7F is 127, which gives 1, 7, 7 and
        // is written \177. Bytes from 0x80 up are written raw, so the output is not plain ASCII.
        if (c < 0x20 || c == 0x7F) {
          // Always three octal digits, so a following digit is not taken in.
          put(out, '\\');
          put(out, static_cast<char>('0' + (c >> 6)));
          put(out, static_cast<char>('0' + ((c >> 3) & 7)));
          put(out, static_cast<char>('0' + (c & 7)));
        } else {
          out.push_back(c);
        }
    }
  }
  put(out, ')');
}

void put_reference(std::vector<std::uint8_t>& out, ObjectId id) {
  put_integer(out, id.num);
  put(out, ' ');
  put_integer(out, id.gen);
  put(out, " R");
}

// Calls itself for array items and, through put_dictionary, for dictionary values. On failure the
// text written so far stays in `out`, so a caller has to discard the buffer or cut it back.
Result<void> put_object(std::vector<std::uint8_t>& out, const Object& o) {
  switch (o.kind()) {
    case Kind::Null:
      put(out, "null");
      break;
    case Kind::Bool:
      put(out, o.as_bool() ? "true" : "false");
      break;
    case Kind::Integer:
      put_integer(out, o.as_int());
      break;
    case Kind::Real:
      if (!put_real(out, o.as_real()))
        return std::unexpected(
            Error::write(fmt::format("cannot write the non-finite number {}", o.as_real())));
      break;
    case Kind::Name:
      put_name(out, o.as_name());
      break;
    case Kind::String:
      put_string(out, o.as_string());
      break;
    case Kind::Reference:
      put_reference(out, o.as_ref());
      break;
    case Kind::Array: {
      put(out, '[');
      bool first = true;
      for (const Object& item : o.as_array()) {
        if (!first) put(out, ' ');
        first = false;
        if (auto r = put_object(out, item); !r) return r;
      }
      put(out, ']');
      break;
    }
    case Kind::Dictionary:
      // Without a length, a Length key in a plain dictionary is an ordinary entry and keeps its
      // own value.
      return put_dictionary(out, o.as_dict(), nullptr);
    case Kind::Stream: {
      const Stream& s = o.as_stream();
      // The length is taken from the bytes held, not from the dictionary, so replacing the data
      // cannot leave a stale Length behind.
      std::uint64_t length = s.data.size();
      if (auto r = put_dictionary(out, s.dict, &length); !r) return r;
      put(out, "\nstream\n");
      out.insert(out.end(), s.data.data(), s.data.data() + s.data.size());
      // The newline before endstream is not part of the data and is not counted in Length.
      put(out, "\nendstream");
      break;
    }
  }
  return {};
}

Result<void> put_dictionary(std::vector<std::uint8_t>& out, const Dictionary& d,
                            const std::uint64_t* length) {
  put(out, "<<");
  bool wrote_length = false;
  for (const auto& [key, value] : d) {
    put_name(out, key);
    put(out, ' ');
    // The stored value is ignored here, even when it is a reference to another object; the number
    // takes its place in the same position.
    if (length && key == "Length") {
      put_integer(out, static_cast<std::int64_t>(*length));
      wrote_length = true;
    } else if (auto r = put_object(out, value); !r) {
      return r;
    }
  }
  if (length && !wrote_length) {
    put(out, "/Length ");
    put_integer(out, static_cast<std::int64_t>(*length));
  }
  put(out, ">>");
  return {};
}

}  // namespace pdfobj::detail

namespace pdfobj {

Result<void> write_object(std::vector<std::uint8_t>& out, const Object& o) {
  return detail::put_object(out, o);
}

// The result can hold raw bytes, from streams and from string bytes above 0x7F, so it is not
// necessarily valid UTF-8.
Result<std::string> to_pdf_text(const Object& o) {
  std::vector<std::uint8_t> out;
  if (auto r = detail::put_object(out, o); !r) return std::unexpected(r.error());
  return std::string(out.begin(), out.end());
}

}  // namespace pdfobj

namespace pdfobj::detail {

// A caller that lists the object in a cross-reference table has to note out.size() before this
// call, since the offset must point at the object number.
Result<void> put_indirect(std::vector<std::uint8_t>& out, ObjectId id, const Object& o) {
  put_integer(out, id.num);
  out.push_back(' ');
  put_integer(out, id.gen);
  put_text(out, " obj\n");
  if (auto r = put_object(out, o); !r) return r;
  put_text(out, "\nendobj\n");
  return {};
}

// Digits are filled in from the right, with leading zeros: offset 1234, generation 0, in use,
// gives "0000001234 00000 n" and the line end. Readers find entries by multiplying by 20, so the
// width must not change. An offset of more than ten digits would lose its leading ones, which is
// why the writers check the file size first.
void put_xref_entry(std::vector<std::uint8_t>& out, std::uint64_t offset, std::uint16_t gen, bool in_use) {
  char entry[20];
  for (int i = 9; i >= 0; --i, offset /= 10) entry[i] = static_cast<char>('0' + offset % 10);
  entry[10] = ' ';
  unsigned g = gen;
  for (int i = 15; i >= 11; --i, g /= 10) entry[i] = static_cast<char>('0' + g % 10);
  entry[16] = ' ';
  entry[17] = in_use ? 'n' : 'f';
  entry[18] = ' ';
  entry[19] = '\n';
  out.insert(out.end(), entry, entry + 20);
}

// Looks at the top level only: what nested arrays and dictionaries hold is not followed. A low
// estimate costs a reallocation, not correctness.
std::size_t estimate_size(const Object& o) {
  switch (o.kind()) {
    case Kind::Stream:
      return o.as_stream().data.size() + 32 * o.as_stream().dict.size() + 64;
    case Kind::Dictionary:
      return 32 * o.as_dict().size() + 8;
    case Kind::Array:
      return 8 * o.as_array().size() + 8;
    case Kind::String:
      return 2 * o.as_string().bytes.size() + 4;
    default:
      return 16;
  }
}

}  // namespace pdfobj::detail

namespace pdfobj::detail {

void put_xref_table(std::vector<std::uint8_t>& out,
                    const std::vector<std::pair<ObjectId, std::uint64_t>>& entries, std::uint64_t base,
                    bool fill_gaps) {
  // Gaps up to this many numbers are written as free entries rather than
  // starting a new subsection. An update must not: a free entry there would
  // delete the object from the earlier revision.
  const std::uint32_t kGapFill = fill_gaps ? 16 : 0;
  put_text(out, "xref\n");
  std::size_t i = 0;
  std::uint32_t run_start = 0;
  bool first = true;
  // The first pass runs even without entries, so object 0 is listed in an empty table too. Entries
  // 1, 2 and 5 give the subsections "0 3" and "5 1" without gap filling, and a single "0 6" with 3
  // and 4 free when gaps are filled.
  while (first || i < entries.size()) {
    // A run: run_start .. run_end, covering entries i..j-1 and the small gaps between them.
    std::uint32_t run_end = first ? 0 : entries[i].first.num;
    if (!first) run_start = run_end;
    std::size_t j = i;
    // With gap filling, a run ending at 3 takes in numbers up to 20, which leaves at most 16 free
    // entries between; without it only 4 can follow. The sum is made in 64 bits so that it cannot
    // wrap near the highest object number.
    while (j < entries.size() && entries[j].first.num <= std::uint64_t{run_end} + kGapFill + 1 &&
           (entries[j].first.num >= run_start)) {
      if (entries[j].first.num == 0 && first) {
        ++j;  // object 0 cannot be in use; it is always the free-list head
        continue;
      }
      run_end = entries[j].first.num;
      ++j;
    }
    put_integer(out, run_start);
    out.push_back(' ');
    put_integer(out, static_cast<std::int64_t>(run_end) - run_start + 1);
    out.push_back('\n');
    std::size_t k = i;
    // The counter is 64 bits wide because a run may end at the highest 32-bit number, where a
    // 32-bit one would wrap and never stop.
    for (std::uint64_t n = run_start; n <= run_end; ++n) {
      while (k < j && entries[k].first.num < n) ++k;
      if (n == 0) {
        put_xref_entry(out, 0, 65535, false);
      } else if (k < j && entries[k].first.num == n) {
        // Offsets are listed relative to `base`, so none may be smaller than it.
        put_xref_entry(out, entries[k].second - base, entries[k].first.gen, true);
      } else {
        // A filled gap gives 0 as the next free object, pointing straight back to the list head.
        put_xref_entry(out, 0, 0, false);
      }
    }
    i = j;
    first = false;
  }
}

}  // namespace pdfobj::detail
