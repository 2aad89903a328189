// Content stream encoding: one operation per line.
#include <pdfobj/content.hpp>

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "content_syntax.hpp"

namespace pdfobj {
namespace {

// Deeper than anything the decoder accepts, and shallow enough that the
// recursion below cannot exhaust the stack.
constexpr std::size_t kMaxWriteDepth = 256;

constexpr char kHexDigits[] = "0123456789ABCDEF";

void write_name(std::string_view bytes, std::string& out) {
  out.push_back('/');
  for (const char ch : bytes) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (c < 0x21 || c > 0x7E || c == '#' || detail::is_delim(c)) {
      out.push_back('#');
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
}

void write_string(const String& s, std::string& out) {
  if (s.form == StringForm::Hex) {
    out.push_back('<');
    for (const char ch : s.bytes) {
      const auto c = static_cast<std::uint8_t>(ch);
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 15]);
    }
    out.push_back('>');
    return;
  }
  // Line breaks are escaped so that each operation stays on its line and a
  // carriage return is not read back as a line feed.
  out.push_back('(');
  for (const char c : s.bytes) {
    switch (c) {
      case '(':
        out += "\\(";
        break;
      case ')':
        out += "\\)";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  out.push_back(')');
}

Result<void> write_object(const Object& o, std::string& out, std::size_t depth) {
  if (depth > kMaxWriteDepth) return fail(ErrorKind::Limit, "content operand nests too deeply to write");
  switch (o.kind()) {
    case Kind::Null:
      out += "null";
      return {};
    case Kind::Bool:
      out += o.as_bool() ? "true" : "false";
      return {};
    case Kind::Integer:
      out += fmt::format("{}", o.as_int());
      return {};
    case Kind::Real: {
      auto text = format_real(o.as_real());
      if (!text) return std::unexpected(text.error());
      out += *text;
      return {};
    }
    case Kind::Name:
      write_name(o.as_name(), out);
      return {};
    case Kind::String:
      write_string(o.as_string(), out);
      return {};
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Object& item : o.as_array()) {
        if (!first) out.push_back(' ');
        first = false;
        if (auto ok = write_object(item, out, depth + 1); !ok) return ok;
      }
      out.push_back(']');
      return {};
    }
    case Kind::Dictionary: {
      out += "<<";
      bool first = true;
      for (const auto& [key, value] : o.as_dict()) {
        if (!first) out.push_back(' ');
        first = false;
        write_name(key, out);
        out.push_back(' ');
        if (auto ok = write_object(value, out, depth + 1); !ok) return ok;
      }
      out += ">>";
      return {};
    }
    case Kind::Reference:
      return fail(ErrorKind::Write, "a reference cannot be written into content");
    case Kind::Stream:
      return fail(ErrorKind::Write, "a stream cannot be written into content");
  }
  return fail(ErrorKind::Write, "unknown object kind");
}

// An operator must read back as that operator: one token of regular
// characters that is not a number or a keyword value.
bool is_operator_token(std::string_view op) {
  if (op.empty() || op == "true" || op == "false" || op == "null" || detail::parse_number_token(op))
    return false;
  for (const char c : op) {
    const auto b = static_cast<std::uint8_t>(c);
    if (detail::is_white(b) || detail::is_delim(b)) return false;
  }
  return true;
}

bool is_inline_image(const Operation& op) {
  return op.op == "BI" && op.operands.size() == 2 && op.operands[0].is_dict() && op.operands[1].is_string();
}

// An inline image decoded from content keeps its bytes; they are reused when
// they still say what the operands say.
bool source_still_matches(const Operation& op) {
  if (op.inline_image_source.empty()) return false;
  auto again = decode_content(op.inline_image_source);
  return again && again->size() == 1 && (*again)[0] == op;
}

Result<void> write_inline_image(const Operation& op, std::string& out) {
  if (source_still_matches(op)) {
    out += op.inline_image_source;
    return {};
  }
  out += "BI";
  for (const auto& [key, value] : op.operands[0].as_dict()) {
    out.push_back(' ');
    write_name(key, out);
    out.push_back(' ');
    if (auto ok = write_object(value, out, 1); !ok) return ok;
  }
  out += " ID ";
  out += op.operands[1].as_string().bytes;
  out += "\nEI";
  return {};
}

}  // namespace

Result<std::string> format_real(Real value) {
  if (!std::isfinite(value)) return fail(ErrorKind::Write, "cannot write a non-finite number");
  if (value == 0) return std::string("0");  // also negative zero
  // Fixed notation with no precision asks for the shortest digits that read
  // back as the same float, with no exponent.
  char buf[128];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return fail(ErrorKind::Write, "cannot format a number");
  return std::string(buf, end);
}

Result<std::vector<std::uint8_t>> encode_content(std::span<const Operation> operations) {
  std::string out;
  bool first = true;
  for (const Operation& op : operations) {
    if (!first) out.push_back('\n');
    first = false;
    if (is_inline_image(op)) {
      if (auto ok = write_inline_image(op, out); !ok) return std::unexpected(ok.error());
      continue;
    }
    // Written as a plain operator, "BI" would swallow the content after it.
    if (op.op == "BI") return fail(ErrorKind::Write, "an inline image needs a dictionary and a data string");
    if (!is_operator_token(op.op))
      return fail(ErrorKind::Write, fmt::format("invalid content operator \"{}\"", op.op));
    for (const Object& operand : op.operands) {
      if (auto ok = write_object(operand, out, 0); !ok) return std::unexpected(ok.error());
      out.push_back(' ');
    }
    out += op.op;
  }
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

}  // namespace pdfobj
