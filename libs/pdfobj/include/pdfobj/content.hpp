// Content streams as lists of operations: decoding page content bytes and
// encoding operations back into bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pdfobj/error.hpp>
#include <pdfobj/object.hpp>

namespace pdfobj {

// One content operation: the operator and the operands before it.
//
// An inline image is one operation with the operator "BI" and two operands:
// the image dictionary (keys as written, abbreviations kept) and a string
// holding the image data. `inline_image_source` keeps the bytes from "BI"
// through "EI" exactly as decoded, so an unchanged inline image is written
// back byte for byte; when the operands no longer match it, the image is
// written anew from the operands.
struct Operation {
  std::string op;
  std::vector<Object> operands;
  std::string inline_image_source;

  Operation() = default;
  Operation(std::string op_name, std::vector<Object> args = {})
      : op(std::move(op_name)), operands(std::move(args)) {}

  friend bool operator==(const Operation& a, const Operation& b) {
    return a.op == b.op && a.operands == b.operands;
  }
};

// Bounds on what one content stream may make us build. Exceeding one is an
// ErrorKind::Limit error.
struct ContentLimits {
  std::size_t max_depth = 64;              // nested arrays and dictionaries
  std::size_t max_operations = 4'000'000;  // operations in the stream
  std::size_t max_objects = 16'000'000;    // operands, elements and entries together
};

// Decodes content bytes into operations in content order. Comments are
// skipped; operands are null, booleans, integers, reals (single precision),
// names, strings (literal or hex form kept), arrays and dictionaries.
// Damaged content reads as viewers draw it: an operator inside an array is
// left out of the array; a dictionary with a key that is no name or a key
// without a value is dropped; stray ")", "]", ">>", "{" or "}" end the
// operands before them, which are dropped; non-digits in a hexadecimal string
// are passed over; an inline image that cannot be read is passed over up to
// its "EI"; a string, array or dictionary still open at the end, and operands
// after the last operator, belong to no operation and are dropped. Only the
// limits below are errors (ErrorKind::Limit).
Result<std::vector<Operation>> decode_content(std::span<const std::uint8_t> bytes,
                                              const ContentLimits& limits = {});
Result<std::vector<Operation>> decode_content(std::string_view bytes, const ContentLimits& limits = {});

// The number of operations decode_content would give, read without building
// them; fails as decode_content does at the limits.
Result<std::size_t> count_content_operations(std::span<const std::uint8_t> bytes,
                                             const ContentLimits& limits = {});
Result<std::size_t> count_content_operations(std::string_view bytes, const ContentLimits& limits = {});

// Encodes operations one per line: each operand followed by one blank, then
// the operator; lines joined by one line feed, none after the last. Reals are
// written in the shortest single-precision form that reads back as the same
// value, never with an exponent. Fails (ErrorKind::Write) on a non-finite
// real, a reference or stream operand, or an operator that is not one token.
Result<std::vector<std::uint8_t>> encode_content(std::span<const Operation> operations);

// The shortest plain decimal text that reads back as `value` in single
// precision ("12", "0.2", "-3.5"; negative zero as "0"). Fails on NaN and
// infinities.
Result<std::string> format_real(Real value);

}  // namespace pdfobj
