// The commit sequence, the undo history and the reopen that ends every commit,
// undo and redo.
//
// Every state of a working copy is held in memory (HeldBytes): the model, the
// engine and the undo steps share those bytes, and the file on disk follows
// them. An incremental commit appends its update to the bytes before it, so
// the file is only appended to, and undoing or redoing such a step only cuts
// the file short or appends to it again.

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
  std::optional<Snapshot> rejected;
  // Commit: the redo chain the commit ended, restored with the previous state.
  std::deque<HistoryStep> ended_redo;
  // The model already holds what the new bytes hold (the commit saved it, or
  // the history step kept it), so parsing them again would only cost time.
  bool model_current = false;
};

// Makes the working copy hold `target` when it holds `current`: when one is the
// start of the other only the end that differs is written or cut off.
SessionResult<void> write_state(WorkingStore& store, const std::filesystem::path& working_path,
                                const Snapshot& target, const Snapshot& current) {
  if (one_begins_other(target, current)) return store.write_tail(working_path, target.span(), current.size());
  return store.write(working_path, target.span());
}

// Gives the previous working copy back after a failed reopen: its bytes come
// off the stack they were pushed on, the rejected bytes go back where they came
// from (a commit's are dropped), and the model goes back with them when it had
// moved on. Nothing is touched when the document was closed or changed meanwhile.
SessionError restore_previous(SessionState& state, Handle handle, const std::filesystem::path& working_path,
                              Rollback& rollback, SessionError error) {
  auto docs = state.docs.lock();
  auto it = docs->find(handle);
  if (it == docs->end() || it->second.revision != rollback.revision) return error;
  OpenDoc& doc = it->second;
  auto history = state.history.lock();
  DocHistory& h = (*history)[working_path];
  const Step step = rollback.step;
  std::deque<HistoryStep>& pushed_on = step == Step::Undo ? h.redo : h.undo;
  std::deque<HistoryStep>* taken_from = step == Step::Undo ? &h.undo : step == Step::Redo ? &h.redo : nullptr;
  if (pushed_on.empty() || (taken_from != nullptr && !rollback.rejected)) return error;

  if (!write_state(state.store(), working_path, pushed_on.back().bytes, doc.held.current())) {
    // The new bytes stay in the working copy with their step; the model follows them.
    if (rollback.rejected && !rollback.model_current) {
      if (auto rebuilt = velmora_doc::Document::from_shared(*rollback.rejected))
        doc.doc = std::move(*rebuilt);
    }
    ++doc.revision;
    return error;
  }
  HistoryStep previous = std::move(pushed_on.back());
  pushed_on.pop_back();
  // A model that moved on goes back to the previous one (parsed again when it
  // was not kept); one that did not move on still is the previous one.
  std::optional<velmora_doc::Document> restored_model = std::move(previous.model);
  if (rollback.model_current && !restored_model) {
    if (auto rebuilt = velmora_doc::Document::from_shared(previous.bytes))
      restored_model = std::move(*rebuilt);
  }
  std::optional<velmora_doc::Document> rejected_model;
  if (restored_model) {
    if (taken_from != nullptr) rejected_model = std::move(doc.doc);
    doc.doc = std::move(*restored_model);
  }
  if (taken_from != nullptr)
    taken_from->push_back(HistoryStep{std::move(*rollback.rejected), std::move(rejected_model)});
  if (step == Step::Commit) h.redo = std::move(rollback.ended_redo);
  doc.held.set_current(std::move(previous.bytes));
  ++doc.revision;
  return error;
}

