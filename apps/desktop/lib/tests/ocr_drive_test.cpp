// Text recognition as the page asks for it, through the command-script
// driver with the real Tesseract, the saved files read back by poppler and qpdf.

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <velmora_json/json.hpp>
#include <velmora_session/session.hpp>
#include <velmora_testing/testing.hpp>

#include "app_session.hpp"
#include "drive_fixture.hpp"
#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace {

using velmora_json::Json;

// The tests on this fixture send commands to the driver and then read the saved PDFs back, so a
// pass rests on what landed in the file and not on the command's answer alone. The helpers supply
// a scan with known words, a save of the current document, and the words found in a saved file.
class OcrDrive : public velmora_drive_test::DriveFixture {
 protected:
  // A letter page of text exported as a 150 dpi picture and made into a PDF
  // of that picture alone: a scan whose words are known.
  std::filesystem::path scan() {
    // The text page becomes a picture in two steps: the driver opens the PDF, then exports its
    // page. Both Td moves add up, so the second line sits at 650 - 120 = 530 points from the
    // bottom.
    const auto text = dir / "text.pdf";
    velmora_testing::write_file(
        text,
        velmora_testing::make_simple_pdf(
            {{612, 792, "BT /F1 36 Tf 72 650 Td (Quick brown foxes) Tj 0 -120 Td (jump over lazy dogs) Tj ET",
              ""}}));
    std::filesystem::create_directories(dir / "images");
    auto exported = run({open_cmd(text), cmd("export_page_images_cmd",
                                             {{"request",
                                               {{"handle", "$handle"},
                                                {"folder", (dir / "images").string()},
                                                {"stem", "scan"},
                                                {"options", {{"format", "png"}, {"dpi", 150}}}}}})});
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this method
    // must return a path.
    EXPECT_TRUE(exported[1].contains("ok")) << exported[1];
    // One page gives one picture, so the first entry found is the scan. If the export wrote
    // nothing, the empty path below is returned and the caller's check that the picture exists
    // fails.
    for (const auto& e : std::filesystem::directory_iterator(dir / "images")) return e.path();
    return {};
  }

  // Goes into the same run as the command that opened or made the document, since "$handle" is
  // filled in by the driver fixture.
  static std::string save_as(const std::filesystem::path& path) {
    return cmd("save_document_as", {{"handle", "$handle"}, {"path", path.string()}});
  }

  // Keyed by text over all pages: a word that occurs twice keeps only its last box, and the page
  // it came from is lost. It therefore suits files whose looked-up words are unique.
  static std::map<std::string, velmora_testing::BoxedWord> words_of(const std::filesystem::path& path) {
    std::map<std::string, velmora_testing::BoxedWord> found;
    for (const auto& page : velmora_testing::pdftotext_words(path)) {
      for (const auto& w : page.words) found[w.text] = w;
    }
    return found;
  }
};

