// The JSON form of the fill request: the values map holds texts only.

#include "velmora_session/forms.hpp"

using velmora_json::Json;
using velmora_json::JsonError;
namespace vf = velmora_session::forms;

// The first fault ends the read, in the order handle, then `values`, then its entries, so a caller
// gets one error and no half-filled request.
velmora_json::Result<vf::FillFormRequest> velmora_json::Codec<vf::FillFormRequest>::read(const Json& v) {
  if (!v.is_object()) return std::unexpected(detail::type_error(v, "struct FillFormRequest"));
  vf::FillFormRequest out;
  auto handle = read_key<velmora_session::Handle>(v, "handle");
  if (!handle) return std::unexpected(handle.error());
  out.handle = *handle;
  auto values = v.find("values");
  if (values == v.end()) return std::unexpected(JsonError{"missing field `values`"});
  if (!values->is_object()) return std::unexpected(detail::type_error(*values, "a map"));
  // An empty map is accepted and gives a request with no values, while one entry that cannot be
  // read as a text refuses the whole request.
  for (const auto& [name, value] : values->items()) {
    auto text = Codec<std::string>::read(value);
    if (!text) return std::unexpected(text.error());
    out.values.insert_or_assign(name, std::move(*text));
  }
  return out;
}
