#pragma once
// The digital signatures of an open document's working copy, as it is on
// disk, each with its structural check; none is verified.

#include <optional>
#include <string>
#include <vector>

#include <velmora_json/json.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::signatures {

struct SignatureInfoDto {
  std::optional<std::string> sub_filter;
  std::optional<std::string> reason;
  std::optional<std::string> name;
  std::optional<std::string> signing_time;
  bool byte_range_is_structurally_sound = false;
  /// Always false: no signature is checked cryptographically.
  bool is_verified = false;
};

/// Reads the working copy with the docs lock released.
SessionResult<std::vector<SignatureInfoDto>> list_signatures_impl(SessionState& state, Handle handle);

}  // namespace velmora_session::signatures

VELMORA_JSON_RECORD(
    velmora_session::signatures::SignatureInfoDto, "SignatureInfoDto",
    velmora_json::field("subFilter", &velmora_session::signatures::SignatureInfoDto::sub_filter),
    velmora_json::field("reason", &velmora_session::signatures::SignatureInfoDto::reason),
    velmora_json::field("name", &velmora_session::signatures::SignatureInfoDto::name),
    velmora_json::field("signingTime", &velmora_session::signatures::SignatureInfoDto::signing_time),
    velmora_json::field("byteRangeIsStructurallySound",
                        &velmora_session::signatures::SignatureInfoDto::byte_range_is_structurally_sound),
    velmora_json::field("isVerified", &velmora_session::signatures::SignatureInfoDto::is_verified))
