// libFuzzer target: content stream decoding and encoding. Anything that
// decodes must encode, and what we encode must decode to the same operations.
#include <pdfobj/content.hpp>

#include <cstdint>
#include <cstdlib>

namespace {

// Numbers compare by value: a real with an integral value is written as an
// integer and comes back as one.
bool same_object(const pdfobj::Object& a, const pdfobj::Object& b) {
  if (a.is_number() && b.is_number())
    return static_cast<float>(*a.number()) == static_cast<float>(*b.number());
  if (a.kind() != b.kind()) return false;
  if (const auto* x = a.if_array()) {
    const auto& y = b.as_array();
    if (x->size() != y.size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i) {
      if (!same_object((*x)[i], y[i])) return false;
    }
    return true;
  }
  if (const auto* x = a.if_dict()) {
    const auto& y = b.as_dict();
    if (x->size() != y.size()) return false;
    for (const auto& [key, value] : *x) {
      const pdfobj::Object* other = y.get(key);
      if (!other || !same_object(value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

bool same_operations(const std::vector<pdfobj::Operation>& a, const std::vector<pdfobj::Operation>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].op != b[i].op || a[i].operands.size() != b[i].operands.size()) return false;
    for (std::size_t k = 0; k < a[i].operands.size(); ++k) {
      if (!same_object(a[i].operands[k], b[i].operands[k])) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto ops = pdfobj::decode_content(std::span<const std::uint8_t>(data, size));
  if (!ops) return 0;
  auto bytes = pdfobj::encode_content(*ops);
  if (!bytes) std::abort();  // everything decoded is writable
  auto again = pdfobj::decode_content(*bytes);
  if (!again || !same_operations(*ops, *again)) std::abort();
  return 0;
}
