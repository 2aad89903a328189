// The commit sequence, the undo history and the reopen that ends every commit,
// undo and redo.

#include <utility>

#include "velmora_metadata/stamp.hpp"
#include "velmora_session/clock.hpp"
#include "velmora_session/convert.hpp"
#include "velmora_session/session.hpp"

namespace velmora_session {
namespace {

// What the working copy was rewritten by; it decides which history step the
// reopen takes back when the new bytes cannot be opened.
enum class Step { Commit, Undo, Redo };

// What a reopen needs to give the previous working copy back.
struct Rollback {
  Step step = Step::Commit;
  // The document's revision right after the write; a different one means the
  // document moved on meanwhile and is left alone.
  std::uint64_t revision = 0;
  // Undo and redo: the bytes written, to be put back on the stack they came from.
  std::optional<Bytes> rejected;
  // Commit: the redo chain the commit ended, restored with the previous state.
  std::deque<Bytes> ended_redo;
  // The model already holds what the new bytes hold (the commit saved it), so
  // parsing them again would only cost time.
  bool model_current = false;
};

// Gives the previous working copy back after a failed reopen: its bytes come
// off the stack they were pushed on, the rejected bytes go back where they came
// from (a commit's are dropped), and the model is rebuilt when the commit had
// moved it on. Nothing is touched when the document was closed or changed meanwhile.
SessionError restore_previous(SessionState& state, Handle handle, const std::filesystem::path& working_path,
                              Rollback& rollback, SessionError error) {
  auto docs = state.docs.lock();
  auto it = docs->find(handle);
  if (it == docs->end() || it->second.revision != rollback.revision) return error;
  OpenDoc& doc = it->second;
  auto history = state.history.lock();
  DocHistory& h = (*history)[working_path];
  const Step step = rollback.step;
  std::deque<Bytes>& pushed_on = step == Step::Undo ? h.redo : h.undo;
  std::deque<Bytes>* taken_from = step == Step::Undo ? &h.undo : step == Step::Redo ? &h.redo : nullptr;
  if (pushed_on.empty() || (taken_from != nullptr && !rollback.rejected)) return error;

  if (!state.store().write(working_path, pushed_on.back())) {
    // The new bytes stay in the working copy with their step; the model follows them.
    if (rollback.rejected) {
      if (auto rebuilt = velmora_doc::Document::from_bytes(*rollback.rejected)) doc.doc = std::move(*rebuilt);
    }
    ++doc.revision;
    return error;
  }
  Bytes previous = std::move(pushed_on.back());
  pushed_on.pop_back();
  if (taken_from != nullptr) taken_from->push_back(std::move(*rollback.rejected));
  if (step == Step::Commit) {
    h.redo = std::move(rollback.ended_redo);
    // Undo and redo leave the model alone until the reopen succeeds; a commit edited it.
    if (auto rebuilt = velmora_doc::Document::from_bytes(previous)) doc.doc = std::move(*rebuilt);
  }
  ++doc.revision;
  return error;
}

// Opens the working copy's new bytes in the engine under a new handle and moves
// the document there; only then is the old handle retired. `written` holds the
// bytes when the caller has them, else they are read through the store.
SessionResult<OpenedDocumentInfo> reopen(SessionState& state, Handle old_handle,
                                         const std::filesystem::path& working_path,
                                         std::optional<Bytes> written, Rollback rollback) {
  auto fail = [&](SessionError error) -> SessionResult<OpenedDocumentInfo> {
    return std::unexpected(restore_previous(state, old_handle, working_path, rollback, std::move(error)));
  };

  if (!written) {
    auto read = state.store().read(working_path);
    if (!read) return fail(read.error());
    written = std::move(*read);
  }
  std::optional<velmora_doc::Document> doc;
  if (!rollback.model_current) {
    auto parsed = velmora_doc::Document::from_bytes(*written);
    if (!parsed) return fail(to_session_error(parsed.error()));
    doc = std::move(*parsed);
  }
  // The engine takes its bytes over; undo and redo keep theirs to put them back on a failure.
  if (rollback.step != Step::Commit) rollback.rejected = *written;
  auto new_handle = state.engine().open_bytes(std::move(*written));
  if (!new_handle) return fail(to_session_error(new_handle.error()));

  bool moved = false;
  {
    auto docs = state.docs.lock();
    auto it = docs->find(old_handle);
    // A document closed or rewritten meanwhile is not what the new bytes hold.
    if (it != docs->end() && it->second.revision == rollback.revision) {
      auto node = docs->extract(it);
      node.key() = *new_handle;
      if (doc) node.mapped().doc = std::move(*doc);
      node.mapped().dirty = true;
      docs->erase(*new_handle);
      docs->insert(std::move(node));
      moved = true;
    }
  }
  if (!moved) {
    state.engine().close(*new_handle);
    return std::unexpected(SessionError::unknown_handle(old_handle));
  }
  state.engine().close(old_handle);
  return opened_document(state, working_path, *new_handle);
}

void stamp_modified(velmora_doc::Document& doc) {
  velmora_metadata::touch_modified(doc, clock::now_unix_seconds());
}

SessionResult<OpenedDocumentInfo> move_history_step(SessionState& state, Handle handle, Step step) {
  std::filesystem::path working_path;
  Bytes restored;
  std::uint64_t revision = 0;
  {
    auto docs = state.docs.lock();
    auto doc = resolve_doc(*docs, handle);
    if (!doc) return std::unexpected(doc.error());
    working_path = (*doc)->working_path;
    auto history = state.history.lock();
    DocHistory& h = (*history)[working_path];
    std::deque<Bytes>& from = step == Step::Undo ? h.undo : h.redo;
    std::deque<Bytes>& to = step == Step::Undo ? h.redo : h.undo;
    if (from.empty()) {
      return std::unexpected(SessionError::doc(step == Step::Undo ? "nothing to undo" : "nothing to redo"));
    }
    auto current = state.store().read(working_path);
    if (!current) return std::unexpected(current.error());
    // The stacks move only once the snapshot is in place.
    if (auto written = state.store().write(working_path, from.back()); !written) {
      return std::unexpected(written.error());
    }
    restored = std::move(from.back());
    from.pop_back();
    DocHistory::push_bounded(to, std::move(*current));
    revision = ++(*doc)->revision;
  }
  return reopen(state, handle, working_path, std::move(restored), Rollback{step, revision, std::nullopt, {}});
}

}  // namespace

void commit_undo_snapshot(SessionState& state, const std::filesystem::path& working_path, Bytes snapshot) {
  auto history = state.history.lock();
  DocHistory& h = (*history)[working_path];
  DocHistory::push_bounded(h.undo, std::move(snapshot));
  h.redo.clear();
}

SessionResult<OpenedDocumentInfo> commit_mutation_saving(SessionState& state, Handle handle, bool full,
                                                         const Edit& edit) {
  std::filesystem::path working_path;
  Bytes saved;
  Rollback rollback;
  {
    auto docs = state.docs.lock();
    auto found = resolve_doc(*docs, handle);
    if (!found) return std::unexpected(found.error());
    OpenDoc& open = **found;
    working_path = open.working_path;
    auto snapshot = state.store().read(working_path);
    if (!snapshot) return std::unexpected(snapshot.error());

    // A failed step may have changed the model part-way; it goes back to the
    // snapshot so that the next commit cannot save half an edit.
    auto fail = [&](SessionError error) -> SessionResult<OpenedDocumentInfo> {
      if (auto rebuilt = velmora_doc::Document::from_bytes(*snapshot)) open.doc = std::move(*rebuilt);
      return std::unexpected(std::move(error));
    };

    stamp_modified(open.doc);
    if (auto edited = edit(open.doc); !edited) return fail(edited.error());
    auto bytes = full ? open.doc.save_full() : open.doc.save_incremental();
    if (!bytes) return fail(to_session_error(bytes.error()));
    if (auto written = state.store().write(working_path, bytes->span()); !written)
      return fail(written.error());
    rollback.revision = ++open.revision;
    auto history = state.history.lock();
    DocHistory& h = (*history)[working_path];
    DocHistory::push_bounded(h.undo, std::move(*snapshot));
    rollback.ended_redo = std::exchange(h.redo, {});  // kept until the reopen has succeeded
    rollback.model_current = true;
    saved.assign(bytes->span().begin(), bytes->span().end());  // the engine takes its own copy
  }
  return reopen(state, handle, working_path, std::move(saved), std::move(rollback));
}

SessionResult<OpenedDocumentInfo> reopen_after_write(SessionState& state, Handle handle,
                                                     const std::filesystem::path& working_path) {
  Rollback rollback;
  {
    auto docs = state.docs.lock();
    auto doc = resolve_doc(*docs, handle);
    if (!doc) return std::unexpected(doc.error());
    rollback.revision = (*doc)->revision;
  }
  return reopen(state, handle, working_path, std::nullopt, std::move(rollback));
}

SessionResult<OpenedDocumentInfo> undo_impl(SessionState& state, Handle handle) {
  return move_history_step(state, handle, Step::Undo);
}

SessionResult<OpenedDocumentInfo> redo_impl(SessionState& state, Handle handle) {
  return move_history_step(state, handle, Step::Redo);
}

}  // namespace velmora_session
