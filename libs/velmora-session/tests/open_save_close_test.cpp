// Opening, saving and closing documents with the real engine and real files.

#include <sys/resource.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <csignal>

#include "fixture.hpp"

using namespace session_test;
using namespace velmora_session;
using velmora_testing::make_numbered_pdf;
using velmora_testing::read_file;

namespace {

// The mask drops the file type bits and keeps the permission, set-id and sticky bits. If stat
// fails, the zeroed struct makes the result 0 and the test goes on after recording the failure.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

}  // namespace

TEST_F(SessionFixture, OpenMakesAPrivateByteForByteWorkingCopy) {
  const std::string original = make_numbered_pdf(2);
  const fs::path path = user_file("report.pdf", original);
  // Read before the open, because the open takes this value for its working copy and moves the
  // counter on. The expected file name below depends on it.
  const std::uint64_t id = NEXT_WORKING_ID.load();
  auto opened = open_document_with_password_impl(*state, path, std::nullopt);
  ASSERT_OK(opened);
  EXPECT_EQ(opened->page_count, 2u);
  ASSERT_EQ(opened->page_sizes.size(), 2u);
  EXPECT_EQ(opened->page_sizes[0].width, 612.0f);
  EXPECT_EQ(opened->page_sizes[0].height, 792.0f);
  EXPECT_FALSE(opened->can_undo);
  EXPECT_FALSE(opened->can_redo);
  EXPECT_FALSE(opened->is_dirty);
  EXPECT_EQ(opened->file_path, path.string());

  const std::string name = fmt::format("velmora-working-{}-{}-report.pdf", ::getpid(), id);
  // Compares the whole listing, so a stray second file fails the test as much as a wrong name
  // does.
  EXPECT_EQ(temp_files(), std::vector<std::string>{name});
  EXPECT_EQ(read_file(working_folder() / name), original);
  // The user's document may be private, so the copy must be readable and writable by its owner
  // alone, whatever the mode of the source file.
  EXPECT_EQ(mode_of(working_folder() / name), 0600u);

  // The same file opened twice: two documents, two working copies.
  auto second = open_document_with_password_impl(*state, path, std::nullopt);
  ASSERT_OK(second);
  // The id in the working copy's name is what keeps the two apart, since process and file name are
  // the same for both.
  EXPECT_NE(second->handle, opened->handle);
  EXPECT_EQ(temp_files().size(), 2u);
}

TEST_F(SessionFixture, ALargeFileIsCopiedWhileItIsRead) {
  // Large enough to be read, and copied, in several pieces by several threads,
  // with enough objects to be parsed on several threads too.
  velmora_testing::PdfBuilder b;
  // The bodies refer to each other by fixed numbers, so the order of the add calls matters:
  // catalog 1, page tree 2, page 3 and content stream 4. An object added earlier would shift them
  // all.
  const int catalog = b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R >>");
  std::string filler;
  // Fills the content stream with at least 18 MiB of PDF comment lines, which draw nothing.
  // Numbering the lines makes the pieces differ, so a piece copied to the wrong place would show
  // in the byte comparison.
  for (int i = 0; filler.size() < (std::size_t{18} << 20); ++i) filler += fmt::format("% line {}\n", i);
  b.add_stream("", filler);
  for (int i = 0; i < 3000; ++i) b.add(fmt::format("<< /N {} >>", i));
  b.set_root(catalog);
  const std::string original = b.build();
  const fs::path path = user_file("large.pdf", original);
  const std::uint64_t id = NEXT_WORKING_ID.load();
  auto opened = open_document_with_password_impl(*state, path, std::nullopt);
  ASSERT_OK(opened);
  EXPECT_EQ(opened->page_count, 1u);
  ASSERT_EQ(opened->page_sizes.size(), 1u);
  EXPECT_EQ(opened->page_sizes[0].height, 300.0f);
  EXPECT_EQ(read_file(working_folder() / working_copy_name(path, static_cast<std::uint64_t>(::getpid()), id)),
            original);
}

