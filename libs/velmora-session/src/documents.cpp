// Opening, looking up, describing and closing documents.

#include <unistd.h>

#include <system_error>

#include <velmora_metadata/properties.hpp>

#include "velmora_crypt/encrypt.hpp"
#include "velmora_session/atomic_file.hpp"
#include "velmora_session/convert.hpp"
#include "velmora_session/session.hpp"
#include "velmora_session/working_folder.hpp"
#include "velmora_utf/utf.hpp"

namespace velmora_session {
namespace {

// Undoes the visible effects of an open that failed part-way.
struct OpenCleanup {
  velmora_engine::Engine& engine;
  std::filesystem::path working_path;
  bool working_written = false;
  std::optional<Handle> handle;
  bool armed = true;

  ~OpenCleanup() {
    if (!armed) return;
    if (handle) engine.close(*handle);
    if (working_written) ::unlink(working_path.c_str());
  }
};

}  // namespace

SessionState::SessionState(std::shared_ptr<velmora_engine::Engine> engine,
                           std::unique_ptr<WorkingStore> store)
    : engine_(std::move(engine)), store_(std::move(store)) {}

SessionState::~SessionState() { close_all(); }

void SessionState::close_all() {
  DocTable closing;
  {
    auto table = docs.lock();
    closing.swap(*table);
  }
  for (auto& [handle, doc] : closing) {
    engine_->close(handle);
    if (doc.working_path != doc.user_path) store_->remove(doc.working_path);
    history.lock()->erase(doc.working_path);
  }
}

SessionResult<OpenDoc*> resolve_doc(DocTable& docs, Handle handle) {
  auto it = docs.find(handle);
  if (it == docs.end()) return std::unexpected(SessionError::unknown_handle(handle));
  return &it->second;
}

SessionResult<std::pair<Handle, OpenDoc>> OpenDoc::open_with_working_copy_password(
    const std::filesystem::path& user_path, velmora_engine::Engine& engine,
    const std::optional<std::string>& password) {
  const std::uint64_t id = NEXT_WORKING_ID.fetch_add(1);
  auto folder = working_folder();
  if (!folder) return std::unexpected(folder.error());
  const std::filesystem::path working_path =
      *folder / working_copy_name(user_path, static_cast<std::uint64_t>(::getpid()), id);

  auto original = HeldBytes::read_file(user_path);
  if (!original) return std::unexpected(SessionError::io(original.error()));

  // Whether the file is encrypted is the parsed trailer's answer; a plain file
  // becomes its working copy byte for byte, so its earlier revisions stay.
  auto parsed = velmora_doc::Document::from_shared(original->current());
  const bool encrypted = parsed ? parsed->edited_graph().encryption().has_value()
                                : velmora_crypt::is_encrypted(original->current().span());

  HeldBytes plain;
  std::optional<velmora_crypt::Protection> protection;
  if (encrypted) {
    // A file protected only by an owner password opens with the empty user
    // password, as in every reader; only a file that needs a password asks.
    auto decrypted =
        velmora_crypt::decrypt_document_keeping_protection(original->current().span(), password.value_or(""));
    if (!decrypted) {
      if (!password && decrypted.error().kind == velmora_crypt::CryptError::WrongPassword) {
        return std::unexpected(SessionError::password_required());
      }
      return std::unexpected(to_session_error(decrypted.error()));
    }
    plain = HeldBytes::copy_of(decrypted->bytes);
    protection = std::move(decrypted->protection);
    parsed = velmora_doc::Document::from_shared(plain.current());
  } else {
    // A password given for a plain file is ignored.
    plain = std::move(*original);
  }

  const Snapshot& bytes = plain.current();
  // The engine decodes the whole metadata stream when it opens a file: a
  // decompression bomb there is refused before it gets the chance.
  if (parsed) {
    if (auto fits = velmora_metadata::check_packet_size(*parsed); !fits)
      return std::unexpected(doc_error(fits.error()));
  }

  OpenCleanup cleanup{engine, working_path};
  if (auto written = write_new_file(working_path, bytes.span()); !written) {
    return std::unexpected(SessionError::io(written.error()));
  }
  cleanup.working_written = true;

  // The engine, the model and the history share the bytes just read.
  auto handle = engine.open_shared(bytes.owner(), bytes.span());
  if (!handle) return std::unexpected(to_session_error(handle.error()));
  cleanup.handle = *handle;

  if (!parsed) return std::unexpected(to_session_error(parsed.error()));
  cleanup.armed = false;
  return std::pair<Handle, OpenDoc>(*handle, OpenDoc{working_path, user_path, std::move(*parsed),
                                                     std::move(protection), false, 0, std::move(plain)});
}

SessionResult<OpenedDocumentInfo> open_document_with_password_impl(
    SessionState& state, const std::filesystem::path& path, const std::optional<std::string>& password) {
  auto opened = OpenDoc::open_with_working_copy_password(path, state.engine(), password);
  if (!opened) return std::unexpected(opened.error());
  const Handle handle = opened->first;
  const std::filesystem::path working_path = opened->second.working_path;
  {
    auto docs = state.docs.lock();
    docs->insert_or_assign(handle, std::move(opened->second));
  }
  return opened_document(state, working_path, handle);
}

SessionResult<OpenedDocumentInfo> opened_document(SessionState& state,
                                                  const std::filesystem::path& working_path, Handle handle) {
  OpenedDocumentInfo info;
  info.handle = handle;
  {
    auto docs = state.docs.lock();
    if (auto it = docs->find(handle); it != docs->end()) {
      info.file_path = velmora_utf::utf8_lossy(it->second.user_path.native());
      info.is_dirty = it->second.dirty;
    }
  }
  auto count = state.engine().page_count(handle);
  if (!count) return std::unexpected(to_session_error(count.error()));
  auto sizes = state.engine().page_sizes(handle);
  if (!sizes) return std::unexpected(to_session_error(sizes.error()));
  info.page_count = *count;
  info.page_sizes = std::move(*sizes);
  {
    auto history = state.history.lock();
    if (auto it = history->find(working_path); it != history->end()) {
      info.can_undo = !it->second.undo.empty();
      info.can_redo = !it->second.redo.empty();
    }
  }
  return info;
}

void close_document_impl(SessionState& state, Handle handle) {
  std::optional<OpenDoc> removed;
  {
    auto docs = state.docs.lock();
    if (auto node = docs->extract(handle)) removed.emplace(std::move(node.mapped()));
  }
  state.engine().close(handle);
  if (!removed) return;
  if (removed->working_path != removed->user_path) state.store().remove(removed->working_path);
  state.history.lock()->erase(removed->working_path);
}

const std::vector<velmora_doc::ObjectId>& OpenDoc::current_page_objects() {
  const Snapshot& bytes = held.current();
  if (!page_objects || page_objects->bytes != bytes.data() || page_objects->size != bytes.size() ||
      page_objects->revision != revision) {
    page_objects = PageObjects{bytes.data(), bytes.size(), revision, doc.page_ids()};
  }
  return page_objects->ids;
}

}  // namespace velmora_session
