// The commit sequence, undo and redo, and what a failure at each step leaves.

#include <sys/resource.h>

#include <csignal>

#include "fixture.hpp"

using namespace session_test;
using namespace velmora_session;
using velmora_testing::make_numbered_pdf;
using velmora_testing::read_file;

namespace {

class CommitTest : public SessionFixture {
 protected:
  Handle open_file(int pages = 2) {
    original = make_numbered_pdf(pages);
    path = user_file("doc.pdf", original);
    auto opened = open_document_with_password_impl(*state, path, std::nullopt);
    EXPECT_TRUE(opened) << opened.error().message();
    return opened.value_or(OpenedDocumentInfo{}).handle;
  }

  std::string original;
  fs::path path;
};

// An edit that changes the model and then fails, as a half-done edit does.
const Edit kHalfDoneEdit = [](velmora_doc::Document& doc) -> SessionResult<void> {
  if (auto r = doc.rotate_page(0, 90); !r) return std::unexpected(SessionError::doc(r.error().message()));
  return std::unexpected(SessionError::doc("edit failed part-way"));
};

}  // namespace

TEST_F(CommitTest, TwentyOneEditsThenTwentyUndos) {
  Handle h = open_file();
  for (int i = 0; i < 21; ++i) {
    auto edited = rotate(h, 0);
    ASSERT_OK(edited);
    h = edited->handle;
  }
  // Each commit appended one update to the one before, readable by independent readers.
  const fs::path working = working_path(h);
  const std::string bytes = velmora_testing::read_file(working);
  EXPECT_TRUE(bytes.starts_with(original));
  EXPECT_EQ(count_of(bytes, "%%EOF"), count_of(original, "%%EOF") + 21);
  EXPECT_EQ(velmora_testing::qpdf_check(working), "");
  EXPECT_EQ(file_page_sizes(working), (std::vector<Size>{kLetterTurned, kLetter}));
  for (int i = 0; i < 20; ++i) {
    auto undone = undo_impl(*state, h);
    ASSERT_OK(undone);
    EXPECT_EQ(undone->can_undo, i < 19);
    EXPECT_TRUE(undone->can_redo);
    EXPECT_TRUE(undone->is_dirty);
    h = undone->handle;
  }
  EXPECT_EQ(undo_impl(*state, h).error(), SessionError::doc("nothing to undo"));
  EXPECT_OK(engine->page_count(h));  // the handle stays valid
  // 20 redo steps are kept as well.
  for (int i = 0; i < 20; ++i) {
    auto redone = redo_impl(*state, h);
    ASSERT_OK(redone);
    h = redone->handle;
  }
  EXPECT_EQ(redo_impl(*state, h).error(), SessionError::doc("nothing to redo"));
}

TEST_F(CommitTest, UndoAndRedoRestoreTheWorkingCopyByteForByte) {
  Handle h = open_file();
  EXPECT_EQ(undo_impl(*state, h).error(), SessionError::doc("nothing to undo"));
  EXPECT_EQ(redo_impl(*state, h).error(), SessionError::doc("nothing to redo"));
  ASSERT_OK(save_document_impl(*state, h));

  auto edited = rotate(h, 1);
  ASSERT_OK(edited);
  const std::string edited_bytes = working_bytes(edited->handle);
  ASSERT_TRUE(edited_bytes.starts_with(original));

  auto undone = undo_impl(*state, edited->handle);
  ASSERT_OK(undone);
  EXPECT_EQ(working_bytes(undone->handle), original);
  EXPECT_FALSE(undone->can_undo);
  EXPECT_TRUE(undone->can_redo);
  EXPECT_FALSE(undone->is_dirty);  // back at the saved state: nothing left to save
  EXPECT_EQ(undone->page_sizes[1].width, 612.0f);
  EXPECT_FALSE(engine->page_count(edited->handle));

  auto redone = redo_impl(*state, undone->handle);
  ASSERT_OK(redone);
  EXPECT_EQ(working_bytes(redone->handle), edited_bytes);
  EXPECT_EQ(redone->page_sizes[1].width, 792.0f);
  EXPECT_TRUE(redone->can_undo);
  EXPECT_FALSE(redone->can_redo);

  // A new edit after an undo ends the redo chain.
  auto again = undo_impl(*state, redone->handle);
  ASSERT_OK(again);
  auto fresh = rotate(again->handle, 0);
  ASSERT_OK(fresh);
  EXPECT_FALSE(fresh->can_redo);
  EXPECT_EQ(redo_impl(*state, fresh->handle).error(), SessionError::doc("nothing to redo"));

  // The model follows the restored bytes: saving after an undo writes what the undo restored.
  auto back = undo_impl(*state, fresh->handle);
  ASSERT_OK(back);
  auto next = rotate(back->handle, 1, 180);
  ASSERT_OK(next);
  ASSERT_OK(save_document_impl(*state, next->handle));
  EXPECT_EQ(file_page_sizes(path), (std::vector<Size>{kLetter, kLetter}));
  EXPECT_TRUE(read_file(path).starts_with(original));
  EXPECT_EQ(count_of(read_file(path), "%%EOF"), count_of(original, "%%EOF") + 1);
}