TEST_F(SessionFixture, FailedOpensLeaveNothingBehind) {
  const fs::path folder = user_files.path();
  auto encrypted = aes256_pdf(folder, make_numbered_pdf(1));
  ASSERT_TRUE(encrypted);
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: the file does not exist
    std::optional<std::string> password;
    SessionError expected;
  };
  // Each expected error is compared whole, except for the engine kind, where only the kind counts
  // and the empty message is a filler.
  std::vector<Case> cases = {
      {"missing.pdf", std::nullopt, std::nullopt,
       SessionError::io((folder / "missing.pdf").string() + ": No such file or directory")},
      {"not-a-pdf.pdf", "hello, world", std::nullopt, SessionError::engine("")},
      {"locked.pdf", *encrypted, std::nullopt, SessionError::password_required()},
      {"locked.pdf", *encrypted, "wrong", SessionError::doc("that password didn't open the document")},
  };
  {
    // A metadata stream inflating to 8 MiB is refused before the engine decodes it.
    velmora_testing::PdfBuilder b;
    const int catalog = b.add("<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    // Deflating twice shrinks 8 MiB of spaces to very little, so the file itself is small and only
    // the decoded size, twice the 4 MiB limit, can give it away.
    b.add_stream("/Type /Metadata /Subtype /XML /Filter [/FlateDecode /FlateDecode]",
                 velmora_testing::deflate(velmora_testing::deflate(std::string(std::size_t{8} << 20, ' '))));
    b.set_root(catalog);
    cases.push_back(
        {"metadata-bomb.pdf", b.build(), std::nullopt,
         SessionError::doc("failed to load PDF: the metadata stream is larger than 4 MiB when decoded; "
                           "the file may be a decompression bomb")});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder / c.name;
    // A case without content writes nothing, so the open meets a path that does not exist.
    if (c.content) velmora_testing::write_file(path, *c.content);
    const std::uint64_t id = NEXT_WORKING_ID.load();
    auto opened = open_document_with_password_impl(*state, path, c.password);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), c.expected.kind()) << opened.error().message();
    // The engine's wording is its own and is not pinned here.
    if (c.expected.kind() != SessionError::Kind::Engine) {
      EXPECT_EQ(opened.error(), c.expected);
    }
    // A failed open uses up its id too, even when the source file is missing. Ids are not handed
    // back, so a later open cannot meet the name of an earlier one.
    EXPECT_EQ(NEXT_WORKING_ID.load(), id + 1);
    EXPECT_TRUE(temp_files().empty());
    EXPECT_TRUE(state->docs.lock()->empty());
  }
}

