#pragma once
// The document session: every open document as a private working copy, the one
// commit sequence that every edit follows, whole-file undo and redo, save,
// save-as and close.
//
// Lock order: whoever needs both tables takes `docs` first and `history` second.
// No session lock is held while the engine is asked anything.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <velmora_crypt/protection.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_engine/engine.hpp>
#include <velmora_session/error.hpp>
#include <velmora_session/guarded.hpp>
#include <velmora_session/held_bytes.hpp>
#include <velmora_session/history.hpp>
#include <velmora_session/opened_document.hpp>
#include <velmora_session/working_store.hpp>

namespace velmora_session {

using Handle = std::uint64_t;

/// One open document.
struct OpenDoc {
  /// The private working copy.
  std::filesystem::path working_path;
  /// The user's file: the one opened, the target of save, replaced by save-as.
  std::filesystem::path user_path;
  /// The model parsed from the working copy's current bytes.
  velmora_doc::Document doc;
  /// How the opened file was encrypted; every save encrypts it again.
  std::optional<velmora_crypt::Protection> protection;
  /// The working copy holds edits not yet saved to `user_path`.
  bool dirty = false;
  /// Counts the writes of the working copy, so a reopen can tell that the
  /// document moved on while no lock was held.
  std::uint64_t revision = 0;
  /// The working copy's current bytes, shared with the model, the engine and
  /// the history; save writes them, and a lost working copy is written anew from them.
  HeldBytes held;

  /// The model's page objects in page order, found once for the listings that
  /// follow an open or an edit instead of once per page; good only while the
  /// held bytes and the revision are the ones noted.
  struct PageObjects {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::uint64_t revision = 0;
    std::vector<velmora_doc::ObjectId> ids;
  };
  std::optional<PageObjects> page_objects;
  /// The working-copy bytes that the user's file holds (as opened or last
  /// saved), kept as their size and hash: undoing back to them leaves the
  /// document unchanged again.
  struct SavedBytes {
    std::size_t size = 0;
    std::size_t hash = 0;
  };
  std::optional<SavedBytes> saved;

  /// The page objects of the model as it stands (see `page_objects`).
  const std::vector<velmora_doc::ObjectId>& current_page_objects();

  /// Notes `bytes` as what the user's file holds.
  void mark_saved(std::span<const std::uint8_t> bytes);
  /// Whether `bytes` are what the user's file holds.
  bool holds_saved(std::span<const std::uint8_t> bytes) const;

  /// Copies (or, with the password, decrypts) the user's file into a new working
  /// copy, opens it in the engine and parses it. Nothing is left behind on failure.
  static SessionResult<std::pair<Handle, OpenDoc>> open_with_working_copy_password(
      const std::filesystem::path& user_path, velmora_engine::Engine& engine,
      const std::optional<std::string>& password);
};

using DocTable = std::map<Handle, OpenDoc>;
using HistoryTable = std::map<std::filesystem::path, DocHistory>;

/// The one process-wide session.
class SessionState {
 public:
  explicit SessionState(std::shared_ptr<velmora_engine::Engine> engine,
                        std::unique_ptr<WorkingStore> store = std::make_unique<FsWorkingStore>());
  /// Closes every document still open.
  ~SessionState();
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;

  velmora_engine::Engine& engine() const { return *engine_; }
  WorkingStore& store() const { return *store_; }

  /// Open documents by their current engine handle.
  Guarded<DocTable> docs;
  /// Undo and redo stacks by working-copy path.
  Guarded<HistoryTable> history;

  /// Closes every open document, deleting its working copy and history; the
  /// desktop application calls it when the window closes.
  void close_all();

