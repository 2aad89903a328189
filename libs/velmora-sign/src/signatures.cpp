/*
 * Loads the bytes into an object graph and copies the fields of each signature dictionary into a
 * SignatureInfo. A failed load is the one error returned; an absent or mistyped field just stays
 * empty, and its entry is still listed. The byte range is first read as four integers, then
 * measured against the length of the same span that was loaded.
 */
#include "velmora_sign/signatures.hpp"

#include <fmt/format.h>
#include <pdfobj/reader.hpp>
#include <velmora_utf/utf.hpp>

namespace velmora_sign {
namespace {

bool is_signature(const pdfobj::Dictionary& dict) {
  const std::string* type = dict.get_name("Type");
  return type && (*type == "Sig" || *type == "DocTimeStamp");
}

std::optional<std::array<std::int64_t, 4>> byte_range(const pdfobj::Dictionary& dict) {
  const pdfobj::Array* array = dict.get_array("ByteRange");
  if (!array || array->size() != 4) return std::nullopt;
  std::array<std::int64_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    // One real, such as 1.5, rejects the whole array, so no half-filled range gets out.
    if (!(*array)[i].is_int()) return std::nullopt;
    out[i] = (*array)[i].as_int();
  }
  return out;
}

// The ranges [a, a+b) and [c, c+d) start the file, do not overlap and end it.
// The sums come from the file, so an overflow makes the range unsound.
bool sound(const std::array<std::int64_t, 4>& r, std::size_t file_size) {
  const auto [a, b, c, d] = r;
  if (a != 0 || b < 0 || c < 0 || d < 0) return false;
  std::int64_t first_end = 0, end = 0;
  if (__builtin_add_overflow(a, b, &first_end) || __builtin_add_overflow(c, d, &end)) return false;
  // A gap between the ranges is allowed: [0 100 200 50] in a 250-byte file gives 100 <= 200 and an
  // end of 250. The cast keeps the value, since c and d are not negative and their sum did not
  // overflow.
  return first_end <= c && static_cast<std::uint64_t>(end) == file_size;
}

}  // namespace

std::string SignError::message() const { return fmt::format("failed to load PDF: {}", load.message()); }

std::optional<std::string> string_field(const pdfobj::Dictionary& dict, std::string_view key) {
  const pdfobj::Object* value = dict.get(key);
  if (!value || !value->is_string()) return std::nullopt;
  return velmora_utf::utf8_lossy(value->as_string().bytes);
}

std::expected<std::vector<SignatureInfo>, SignError> find_signatures(std::span<const std::uint8_t> file) {
  auto graph = pdfobj::load(file);
  if (!graph) return std::unexpected(SignError{std::move(graph.error())});
  std::vector<SignatureInfo> out;
  for (const auto& [id, object] : *graph) {
    const pdfobj::Dictionary* dict = object.if_dict();
    if (!dict || !is_signature(*dict)) continue;
    SignatureInfo info;
    if (const std::string* subfilter = dict->get_name("SubFilter"))
      info.subfilter = velmora_utf::utf8_lossy(*subfilter);
    info.reason = string_field(*dict, "Reason");
    info.name = string_field(*dict, "Name");
    info.signing_time = string_field(*dict, "M");
    info.byte_range = byte_range(*dict);
    // Without a range, && stops before the dereference and the flag is false.
    info.byte_range_is_structurally_sound = info.byte_range && sound(*info.byte_range, file.size());
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace velmora_sign
