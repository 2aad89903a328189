// Working-copy names and folder, the atomic file writer and the file-system store.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include <velmora_session/atomic_file.hpp>
#include <velmora_session/held_bytes.hpp>
#include <velmora_session/paged_file.hpp>
#include <velmora_session/working_folder.hpp>
#include <velmora_session/working_store.hpp>
#include <velmora_testing/testing.hpp>
#include <velmora_utf/utf.hpp>

namespace fs = std::filesystem;
using namespace velmora_session;
using velmora_testing::read_file;
using velmora_testing::TempDir;
using velmora_testing::write_file;

namespace {

// Follows links, so for a link this gives the mode of what it leads to. The mask drops the
// file-type bits, which lets the result be compared with a plain 0600.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A view, not a copy: the text must outlive the span. Literals do, and so do the named strings
// passed here.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Folder iteration has no set order, so the names are sorted to compare with a fixed list. Hidden
// entries are included, which is how the tests notice a leftover ".tmp".
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Text counts as valid when the lossy conversion has nothing to change in it.
bool valid_utf8(std::string_view s) { return velmora_utf::utf8_lossy(s) == s; }

// The indices of the memory pages of `bytes` (which begin a page) held in memory.
std::vector<std::size_t> held_pages(const pdfobj::SharedBytes& bytes) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // One flag byte for each page, rounded up so that a partly filled last page counts: six pages
  // and 100 bytes need seven flags.
  std::vector<unsigned char> flags((bytes.size() + page - 1) / page);
  // mincore wants a start address on a page boundary, hence the condition on `bytes`. The cast
  // only satisfies its signature, as the call does not write to the pages.
  EXPECT_EQ(::mincore(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), flags.data()), 0);
  std::vector<std::size_t> held;
  // Just the lowest bit of a flag says whether the page is in memory; the other bits have no
  // defined meaning.
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (flags[i] & 1) held.push_back(i);
  return held;
}

}  // namespace

TEST(WorkingCopyName, StemRules) {
  // Only the last extension is cut, and a leading dot does not start one. A path that gives no
  // usable name falls back to "document", and a byte that is not UTF-8 becomes the three-byte
  // replacement character.
  struct Case {
    const char* path;
    const char* stem;
  } cases[] = {
      {"/home/u/report.pdf", "report"},
      {"/home/u/archive.tar.pdf", "archive.tar"},
      {"/home/u/.profile", ".profile"},
      {"/home/u/noext", "noext"},
      {"/home/u/..", "document"},
      {"", "document"},
      {"/home/u/bad\xff"
       "name.pdf",
       "bad\xEF\xBF\xBDname"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_stem_text(c.path), c.stem) << c.path;
  }
  // The first number is the process id, the one the folder clean-up looks at, and the stem comes
  // last.
  EXPECT_EQ(working_copy_name("/x/report.pdf", 42, 7), "velmora-working-42-7-report.pdf");
}

TEST(WorkingCopyName, LongStemIsShortenedAtACharacterBoundary) {
  // 200 three-byte characters: far beyond any file-name limit.
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "\xE2\x82\xAC";  // euro sign
  // The second number is the largest 64-bit value, 20 digits long, so the stem gets very little
  // room. The stem itself is 600 bytes before shortening.
  const std::string name = working_copy_name("/x/" + stem + ".pdf", 4194304, 18446744073709551615ull);
  // The temporary suffix takes 33 bytes, so the name may have 222 at most. The prefix with both
  // numbers takes 45 and ".pdf" 4, which leaves 173 bytes: room for no more than 57 of the 200
  // characters.
  const std::string longest_temp = name + ".velmora-tmp-18446744073709551615";
  EXPECT_LE(longest_temp.size(), 255u);
  EXPECT_TRUE(valid_utf8(name)) << name;
  // A whole character right after the numbers, and another right before the extension, show that
  // the cut fell between characters.
  EXPECT_TRUE(name.starts_with("velmora-working-4194304-18446744073709551615-\xE2\x82\xAC"));
  EXPECT_TRUE(name.ends_with("\xE2\x82\xAC.pdf"));

  // The shortened name really can be created, with its temporary siblings.
  TempDir dir;
  FsWorkingStore store;
  const fs::path path = dir / name;
  ASSERT_TRUE(write_new_file(path, bytes_of("x")));
  ASSERT_TRUE(store.write(path, bytes_of("yy")));
  EXPECT_EQ(read_file(path), "yy");
}

