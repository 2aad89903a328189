/*
 * Checks the engine through its public handle: opening and closing documents, the errors callers
 * see, use from several threads, and how the engine thread starts and ends. Most tests share the
 * one engine that engine() starts, because PDFium can be bound only once in a process, so they
 * compare handles with each other and not with fixed numbers. Documents opened directly are closed
 * by hand at the end of a test, while OpenPdf closes its own. The start and end of an engine
 * cannot be watched on the shared one, so that check runs in a child process and reports through
 * its exit code.
 */
#include <gtest/gtest.h>
#include <velmora_testing/testing.hpp>

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine_fixture.hpp"

namespace velmora_engine {
namespace {

using testing::engine;
using testing::error_text;
using testing::OpenPdf;
using testing::to_bytes;

// Other tests may already have opened documents in the shared engine, so only the distance between
// handles is checked. If the first open here gives 7, the failed one takes nothing, the second
// gives 8 and the third 9, although 7 has been closed by then.
TEST(EngineHandle, HandlesCountUpAndAreNeverReused) {
  const Bytes pdf = to_bytes(velmora_testing::make_numbered_pdf(2));
  auto first = engine().open_bytes(pdf);
  ASSERT_TRUE(first) << error_text(first);
  auto damaged = engine().open_bytes(to_bytes("%PDF-1.7\nnot really"));
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message(), "failed to open document: the file is not a PDF or is damaged");
  auto second = engine().open_bytes(pdf);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first + 1);  // the failed open used no number

  engine().close(*first);
  engine().close(*first);  // closing twice, or a handle never given out, changes nothing
  engine().close(*second + 1000);
  auto closed = engine().page_count(*first);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), EngineError::unknown_handle(*first));
  // Opened while the first number is free again: if numbers were reused it would come back here,
  // and a stale handle would then reach somebody else's document.
  auto third = engine().open_bytes(pdf);
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, *second + 1);
  // value_or(0) turns an error into a count that cannot match, so a failure shows up as a plain
  // mismatch.
  EXPECT_EQ(engine().page_count(*second).value_or(0), 2u);
  engine().close(*second);
  engine().close(*third);
}

TEST(EngineHandle, OpensFilesAndReportsWhyNot) {
  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "three.pdf", velmora_testing::make_numbered_pdf(3));
  auto opened = engine().open(dir / "three.pdf");
  ASSERT_TRUE(opened) << error_text(opened);
  // The document reads its file on demand: replacing the file keeps the open copy intact.
  std::filesystem::rename(dir / "three.pdf", dir / "moved.pdf");
  // The rename keeps the original file and its bytes under another name, so this creates a new
  // file at the old path and leaves the one the engine has open untouched.
  velmora_testing::write_file(dir / "three.pdf", "garbage");
  // Page indexes start at zero while the page texts count from one, so index 2 reads "Page 3".
  auto text = engine().page_chars(*opened, 2);
  ASSERT_TRUE(text) << error_text(text);
  EXPECT_EQ(std::u32string(text->begin(), text->end()), U"Page 3");
  engine().close(*opened);

  auto missing = engine().open(dir / "absent.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, EngineError::Kind::OpenFailed);
  EXPECT_NE(missing.error().message().find("absent.pdf"), std::string::npos) << missing.error().message();
  // The same path as at the start, but it now leads to the garbage written after the rename.
  auto not_pdf = engine().open(dir / "three.pdf");
  ASSERT_FALSE(not_pdf);
  EXPECT_EQ(not_pdf.error().message(), "failed to open document: the file is not a PDF or is damaged");
}

TEST(EngineHandle, EncryptedDocumentsNeedTheirPassword) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "plain.pdf", velmora_testing::make_numbered_pdf(1));
  // In qpdf's argument order, "secret" is the user password, "owner" the owner password and 256
  // the key length; the bare "--" ends the encryption options.
  const auto encrypted =
      velmora_testing::run_program({"qpdf", "--encrypt", "secret", "owner", "256", "--",
                                    (dir / "plain.pdf").string(), (dir / "locked.pdf").string()});
  ASSERT_EQ(encrypted.exit_code, 0) << encrypted.err;
  const Bytes locked = to_bytes(velmora_testing::read_file(dir / "locked.pdf"));
  auto without = engine().open_bytes(locked);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().message(),
            "failed to open document: a password is required or the password is wrong");
  auto wrong = engine().open_bytes_with_password(locked, "guess");
  ASSERT_FALSE(wrong);
  auto right = engine().open_bytes_with_password(locked, "secret");
  ASSERT_TRUE(right) << error_text(right);
  EXPECT_EQ(engine().page_count(*right).value_or(0), 1u);
  engine().close(*right);
}