// Opens the working copy's new bytes in the engine under a new handle and moves
// the document there; only then is the old handle retired. `written` holds the
// bytes when the caller has them, else they are read through the store.
SessionResult<OpenedDocumentInfo> reopen(SessionState& state, Handle old_handle,
                                         const std::filesystem::path& working_path,
                                         std::optional<Snapshot> written, Rollback rollback,
                                         const CommitCheck* check = nullptr) {
  auto fail = [&](SessionError error) -> SessionResult<OpenedDocumentInfo> {
    return std::unexpected(restore_previous(state, old_handle, working_path, rollback, std::move(error)));
  };

  if (!written) {
    auto read = state.store().read(working_path);
    if (!read) return fail(read.error());
    written = Snapshot(std::move(*read));
  }
  std::optional<velmora_doc::Document> doc;
  if (!rollback.model_current) {
    auto parsed = velmora_doc::Document::from_shared(*written);
    if (!parsed) return fail(to_session_error(parsed.error()));
    doc = std::move(*parsed);
  }
  if (rollback.step != Step::Commit) rollback.rejected = *written;
  // The engine reads the shared bytes in place and keeps them alive while it needs them.
  auto new_handle = state.engine().open_shared(written->owner(), written->span());
  if (!new_handle) return fail(to_session_error(new_handle.error()));
  // What the engine makes of the new bytes may still refuse them.
  if (check && *check) {
    if (auto accepted = (*check)(*new_handle); !accepted) {
      state.engine().close(*new_handle);
      return fail(std::move(accepted.error()));
    }
  }

  bool moved = false;
  {
    auto docs = state.docs.lock();
    auto it = docs->find(old_handle);
    // A document closed or rewritten meanwhile is not what the new bytes hold.
    if (it != docs->end() && it->second.revision == rollback.revision) {
      auto node = docs->extract(it);
      node.key() = *new_handle;
      if (doc) node.mapped().doc = std::move(*doc);
      node.mapped().held.set_current(std::move(*written));
      // Undone back to what the user's file holds, the document is unchanged again.
      node.mapped().dirty = !node.mapped().holds_saved(node.mapped().held.current().span());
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
  Snapshot restored;
  Rollback rollback{step};
  {
    auto docs = state.docs.lock();
    auto doc = resolve_doc(*docs, handle);
    if (!doc) return std::unexpected(doc.error());
    OpenDoc& open = **doc;
    working_path = open.working_path;
    auto history = state.history.lock();
    DocHistory& h = (*history)[working_path];
    std::deque<HistoryStep>& from = step == Step::Undo ? h.undo : h.redo;
    std::deque<HistoryStep>& to = step == Step::Undo ? h.redo : h.undo;
    if (from.empty()) {
      return std::unexpected(SessionError::doc(step == Step::Undo ? "nothing to undo" : "nothing to redo"));
    }
    Snapshot current = open.held.current();
    // The stacks move only once the snapshot is in place.
    if (auto written = write_state(state.store(), working_path, from.back().bytes, current); !written) {
      return std::unexpected(written.error());
    }
    HistoryStep target = std::move(from.back());
    from.pop_back();
    // A kept model changes places with the current one; without one, the
    // reopen parses the restored bytes and the current model is not kept.
    std::optional<velmora_doc::Document> leaving;
    if (target.model) {
      leaving = std::move(open.doc);
      open.doc = std::move(*target.model);
      rollback.model_current = true;
    }
    DocHistory::push_bounded(to, HistoryStep{std::move(current), std::move(leaving)});
    h.trim_models();
    restored = std::move(target.bytes);
    open.held.set_current(restored);
    rollback.revision = ++open.revision;
  }
  return reopen(state, handle, working_path, std::move(restored), std::move(rollback));
}

}  // namespace

void commit_undo_snapshot(SessionState& state, const std::filesystem::path& working_path, Snapshot snapshot) {
  auto history = state.history.lock();
  DocHistory& h = (*history)[working_path];
  DocHistory::push_bounded(h.undo, HistoryStep{std::move(snapshot), std::nullopt});
  h.redo.clear();
}

namespace {

// The revision an edit was worked out from while no lock was held, and the
// answer when the document has been written since.
struct Since {
  std::uint64_t revision = 0;
  const SessionError* changed = nullptr;
};

SessionResult<OpenedDocumentInfo> commit_saving(SessionState& state, Handle handle, bool full, bool stamp,
                                                const Edit& edit, const CommitCheck* check = nullptr,
                                                const Since* since = nullptr) {
  std::filesystem::path working_path;
  Snapshot saved;
  Rollback rollback;
  {
    auto docs = state.docs.lock();
    auto found = resolve_doc(*docs, handle);
    if (!found) return std::unexpected(found.error());
    OpenDoc& open = **found;
    if (since && open.revision != since->revision) return std::unexpected(*since->changed);
    working_path = open.working_path;
    // The bytes held for the working copy and their model are the undo step.
    const Snapshot snapshot = open.held.current();
    // Cheap: the copy shares every object until the edit changes it.
    velmora_doc::Document before = open.doc;

    // A failed step may have changed the model part-way; it goes back to the
    // model before the edit so that the next commit cannot save half an edit.
    auto fail = [&](SessionError error) -> SessionResult<OpenedDocumentInfo> {
      open.doc = std::move(before);
      return std::unexpected(std::move(error));
    };

    if (stamp) stamp_modified(open.doc);
    if (auto edited = edit(open.doc); !edited) return fail(edited.error());
    // An update on top of the snapshot goes behind it in the shared buffer and
    // at the end of the file; anything else is written whole.
    bool appended = false;
    auto bytes =
        full ? open.doc.save_full()
             : open.doc.save_incremental([&](const Snapshot& previous, std::span<const std::uint8_t> update) {
                 appended = previous.same_storage(snapshot);
                 return open.held.extended(previous, update);
               });
    if (!bytes) return fail(to_session_error(bytes.error()));
    auto written = appended ? state.store().write_tail(working_path, bytes->span(), snapshot.size())
                            : state.store().write(working_path, bytes->span());
    if (!written) return fail(written.error());
    rollback.revision = ++open.revision;
    open.held.set_current(*bytes);
    auto history = state.history.lock();
    DocHistory& h = (*history)[working_path];
    DocHistory::push_bounded(h.undo, HistoryStep{snapshot, std::move(before)});
    h.trim_models();
    rollback.ended_redo = std::exchange(h.redo, {});  // kept until the reopen has succeeded
    rollback.model_current = true;
    saved = std::move(*bytes);
  }
  return reopen(state, handle, working_path, std::move(saved), std::move(rollback), check);
}

}  // namespace

SessionResult<OpenedDocumentInfo> commit_mutation_saving(SessionState& state, Handle handle, bool full,
                                                         const Edit& edit) {
  return commit_saving(state, handle, full, true, edit);
}

SessionResult<OpenedDocumentInfo> commit_mutation_unstamped(SessionState& state, Handle handle,
                                                            const Edit& edit) {
  return commit_saving(state, handle, false, false, edit);
}

SessionResult<OpenedDocumentInfo> commit_mutation_unstamped_at(SessionState& state, Handle handle,
                                                               std::uint64_t revision, const Edit& edit,
                                                               const SessionError& changed) {
  const Since since{revision, &changed};
  return commit_saving(state, handle, false, false, edit, nullptr, &since);
}

SessionResult<std::uint64_t> document_revision(SessionState& state, Handle handle) {
  auto docs = state.docs.lock();
  auto found = resolve_doc(*docs, handle);
  if (!found) return std::unexpected(found.error());
  return (*found)->revision;
}

SessionResult<OpenedDocumentInfo> commit_mutation_checked(SessionState& state, Handle handle,
                                                          const Edit& edit, const CommitCheck& check) {
  return commit_saving(state, handle, false, true, edit, &check);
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
