#pragma once
// Password-protected copies of an open document: AES-256 with the passwords
// and permissions the user chose.

#include <cstdint>
#include <filesystem>
#include <string>

#include <velmora_crypt/encrypt.hpp>
#include <velmora_json/json.hpp>
#include <velmora_session/error.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::encrypt {

/// The passwords and permissions of an encrypted copy. Holds passwords: never log or show them.
struct EncryptChoices {
  std::string user_password;
  /// Empty: the user password serves as the owner password too.
  std::string owner_password;
  bool allow_print = true;
  bool allow_modify = true;
  bool allow_copy = true;
  bool allow_annotate = true;
};

struct EncryptStats {
  /// The size of the file written.
  std::uint64_t bytes = 0;
};

/// The eight permission flags for the four choices; extraction for accessibility is always allowed.
velmora_crypt::PermissionFlags permission_flags(const EncryptChoices& choices);

/// Writes an encrypted copy of the open document's working copy to `output`
/// (through a sibling and a rename). The open document, its working copy and
/// its history stay as they were.
SessionResult<EncryptStats> encrypt_document_to_path_impl(SessionState& state, Handle handle,
                                                          const std::filesystem::path& output,
                                                          const EncryptChoices& choices);

}  // namespace velmora_session::encrypt

// Read from the keys of the request object itself: "userPassword" is required,
// the others have defaults; null is refused everywhere.
template <>
struct velmora_json::Codec<velmora_session::encrypt::EncryptChoices> {
  static Result<velmora_session::encrypt::EncryptChoices> read(const Json& v);
};

VELMORA_JSON_RECORD(velmora_session::encrypt::EncryptStats, "EncryptStats",
                    velmora_json::field("bytes", &velmora_session::encrypt::EncryptStats::bytes))
