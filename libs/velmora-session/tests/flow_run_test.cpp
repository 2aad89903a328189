// Flow runs over real files and the real engine, with the host kept in memory.

#include <map>

#include <velmora_doc/document.hpp>
#include <velmora_session/flow_run.hpp>

#include "fixture.hpp"

using namespace session_test;
using namespace velmora_session::flow;
using velmora_testing::PageSpec;

namespace {

// A host whose inputs and outputs are in memory; a missing input cannot be read.
class MemoryIo : public FlowIo {
 public:
  // Name and content of each input. An absent content stands for a file that cannot be read, which
  // differs from an empty string, a readable file of zero bytes.
  std::vector<std::pair<std::string, std::optional<std::string>>> inputs;
  std::map<std::string, std::string> written;
  std::vector<std::string> records;
  // Counts the calls to input_count, so a test can show that a run was turned down before it asked
  // the host for anything.
  std::size_t counted = 0;
  bool refuse_summary = false;
  std::size_t cancel_after = std::numeric_limits<std::size_t>::max();  // files started before a cancel

  std::size_t input_count() override {
    ++counted;
    return inputs.size();
  }
  // The index is used unchecked here and in read_input, so it must stay below input_count.
  std::string input_name(std::size_t index) override { return inputs[index].first; }
  std::expected<Bytes, std::string> read_input(std::size_t index) override {
    if (!inputs[index].second) return std::unexpected("No such file or directory");
    return Bytes(inputs[index].second->begin(), inputs[index].second->end());
  }
  // Failure is chosen by output name, not by input: "refused.pdf" is read normally and fails only
  // once its result is to be written. A name written twice keeps the later bytes, so the size of
  // the map counts distinct names.
  std::expected<std::string, std::string> write_output(std::string_view name,
                                                       std::span<const std::uint8_t> bytes) override {
    if (name.starts_with("refused") || (refuse_summary && name == "redaction-summary.txt"))
      return std::unexpected("the disk is full");
    written[std::string(name)] = std::string(bytes.begin(), bytes.end());
    return fmt::format("/out/{}", name);
  }
  // Flattens each record to one line, so a test can compare the order of events as a list of
  // strings. A finished record that is not ok must carry an error, because its text is read
  // without a check.
  void progress(FlowProgress record) override {
    std::string line = std::visit(
        [](const auto& r) -> std::string {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, progress::FileStarted>)
            return fmt::format("started {} {}", r.index, r.name);
          else if constexpr (std::is_same_v<R, progress::FileFinished>)
            return fmt::format("finished {}/{} {}", r.index, r.total, r.result.ok ? "ok" : *r.result.error);
          else
            return fmt::format("merging {}", r.files);
        },
        record);
    records.push_back(std::move(line));
  }
  // Derived from the "started" lines, so the answer depends on progress having been called first.
  // With cancel_after at 2 it turns true as soon as the second file starts; at its default the
  // count is never reached.
  bool cancelled() override {
    const auto started =
        std::count_if(records.begin(), records.end(), [](auto& r) { return r.starts_with("started"); });
    return static_cast<std::size_t>(started) >= cancel_after;
  }
};

// Checks the form of the flow but not whether its values make sense: a rotation by 45 degrees gets
// through here and is refused by run_flow.
Flow flow_of(std::string_view json) {
  auto parsed = velmora_json::parse(json);
  auto flow = read_flow(velmora_testing::present(parsed, "the flow is JSON"));
  EXPECT_TRUE(flow) << flow.error().text;
  return velmora_testing::present(flow, "the flow reads");
}

// One Letter page with a single line of 12 point text, an inch from the left edge. The text lands
// inside a PDF literal string, so backslashes and unbalanced parentheses would have to be escaped
// by the caller.
std::string text_pdf(std::string_view text) {
  return velmora_testing::make_simple_pdf(
      {PageSpec{612, 792, fmt::format("BT /F1 12 Tf 72 700 Td ({}) Tj ET", text), ""}});
}

