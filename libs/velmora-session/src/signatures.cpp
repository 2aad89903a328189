#include "velmora_session/signatures.hpp"

#include <velmora_sign/signatures.hpp>

namespace velmora_session::signatures {

SessionResult<std::vector<SignatureInfoDto>> list_signatures_impl(SessionState& state, Handle handle) {
  // The bytes the session holds are the working copy's: a view of them, not
  // another read of the file, and no lock while they are parsed.
  Snapshot bytes;
  {
    auto docs = state.docs.lock();
    auto doc = resolve_doc(*docs, handle);
    if (!doc) return std::unexpected(doc.error());
    bytes = (*doc)->held.current();
  }
  auto found = velmora_sign::find_signatures(bytes.span());
  if (!found) return std::unexpected(doc_error(found.error()));
  std::vector<SignatureInfoDto> out;
  out.reserve(found->size());
  for (velmora_sign::SignatureInfo& s : *found)
    out.push_back({std::move(s.subfilter), std::move(s.reason), std::move(s.name), std::move(s.signing_time),
                   s.byte_range_is_structurally_sound, false});
  return out;
}

}  // namespace velmora_session::signatures