// A file that the model's reader had to rebuild reaches the engine as the
// model's rewrite: PDFium, left to mend the damaged bytes its own way, could
// show other pages or other text than the model edits.
TEST_F(SessionFixture, TheEngineReadsARebuiltFileAsTheModelDoes) {
  // Two pages whose table sends page 2's content to the object of page 1's.
  std::string crossed = make_numbered_pdf(2);
  // Finds the byte offset at which an object starts: from the given text back to the nearest " 0
  // obj", then back to the line break before it, plus one. The result points at the first digit of
  // the object number, which is what a cross-reference entry holds.
  const auto object_start = [&](std::string_view inside) {
    return crossed.rfind('\n', crossed.rfind(" 0 obj", crossed.find(inside))) + 1;
  };
  // An entry is a ten-digit offset, a five-digit generation and "n". The replacement has the same
  // length, so no byte after it moves and the other offsets in the table stay right.
  const std::string entry = fmt::format("{:010} 00000 n", object_start("(Page 2)"));
  crossed.replace(crossed.find(entry), entry.size(), fmt::format("{:010} 00000 n", object_start("(Page 1)")));
  struct Case {
    const char* name;
    std::string pdf;
  };
  const Case cases[] = {
      {"an entry naming another object", crossed},
      {"every offset shifted",
       read_file(velmora_testing::source_dir() / "tests/corpus/damaged-shifted-offsets.pdf")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = open_document_with_password_impl(*state, user_file("damaged.pdf", c.pdf), std::nullopt);
    ASSERT_OK(opened);
    std::optional<velmora_doc::Document> model;
    {
      // The block ends the lock as soon as the model is copied out, so it is not held during the
      // calls below that go through the session again.
      auto docs = state->docs.lock();
      auto doc = resolve_doc(*docs, opened->handle);
      ASSERT_OK(doc);
      model = (*doc)->doc;
    }
    auto pages = model->page_count();
    ASSERT_OK(pages);
    auto rewrite = model->save_full();
    ASSERT_OK(rewrite);
    // Opens the model's rewrite straight in the engine as the reference. If the session had given
    // the engine the damaged bytes instead, its page count or page text could differ from this
    // one.
    auto rewritten =
        engine->open_bytes(velmora_engine::Bytes(rewrite->span().begin(), rewrite->span().end()));
    ASSERT_OK(rewritten);
    EXPECT_EQ(opened->page_count, *pages);
    for (std::uint32_t page = 0; page < *pages; ++page)
      EXPECT_EQ(engine_text(opened->handle, page), engine_text(*rewritten, page)) << "page " << page;
    // This handle was opened past the session, which does not know it, so the test has to close it
    // itself.
    engine->close(*rewritten);
    close_document_impl(*state, opened->handle);
  }
}

TEST_F(SessionFixture, SaveWithoutAnEditRewritesTheSameBytes) {
  const std::string original = make_numbered_pdf(3);
  const fs::path path = user_file("same.pdf", original);
  // A password given for a plain file is ignored: the document stays plain.
  auto opened = open_document_with_password_impl(*state, path, std::string("unused"));
  ASSERT_OK(opened);
  // at() throws if the handle is not in the table. The lock lives until the end of the statement,
  // so it is released before the save below.
  EXPECT_FALSE(state->docs.lock()->at(opened->handle).protection);
  auto saved = save_document_impl(*state, opened->handle);
  ASSERT_OK(saved);
  EXPECT_EQ(saved->handle, opened->handle);
  EXPECT_FALSE(saved->is_dirty);
  // With nothing edited there is no update to append, so the saved file must equal the original
  // byte for byte.
  EXPECT_EQ(read_file(path), original);
}

TEST_F(SessionFixture, RotateCommitThenSaveAppendsOneIncrementalUpdate) {
  const std::string original = make_numbered_pdf(2);
  const fs::path path = user_file("rotate.pdf", original);
  auto opened = open_document_with_password_impl(*state, path, std::nullopt);
  ASSERT_OK(opened);
  // Taken before the edit, because the commit retires this handle. The path is compared with the
  // new handle's further down.
  const fs::path working = working_path(opened->handle);

  auto rotated = rotate(opened->handle, 0);
  ASSERT_OK(rotated);
  // Each commit gives the document a new handle, so a caller has to go on with the one returned.
  // The working copy's path stays the same.
  EXPECT_NE(rotated->handle, opened->handle);
  EXPECT_TRUE(rotated->is_dirty);
  EXPECT_TRUE(rotated->can_undo);
  // A quarter turn swaps the sides of a 612 by 792 page, so its width becomes 792.
  EXPECT_EQ(rotated->page_sizes[0].width, 792.0f);
  EXPECT_EQ(working_path(rotated->handle), working);
  EXPECT_EQ(read_file(path), original);  // the user's file is untouched until save

  // The old handle is retired in the session and in the engine.
  EXPECT_EQ(rotate(opened->handle, 1).error(), SessionError::unknown_handle(opened->handle));
  EXPECT_EQ(save_document_impl(*state, opened->handle).error(), SessionError::unknown_handle(opened->handle));
  EXPECT_EQ(undo_impl(*state, opened->handle).error(), SessionError::unknown_handle(opened->handle));
  // Asks the engine directly: the session's own refusal would not show whether the engine still
  // held the old document.
  EXPECT_EQ(engine->page_count(opened->handle).error().message(),
            fmt::format("unknown document handle {}", opened->handle));

  auto saved = save_document_impl(*state, rotated->handle);
  ASSERT_OK(saved);
  EXPECT_EQ(saved->handle, rotated->handle);
  EXPECT_FALSE(saved->is_dirty);
  // Saving clears the dirty flag but keeps the history, so an edit can still be undone after it
  // was written.
  EXPECT_TRUE(saved->can_undo);
  const std::string written = read_file(path);
  // An incremental update leaves the old bytes as a prefix and adds a section with its own end
  // marker. One more "%%EOF" than before shows that the single edit made a single update.
  EXPECT_TRUE(written.starts_with(original));
  EXPECT_EQ(count_of(written, "%%EOF"), count_of(original, "%%EOF") + 1);
  EXPECT_EQ(written, read_file(working));
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  EXPECT_EQ(file_page_sizes(path), (std::vector<Size>{kLetterTurned, kLetter}));
}

// Files restricted only by an owner password open without asking, and stay
// protected when saved.
TEST_F(SessionFixture, OwnerPasswordOnlyFileOpensWithoutAPassword) {
  // Fails the test where qpdf is missing instead of passing it over, since the restricted file
  // cannot be made without it.
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  velmora_testing::write_file(user_files / "plain-source.pdf", make_numbered_pdf(2));
  const fs::path path = user_files / "restricted.pdf";
  // The first argument after --encrypt is the user password, empty here, then come the owner
  // password and the key length in bits. The empty one is why the file opens without asking.
  ASSERT_EQ(velmora_testing::run_program({"qpdf", "--encrypt", "", "ownerpw", "256", "--print=none", "--",
                                          (user_files / "plain-source.pdf").string(), path.string()})
                .exit_code,
            0);
  auto opened = open_document_with_password_impl(*state, path, std::nullopt);
  ASSERT_OK(opened);
  EXPECT_EQ(opened->page_count, 2u);
  auto rotated = rotate(opened->handle, 0);
  ASSERT_OK(rotated);
  ASSERT_OK(save_document_impl(*state, rotated->handle));
  EXPECT_NE(read_file(path).find("/Encrypt"), std::string::npos);
  // Both passwords must outlive the save: still no password needed to read, and the same owner
  // password as before.
  EXPECT_TRUE(qpdf_opens(path, ""));
  EXPECT_TRUE(qpdf_opens(path, "ownerpw"));

  // A file that needs its user password still asks for it.
  auto encrypted = aes256_pdf(user_files.path(), make_numbered_pdf(1));
  ASSERT_TRUE(encrypted);
  auto refused = open_document_with_password_impl(*state, user_file("locked.pdf", *encrypted), std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), velmora_session::SessionError::password_required());
}