TEST(AtomicFile, NewFileIsPrivateAndNeverFollowsOrReplaces) {
  TempDir dir;
  const fs::path path = dir / "new.pdf";
  ASSERT_TRUE(write_new_file(path, bytes_of("content")));
  EXPECT_EQ(read_file(path), "content");
  EXPECT_EQ(mode_of(path), 0600u);

  // An existing file is an error and stays untouched.
  auto again = write_new_file(path, bytes_of("other"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), std::errc::file_exists);
  EXPECT_EQ(read_file(path), "content");

  // A planted link is neither followed nor removed.
  const fs::path victim = dir / "victim";
  write_file(victim, "victim");
  const fs::path link = dir / "link.pdf";
  fs::create_symlink(victim, link);
  EXPECT_FALSE(write_new_file(link, bytes_of("attack")));
  EXPECT_EQ(read_file(victim), "victim");
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST(AtomicFile, ReplaceKeepsTheTargetsPermissionsAndLinks) {
  TempDir dir;
  const fs::path target = dir / "user.pdf";
  write_file(target, "old");
  // 0640 is neither the private 0600 nor the 0644 a new file gets under umask 022, so finding it
  // afterwards shows that it was taken from the old target.
  fs::permissions(target, fs::perms(0640));
  ASSERT_TRUE(replace_file(target, ".tmp", std::string_view("new"), {.mode = FileMode::KeepTarget}));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0640u);

  const fs::path link = dir / "link.pdf";
  fs::create_symlink(target, link);
  // A rename onto a link replaces the link itself. For the link to survive, the new content has to
  // be put in place at the file it leads to.
  ASSERT_TRUE(replace_file(link, ".tmp", std::string_view("through link"),
                           {.mode = FileMode::KeepTarget, .sync = true, .follow_target_link = true}));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), "through link");
  // The exact list also proves that no ".tmp" stayed behind.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.pdf", "user.pdf"}));

  // A new file gets the usual default: the umask applies.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(replace_file(dir / "fresh.pdf", ".tmp", std::string_view("x"), {.mode = FileMode::KeepTarget}));
  ::umask(mask);
  EXPECT_EQ(mode_of(dir / "fresh.pdf"), 0644u);
}

TEST(AtomicFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
  TempDir dir;
  // Rename over a non-empty folder fails after the temporary file was written.
  const fs::path folder = dir / "folder";
  fs::create_directory(folder);
  write_file(folder / "inside", "keep");
  // The temporary file lies beside the target, here in the outer folder, so the list below would
  // show it if the failed rename did not clean up.
  auto renamed = replace_file(folder, ".tmp", std::string_view("x"));
  ASSERT_FALSE(renamed);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"folder"});
  EXPECT_EQ(read_file(folder / "inside"), "keep");

  // A temporary path already taken (here by a planted link) is refused, not followed.
  const fs::path target = dir / "t.pdf";
  write_file(target, "before");
  const fs::path victim = dir / "victim";
  write_file(victim, "victim");
  fs::create_symlink(victim, dir / ".tmp");
  EXPECT_FALSE(replace_file(target, ".tmp", std::string_view("after")));
  EXPECT_EQ(read_file(target), "before");
  EXPECT_EQ(read_file(victim), "victim");

  // A missing folder.
  auto missing = replace_file(dir / "nope" / "x.pdf", ".tmp", std::string_view("x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(FsWorkingStore, WriteReplacesPrivatelyAndReadReportsTheSystemText) {
  TempDir dir;
  FsWorkingStore store;
  const fs::path path = dir / "velmora-working-1-1-x.pdf";
  ASSERT_TRUE(write_new_file(path, bytes_of("first")));
  // The counter is shared by the whole process, so the check for exactly one step holds as long as
  // nothing else writes through a store meanwhile.
  const std::uint64_t before = NEXT_TMP_WRITE_ID.load();
  ASSERT_TRUE(store.write(path, bytes_of("second")));
  EXPECT_EQ(NEXT_TMP_WRITE_ID.load(), before + 1);
  EXPECT_EQ(read_file(path), "second");
  // The replacing file is a new one, so it has to be made private itself; the mode of the first
  // file does not carry over by a rename.
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{path.filename().string()});

  auto read = store.read(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(read->begin(), read->end()), "second");

  auto missing = store.read(dir / "missing.pdf");
  ASSERT_FALSE(missing);
  // The part after the prefix is the C library's own text for ENOENT.
  EXPECT_EQ(missing.error().message(), "I/O error: No such file or directory");

  store.remove(path);
  store.remove(path);  // a missing file is ignored
  EXPECT_FALSE(fs::exists(path));
}