// Mended: a failed edit, save or write leaves nothing of itself in the model, so
// the next commit saves only its own edit.
TEST_F(CommitTest, FailedCommitLeavesNoPartialEditForTheNextOne) {
  enum class Failure { Edit, Write };
  for (Failure failure : {Failure::Edit, Failure::Write}) {
    SCOPED_TRACE(failure == Failure::Edit ? "edit" : "write");
    Handle h = open_file();
    const fs::path working = working_path(h);
    SessionResult<OpenedDocumentInfo> failed = std::unexpected(SessionError::doc(""));
    if (failure == Failure::Edit) {
      failed = commit_mutation_saving(*state, h, false, kHalfDoneEdit);
      EXPECT_EQ(failed.error(), SessionError::doc("edit failed part-way"));
    } else {
      store->fail_write = true;
      failed = rotate(h, 0);
      store->fail_write = false;
      EXPECT_EQ(failed.error(), SessionError::io("forced write failure"));
    }
    EXPECT_EQ(read_file(working), original);
    EXPECT_FALSE(info(h).can_undo);
    EXPECT_FALSE(info(h).is_dirty);
    EXPECT_EQ(temp_files().size(), 1u);

    auto good = rotate(h, 1);
    ASSERT_OK(good);
    ASSERT_OK(save_document_impl(*state, good->handle));
    EXPECT_EQ(file_page_sizes(path), (std::vector<Size>{kLetter, kLetterTurned}));
    EXPECT_EQ(count_of(read_file(path), "%%EOF"), count_of(original, "%%EOF") + 1);
    EXPECT_EQ(count_of(read_file(path), "/Rotate"), 1u);
    close_document_impl(*state, good->handle);
  }
}

TEST_F(CommitTest, FailedEditOfADeletionLeavesEverythingAsItWas) {
  Handle h = open_file(2);
  auto refused = pages::delete_pages_impl(*state, h, {0, 1});
  EXPECT_EQ(refused.error(), SessionError::doc("a document has to keep at least one page"));
  EXPECT_EQ(working_bytes(h), original);
  EXPECT_FALSE(info(h).can_undo);
  EXPECT_OK(engine->page_count(h));
}