TEST(EngineHandle, EveryOperationNamesAnUnknownHandle) {
  // Handles count up by one for each opened document, so a test run does not come near this
  // number.
  constexpr DocHandle kUnknown = 4'000'000'000ULL;
  const EngineHandle& e = engine();
  // The result types differ, so each is reduced to its text. A call that wrongly succeeded would
  // give "ok" and fail the comparison below. The other arguments are harmless, and an empty fill
  // must still name the handle.
  const std::vector<std::string> messages = {
      error_text(e.page_count(kUnknown)),
      error_text(e.render_page(kUnknown, 0, 10)),
      error_text(e.render_page_once(kUnknown, 0, 10)),
      error_text(e.page_char_boxes(kUnknown, 0)),
      error_text(e.page_chars(kUnknown, 0)),
      error_text(e.page_chars_and_boxes(kUnknown, 0, {})),
      error_text(e.page_sizes(kUnknown)),
      error_text(e.search_document(kUnknown, "x", false, false, 5)),
      error_text(e.page_content(kUnknown, 0)),
      error_text(e.save_to_bytes(kUnknown)),
      error_text(e.list_form_fields(kUnknown)),
      error_text(e.fill_form_fields(kUnknown, {})),
  };
  for (const std::string& message : messages) EXPECT_EQ(message, "unknown document handle 4000000000");
}

TEST(EngineHandle, PageSizesListEveryPage) {
  OpenPdf doc(
      velmora_testing::make_simple_pdf({{.width = 100, .height = 200}, {.width = 300, .height = 400}}));
  auto sizes = engine().page_sizes(doc.handle());
  ASSERT_TRUE(sizes) << error_text(sizes);
  ASSERT_EQ(sizes->size(), 2u);
  EXPECT_EQ((*sizes)[1].width, 300.0f);
  EXPECT_EQ((*sizes)[1].height, 400.0f);

  // The page tree promises three pages but its third kid does not exist.
  velmora_testing::PdfBuilder b;
  // Object numbers are reserved first because the page tree and its pages refer to each other
  // before either body is written.
  const int catalog = b.reserve(), pages = b.reserve();
  const int p1 = b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 100 200] >>", pages));
  const int p2 = b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 300 400] >>", pages));
  b.set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R {} 0 R 99 0 R] /Count 3 >>", p1, p2));
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages));
  b.set_root(catalog);
  OpenPdf broken(b.build());
  EXPECT_EQ(engine().page_count(broken.handle()).value_or(0), 3u);
  // One entry per page counted; the page that is not there has the default size.
  auto listed = engine().page_sizes(broken.handle());
  ASSERT_TRUE(listed) << error_text(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[1].width, 300.0f);
  EXPECT_EQ((*listed)[2].width, 612.0f);
  EXPECT_EQ((*listed)[2].height, 792.0f);
  // Index 2 is below the count of 3, yet there is no page to load. The engine reports this as out
  // of range too, so that error does not prove that the index reached the page count.
  auto render = engine().render_page(broken.handle(), 2, 50);
  ASSERT_FALSE(render);
  EXPECT_EQ(render.error(), EngineError::page_out_of_range(2, 3));
}