class FlowRunTest : public SessionFixture {
 protected:
  // Each call overwrites the same check.pdf in the test's own folder.
  std::string text_of(const std::string& pdf) {
    const fs::path path = user_files / "check.pdf";
    velmora_testing::write_file(path, pdf);
    return velmora_testing::pdftotext(path);
  }
  // Gives 0 both for bytes that do not open and for a failed count, so a comparison with the
  // expected number fails instead of ending the test program.
  std::uint32_t pages_of(const std::string& pdf) {
    auto doc = velmora_doc::Document::from_bytes(std::string_view(pdf));
    return doc ? doc->page_count().value_or(0) : 0;
  }
  // Needs a working qpdf, as aes256_pdf has a value only when that program succeeds.
  std::string encrypted() { return *aes256_pdf(user_files.path(), make_numbered_pdf(1)); }
  static std::string make_numbered_pdf(int n) { return velmora_testing::make_numbered_pdf(n); }
};

}  // namespace

// The refusal comes back as the error of the run itself, not as a failed file, and leaves the host
// untouched: no count asked for, no progress sent.
TEST_F(FlowRunTest, AnInvalidFlowRunsNothing) {
  MemoryIo io;
  io.inputs = {{"a.pdf", make_numbered_pdf(1)}};
  auto run =
      run_flow(*engine, flow_of(R"({"steps":[{"op":"rotate","degrees":45}]})"), std::nullopt, nullptr, io);
  ASSERT_FALSE(run);
  ASSERT_EQ(run.error().size(), 1u);
  EXPECT_EQ(run.error()[0].message, "Pages turn by 90, 180 or 270 degrees.");
  EXPECT_EQ(io.counted, 0u);
  EXPECT_TRUE(io.records.empty());
}

TEST_F(FlowRunTest, EachFileThroughTheStepsAndOutNamedByThePattern) {
  MemoryIo io;
  // Two good files surround three that fail at different points: on reading, on opening, and on
  // writing. One failure must not stop the files after it, and results keep the order of the
  // inputs.
  io.inputs = {{"a.pdf", make_numbered_pdf(2)},
               {"gone.pdf", std::nullopt},
               {"locked.pdf", encrypted()},
               {"refused.pdf", make_numbered_pdf(1)},
               {"c.pdf", make_numbered_pdf(3)}};
  // Of the two pages in a.pdf only page 1 is odd, hence "Rotated 1 page", while numbering covers
  // both. Three digits pad the first number to N-001.
  const Flow flow = flow_of(R"({"name":"Number","steps":[{"op":"rotate","degrees":90,"pages":"odd"},
      {"op":"numberPages","continueAcrossFiles":true,"digits":3,"prefix":"N-"}],
      "output":{"pattern":"{name}-numbered"}})");
  auto run = run_flow(*engine, flow, std::nullopt, nullptr, io);
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->cancelled);
  EXPECT_FALSE(run->summary_location);
  ASSERT_EQ(run->results.size(), 5u);
  EXPECT_EQ(
      io.records,
      (std::vector<std::string>{
          "started 0 a.pdf", "finished 0/5 ok", "started 1 gone.pdf",
          "finished 1/5 Could not read the file: No such file or directory", "started 2 locked.pdf",
          "finished 2/5 This file is password-protected. A flow cannot open it; save an unprotected copy "
          "first.",
          "started 3 refused.pdf", "finished 3/5 Could not write refused-numbered.pdf: the disk is full",
          "started 4 c.pdf", "finished 4/5 ok"}));

  const FileResult& a = run->results[0];
  EXPECT_EQ(a.location, "/out/a-numbered.pdf");
  ASSERT_EQ(a.notes.size(), 2u);
  EXPECT_EQ(a.notes[0].text, "Rotated 1 page by 90°");
  EXPECT_EQ(a.notes[1].text, "Numbered 2 pages (N-001 – N-002)");
  EXPECT_EQ(a.numbered_pages, 2u);
  EXPECT_EQ(a.output_size, io.written["a-numbered.pdf"].size());
  // A refused write keeps its name and size; its pages count for the numbers after it.
  EXPECT_EQ(run->results[3].output_name, "refused-numbered.pdf");
  EXPECT_GT(run->results[3].output_size, 0u);
  EXPECT_EQ(run->results[1].input_size, 0u);
  // a.pdf uses 001 and 002 and the refused file uses 003, so this one starts at 004. The
  // unreadable and the locked file never reach numbering and take no numbers.
  EXPECT_EQ(run->results[4].notes[1].text, "Numbered 3 pages (N-004 – N-006)");

  const std::string& c = io.written["c-numbered.pdf"];
  EXPECT_EQ(pages_of(c), 3u);
  // Looks for the last number in the extracted text, since the note alone would not prove that it
  // was drawn on the page.
  EXPECT_NE(text_of(c).find("N-006"), std::string::npos);
  velmora_testing::write_file(user_files / "c.pdf", c);
  EXPECT_EQ(velmora_testing::qpdf_check(user_files / "c.pdf"), "");
  // Only a and c were written: the refused output left nothing behind, and a flow without
  // redaction adds no summary.
  EXPECT_EQ(io.written.size(), 2u);
}