TEST(FsWorkingStore, FailedRenameKeepsThePreviousWorkingCopy) {
  TempDir dir;
  FsWorkingStore store;
  // A folder in place of the working copy: the rename fails.
  const fs::path path = dir / "wc.pdf";
  fs::create_directory(path);
  write_file(path / "inside", "keep");
  auto written = store.write(path, bytes_of("new"));
  ASSERT_FALSE(written);
  // The session layer reports its own error kind here, where the file functions return a plain
  // system error code.
  EXPECT_EQ(written.error().kind(), SessionError::Kind::Io);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"wc.pdf"});
  EXPECT_EQ(read_file(path / "inside"), "keep");
}

TEST(AtomicFile, ExclusiveCreationNeverReplacesWhatHasTheName) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(create_file_exclusively(dir / "part.pdf", ".tmp", bytes_of("new"), false));
  ::umask(mask);
  EXPECT_EQ(read_file(dir / "part.pdf"), "new");
  // Unlike write_new_file, which gives 0600, this writer makes an ordinary file whose mode follows
  // the umask.
  EXPECT_EQ(mode_of(dir / "part.pdf"), 0644u);

  // A file, and a link leading nowhere, that took the name first stay as they are.
  auto taken = create_file_exclusively(dir / "part.pdf", ".tmp", bytes_of("other"), true);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), std::errc::file_exists);
  EXPECT_EQ(read_file(dir / "part.pdf"), "new");
  // So does the writer that links a new file in beside the others.
  auto linked_in = write_new_file_atomically(dir / "part.pdf", ".tmp", bytes_of("other"), {});
  ASSERT_FALSE(linked_in);
  EXPECT_EQ(linked_in.error(), std::errc::file_exists);
  EXPECT_EQ(read_file(dir / "part.pdf"), "new");
  // A check that follows links, such as fs::exists, would call this name free. The creation must
  // therefore fail on the link itself and not on what it leads to.
  fs::create_symlink(dir / "nowhere", dir / "link.pdf");
  auto linked = create_file_exclusively(dir / "link.pdf", ".tmp", bytes_of("other"), false);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), std::errc::file_exists);
  EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.pdf", "part.pdf"}));
}

TEST(StreamedFile, TheTargetChangesOnlyWhenTheWholeFileIsIn) {
  TempDir dir;
  const fs::path target = dir / "out.txt";
  write_file(target, "old");
  fs::permissions(target, fs::perms(0640));
  {
    // Dropped midway, as after a failed page or a cancel.
    auto file = StreamedFile::begin(target, ".tmp", {.mode = FileMode::KeepTarget, .sync = true});
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::string_view("first page\n")));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".tmp", "out.txt"}));
    EXPECT_EQ(read_file(target), "old");
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(read_file(target), "old");

  // Begins with the same temporary name, which works only because the dropped writer gave it up.
  auto file = StreamedFile::begin(target, ".tmp", {.mode = FileMode::KeepTarget, .sync = true});
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write(std::string_view("one\n")));
  ASSERT_TRUE(file->write(std::string_view("two\n")));
  ASSERT_TRUE(file->replace_target());
  EXPECT_EQ(read_file(target), "one\ntwo\n");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});

  // A temporary name already taken, here by a planted link, is refused, not followed.
  write_file(dir / "victim", "victim");
  fs::create_symlink(dir / "victim", dir / ".tmp");
  EXPECT_FALSE(StreamedFile::begin(target, ".tmp"));
  EXPECT_EQ(read_file(dir / "victim"), "victim");
}