TEST_F(SessionFixture, PasswordProtectedFileStaysProtectedAcrossEditAndSave) {
  auto encrypted = aes256_pdf(user_files.path(), make_numbered_pdf(2));
  ASSERT_TRUE(encrypted);
  const fs::path path = user_file("secret.pdf", *encrypted);
  auto opened = open_document_with_password_impl(*state, path, std::string("userpw"));
  ASSERT_OK(opened);
  const std::string working = working_bytes(opened->handle);
  // The working copy is held decrypted, so edits are appended to a plain file; protection is put
  // back when the user's file is written.
  EXPECT_EQ(working.find("/Encrypt"), std::string::npos);
  EXPECT_TRUE(qpdf_opens(working_path(opened->handle), ""));

  auto rotated = rotate(opened->handle, 1);
  ASSERT_OK(rotated);
  ASSERT_OK(save_document_impl(*state, rotated->handle));
  const fs::path copy = user_files / "secret-copy.pdf";
  ASSERT_OK(save_document_as_impl(*state, rotated->handle, copy));
  // Both ways of saving must protect: over the opened file, and to a new path that never held an
  // encrypted file.
  for (const fs::path& saved : {path, copy}) {
    SCOPED_TRACE(saved.string());
    EXPECT_NE(read_file(saved).find("/Encrypt"), std::string::npos);
    EXPECT_FALSE(qpdf_opens(saved, ""));
    EXPECT_TRUE(qpdf_opens(saved, "userpw"));
    EXPECT_TRUE(qpdf_opens(saved, "ownerpw"));
    const std::string bytes = read_file(saved);
    auto handle =
        engine->open_bytes_with_password(velmora_session::Bytes(bytes.begin(), bytes.end()), "ownerpw");
    ASSERT_TRUE(handle) << handle.error().message();
    auto sizes = engine->page_sizes(*handle);
    // Closed before the result is asserted, so a failing assertion, which leaves the test at once,
    // does not leave the document open in the engine.
    engine->close(*handle);
    ASSERT_TRUE(sizes);
    EXPECT_EQ((*sizes)[1].width, 792.0f);  // the edit is in the protected file
  }
}