TEST_F(FlowRunTest, AMergeFlowJoinsWhatGotThroughAndNamesItAfterTheFirstPart) {
  MemoryIo io;
  io.inputs = {{"gone.pdf", std::nullopt},
               {"b.pdf", make_numbered_pdf(2)},
               {"locked.pdf", encrypted()},
               {"d.pdf", make_numbered_pdf(3)}};
  // The merge splits the flow: rotation runs on each part, and the text export runs once on the
  // joined document.
  const Flow flow =
      flow_of(R"({"steps":[{"op":"rotate","degrees":180},{"op":"merge"},{"op":"exportText"}]})");
  auto run = run_flow(*engine, flow, std::nullopt, nullptr, io);
  ASSERT_TRUE(run);
  // Four inputs give five results: one for each input, in order, then one for the merged document.
  ASSERT_EQ(run->results.size(), 5u);
  EXPECT_TRUE(run->results[1].ok);
  EXPECT_TRUE(run->results[1].pending_merge);
  EXPECT_FALSE(run->results[1].output_name);
  EXPECT_FALSE(run->results[0].pending_merge);  // never read
  // The flag does not mean success. The locked file was read and then failed, yet it is marked as
  // bound for the merge; the count of joined files leaves it out.
  EXPECT_TRUE(run->results[2].pending_merge);
  // Four inputs send a started and a finished record each, filling indexes 0 to 7. The merged
  // result is then reported at index 4, one past the last input.
  EXPECT_EQ(io.records[8], "merging 2");
  EXPECT_EQ(io.records[9], "finished 4/4 ok");

  const FileResult& merged = run->results[4];
  EXPECT_EQ(merged.inputs, (std::vector<std::string>{"b.pdf", "d.pdf"}));
  // The rotation note stays with the parts, so the merged result holds notes for steps 1 and 2
  // only. Its 5 pages are the 2 of b.pdf plus the 3 of d.pdf.
  ASSERT_EQ(merged.notes.size(), 2u);
  EXPECT_EQ(merged.notes[0].step, 1u);
  EXPECT_EQ(merged.notes[0].text, "Merged 2 files into 5 pages; 2 files left out after failing");
  EXPECT_EQ(merged.notes[1].step, 2u);
  EXPECT_EQ(merged.output_kind, OutputKind::Text);
  // Named after b.pdf because gone.pdf, though first in the list, did not get through. The export
  // step changes the extension to .txt.
  EXPECT_EQ(merged.output_name, "b-processed.txt");
  ASSERT_EQ(io.written.size(), 1u);
  const std::string& text = io.written["b-processed.txt"];
  EXPECT_NE(text.find("Page 2"), std::string::npos);
  // b.pdf has just two pages, so "Page 3" must come from d.pdf and shows that both parts were
  // joined.
  EXPECT_NE(text.find("Page 3"), std::string::npos);

  // Nothing reached the merge.
  MemoryIo empty;
  // A run without inputs still succeeds as a run; the failure is told in the finished record of
  // the merged result, with both index and total at 0.
  auto none = run_flow(*engine, flow, std::nullopt, nullptr, empty);
  ASSERT_TRUE(none);
  EXPECT_EQ(empty.records,
            (std::vector<std::string>{"merging 0", "finished 0/0 No file got as far as the merge."}));
}