// Mended: the new bytes are opened before the old handle is retired; when that
// fails, the previous working copy, the old handle and the history are kept.
TEST_F(CommitTest, ForcedReopenFailureKeepsTheOldHandleWorking) {
  Handle h = open_file();
  engine->fail_open_bytes = true;
  auto failed = rotate(h, 0);
  engine->fail_open_bytes = false;
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), SessionError::engine("failed to open document: forced failure"));
  EXPECT_EQ(working_bytes(h), original);
  OpenedDocumentInfo kept = info(h);
  EXPECT_EQ(kept.page_count, 2u);
  EXPECT_FALSE(kept.can_undo);
  EXPECT_FALSE(kept.is_dirty);

  // The document goes on from the old handle, without the failed edit.
  auto good = rotate(h, 1);
  ASSERT_OK(good);
  ASSERT_OK(save_document_impl(*state, good->handle));
  EXPECT_EQ(file_page_sizes(path), (std::vector<Size>{kLetter, kLetterTurned}));
  const std::string edited = working_bytes(good->handle);

  // The same for undo and for redo: each failed move is taken back.
  engine->fail_open_bytes = true;
  EXPECT_EQ(undo_impl(*state, good->handle).error().kind(), SessionError::Kind::Engine);
  engine->fail_open_bytes = false;
  EXPECT_EQ(working_bytes(good->handle), edited);
  EXPECT_TRUE(info(good->handle).can_undo);
  EXPECT_FALSE(info(good->handle).can_redo);

  auto undone = undo_impl(*state, good->handle);
  ASSERT_OK(undone);
  engine->fail_open_bytes = true;
  EXPECT_EQ(redo_impl(*state, undone->handle).error().kind(), SessionError::Kind::Engine);
  engine->fail_open_bytes = false;
  EXPECT_EQ(working_bytes(undone->handle), original);
  EXPECT_FALSE(info(undone->handle).can_undo);
  EXPECT_TRUE(info(undone->handle).can_redo);
  // A commit that cannot be reopened does not end the redo chain either.
  engine->fail_open_bytes = true;
  EXPECT_EQ(rotate(undone->handle, 0).error().kind(), SessionError::Kind::Engine);
  engine->fail_open_bytes = false;
  EXPECT_TRUE(info(undone->handle).can_redo);
  EXPECT_EQ(working_bytes(undone->handle), original);

  auto redone = redo_impl(*state, undone->handle);
  ASSERT_OK(redone);
  EXPECT_EQ(working_bytes(redone->handle), edited);
}

// Mended: a reopen whose document was closed meanwhile answers UnknownHandle and
// neither brings the document back nor writes its working copy again.
TEST_F(CommitTest, ReopenOfADocumentClosedMeanwhileAnswersUnknownHandle) {
  Handle h = open_file();
  engine->before_open_bytes = [&] { close_document_impl(*state, h); };
  auto failed = rotate(h, 0);
  engine->before_open_bytes = nullptr;
  EXPECT_EQ(failed.error(), SessionError::unknown_handle(h));
  EXPECT_TRUE(state->docs.lock()->empty());
  EXPECT_TRUE(temp_files().empty());

  // Asked directly for a handle the table does not hold: no document is made up.
  EXPECT_EQ(reopen_after_write(*state, 9999, working_folder() / "velmora-working-x.pdf").error(),
            SessionError::unknown_handle(9999));
  EXPECT_TRUE(state->docs.lock()->empty());
}

// Mended: an undo or redo whose write fails leaves both stacks as they were.
TEST_F(CommitTest, FailedUndoWriteLeavesBothStacks) {
  Handle h = open_file();
  auto edited = rotate(h, 0);
  ASSERT_OK(edited);
  const std::string edited_bytes = working_bytes(edited->handle);
  store->fail_write = true;
  EXPECT_EQ(undo_impl(*state, edited->handle).error(), SessionError::io("forced write failure"));
  store->fail_write = false;
  EXPECT_TRUE(info(edited->handle).can_undo);
  EXPECT_FALSE(info(edited->handle).can_redo);
  EXPECT_EQ(working_bytes(edited->handle), edited_bytes);

  auto undone = undo_impl(*state, edited->handle);
  ASSERT_OK(undone);
  store->fail_write = true;
  EXPECT_EQ(redo_impl(*state, undone->handle).error(), SessionError::io("forced write failure"));
  store->fail_write = false;
  EXPECT_FALSE(info(undone->handle).can_undo);
  EXPECT_TRUE(info(undone->handle).can_redo);
  EXPECT_OK(redo_impl(*state, undone->handle));
}