TEST_F(SessionFixture, FailedSavesKeepTheUsersFileAndTheDocumentsState) {
  const std::string original = make_numbered_pdf(2);
  const fs::path path = user_file("keep.pdf", original);
  ::chmod(path.c_str(), 0640);
  auto opened = open_document_with_password_impl(*state, path, std::nullopt);
  ASSERT_OK(opened);
  auto rotated = rotate(opened->handle, 0);
  ASSERT_OK(rotated);
  // The later checks all use the handle from the commit; the opened one is retired by now.
  const Handle h = rotated->handle;

  // Save-as into a missing folder, or over a folder: Io, nothing changes.
  fs::create_directory(user_files / "a-folder");
  // Gives the folder some content. The listing at the end is not recursive, so this file does not
  // appear in it.
  velmora_testing::write_file(user_files / "a-folder" / "inside.txt", "x");
  // After each refusal the document must still name its old file and still be dirty; otherwise the
  // next plain save would go to the wrong place or the user would think the edit was stored.
  for (const fs::path& target : {user_files / "missing" / "x.pdf", user_files / "a-folder"}) {
    auto saved = save_document_as_impl(*state, h, target);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), SessionError::Kind::Io);
    EXPECT_EQ(info(h).file_path, path.string());
    EXPECT_TRUE(info(h).is_dirty);
  }
  // The error names the file that could not be written.
  EXPECT_EQ(save_document_as_impl(*state, h, user_files / "missing" / "x.pdf").error().message(),
            "I/O error: " + (user_files / "missing" / "x.pdf").string() + ": No such file or directory");

  // A good save replaces the file whole and keeps its permission bits; nothing else stays behind.
  const std::string kept = read_file(working_path(h));
  ASSERT_OK(save_document_impl(*state, h));
  EXPECT_EQ(read_file(path), kept);
  // The 0640 set above differs from the 0600 of a working copy, so a save that let the copy's mode
  // through would be noticed.
  EXPECT_EQ(mode_of(path), 0640u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(user_files.path()))
    names.push_back(e.path().filename().string());
  // Directory iteration has no set order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a-folder", "keep.pdf"}));
}

TEST_F(SessionFixture, SaveAsMovesTheDocumentToTheNewFile) {
  const fs::path path = user_file("first.pdf", make_numbered_pdf(1));
  auto opened = open_document_with_password_impl(*state, path, std::nullopt);
  ASSERT_OK(opened);
  auto rotated = rotate(opened->handle, 0);
  ASSERT_OK(rotated);
  const fs::path second = user_files / "second.pdf";
  auto saved = save_document_as_impl(*state, rotated->handle, second);
  ASSERT_OK(saved);
  EXPECT_EQ(saved->file_path, second.string());
  EXPECT_FALSE(saved->is_dirty);
  EXPECT_EQ(saved->handle, rotated->handle);
  EXPECT_EQ(read_file(second), working_bytes(rotated->handle));

  // A further edit and a plain save show where the document now lives: the second file takes the
  // change and the first keeps its original bytes.
  auto again = rotate(rotated->handle, 0);
  ASSERT_OK(again);
  ASSERT_OK(save_document_impl(*state, again->handle));
  EXPECT_EQ(read_file(second), working_bytes(again->handle));
  EXPECT_EQ(read_file(path), make_numbered_pdf(1));
}

TEST_F(SessionFixture, CloseDeletesTheWorkingCopyAndHistory) {
  const fs::path path = user_file("close.pdf", make_numbered_pdf(1));
  auto opened = open_document_with_password_impl(*state, path, std::nullopt);
  ASSERT_OK(opened);
  auto rotated = rotate(opened->handle, 0);
  ASSERT_OK(rotated);
  close_document_impl(*state, rotated->handle);
  EXPECT_TRUE(temp_files().empty());
  EXPECT_TRUE(state->docs.lock()->empty());
  // The rotation above made an entry in the history, so this shows the entry was removed and not
  // that there was none.
  EXPECT_TRUE(state->history.lock()->empty());
  EXPECT_FALSE(engine->page_count(rotated->handle));
  close_document_impl(*state, rotated->handle);  // unknown now: still returns normally
}