TEST(StreamedFile, AFailedWriteFailsTheFinishAndLeavesNothing) {
  TempDir dir;
  const fs::path target = dir / "out.txt";
  write_file(target, "old");
  // A file-size limit fails the write as a full disk does.
  auto* const previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto file = StreamedFile::begin(target, ".tmp");
  ASSERT_TRUE(file);
  // Only the soft limit is lowered. An ordinary process cannot raise its hard limit again, so
  // lowering that too would make the restore fail.
  const rlimit small{4096, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 3000 bytes fit under the limit of 4096, but 6000 do not. The system cuts a write that crosses
  // the limit short and fails the next attempt, so the writer must carry on after a short write to
  // meet the error. The results are checked after the limit is restored, so that a failing check
  // does not leave it in force.
  const auto first = file->write(std::string(3000, 'a'));
  const auto second = file->write(std::string(3000, 'b'));
  const auto third = file->write(std::string_view("c"));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_TRUE(first);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), std::errc::file_too_large);
  EXPECT_FALSE(third);
  // The limit is lifted by now, so this can fail only because the writer remembers the earlier
  // error. Otherwise a file with a hole in its content would replace the target.
  EXPECT_FALSE(file->replace_target());
  EXPECT_EQ(read_file(target), "old");
  // The writer is still alive here, so the temporary file was removed on failure and not by the
  // destructor.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(StreamedFile, ANewFileTakesTheFirstFreeName) {
  TempDir dir;
  write_file(dir / "notes.md", "mine");
  // The mask is put back before the file gets its final name, so the 0644 below is settled when
  // begin_new makes the temporary file.
  const mode_t mask = ::umask(022);
  auto file = StreamedFile::begin_new(dir / "notes.md", ".tmp", false);
  ::umask(mask);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write(std::string_view("exported")));
  // "notes.md" is taken, so the number 2 goes in before the extension. The caller learns the name
  // chosen from the result.
  auto placed = file->create_under_free_name();
  ASSERT_TRUE(placed);
  EXPECT_EQ(*placed, dir / "notes 2.md");
  EXPECT_EQ(read_file(dir / "notes 2.md"), "exported");
  EXPECT_EQ(mode_of(dir / "notes 2.md"), 0644u);
  EXPECT_EQ(read_file(dir / "notes.md"), "mine");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"notes 2.md", "notes.md"}));
}

TEST(ReadWholeFile, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const fs::path fifo = dir / "pipe";
  // Opening a pipe for reading normally blocks until a writer comes, so the refusal has to work
  // without a blocking open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto piped = read_whole_file(fifo);  // returns at once: no writer is awaited
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error(), FileRefusal::NotRegular);
  // This device never reaches an end, so a reader that did not check the file type first would not
  // finish.
  auto device = read_whole_file("/dev/zero");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error(), FileRefusal::NotRegular);
}

