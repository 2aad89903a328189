// Password-protected copies of an open document.

#include "velmora_session/encrypt.hpp"

#include "velmora_session/convert.hpp"

namespace velmora_session::encrypt {

// Spreads the four choices over the finer flags: allow_print sets both print flags, allow_modify
// also covers assembling pages and allow_annotate also covers filling forms. With allow_print
// false, for example, neither print flag is set. Accessibility stays on whatever was chosen.
velmora_crypt::PermissionFlags permission_flags(const EncryptChoices& choices) {
  velmora_crypt::PermissionFlags flags;
  flags.print = flags.print_full_quality = choices.allow_print;
  flags.modify = flags.assemble = choices.allow_modify;
  flags.copy = choices.allow_copy;
  flags.annotate = flags.fill_forms = choices.allow_annotate;
  flags.accessibility = true;
  return flags;
}

SessionResult<EncryptStats> encrypt_document_to_path_impl(SessionState& state, Handle handle,
                                                          const std::filesystem::path& output,
                                                          const EncryptChoices& choices) {
  // Checked before the document is looked up, so an empty password is reported even for an unknown
  // handle. The owner password is passed on as given.
  if (choices.user_password.empty()) return std::unexpected(SessionError::doc("A password is required."));
  std::filesystem::path working_path;
  {
    // The pointer from resolve_doc leads into the table, so the path is copied while the lock is
    // held. Reading and encrypting then run without holding up other users of the table.
    auto docs = state.docs.lock();
    auto doc = resolve_doc(*docs, handle);
    if (!doc) return std::unexpected(doc.error());
    working_path = (*doc)->working_path;
  }
  // A document opened with a password has an unencrypted working copy: the
  // copy is encrypted afresh, with the new passwords only.
  auto working = state.store().read(working_path);
  if (!working) return std::unexpected(working.error());
  auto encrypted = velmora_crypt::encrypt_document(*working, choices.user_password, choices.owner_password,
                                                   permission_flags(choices));
  if (!encrypted && encrypted.error().kind == velmora_crypt::CryptError::NoPages) {
    // The file's own page tree leads to no page, yet the document model mends
    // it as it reads it: where it finds the pages the window shows, its full
    // rewrite holds them.
    const auto shown = state.engine().page_count(handle);
    auto model = velmora_doc::Document::from_bytes(std::span<const std::uint8_t>(*working));
    auto pages = model ? model->page_count() : velmora_doc::DocResult<std::uint32_t>(0u);
    // Both counts must agree and be above zero: if the engine shows 3 pages and the model finds 2,
    // the rewrite could lose one, so the NoPages error stands.
    if (shown && *shown > 0 && model && pages && *pages == *shown) {
      // A failed rewrite leaves `encrypted` with its NoPages error, which is what the caller then
      // gets.
      if (auto rewritten = model->save_full())
        encrypted = velmora_crypt::encrypt_document(rewritten->span(), choices.user_password,
                                                    choices.owner_password, permission_flags(choices));
    }
  }
  if (!encrypted) return std::unexpected(to_session_error(encrypted.error()));
  auto written = write_working_copy_to(*encrypted, output, std::nullopt);
  if (!written) return std::unexpected(written.error());
  return EncryptStats{*written};
}

}  // namespace velmora_session::encrypt

// Only userPassword must be present. Unknown keys are ignored, and the first value of a wrong type
// ends the read with its error.
velmora_json::Result<velmora_session::encrypt::EncryptChoices>
velmora_json::Codec<velmora_session::encrypt::EncryptChoices>::read(const Json& v) {
  using velmora_session::encrypt::EncryptChoices;
  if (!v.is_object()) return std::unexpected(detail::type_error(v, "struct EncryptChoices"));
  EncryptChoices out;
  auto user = read_key<std::string>(v, "userPassword");
  if (!user) return std::unexpected(user.error());
  out.user_password = std::move(*user);
  if (auto it = v.find("ownerPassword"); it != v.end()) {
    auto owner = Codec<std::string>::read(*it);
    if (!owner) return std::unexpected(owner.error());
    out.owner_password = std::move(*owner);
  }
  // Each key is paired with the address of its field in `out`, so an absent key leaves that
  // field's default untouched.
  for (auto [key, field] :
       {std::pair{"allowPrint", &out.allow_print}, std::pair{"allowModify", &out.allow_modify},
        std::pair{"allowCopy", &out.allow_copy}, std::pair{"allowAnnotate", &out.allow_annotate}}) {
    auto it = v.find(key);
    if (it == v.end()) continue;
    auto allowed = Codec<bool>::read(*it);
    if (!allowed) return std::unexpected(allowed.error());
    *field = *allowed;
  }
  return out;
}