TEST_F(OcrDrive, RecognisesAScanAsOneUndoableEdit) {
  ASSERT_TRUE(velmora_testing::installed({"tesseract", "pdftotext", "qpdf"}));
  const auto picture = scan();
  ASSERT_TRUE(std::filesystem::exists(picture));
  const auto recognised = dir / "recognised.pdf";
  const auto undone = dir / "undone.pdf";
  // The answers come back in the order of the commands, so the indexes used below follow this
  // list. The order matters: the first save must see the recognised text and the second must come
  // after the undo.
  const auto answers = run({
      cmd("create_pdf_from_images_cmd", {{"request",
                                          {{"imagePaths", {picture.string()}},
                                           {"outputPath", (dir / "scan.pdf").string()},
                                           {"pageSize", "image"}}}}),
      cmd("ocr_page_sizes_cmd", {{"handle", "$handle"}}),
      cmd("ocr_document_cmd", {{"request", {{"handle", "$handle"}}}}),
      save_as(recognised),
      cmd("undo_cmd", {{"handle", "$handle"}}),
      save_as(undone),
  });
  ASSERT_TRUE(answers[0].contains("ok")) << answers[0];
  // A picture page has one point a pixel: the letter page at 150 dpi.
  EXPECT_EQ(answers[1], Json({{"ok", Json::array({{{"width", 1275}, {"height", 1650}}})}}));
  // Pixels per point of the original letter page. The picture page has one point a pixel, so a
  // place at 72 points in the original is expected at 72 * 150 / 72 = 150 in the saved file.
  const double k = 150.0 / 72.0;
  const Json& info = answers[2]["ok"];
  ASSERT_TRUE(info.is_object()) << answers[2];
  // The edit answers with a new handle, so a caller that goes on must take the handle from the
  // answer.
  EXPECT_NE(info["handle"], answers[0]["ok"]["handle"]);
  EXPECT_EQ(info["can_undo"], true);
  ASSERT_TRUE(answers[3].contains("ok")) << answers[3];
  ASSERT_TRUE(answers[5].contains("ok")) << answers[5];

  EXPECT_EQ(velmora_testing::qpdf_check(recognised), "");
  auto found = words_of(recognised);
  // Each word where the text stood: from x = 72 pt, spanning its baseline.
  for (auto [word, baseline] :
       {std::pair{"Quick", 142.0}, {"foxes", 142.0}, {"jump", 262.0}, {"dogs", 262.0}}) {
    ASSERT_TRUE(found.contains(word)) << word << "\n" << velmora_testing::pdftotext(recognised);
    // Heights are measured from the top of the page: the first baseline is 792 - 650 = 142 and the
    // second 792 - 530 = 262. For 142 the box must start above 130 * k = 270.8 and end between
    // 295.8 and 337.5.
    EXPECT_LT(found[word].y_min, (baseline - 12) * k) << word;
    EXPECT_GT(found[word].y_max, baseline * k) << word;
    EXPECT_LT(found[word].y_max, (baseline + 20) * k) << word;
  }
  // Only the first word of each line has a known left edge. The tolerance of 6 points is 12.5
  // pixels.
  EXPECT_NEAR(found["Quick"].x_min, 72 * k, 6 * k);
  EXPECT_NEAR(found["jump"].x_min, 72 * k, 6 * k);
  // The page is a picture alone, so after the undo not one word may be left to extract.
  EXPECT_TRUE(words_of(undone).empty());
}