// Files of every size around the pieces a large file is read in (by several
// threads): the bytes come back whole and in order, and progress is told of
// ever longer beginnings of them, the last the whole file.
TEST(HeldBytesRead, EveryByteInOrderWithProgressOnItsBeginnings) {
  TempDir dir;
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  // A fixed seed makes a failure repeatable, and random bytes make two swapped pieces show up as a
  // difference.
  std::mt19937 rng(11);
  // The sizes are an empty file, one far smaller than a piece, exactly four pieces (16 MiB), and
  // five pieces with an odd end of 123 bytes.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, 4 * kPiece, 5 * kPiece + 123}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (char& c : content) c = static_cast<char>(rng());
    const fs::path path = dir / "file.pdf";
    write_file(path, content);
    std::vector<Snapshot> told;
    // The snapshots are kept and compared once the read is over, so each must still be good then.
    // push_back takes no lock, so this relies on progress calls not overlapping, although several
    // threads read.
    auto held = HeldBytes::read_file(path, [&](const Snapshot& so_far) { told.push_back(so_far); });
    ASSERT_TRUE(held) << held.error().message();
    const Snapshot& bytes = held->current();
    ASSERT_EQ(bytes.size(), size);
    EXPECT_TRUE(std::ranges::equal(bytes.span(), bytes_of(content)));
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_TRUE(one_begins_other(told[i], bytes));
      if (i > 0) EXPECT_GT(told[i].size(), told[i - 1].size());
    }
    // An empty file may be read without any progress call.
    if (size > 0) {
      ASSERT_FALSE(told.empty());
      EXPECT_EQ(told.back().size(), size);
    }
    auto quiet = HeldBytes::read_file(path);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(std::ranges::equal(quiet->current().span(), bytes_of(content)));
  }
}

TEST(PagedFile, HandsItsMemoryBackAndReadsWhatIsKeptAgainFromTheFile) {
  TempDir dir;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::string content(page * 6 + 100, '\0');
  // The values run from 1 to 251 and are never zero, so a page that came back blank would be
  // noticed. The pattern repeats every 251 bytes, which does not divide a page, so neighbouring
  // pages differ.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(1 + i * 7 % 251);
  write_file(dir / "file.bin", content);
  auto file = PagedFile::open(dir / "file.bin");
  ASSERT_TRUE(file);
  auto bytes = file->read();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->view(), content);
  file->release_all();
  EXPECT_EQ(held_pages(*bytes), std::vector<std::size_t>{});

  // Pages 1 and 2, and 5; a piece outside the file's bytes is passed over.
  const auto across = bytes->span().subspan(page + 10, page);
  const auto last = bytes->span().subspan(5 * page + 5, 20);
  const std::string elsewhere = "elsewhere";
  const std::vector<std::span<const std::uint8_t>> pieces{across, last, bytes_of(elsewhere)};
  // keep_only returns the refusal if there is one, so a false result means success.
  EXPECT_FALSE(file->keep_only(pieces));
  // Checked before the text is compared, so that the test's own reading cannot be what brought the
  // pages in.
  EXPECT_EQ(held_pages(*bytes), (std::vector<std::size_t>{1, 2, 5}));
  const auto text = [](std::span<const std::uint8_t> piece) {
    return std::string(reinterpret_cast<const char*>(piece.data()), piece.size());
  };
  EXPECT_EQ(text(across), content.substr(page + 10, page));
  EXPECT_EQ(text(last), content.substr(5 * page + 5, 20));
  // What is no longer wanted goes back; what stays is not read again.
  const std::vector<std::span<const std::uint8_t>> only_last{last};
  EXPECT_FALSE(file->keep_only(only_last));
  EXPECT_EQ(held_pages(*bytes), std::vector<std::size_t>{5});
  EXPECT_EQ(text(last), content.substr(5 * page + 5, 20));

  // The file read stays the file named, even when another takes its name.
  write_file(dir / "other.bin", "another file");
  // The rename takes the name from the old file, but an open file lives on without one.
  fs::rename(dir / "other.bin", dir / "file.bin");
  EXPECT_EQ(read_file(file->open_file_path()), content);
}

