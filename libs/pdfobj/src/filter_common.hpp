// Shared pieces of the filter decoders: the error they report and an output
// buffer that refuses to grow past the caller's limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <pdfobj/error.hpp>

#include "lexer.hpp"

namespace pdfobj::detail {

inline std::unexpected<Error> filter_error(std::string text) {
  return fail(ErrorKind::Filter, std::move(text));
}

inline std::unexpected<Error> limit_error(std::size_t limit) {
  return fail(ErrorKind::Limit, fmt::format("decoded stream is larger than the limit of {} bytes", limit));
}

// Output of one decoding step. Every append checks the limit first, so a
// hostile stream can never make us allocate more than the caller allowed.
class LimitedOutput {
 public:
  explicit LimitedOutput(std::size_t limit) : limit_(limit) {}

  bool push(std::uint8_t byte) {
    if (bytes_.size() >= limit_) return false;
    bytes_.push_back(byte);
    return true;
  }

  bool append(const std::uint8_t* data, std::size_t count) {
    if (count > limit_ - bytes_.size()) return false;
    bytes_.insert(bytes_.end(), data, data + count);
    return true;
  }

  bool repeat(std::uint8_t byte, std::size_t count) {
    if (count > limit_ - bytes_.size()) return false;
    bytes_.insert(bytes_.end(), count, byte);
    return true;
  }

  std::size_t size() const { return bytes_.size(); }
  std::size_t limit() const { return limit_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::size_t limit_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace pdfobj::detail