 private:
  std::shared_ptr<velmora_engine::Engine> engine_;
  std::unique_ptr<WorkingStore> store_;
};

/// The document stored under `handle` in the locked table, or UnknownHandle.
SessionResult<OpenDoc*> resolve_doc(DocTable& docs, Handle handle);

/// Opens the user's file (with a password when it is encrypted) as a new document.
SessionResult<OpenedDocumentInfo> open_document_with_password_impl(
    SessionState& state, const std::filesystem::path& path, const std::optional<std::string>& password);

/// The answer record for a document: its engine facts, history and flags.
SessionResult<OpenedDocumentInfo> opened_document(SessionState& state,
                                                  const std::filesystem::path& working_path, Handle handle);

/// Closes a document, deleting its working copy and history. Never fails.
void close_document_impl(SessionState& state, Handle handle);

/// One edit of a document model. Errors are converted into SessionError by the edit.
using Edit = std::function<SessionResult<void>(velmora_doc::Document&)>;

/// The commit sequence: snapshot, stamp, edit, save (full or incremental), replace the
/// working copy, push the undo step, reopen under a new handle. A failure before the
/// reopen leaves the document, its files and history as they were.
SessionResult<OpenedDocumentInfo> commit_mutation_saving(SessionState& state, Handle handle, bool full,
                                                         const Edit& edit);
/// As `commit_mutation_saving` with an incremental save, leaving the modification date alone.
SessionResult<OpenedDocumentInfo> commit_mutation_unstamped(SessionState& state, Handle handle,
                                                            const Edit& edit);

/// The document's revision: it moves on with every write of its working copy.
SessionResult<std::uint64_t> document_revision(SessionState& state, Handle handle);
/// As `commit_mutation_unstamped`, for an edit worked out from the document as
/// it stood at `revision` while no lock was held: when the document has been
/// written since, nothing is done and `changed` is the answer.
SessionResult<OpenedDocumentInfo> commit_mutation_unstamped_at(SessionState& state, Handle handle,
                                                               std::uint64_t revision, const Edit& edit,
                                                               const SessionError& changed);

/// Looks at an edit as the engine opened it, under the new handle, before the
/// edit is answered; an error takes the whole commit back.
using CommitCheck = std::function<SessionResult<void>(Handle)>;
/// As `commit_mutation_saving` with an incremental save, after which `check`
/// may refuse what the engine shows: the previous working copy, model, history
/// and handle then stay as they were, and the check's error is the answer.
SessionResult<OpenedDocumentInfo> commit_mutation_checked(SessionState& state, Handle handle,
                                                          const Edit& edit, const CommitCheck& check);

/// Pushes `snapshot` on the working copy's undo stack and empties its redo stack.
void commit_undo_snapshot(SessionState& state, const std::filesystem::path& working_path, Snapshot snapshot);

/// After the working copy was rewritten and its undo step pushed: opens the new bytes in
/// the engine under a new handle, rebuilds the model, then retires the old handle. On
/// failure the previous working copy and the old handle are kept and the step is dropped.
SessionResult<OpenedDocumentInfo> reopen_after_write(SessionState& state, Handle handle,
                                                     const std::filesystem::path& working_path);

/// Whole-file undo and redo; each answers the document under a new handle.
SessionResult<OpenedDocumentInfo> undo_impl(SessionState& state, Handle handle);
SessionResult<OpenedDocumentInfo> redo_impl(SessionState& state, Handle handle);

/// Writes the working copy's bytes to the user's file (encrypted again when it was opened with a password).
SessionResult<OpenedDocumentInfo> save_document_impl(SessionState& state, Handle handle);
/// Writes the working copy's bytes to `path`, which becomes the document's file.
SessionResult<OpenedDocumentInfo> save_document_as_impl(SessionState& state, Handle handle,
                                                        const std::filesystem::path& path);

/// Replaces `target` atomically with a working copy's bytes, encrypted with `protection` when given;
/// the number of bytes written.
SessionResult<std::uint64_t> write_working_copy_to(
    std::span<const std::uint8_t> bytes, const std::filesystem::path& target,
    const std::optional<velmora_crypt::Protection>& protection);

/// Replaces `target` atomically with the content of `source` (one attempt).
SessionResult<void> copy_with_lock_retry(const std::filesystem::path& source,
                                         const std::filesystem::path& target);

}  // namespace velmora_session