TEST_F(FlowRunTest, RedactionRemovesTheMatchesAndTheSummaryTellsEveryFileAlsoAfterACancel) {
  MemoryIo io;
  io.inputs = {{"a.pdf", text_pdf("write to ann@example.com today")},
               {"plain.pdf", text_pdf("nothing here")},
               {"later.pdf", text_pdf("bob@example.com")}};
  // The cancel is asked for while plain.pdf is in progress. That file is still finished and
  // written, and later.pdf is never started, so it has no result and no place in the summary.
  io.cancel_after = 2;
  const Flow flow = flow_of(R"({"name":"Share","steps":[{"op":"redact","categories":["email"],"fill":"black"},
      {"op":"protect"}]})");
  // A single space is a password like any other: it must be neither trimmed nor taken as missing,
  // and qpdf is given the same space further down.
  const std::optional<std::string> password = " ";
  auto run = run_flow(*engine, flow, password, nullptr, io);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->cancelled);
  ASSERT_EQ(run->results.size(), 2u);
  EXPECT_EQ(run->results[0].notes[0].text, "Redacted 1 item: 1 email address (page 1)");
  EXPECT_EQ(run->results[1].notes[0].text, "Nothing to redact was found");
  EXPECT_EQ(run->results[1].notes[1].text, "Password-protected");
  EXPECT_EQ(run->summary_location, "/out/redaction-summary.txt");
  EXPECT_EQ(io.written["redaction-summary.txt"],
            "Flow: Share\n"
            "Steps: Find & redact → Password protect\n"
            "Outputs: 2 written, 0 failed (stopped before the end)\n"
            "\n"
            "a.pdf → /out/a-processed.pdf\n"
            "  Find & redact: Redacted 1 item: 1 email address (page 1)\n"
            "  Password protect: Password-protected\n"
            "\n"
            "plain.pdf → /out/plain-processed.pdf\n"
            "  Find & redact: Nothing to redact was found\n"
            "  Password protect: Password-protected\n");

  // The protected output opens with the run's password, and the address is gone.
  const fs::path out = user_files / "a-out.pdf";
  velmora_testing::write_file(out, io.written["a-processed.pdf"]);
  // Decrypts to a second file so that pdftotext can read it without a password; a zero exit code
  // also proves that the password fits.
  auto decrypted = velmora_testing::run_program(
      {"qpdf", "--password= ", "--decrypt", out.string(), (user_files / "a-plain.pdf").string()});
  ASSERT_EQ(decrypted.exit_code, 0) << decrypted.err;
  const std::string text = velmora_testing::pdftotext(user_files / "a-plain.pdf");
  // The two searches belong together: a missing address alone would also pass if the whole line,
  // or the whole page, had lost its text.
  EXPECT_EQ(text.find("ann@example.com"), std::string::npos);
  EXPECT_NE(text.find("write to"), std::string::npos);

  // Without a password the protect step fails the file and nothing is written
  // for it; a summary that cannot be written is said.
  MemoryIo again;
  again.inputs = {{"a.pdf", text_pdf("x")}};
  again.refuse_summary = true;
  auto refused = run_flow(*engine, flow, std::nullopt, nullptr, again);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->results[0].error, "Password protect: no password was given for this run");
  // The one note left is from the redact step, which had finished before protect failed; notes of
  // completed steps are kept on a failed file.
  EXPECT_EQ(refused->results[0].notes.size(), 1u);
  EXPECT_EQ(again.written.count("a-processed.pdf"), 0u);
  EXPECT_FALSE(refused->summary_location);
  // A failed summary is kept apart from the results of the files and does not turn the run into an
  // error.
  EXPECT_EQ(refused->summary_error, "Could not write redaction-summary.txt: the disk is full");
}