TEST_F(OcrDrive, PageWordsFromThePageBecomeOneLayer) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext", "qpdf"}));
  const auto source = dir / "two.pdf";
  velmora_testing::write_file(source, velmora_testing::make_numbered_pdf(2));
  const auto saved = dir / "layer.pdf";
  // The image is twice the page size in both directions (1224 / 612 = 1584 / 792 = 2), so two
  // pixels of a word box make one point on the page.
  auto page = [](int index, Json words) {
    return Json{{"page_index", index},    {"page_width_pt", 612},    {"page_height_pt", 792},
                {"image_width_px", 1224}, {"image_height_px", 1584}, {"words", std::move(words)}};
  };
  // In points this box starts 100 from the left and 200 from the top, and is 100 wide and 20 high.
  const Json hello = {{"text", "Hello"}, {"left", 200},  {"top", 400},
                      {"width", 200},    {"height", 40}, {"confidence", 91}};
  // Two boxes for three letters: spread evenly.
  const Json uneven = {
      {"text", "Grüße"},
      {"left", 200},
      {"top", 800},
      {"width", 250},
      {"height", 40},
      {"confidence", 80},
      {"chars",
       {{{"text", "G"}, {"left", 200}, {"width", 50}}, {{"text", "r"}, {"left", 250}, {"width", 50}}}}};
  // The save comes straight after the first text layer, so the file shows that edit alone. The
  // commands after it check refusals and the empty page list, and cannot change what was saved.
  const auto answers = run({
      open_cmd(source),
      cmd("ocr_add_text_layer_cmd",
          {{"request", {{"handle", "$handle"}, {"pages", {page(0, {hello}), page(1, {uneven})}}}}}),
      save_as(saved),
      cmd("ocr_add_text_layer_cmd",
          {{"request", {{"handle", "$handle"}, {"pages", {page(0, {hello}), page(2, {hello})}}}}}),
      cmd("ocr_add_text_layer_cmd", {{"request", {{"handle", "$handle"}, {"pages", Json::array()}}}}),
      cmd("ocr_add_text_layer_cmd", {{"request", {{"handle", 987654}, {"pages", Json::array()}}}}),
      cmd("ocr_page_sizes_cmd", {{"handle", 987654}}),
      cmd("ocr_document_cmd",
          {{"request", {{"handle", "$handle"}, {"lang", "eng;touch x"}, {"dpi", nullptr}}}}),
      cmd("ocr_add_text_layer_cmd", {{"request", {{"handle", "$handle"}, {"pages", {{{"page_index", 0}}}}}}}),
  });
  ASSERT_TRUE(answers[1].contains("ok")) << answers[1];
  EXPECT_EQ(answers[1]["ok"]["can_undo"], true);
  EXPECT_EQ(velmora_testing::qpdf_check(saved), "");
  const auto pages = velmora_testing::pdftotext_words(saved);
  ASSERT_EQ(pages.size(), 2u);
  // Compares whole words, so a word split or joined by the text layer does not count as found.
  auto has = [](const velmora_testing::BoxedPage& p, std::string_view w) {
    return std::any_of(p.words.begin(), p.words.end(), [&](const auto& b) { return b.text == w; });
  };
  EXPECT_TRUE(has(pages[0], "Hello"));
  // The word has fewer character boxes than letters and must still be read back whole, with its
  // non-ASCII letters.
  EXPECT_TRUE(has(pages[1], "Grüße"));
  // Page indexes count from 0, so 2 is the first one past a document of two pages. The valid page
  // 0 in the same request does not save it: the answer is an error for the whole request.
  EXPECT_EQ(answers[3], Json({{"err", {{"Doc", "page index 2 out of range (document has 2 pages)"}}}}))
      << answers[3];
  ASSERT_TRUE(answers[4].contains("ok")) << answers[4];
  // An empty page list is accepted, and its answer carries another handle than the first layer's.
  EXPECT_NE(answers[4]["ok"]["handle"], answers[1]["ok"]["handle"]);
  // The same unknown handle is reported in two shapes: here as an error that carries the number,
  // and by the page size command below as an Engine message. The page list is empty, so the handle
  // is checked even when there is nothing to add.
  EXPECT_EQ(answers[5], Json({{"err", {{"UnknownHandle", 987654}}}})) << answers[5];
  EXPECT_EQ(answers[6], Json({{"err", {{"Engine", "unknown document handle 987654"}}}})) << answers[6];
  // A language with a semicolon and a space in it ends in an Ocr error. Only the kind of error is
  // checked, not its wording.
  ASSERT_TRUE(answers[7]["err"].contains("Ocr")) << answers[7];
  // A page without its sizes and words is answered with a plain string, unlike the keyed errors
  // above.
  EXPECT_TRUE(answers[8]["err"].is_string()) << answers[8];
}