TEST(EngineHandle, ServesManyThreadsAtOnce) {
  OpenPdf doc(velmora_testing::make_numbered_pdf(4));
  std::vector<std::thread> threads;
  // The threads only count what went wrong; the main thread makes the one check after they have
  // ended.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const EngineHandle mine = engine();  // a copy is another sender to the same thread
      for (int i = 0; i < 20; ++i) {
        // The offset t spreads the threads over the pages: in round 1 they ask for pages 1, 2, 3
        // and 0.
        const auto page = static_cast<std::uint32_t>((t + i) % 4);
        // Widths cycle through 40, 41 and 42 while pages cycle through four, so each thread asks
        // for all 12 pairs and then repeats some: rounds 0 and 12 are the same request.
        auto tile = mine.render_page_shared(doc.handle(), page, 40 + static_cast<std::uint32_t>(i % 3));
        auto chars = mine.page_chars(doc.handle(), page);
        // "Page 3" has six characters with the digit at index 5, and for page index 2 the sum
        // gives U'3'. A reply delivered to the wrong caller would show another digit.
        if (!tile || !chars || chars->size() != 6 || (*chars)[5] != U'1' + page) ++failures;
      }
    });
  }
  // The threads use the document and the counter by reference, so they must end before either goes
  // out of scope.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(EngineHandle, PdfiumIsBoundOncePerProcess) {
  // Makes sure the shared engine is bound even when this test runs alone; otherwise the spawn
  // below would be the first and would succeed.
  engine();
  auto second = EngineHandle::spawn(velmora_testing::resource_dir());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(),
            "failed to load the PDFium library: PDFium is already bound in this process");
}

// Lists the names of this process's threads.
std::vector<std::string> thread_names() {
  // Linux lists one folder per thread here, with the thread's name in its "comm" file. A thread
  // that ends during the loop can leave an empty name, which matches no name searched for.
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

// The links in this folder show resolved absolute paths, so `path` must be canonical to match. A
// descriptor that is closed between listing and reading gives an error code and is passed over
// instead of throwing.
bool has_open_file(const std::filesystem::path& path) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(fd.path(), error) == path) return true;
  }
  return false;
}

// Runs in a fresh process of its own (PDFium binds once per process): a failed
// start, a good one, and the thread's end with the last handle.
void engine_lifecycle_in_own_process() {
  // Leaves at once, without running static destructors. Each step has its own code from 2 to 7, so
  // the exit status tells which one failed.
  auto fail = [](int code, const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::_Exit(code);
  };
  // The failed start comes first, so the good one below also shows that a failed load does not use
  // up the process's single binding.
  auto missing = EngineHandle::spawn(std::filesystem::path("/nonexistent-folder"));
  if (missing || missing.error().kind != EngineError::Kind::BindingFailed ||
      missing.error().message().find("/nonexistent-folder/libpdfium.so") == std::string::npos) {
    fail(2, missing ? "bound from a missing folder" : missing.error().message());
  }
  velmora_testing::TempDir dir;
  // The document does not exist yet, so its folder is resolved and the name added after it.
  // has_open_file needs the resolved form.
  const auto file = std::filesystem::canonical(dir.path()) / "doc.pdf";
  velmora_testing::write_file(file, velmora_testing::make_numbered_pdf(1));
  {
    auto spawned = EngineHandle::spawn(velmora_testing::resource_dir());
    if (!spawned) fail(3, spawned.error().message());
    // Both handles lead to the same thread, which is why exactly one thread of that name is
    // expected below and why both must go before it ends.
    const EngineHandle copy = *spawned;
    auto opened = copy.open(file);
    if (!opened) fail(4, opened.error().message());
    const auto names = thread_names();
    if (std::count(names.begin(), names.end(), "velmora-render") != 1)
      fail(5, "no thread named velmora-render");
    if (!has_open_file(file)) fail(6, "the open document does not hold its file");
  }  // the last handle is gone: the thread ends and closes the document it held
  // The thread may still be finishing when the last handle is gone, so both signs are polled for
  // up to 500 times 10 ms, about five seconds. Success leaves from inside the loop.
  for (int wait = 0; wait < 500; ++wait) {
    const auto names = thread_names();
    if (std::count(names.begin(), names.end(), "velmora-render") == 0 && !has_open_file(file)) std::_Exit(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  fail(7, "the engine thread did not end with its last handle");
}

TEST(EngineThreadDeathTest, StartsFailsAndEndsWithItsLastHandle) {
  // In this style the child runs the test program afresh instead of only forking, so it begins
  // without the PDFium binding and the threads this process may already have.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(engine_lifecycle_in_own_process(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora_engine