TEST_F(SessionFixture, CloseAllAndTheEndOfTheSessionLeaveNoWorkingCopy) {
  auto encrypted = aes256_pdf(user_files.path(), make_numbered_pdf(1));
  ASSERT_TRUE(encrypted);
  std::vector<fs::path> files = {user_file("one.pdf", make_numbered_pdf(1)),
                                 user_file("two.pdf", make_numbered_pdf(2)),
                                 user_file("locked.pdf", *encrypted)};
  std::vector<Handle> handles;
  for (const fs::path& f : files) {
    // The same password is given for all three files: the encrypted one needs it, and for the two
    // plain ones it is ignored.
    auto opened = open_document_with_password_impl(*state, f, std::string("userpw"));
    ASSERT_OK(opened);
    handles.push_back(opened->handle);
  }
  // The new handle is dropped on purpose, so handles[0] is retired from here on. close_all must
  // find the document through the session's own table, not through a handle the caller kept.
  ASSERT_OK(rotate(handles[0], 0));
  // Still one working copy for each open file: the commit worked on the existing copy and did not
  // add another.
  EXPECT_EQ(temp_files().size(), files.size());
  state->close_all();
  EXPECT_TRUE(temp_files().empty());
  EXPECT_TRUE(state->docs.lock()->empty());
  EXPECT_TRUE(state->history.lock()->empty());
  for (Handle h : handles) EXPECT_FALSE(engine->page_count(h));

  // The session's end closes what is still open.
  for (const fs::path& f : files)
    ASSERT_OK(open_document_with_password_impl(*state, f, std::string("userpw")));
  EXPECT_EQ(temp_files().size(), files.size());
  // Destroys the session while three documents are open, so its destructor has to do the clean-up.
  // Nothing below may use state.
  state.reset();
  EXPECT_TRUE(temp_files().empty());
}

// Mended: a save that fails part-way (here: the file-size limit is hit while
// writing) leaves the user's file whole, not truncated.
TEST_F(SessionFixture, SaveInterruptedWhileWritingLeavesTheUsersFileWhole) {
  const std::string original = make_numbered_pdf(2);
  const fs::path path = user_file("whole.pdf", original);
  auto opened = open_document_with_password_impl(*state, path, std::nullopt);
  ASSERT_OK(opened);
  auto rotated = rotate(opened->handle, 0);
  ASSERT_OK(rotated);
  // Makes sure the limit set below is really hit: the file to be written has to be larger than the
  // original plus 16 bytes, or the save would succeed.
  ASSERT_GT(working_bytes(rotated->handle).size(), original.size() + 16);

  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default this signal ends the process when the limit is crossed. Ignored, it lets the write
  // fail with EFBIG, which is the "File too large" expected below.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary process may
  // raise the soft one again afterwards.
  limit.rlim_cur = original.size() + 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  auto saved = save_document_impl(*state, rotated->handle);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // Limit and handler are put back before the first assertion, because a fatal failure leaves the
  // test and later tests would otherwise run under the small limit.
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), SessionError::io(path.string() + ": File too large"));
  EXPECT_EQ(read_file(path), original);
  EXPECT_TRUE(info(rotated->handle).is_dirty);
  // Only the user's file is left in the folder, so the partly written replacement was removed as
  // well.
  EXPECT_EQ(std::distance(fs::directory_iterator(user_files.path()), fs::directory_iterator()), 1);
}