// A write that fails part-way through appending an update (the file-size
// limit is reached after a few bytes) cuts the working copy back to its
// previous end: the file and the document are as before, for a commit and for
// a redo alike.
TEST_F(CommitTest, FailedAppendCutsTheWorkingCopyBack) {
  Handle h = open_file();
  const fs::path working = working_path(h);
  auto with_tight_size_limit = [&](auto step) {
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    tight.rlim_cur = fs::file_size(working) + 8;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &tight);
    auto result = step();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    return result;
  };

  auto failed = with_tight_size_limit([&] { return rotate(h, 0); });
  EXPECT_EQ(failed.error(), SessionError::io(std::make_error_code(std::errc::file_too_large)));
  EXPECT_EQ(read_file(working), original);
  EXPECT_FALSE(info(h).can_undo);
  EXPECT_FALSE(info(h).is_dirty);
  EXPECT_EQ(info(h).page_sizes[0].width, 612.0f);

  auto edited = rotate(h, 1);
  ASSERT_OK(edited);
  const std::string edited_bytes = read_file(working);
  EXPECT_EQ(count_of(edited_bytes, "%%EOF"), count_of(original, "%%EOF") + 1);
  EXPECT_EQ(file_page_sizes(working), (std::vector<Size>{kLetter, kLetterTurned}));

  auto undone = undo_impl(*state, edited->handle);
  ASSERT_OK(undone);
  EXPECT_EQ(read_file(working), original);
  auto refused = with_tight_size_limit([&] { return redo_impl(*state, undone->handle); });
  EXPECT_EQ(refused.error().kind(), SessionError::Kind::Io);
  EXPECT_EQ(read_file(working), original);
  EXPECT_FALSE(info(undone->handle).can_undo);
  EXPECT_TRUE(info(undone->handle).can_redo);
  auto redone = redo_impl(*state, undone->handle);
  ASSERT_OK(redone);
  EXPECT_EQ(read_file(working), edited_bytes);
}

// Mended: a working copy removed behind the session's back (a temporary-files
// cleaner) loses nothing. Save and save-as write the bytes the session holds,
// and edits and undo write the working copy anew.
TEST_F(CommitTest, RemovedWorkingCopyIsWrittenAgainFromHeldBytes) {
  Handle h = open_file();
  const fs::path working = working_path(h);
  auto edited = rotate(h, 0);
  ASSERT_OK(edited);
  const std::string edited_bytes = read_file(working);

  fs::remove(working);
  auto saved = save_document_impl(*state, edited->handle);
  ASSERT_OK(saved);
  EXPECT_FALSE(saved->is_dirty);
  EXPECT_EQ(read_file(path), edited_bytes);
  fs::remove(working);
  const fs::path other = user_files / "other.pdf";
  ASSERT_OK(save_document_as_impl(*state, edited->handle, other));
  EXPECT_EQ(read_file(other), edited_bytes);

  fs::remove(working);
  auto undone = undo_impl(*state, edited->handle);
  ASSERT_OK(undone);
  EXPECT_EQ(read_file(working), original);

  fs::remove(working);
  auto again = rotate(undone->handle, 1);
  ASSERT_OK(again);
  EXPECT_TRUE(read_file(working).starts_with(original));
  EXPECT_EQ(file_page_sizes(working), (std::vector<Size>{kLetter, kLetterTurned}));
  EXPECT_EQ(temp_files().size(), 1u);
}

TEST_F(CommitTest, FullSaveRewritesTheWorkingCopy) {
  Handle h = open_file();
  auto rewritten =
      commit_mutation_saving(*state, h, true, [](velmora_doc::Document&) { return SessionResult<void>{}; });
  ASSERT_OK(rewritten);
  const std::string bytes = working_bytes(rewritten->handle);
  EXPECT_FALSE(bytes.starts_with(original));
  EXPECT_EQ(count_of(bytes, "%%EOF"), 1u);
  EXPECT_TRUE(rewritten->can_undo);
}

