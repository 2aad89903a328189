// libFuzzer target: what the engine reads from a text helper, which may be
// any bytes at all. The records are parsed as the engine parses a helper's
// answer, a record at a time; each one taken must lie within the bytes and
// hold only what the checks allow. The request decoder gets the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "text_worker_protocol.hpp"

using namespace velmora_engine::workers;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> left(data, size);
  while (!left.empty()) {
    PageRead read;
    std::size_t taken = 0;
    const Parsed parsed = parse_record(left, read, taken);
    if (parsed == Parsed::Incomplete || parsed == Parsed::Bad) break;
    if (taken == 0 || taken > left.size()) std::abort();
    if (parsed == Parsed::Page) {
      for (const auto& [start, end] : read.matches)
        if (start > end || end >= read.chars.size()) std::abort();
      for (const velmora_engine::CharBox& box : read.boxes)
        if (box.index >= read.chars.size()) std::abort();
      if (!read.finders.empty() && read.finders.size() != read.matches.size()) std::abort();
      // What was read encodes to what was taken.
      Writer again;
      encode_page(again, read);
      if (again.bytes().size() != taken) std::abort();
    }
    left = left.subspan(taken);
  }
  if (auto request = decode_request(std::span(data, size))) {
    const std::string bytes = encode_request(*request);
    if (bytes.size() > kMaxRequestBytes) std::abort();
    const auto again =
        decode_request(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!again || encode_request(*again) != bytes) std::abort();
  }
  return 0;
}