// Answers read the page sizes from the model where it reads the page boxes as
// the engine does and ask the engine otherwise: either way, after open and
// after a commit, they are the sizes the engine gives.
TEST_F(SessionFixture, AnsweredPageSizesAreTheEnginesSizes) {
  struct Case {
    const char* name;
    std::string inherited;           // entries of the page tree's root node
    std::vector<std::string> pages;  // each page's own entries
  };
  // Each case is one file, with one page for each string. The values are chosen where readings can
  // part: "/Rotate 540" comes to 180 after a full turn, "[612 792 0 0]" has its corners swapped,
  // and some crop boxes reach past the media box or miss it entirely. An empty string takes
  // everything from the root node.
  const std::vector<Case> cases = {
      {"plain boxes",
       "/MediaBox [0 0 595.276 841.89] /Rotate 90",
       {"", "/Rotate 0", "/Rotate -90", "/Rotate 540", "/MediaBox [612 792 0 0]",
        "/CropBox [10.5 20 300 400]", "/CropBox [-50 -50 5000 5000] /Rotate 270",
        "/MediaBox [0 0 200 100] /CropBox [50 0 400 80]"}},
      {"no media box", "", {"", "/CropBox [0 0 100 50]"}},
      {"odd rotations", "", {"/Rotate 45", "/Rotate 90.0", "/Rotate -100"}},
      {"crop outside the media box", "/MediaBox [0 0 100 100]", {"/CropBox [200 200 300 300]"}},
      {"malformed boxes", "", {"/MediaBox [0 0 612]", "/MediaBox [0 0 0 0]", "/MediaBox (letter)"}},
      {"user unit", "", {"/UserUnit 2 /MediaBox [0 0 100 200]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora_testing::PdfBuilder b;
    // Pages name their parent and the root names its pages, so the catalog's and root's numbers
    // are reserved first and their bodies set once the pages exist.
    const int catalog = b.reserve();
    const int root = b.reserve();
    std::string kids;
    for (const std::string& entries : c.pages)
      kids +=
          fmt::format("{} 0 R ", b.add(fmt::format("<< /Type /Page /Parent {} 0 R {} >>", root, entries)));
    b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count {} {} >>", kids, c.pages.size(), c.inherited));
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", root));
    b.set_root(catalog);

    auto opened = open_document_with_password_impl(*state, user_file("sizes.pdf", b.build()), std::nullopt);
    ASSERT_OK(opened);
    // Compares an answer with the engine's sizes for the same handle, exactly and without
    // tolerance. A fatal assertion in here leaves only the lambda, so the test itself goes on to
    // the next step.
    auto answered = [&](const OpenedDocumentInfo& info) {
      auto from_engine = engine->page_sizes(info.handle);
      ASSERT_OK(from_engine);
      ASSERT_EQ(info.page_sizes.size(), from_engine->size());
      EXPECT_EQ(info.page_count, from_engine->size());
      for (std::size_t i = 0; i < from_engine->size(); ++i) {
        EXPECT_EQ(info.page_sizes[i].width, (*from_engine)[i].width) << "page " << i;
        EXPECT_EQ(info.page_sizes[i].height, (*from_engine)[i].height) << "page " << i;
      }
    };
    answered(*opened);
    // The commit yields a new handle and a new answer, so the comparison is repeated for it. Only
    // page 0 is turned; the other pages show that their sizes came through unchanged.
    auto turned = rotate(opened->handle, 0);
    ASSERT_OK(turned);
    answered(*turned);
    close_document_impl(*state, turned->handle);
  }
}

// The working copy is written while the file is parsed and opened: when that
// write fails, the open fails with its error, and a file that was in the way
// is left as it was.
TEST_F(SessionFixture, FailedWorkingCopyWriteFailsTheOpen) {
  const fs::path path = user_file("doc.pdf", make_numbered_pdf(2));
  // This document stays open, so that the failing open below can be seen to leave another document
  // and its working copy alone.
  ASSERT_OK(open_document_with_password_impl(*state, path, std::nullopt));
  // Builds the name the next open will choose, so the counter has to be read after the open above
  // has taken its id, and no other open may come between.
  const fs::path in_the_way =
      working_folder() /
      working_copy_name(path, static_cast<std::uint64_t>(::getpid()), NEXT_WORKING_ID.load());
  velmora_testing::write_file(in_the_way, "not ours");

  auto failed = open_document_with_password_impl(*state, path, std::nullopt);
  ASSERT_FALSE(failed);
  // The copy is created only if the name is free. An existing file is an error and is not
  // overwritten, which is what keeps "not ours" in place.
  EXPECT_EQ(failed.error(), SessionError::io(std::make_error_code(std::errc::file_exists)));
  EXPECT_EQ(read_file(in_the_way), "not ours");
  // The two files are the first document's working copy and the one in the way; the failed open
  // added none and, by the next check, no document either.
  EXPECT_EQ(temp_files().size(), 2u);
  EXPECT_EQ(state->docs.lock()->size(), 1u);
}