TEST_F(FlowRunTest, FlattenDrawsMarkupIntoThePage) {
  MemoryIo io;
  io.inputs = {{"marked.pdf", velmora_testing::make_markup_pdf()}};
  auto run = run_flow(*engine, flow_of(R"({"steps":[{"op":"flatten","formFields":false}]})"), std::nullopt,
                      nullptr, io);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->results[0].ok) << *run->results[0].error;
  // Only the start of the sentence is compared, which leaves the counts of flattened and remaining
  // items open.
  EXPECT_TRUE(run->results[0].notes[0].text.starts_with("Flattened ")) << run->results[0].notes[0].text;
  auto doc = velmora_doc::Document::from_bytes(std::string_view(io.written["marked-processed.pdf"]));
  ASSERT_TRUE(doc);
  const fs::path out = user_files / "flat.pdf";
  velmora_testing::write_file(out, io.written["marked-processed.pdf"]);
  EXPECT_EQ(velmora_testing::qpdf_check(out), "");
}

TEST_F(FlowRunTest, StepsThatFailSayWhy) {
  // Both flows are accepted by run_flow and fail later, in the step, so the error sits on the file
  // and begins with the step's name. The watermark row fixes just that prefix, the export row the
  // whole sentence.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"steps":[{"op":"watermark","text":"DRAFT","location":"middle"}]})", "Watermark: "},
      {R"({"steps":[{"op":"exportMarkdown"}]})",
       "Export Markdown: there is no text in this file to export — a scan needs OCR first"},
  };
  for (const auto& [json, expected] : cases) {
    // A fresh host for each case, so the check for no output cannot be affected by the case
    // before.
    MemoryIo io;
    io.inputs = {{"blank.pdf", velmora_testing::make_simple_pdf({PageSpec{612, 792, "", ""}})}};
    auto run = run_flow(*engine, flow_of(json), std::nullopt, nullptr, io);
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->results[0].error) << json;
    EXPECT_TRUE(run->results[0].error->starts_with(expected)) << *run->results[0].error;
    EXPECT_TRUE(io.written.empty());
  }
  MemoryIo io;
  // The host delivers these bytes without trouble; the failure arises when the step opens them,
  // hence the step's name in front instead of "Could not read the file".
  io.inputs = {{"bad.pdf", std::string("not a pdf")}};
  auto run = run_flow(*engine, flow_of(R"({"steps":[{"op":"setProperties","title":"{name} report"}]})"),
                      std::nullopt, nullptr, io);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->results[0].error->starts_with("Set properties: this file could not be read as a PDF ("))
      << *run->results[0].error;

  MemoryIo named;
  named.inputs = {{"scan-7.pdf", make_numbered_pdf(1)}};
  // {name} stands for the input's name without its extension, so scan-7.pdf gets the title "scan-7
  // report". An author given as an empty string still counts as set and is listed in the note.
  auto titled =
      run_flow(*engine, flow_of(R"({"steps":[{"op":"setProperties","title":"{name} report","author":""}]})"),
               std::nullopt, nullptr, named);
  ASSERT_TRUE(titled);
  EXPECT_EQ(titled->results[0].notes[0].text, "Set title, author");
  const fs::path out = user_files / "titled.pdf";
  velmora_testing::write_file(out, named.written["scan-7-processed.pdf"]);
  // pdfinfo reads the title back from the written file, independently of the note, which names the
  // properties but not their values.
  auto info = velmora_testing::run_program({"pdfinfo", out.string()});
  EXPECT_NE(info.out.find("scan-7 report"), std::string::npos) << info.out;
}