// Steps beyond the history's model budget keep their bytes only: restoring one
// parses it again, with the same bytes, sizes and later saves as a kept model,
// and a failed reopen of one is taken back as well.
TEST_F(CommitTest, StepsWithoutKeptModelsAreParsedAgain) {
  Handle h = open_file();
  const fs::path working = working_path(h);
  (*state->history.lock())[working].model_object_budget = 0;
  auto first = rotate(h, 0);
  ASSERT_OK(first);
  const std::string one = read_file(working);
  auto second = rotate(first->handle, 1);
  ASSERT_OK(second);
  const std::string two = read_file(working);

  auto undone = undo_impl(*state, second->handle);
  ASSERT_OK(undone);
  EXPECT_EQ(read_file(working), one);
  EXPECT_EQ(undone->page_sizes[1].width, 612.0f);
  auto redone = redo_impl(*state, undone->handle);
  ASSERT_OK(redone);
  EXPECT_EQ(read_file(working), two);
  EXPECT_EQ(redone->page_sizes[1].width, 792.0f);

  engine->fail_open_bytes = true;
  EXPECT_EQ(undo_impl(*state, redone->handle).error().kind(), SessionError::Kind::Engine);
  engine->fail_open_bytes = false;
  EXPECT_EQ(read_file(working), two);
  EXPECT_EQ(info(redone->handle).page_sizes[1].width, 792.0f);

  auto back = undo_impl(*state, redone->handle);
  ASSERT_OK(back);
  auto start = undo_impl(*state, back->handle);
  ASSERT_OK(start);
  EXPECT_EQ(read_file(working), original);
  auto next = rotate(start->handle, 1, 180);
  ASSERT_OK(next);
  ASSERT_OK(save_document_impl(*state, next->handle));
  EXPECT_EQ(file_page_sizes(path), (std::vector<Size>{kLetter, kLetter}));
  EXPECT_EQ(count_of(read_file(path), "%%EOF"), count_of(original, "%%EOF") + 1);
}

// An edit worked out with no lock held is written only onto the revision it
// was worked out from; one written meanwhile is refused and left as it is.
TEST_F(CommitTest, EditOfAnEarlierRevisionIsRefused) {
  const Handle h = open_file();
  const SessionError changed = SessionError::doc("changed meanwhile");
  const Edit turn = [](velmora_doc::Document& doc) -> SessionResult<void> {
    if (auto r = doc.rotate_page(0, 90); !r) return std::unexpected(SessionError::doc(r.error().message()));
    return {};
  };
  auto noted = document_revision(*state, h);
  ASSERT_OK(noted);
  auto first = commit_mutation_unstamped_at(*state, h, *noted, turn, changed);
  ASSERT_OK(first);
  EXPECT_EQ(file_page_sizes(working_path(first->handle)), (std::vector<Size>{kLetterTurned, kLetter}));

  auto stale = document_revision(*state, first->handle);
  ASSERT_OK(stale);
  ++state->docs.lock()->at(first->handle).revision;  // written by someone else meanwhile
  const std::string before = working_bytes(first->handle);
  bool ran = false;
  auto refused = commit_mutation_unstamped_at(
      *state, first->handle, *stale,
      [&](velmora_doc::Document& doc) {
        ran = true;
        return turn(doc);
      },
      changed);
  EXPECT_EQ(refused.error(), changed);
  EXPECT_FALSE(ran);
  EXPECT_EQ(working_bytes(first->handle), before);
  auto undone = undo_impl(*state, first->handle);  // the one step is still the first edit
  ASSERT_OK(undone);
  EXPECT_FALSE(undone->can_undo);

  EXPECT_EQ(document_revision(*state, 987654).error(), SessionError::unknown_handle(987654));
  EXPECT_EQ(commit_mutation_unstamped_at(*state, 987654, 0, turn, changed).error(),
            SessionError::unknown_handle(987654));
}
