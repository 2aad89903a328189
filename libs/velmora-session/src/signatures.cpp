#include "velmora_session/signatures.hpp"

#include <velmora_sign/signatures.hpp>

namespace velmora_session::signatures {

SessionResult<std::vector<SignatureInfoDto>> list_signatures_impl(SessionState& state, Handle handle) {
  std::filesystem::path working_path;
  {
    auto docs = state.docs.lock();
    auto doc = resolve_doc(*docs, handle);
    if (!doc) return std::unexpected(doc.error());
    working_path = (*doc)->working_path;
  }
  auto bytes = state.store().read(working_path);
  if (!bytes) return std::unexpected(bytes.error());
  auto found = velmora_sign::find_signatures(*bytes);
  if (!found) return std::unexpected(doc_error(found.error()));
  std::vector<SignatureInfoDto> out;
  out.reserve(found->size());
  for (velmora_sign::SignatureInfo& s : *found)
    out.push_back({std::move(s.subfilter), std::move(s.reason), std::move(s.name), std::move(s.signing_time),
                   s.byte_range_is_structurally_sound, false});
  return out;
}

}  // namespace velmora_session::signatures