TEST(PagedFile, AChangedFileIsNotReadIntoWhatWasParsed) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  };
  const Case cases[] = {
      {"written in place, a later time",
       [](const fs::path& path) {
         // Opened without truncating, so the size stays 20000 and just the content and the time
         // tell of the change.
         const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "changed", 7, 0), 7);
         // The access time is left alone. The modification time goes ten seconds ahead, since a
         // write soon after the file was made might otherwise get the same time stamp.
         const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 10, 0}};
         ASSERT_EQ(::futimens(fd, later), 0);
         ::close(fd);
       }},
      {"cut short", [](const fs::path& path) { fs::resize_file(path, 100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "file.bin", std::string(20000, 'x'));
    auto file = PagedFile::open(dir / "file.bin");
    ASSERT_TRUE(file);
    auto bytes = file->read();
    ASSERT_TRUE(bytes);
    file->release_all();
    c.change(dir / "file.bin");
    // The wanted bytes lie far from the seven overwritten at the start, so the refusal has to come
    // from the file as a whole and not from these bytes. Making the span reads nothing.
    const std::vector<std::span<const std::uint8_t>> pieces{bytes->span().subspan(15000, 10)};
    EXPECT_EQ(file->keep_only(pieces), FileRefusal::Changed);
    // A refusal must leave no page in memory, or new content could mix with what was parsed
    // before.
    EXPECT_EQ(held_pages(*bytes), std::vector<std::size_t>{});
  }
}

TEST(WorkingFolder, MadePrivateAndNeverThroughALink) {
  TempDir dir;
  ASSERT_TRUE(make_private_folder(dir / "new"));
  EXPECT_EQ(mode_of(dir / "new"), 0700u);
  fs::create_directory(dir / "open");
  fs::permissions(dir / "open", fs::perms(0755));
  // A folder that already exists is accepted, but its wider permissions are narrowed to the owner.
  ASSERT_TRUE(make_private_folder(dir / "open"));
  EXPECT_EQ(mode_of(dir / "open"), 0700u);

  fs::create_directory(dir / "target");
  fs::permissions(dir / "target", fs::perms(0755));
  fs::create_directory_symlink(dir / "target", dir / "link");
  write_file(dir / "file", "x");
  for (const char* name : {"link", "file"}) {
    auto refused = make_private_folder(dir / name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().text(),
              fmt::format("the working-copy folder {} is not a folder", (dir / name).string()));
  }
  // An unchanged mode shows that the permissions were not set through the link.
  EXPECT_EQ(mode_of(dir / "target"), 0755u);
}

TEST(WorkingFolder, OnlyFilesOfProcessesThatNoLongerRunAreRemoved) {
  TempDir dir;
  // A process id that surely ended: a child that has been waited for.
  pid_t ended = 0;
  char* argv[] = {const_cast<char*>("true"), nullptr};
  ASSERT_EQ(::posix_spawnp(&ended, "true", nullptr, nullptr, argv, environ), 0);
  // Until it is waited for, an ended child keeps its process id and would still look like a
  // running process.
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const pid_t crashed = ended + 1;    // its lock file is left, held by nobody
  const pid_t running = ::getppid();  // runs, and holds its lock below

  const auto working = [](pid_t pid) { return fmt::format("velmora-working-{}-0-x.pdf", pid); };
  // These stay for different reasons: a held lock, the test's own process, process 1, which runs
  // without a lock file here, a name without a process number, and a file that is no working copy.
  const std::vector<std::string> kept = {
      working(running), fmt::format("velmora-{}.lock", running), working(::getpid()),
      working(1),       "velmora-working-abc-0-x.pdf",           "notes.txt"};
  for (const std::string& name : kept) write_file(dir / name, "kept");
  // One copy has no lock file and a process that ended. The other has a lock file nobody holds,
  // and there its temporary sibling and the lock file must go too.
  for (const std::string& name : {working(ended), working(crashed), working(crashed) + ".velmora-tmp-3",
                                  fmt::format("velmora-{}.lock", crashed)})
    write_file(dir / name, "left");

  // An flock belongs to this opening of the file, so it also shuts out a second opening within the
  // same process. It has to stay open until the clean-up is done, as closing it releases the lock.
  const int held = ::open((dir / fmt::format("velmora-{}.lock", running)).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  remove_abandoned_working_copies(dir.path());
  ::close(held);

  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
}