// A recogniser named by the variable that answers "--version", then closes
// its output and sleeps, with a helper of its own still running: the probe's
// limit stops it and its helper, the command answers (here with the
// Tesseract found after it), and no page image stays behind.
TEST_F(OcrDrive, ARecogniserThatNeverEndsIsStoppedAtTheLimit) {
  ASSERT_TRUE(velmora_testing::installed({"tesseract"}));
  const auto source = dir / "page.pdf";
  velmora_testing::write_file(
      source, velmora_testing::make_simple_pdf({{300, 100, "BT /F1 24 Tf 20 40 Td (Hanging) Tj ET", ""}}));
  const auto fake = dir / "tesseract";
  const auto pids = dir / "pids";
  // The script notes its own process id and its helper's. The helper's output goes to /dev/null so
  // that it does not hold the pipe open; with the script's own output closed too, the reader sees
  // the end of output while both processes still live. Waiting for the end of output is therefore
  // not enough to know that the recogniser has ended.
  velmora_testing::write_file(fake,
                              "#!/bin/sh\n"
                              "echo 'tesseract 5.3.0'\n"
                              "sleep 600 >/dev/null 2>&1 &\n"
                              "echo $$ $! >> '" +
                                  pids.string() +
                                  "'\n"
                                  "exec >&- 2>&-\n"
                                  "sleep 600\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  // Kept apart from the fixture's directory, which holds the test's own files, so that the last
  // check can ask for an empty directory.
  velmora_testing::TempDir temp;
  ::setenv("VELMORA_TESSERACT", fake.c_str(), 1);
  ::setenv("TMPDIR", temp.path().c_str(), 1);
  // The variables are set only around this line: the driver must have them when it starts, and
  // later tests must not inherit them.
  velmora_drive_test::DriveProcess drive;
  ::unsetenv("VELMORA_TESSERACT");
  ::unsetenv("TMPDIR");

  auto opened = drive.send(open_cmd(source));
  // The optional is empty when no answer came, so the message looks before it reads.
  ASSERT_TRUE(opened && opened->contains("ok")) << (opened ? opened->dump() : "no answer");
  const auto handle = (*opened)["ok"]["handle"];
  // The second argument limits the wait, so a recogniser left to its sleep of 600 seconds shows up
  // as a missing answer and the test does not hang.
  auto recognised = drive.send(cmd("ocr_document_cmd", {{"request", {{"handle", handle}}}}), 120);
  ASSERT_TRUE(recognised.has_value()) << "no answer: the recogniser was not stopped";
  ASSERT_TRUE(recognised->contains("ok")) << *recognised;
  // The driver still answers, the edit is undoable.
  auto undone = drive.send(cmd("undo_cmd", {{"handle", (*recognised)["ok"]["handle"]}}));
  ASSERT_TRUE(undone && undone->contains("ok")) << (undone ? undone->dump() : "no answer");

  std::istringstream started(velmora_testing::read_file(pids));
  pid_t pid = 0;
  int seen = 0;
  while (started >> pid) {
    ++seen;
    // Signal 0 sends nothing and only asks whether the process exists. A killed process still
    // counts until it is reaped, so each one gets up to 100 * 20 ms = 2 seconds to vanish, which
    // is when errno becomes ESRCH.
    for (int i = 0; i < 100 && (::kill(pid, 0) == 0 || errno != ESRCH); ++i) ::usleep(20 * 1000);
    EXPECT_NE(::kill(pid, 0), 0) << "process " << pid << " of the recogniser still runs";
  }
  // Two ids, the script's and its helper's. None would mean the script was never run, and a
  // further run would have appended two more.
  EXPECT_EQ(seen, 2);
  // The driver object is still in scope here, so the clean-up is not owed to the end of the test.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// A recogniser that takes its time over each page: the other open documents
// are edited and answered meanwhile, and the recognised document gets the
// words of every page in one step once all are read.
TEST_F(OcrDrive, OtherDocumentsStayUsableWhileOneIsRecognised) {
  ASSERT_TRUE(velmora_testing::installed({"pdftotext"}));
  const auto scanned = dir / "scanned.pdf";
  const auto other = dir / "other.pdf";
  velmora_testing::write_file(scanned, velmora_testing::make_numbered_pdf(3));
  velmora_testing::write_file(other, velmora_testing::make_numbered_pdf(2));
  const auto fake = dir / "slow-tesseract";
  // Answers the version probe at once and takes three seconds for any other call. It then prints a
  // table with a header line and one row, a word at level 5 with its box and a confidence of 90.
  velmora_testing::write_file(fake,
                              "#!/bin/sh\n"
                              "if [ \"$1\" = --version ]; then exit 0; fi\n"
                              "sleep 3\n"
                              "printf 'level\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n"
                              "5\\t100\\t100\\t300\\t60\\t90\\tSlowly\\n'\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  ::setenv("VELMORA_TESSERACT", fake.c_str(), 1);
  velmora_drive_test::DriveProcess drive;
  ::unsetenv("VELMORA_TESSERACT");

  auto first = drive.send(open_cmd(scanned));
  auto second = drive.send(open_cmd(other));
  ASSERT_TRUE(first && first->contains("ok") && second && second->contains("ok"));
  // Both commands go out in one message, the slow one first. Each names its document by its own
  // handle, since two are open.
  const Json batch = Json::array(
      {{{"cmd", "ocr_document_cmd"}, {"args", {{"request", {{"handle", (*first)["ok"]["handle"]}}}}}},
       {{"cmd", "rotate_pages_cmd"},
        {"args", {{"handle", (*second)["ok"]["handle"]}, {"pageIndices", {0}}, {"deltaDegrees", 90}}}}});
  auto answers = drive.send(velmora_json::dump(Json{{"batch", batch}}), 120);
  ASSERT_TRUE(answers.has_value()) << "no answer";
  // The answers stand in the order of the request, while "arrived" tells in which order they came:
  // 0 for the first.
  const Json& recognised = (*answers)["batch"][0];
  const Json& rotated = (*answers)["batch"][1];
  ASSERT_TRUE(recognised.contains("ok")) << recognised;
  ASSERT_TRUE(rotated.contains("ok")) << rotated;
  // The other document's edit did not wait for the recognition to end.
  EXPECT_EQ(rotated["arrived"], 0) << *answers;
  EXPECT_EQ(recognised["arrived"], 1) << *answers;

  const auto saved = dir / "recognised.pdf";
  auto written =
      drive.send(cmd("save_document_as", {{"handle", recognised["ok"]["handle"]}, {"path", saved.string()}}));
  ASSERT_TRUE(written && written->contains("ok"));
  const auto pages = velmora_testing::pdftotext_words(saved);
  ASSERT_EQ(pages.size(), 3u);
  for (const auto& page : pages) {
    // The script prints the same word at each call, so a page without it was not read or its words
    // were dropped.
    EXPECT_TRUE(
        std::any_of(page.words.begin(), page.words.end(), [](const auto& w) { return w.text == "Slowly"; }));
  }
}

// The pages are recognised with no lock held. An edit written to the document
// meanwhile (here one whose new bytes are still being looked at when the
// recogniser ends) is not overwritten: the recognition is refused, with
// nothing written, and the edit stands.
TEST(OcrCommand, ADocumentWrittenWhileItsPagesAreRecognisedIsLeftToThatEdit) {
  using velmora_desktop_lib::Reply;
  velmora_testing::TempDir dir;
  const auto source = dir / "page.pdf";
  velmora_testing::write_file(source, velmora_testing::make_numbered_pdf(1));
  // These two files are the handshake with the script: it creates the first once it has been asked
  // to read a page, and holds back its words until the second exists.
  const auto started = dir / "started";
  const auto go = dir / "go";
  const auto fake = dir / "waiting-tesseract";
  // The placeholders are filled in order, first the file that reports the start, then the one
  // waited for. The version probe leaves before both, so it cannot be taken for the start of
  // recognition.
  velmora_testing::write_file(fake, fmt::format("#!/bin/sh\n"
                                                "if [ \"$1\" = --version ]; then exit 0; fi\n"
                                                ": > '{}'\n"
                                                "while [ ! -e '{}' ]; do sleep 0.05; done\n"
                                                "printf 'level\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n"
                                                "5\\t100\\t100\\t300\\t60\\t90\\tRecognised\\n'\n",
                                                started.string(), go.string()));
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);

  const auto& session = velmora_desktop_lib::app_session();
  ASSERT_TRUE(session) << session.error().message();
  velmora_session::SessionState& state = **session;
  auto opened = velmora_session::open_document_with_password_impl(state, source, std::nullopt);
  ASSERT_TRUE(opened) << opened.error().message();
  const std::uint64_t handle = opened->handle;

  velmora_desktop_lib::Dispatcher d;
  velmora_desktop_lib::register_ocr_commands(d);
  velmora_desktop_lib::AppContext app;
  // The command has to work on the same session as the direct calls on state, or the handle opened
  // above would mean nothing to it.
  app.session = *session;
  std::promise<Reply> answered;
  std::future<Reply> answer = answered.get_future();
  // Starts empty and is filled only if the command hands out a task, which is why the join below
  // asks first.
  std::thread worker;
  ::setenv("VELMORA_TESSERACT", fake.c_str(), 1);
  d.dispatch(
      app, "ocr_document_cmd", Json{{"request", {{"handle", handle}}}},
      [&](Reply r) { answered.set_value(std::move(r)); },
      [&](std::optional<std::uint64_t>, std::function<void()> task) {
        // The task runs on its own thread so that this one is free to edit the document meanwhile.
        // Only one task can be taken: assigning to a thread that is still joinable ends the
        // program.
        worker = std::thread(std::move(task));
      });
  // Waits at most 1200 * 50 ms = 60 seconds for the script to report its start.
  for (int i = 0; i < 1200 && !std::filesystem::exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Kept for later and not asserted here: returning now would destroy a joinable thread, which
  // ends the program, and would leave the script waiting for its go.
  const bool recognising = std::filesystem::exists(started);

  // The page is turned while the recogniser works; the recogniser ends while
  // the turned page is still being looked at.
  auto turned = velmora_session::commit_mutation_checked(
      state, handle,
      [](velmora_doc::Document& doc) -> velmora_session::SessionResult<void> {
        if (auto done = doc.rotate_page(0, 90); !done)
          return std::unexpected(velmora_session::doc_error(done.error()));
        return {};
      },
      [&](velmora_session::Handle) -> velmora_session::SessionResult<void> {
        // This callback runs inside the commit, after the page was turned. It lets the recogniser
        // finish and waits for the command's answer, so the recognition ends while the edit is
        // still under way. The limit of 60 seconds keeps the two from waiting on each other
        // forever.
        velmora_testing::write_file(go, "");
        answer.wait_for(std::chrono::seconds(60));
        return {};
      });
  // Written again in case the commit failed before its second callback ran: without this file the
  // script would loop on and the join would never return.
  velmora_testing::write_file(go, "");
  // The worker runs in this process and may read the variable at any moment, so it is joined
  // before the variable is removed.
  if (worker.joinable()) worker.join();
  ::unsetenv("VELMORA_TESSERACT");
  ASSERT_TRUE(recognising) << "the recogniser never started";

  // With the worker joined the answer must already be there. The check comes first because get()
  // would block forever on a promise that was never kept.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const Reply reply = answer.get();
  ASSERT_FALSE(reply) << reply->dump();
  EXPECT_EQ(reply.error(), Json({{"Ocr",
                                  "the document changed while its pages were being recognised; nothing was "
                                  "written, run the recognition again"}}));
  ASSERT_TRUE(turned) << turned.error().message();
  const auto turned_path = dir / "turned.pdf";
  ASSERT_TRUE(velmora_session::save_document_as_impl(state, turned->handle, turned_path));
  // The word the script printed must not be in the saved file.
  EXPECT_EQ(velmora_testing::pdftotext(turned_path).find("Recognised"), std::string::npos);
  ASSERT_EQ(turned->page_sizes.size(), 1u);
  // A quarter turn makes the upright page wider than it is high, which shows that the edit itself
  // was kept.
  EXPECT_GT(turned->page_sizes[0].width, turned->page_sizes[0].height);
  velmora_session::close_document_impl(state, turned->handle);
}

}  // namespace
