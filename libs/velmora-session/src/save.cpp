// Save and save-as: the working copy goes to the user's file, encrypted again
// when the document was opened with a password.

#include "velmora_session/atomic_file.hpp"
#include "velmora_session/convert.hpp"
#include "velmora_session/session.hpp"

namespace velmora_session {
namespace {

// The user's file is replaced whole through a sibling, keeping its permission
// bits and any symbolic link that leads to it.
SessionResult<void> replace_user_file(const std::filesystem::path& target,
                                      std::span<const std::uint8_t> bytes) {
  auto done =
      replace_file(target, short_temp_name(), bytes,
                   ReplaceOptions{.mode = FileMode::KeepTarget, .sync = true, .follow_target_link = true});
  if (!done) return std::unexpected(SessionError::file_io(target, done.error()));
  return {};
}

// What a save writes: the bytes held for the working copy, so that a working
// copy removed behind the session's back loses nothing.
struct SaveSource {
  std::filesystem::path working_path;
  std::filesystem::path user_path;
  std::optional<velmora_crypt::Protection> protection;
  Snapshot bytes;
};

SessionResult<SaveSource> save_source(SessionState& state, Handle handle) {
  auto docs = state.docs.lock();
  auto doc = resolve_doc(*docs, handle);
  if (!doc) return std::unexpected(doc.error());
  return SaveSource{(*doc)->working_path, (*doc)->user_path, (*doc)->protection, (*doc)->held.current()};
}

}  // namespace

SessionResult<void> copy_with_lock_retry(const std::filesystem::path& source,
                                         const std::filesystem::path& target) {
  auto bytes = read_whole_file(source);
  if (!bytes) return std::unexpected(SessionError::file_io(source, bytes.error()));
  return replace_user_file(target, *bytes);
}

SessionResult<std::uint64_t> write_working_copy_to(
    std::span<const std::uint8_t> bytes, const std::filesystem::path& target,
    const std::optional<velmora_crypt::Protection>& protection) {
  if (!protection) {
    if (auto written = replace_user_file(target, bytes); !written) return std::unexpected(written.error());
    return bytes.size();
  }
  auto sealed = velmora_crypt::reprotect_document(bytes, *protection);
  if (!sealed) return std::unexpected(to_session_error(sealed.error()));
  if (auto written = replace_user_file(target, *sealed); !written) return std::unexpected(written.error());
  return sealed->size();
}

SessionResult<OpenedDocumentInfo> save_document_impl(SessionState& state, Handle handle) {
  auto source = save_source(state, handle);
  if (!source) return std::unexpected(source.error());
  if (auto written = write_working_copy_to(source->bytes.span(), source->user_path, source->protection);
      !written) {
    return std::unexpected(written.error());
  }
  {
    auto docs = state.docs.lock();
    if (auto it = docs->find(handle); it != docs->end()) {
      it->second.dirty = false;
      it->second.mark_saved(source->bytes.span());
    }
  }
  return opened_document(state, source->working_path, handle);
}

SessionResult<OpenedDocumentInfo> save_document_as_impl(SessionState& state, Handle handle,
                                                        const std::filesystem::path& path) {
  auto source = save_source(state, handle);
  if (!source) return std::unexpected(source.error());
  if (auto written = write_working_copy_to(source->bytes.span(), path, source->protection); !written) {
    return std::unexpected(written.error());
  }
  {
    auto docs = state.docs.lock();
    if (auto it = docs->find(handle); it != docs->end()) {
      it->second.user_path = path;
      it->second.dirty = false;
      it->second.mark_saved(source->bytes.span());
    }
  }
  return opened_document(state, source->working_path, handle);
}

}  // namespace velmora_session
