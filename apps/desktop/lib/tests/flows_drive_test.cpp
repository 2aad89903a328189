// Flows as the page runs them, through the command-script driver: real files
// of other producers on disk, progress on a channel, the outputs and the
// summary read back by poppler and qpdf.

#include <gtest/gtest.h>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_json::Json;
namespace fs = std::filesystem;

// The fixture gives the tests an input folder, an output folder and a data folder inside the
// temporary directory, and points XDG_DATA_HOME at the last one so that saved flows stay out of
// the user's own data. Most tests copy corpus files in, turn a flow into a command with run_flow,
// and pass it to the driver through run. The answers come back in command order, and progress_of
// flattens their channel messages for comparison. Environment changes have to come before run,
// since the driver reads the data folder from there.
class FlowsDrive : public velmora_drive_test::DriveFixture {
 protected:
  void SetUp() override {
    DriveFixture::SetUp();
    // Copied into a string because the pointer from getenv may not survive the setenv below. The
    // optional keeps "unset" apart from "set but empty", so TearDown can restore either.
    if (const char* old = ::getenv("XDG_DATA_HOME")) old_data_home_ = old;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    fs::create_directories(in);
    fs::create_directories(out);
  }
  void TearDown() override {
    if (old_data_home_)
      ::setenv("XDG_DATA_HOME", old_data_home_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    DriveFixture::TearDown();
  }

  fs::path corpus(const std::string& name) {
    const fs::path path = in / name;
    // The flow works on a copy, so the corpus file in the source tree stays untouched whatever a
    // test does.
    fs::copy_file(velmora_testing::source_dir() / "tests/corpus" / name, path,
                  fs::copy_options::overwrite_existing);
    return path;
  }

  static std::string run_flow(const Json& flow, const std::vector<fs::path>& inputs, const fs::path& folder) {
    Json paths = Json::array();
    for (const auto& p : inputs) paths.push_back(p.string());
    // Channel 7 is an arbitrary id; progress_of expects the same number on the messages that come
    // back.
    return cmd("run_flow_cmd",
               {{"request", {{"flow", flow}, {"inputs", paths}, {"outputDir", folder.string()}}},
                {"onProgress", 7}});
  }

  // The channel's messages as short lines.
  static std::vector<std::string> progress_of(const Json& answer) {
    std::vector<std::string> lines;
    // An answer without a channel gives an empty list, as when a flow is refused before it starts.
    if (!answer.contains("channel")) return lines;
    for (const Json& entry : answer["channel"]) {
      // An entry is a pair: the channel id, then the message.
      EXPECT_EQ(entry[0], 7);
      const Json& m = entry[1];
      const std::string kind = m["kind"];
      if (kind == "fileStarted")
        lines.push_back(fmt::format("started {}", m["name"].get<std::string>()));
      else if (kind == "fileFinished")
        lines.push_back(fmt::format("finished {} {}", m["index"].get<int>(), m["result"]["ok"].get<bool>()));
      else
        lines.push_back(fmt::format("merging {}", m["files"].get<int>()));
    }
    return lines;
  }

  // Both paths derive from the base fixture's dir, which is constructed first; the folders
  // themselves exist only after SetUp.
  fs::path in = dir / "in";
  fs::path out = dir / "out";

 private:
  std::optional<std::string> old_data_home_;
};

TEST_F(FlowsDrive, RotatesAndRedactsFilesOfOtherProducersAndSaysWhatItDid) {
  // The second file is the password-protected one. Placing it in the middle shows that a failure
  // does not stop the files after it.
  const std::vector<fs::path> inputs = {corpus("libreoffice-writer.pdf"), corpus("cairo-aes256.pdf"),
                                        corpus("ghostscript-ps2pdf.pdf"), corpus("chromium-print.pdf")};
  const Json flow = {{"name", "Share"},
                     {"steps",
                      {{{"op", "rotate"}, {"degrees", 90}},
                       {{"op", "redact"}, {"terms", {"the"}}, {"wholeWord", true}, {"fill", "black"}}}}};
  // Both runs go into one script, so the second finds the first one's outputs already in the
  // folder.
  auto answers = run({run_flow(flow, inputs, out), run_flow(flow, inputs, out)});

  ASSERT_TRUE(answers[0].contains("ok")) << answers[0].dump();
  const Json& report = answers[0]["ok"];
  // The number after "finished" is the zero-based position in the inputs, and a failed file still
  // reports its end, with false.
  EXPECT_EQ(progress_of(answers[0]),
            (std::vector<std::string>{"started libreoffice-writer.pdf", "finished 0 true",
                                      "started cairo-aes256.pdf", "finished 1 false",
                                      "started ghostscript-ps2pdf.pdf", "finished 2 true",
                                      "started chromium-print.pdf", "finished 3 true"}));
  EXPECT_EQ(report["cancelled"], false);
  EXPECT_EQ(report["results"][1]["error"],
            "This file is password-protected. A flow cannot open it; save an unprotected copy first.");
  EXPECT_EQ(report["summaryLocation"], (out / "redaction-summary.txt").string());

  for (const char* name : {"libreoffice-writer", "ghostscript-ps2pdf", "chromium-print"}) {
    SCOPED_TRACE(name);
    const fs::path written = out / fmt::format("{}-processed.pdf", name);
    ASSERT_TRUE(fs::exists(written));
    EXPECT_EQ(velmora_testing::qpdf_check(written), "");
    const std::string text = velmora_testing::pdftotext(written);
    // The spaces restrict this to the whole word: "then" or "other" may stay, as wholeWord asks.
    EXPECT_EQ(text.find(" the "), std::string::npos) << text;
    // With a page range, pdfinfo prints a line for the page, including its rotation.
    auto info = velmora_testing::run_program({"pdfinfo", "-f", "1", "-l", "1", written.string()});
    EXPECT_NE(info.out.find("Page    1 rot:   90"), std::string::npos) << info.out;
  }
  // Guards against a hollow pass above: a page that had lost all its text would contain no "the"
  // either.
  EXPECT_NE(velmora_testing::pdftotext(out / "ghostscript-ps2pdf-processed.pdf").find("quick brown fox"),
            std::string::npos);

  const std::string summary = velmora_testing::read_file(out / "redaction-summary.txt");
  EXPECT_TRUE(
      summary.starts_with("Flow: Share\nSteps: Rotate pages → Find & redact\nOutputs: 3 written, 1 failed\n"))
      << summary;
  EXPECT_NE(summary.find("cairo-aes256.pdf — failed: This file is password-protected."), std::string::npos);
  // The expected text stops after "Redacted ", which leaves the number of matches in the corpus
  // file open.
  EXPECT_NE(summary.find(fmt::format("libreoffice-writer.pdf → {}\n  Rotate pages: Rotated 1 page by 90°\n  "
                                     "Find & redact: Redacted ",
                                     (out / "libreoffice-writer-processed.pdf").string())),
            std::string::npos)
      << summary;

  // Run again into the same folder: nothing is replaced, every name gets "(2)".
  ASSERT_TRUE(answers[1].contains("ok")) << answers[1].dump();
  // The summary and the documents are numbered alike, so the first run's report survives next to
  // its files.
  EXPECT_EQ(answers[1]["ok"]["results"][0]["location"],
            (out / "libreoffice-writer-processed (2).pdf").string());
  EXPECT_EQ(answers[1]["ok"]["summaryLocation"], (out / "redaction-summary (2).txt").string());
  EXPECT_TRUE(fs::exists(out / "chromium-print-processed (2).pdf"));
}

TEST_F(FlowsDrive, MergesAndNumbersThePagesThrough) {
  const std::vector<fs::path> inputs = {corpus("cairo.pdf"), corpus("ghostscript-ps2pdf.pdf")};
  // No anchor or prefix is left to defaults here; the pattern's {name} becomes "cairo", the first
  // input's name, as the path checked below shows.
  const Json flow = {
      {"steps", {{{"op", "merge"}}, {{"op", "numberPages"}, {"prefix", "Folio "}, {"anchor", "topRight"}}}},
      {"output", {{"pattern", "{name} bundle"}}}};
  auto answers = run({run_flow(flow, inputs, out)});
  ASSERT_TRUE(answers[0].contains("ok")) << answers[0].dump();
  EXPECT_EQ(
      progress_of(answers[0]),
      (std::vector<std::string>{"started cairo.pdf", "finished 0 true", "started ghostscript-ps2pdf.pdf",
                                "finished 1 true", "merging 2", "finished 2 true"}));
  // Results 0 and 1 belong to the two inputs; the merged document follows as index 2, matching
  // "finished 2" in the progress.
  const Json& merged = answers[0]["ok"]["results"][2];
  EXPECT_EQ(merged["notes"][0]["text"], "Merged 2 files into 5 pages");
  EXPECT_EQ(merged["notes"][1]["text"], "Numbered 5 pages (Folio 1 – Folio 5)");
  const fs::path written = out / "cairo bundle.pdf";
  ASSERT_EQ(merged["location"], written.string());
  EXPECT_EQ(velmora_testing::qpdf_check(written), "");
  const auto pages = velmora_testing::pdftotext_words(written);
  ASSERT_EQ(pages.size(), 5u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    bool found = false;
    // Looks for "Folio" directly followed by the page's number. Writing w + 1 < size, not w < size
    // - 1, keeps a page without words from wrapping the unsigned size around. The numbers must run
    // on across the join between the two files, so the last page needs "Folio 5".
    for (std::size_t w = 0; w + 1 < pages[i].words.size(); ++w) {
      found |= pages[i].words[w].text == "Folio" && pages[i].words[w + 1].text == std::to_string(i + 1);
    }
    EXPECT_TRUE(found) << "page " << i + 1;
  }
}

TEST_F(FlowsDrive, RefusesWhatCannotRunBeforeAnythingIsSent) {
  const std::vector<fs::path> inputs = {corpus("cairo.pdf")};
  const fs::path not_a_folder = in / "cairo.pdf";
  // The first flow breaks two rules at once, a step after an export and a turn of 45 degrees, and
  // the error must name both. The second is valid but its output folder is a file. The third
  // differs from a valid step only by the capital in its name.
  auto answers = run({
      run_flow({{"steps", {{{"op", "exportText"}}, {{"op", "rotate"}, {"degrees", 45}}}}}, inputs, out),
      run_flow({{"steps", {{{"op", "rotate"}, {"degrees", 90}}}}}, inputs, not_a_folder),
      run_flow({{"steps", {{{"op", "Rotate"}}}}}, inputs, out),
  });
  EXPECT_EQ(answers[0]["err"]["Doc"],
            "Nothing can come after an export: its output is text, not a PDF. Pages turn by 90, 180 or 270 "
            "degrees.")
      << answers[0].dump();
  EXPECT_FALSE(answers[0].contains("channel"));
  EXPECT_EQ(answers[1]["err"]["Io"], fmt::format("{} is not a folder", not_a_folder.string()))
      << answers[1].dump();
  // This error is a plain string, unlike the two above, which are objects keyed by their kind.
  EXPECT_NE(answers[2]["err"].get<std::string>().find("unknown variant `Rotate`"), std::string::npos)
      << answers[2].dump();

  // This is the name a successful run would have given the output.
  EXPECT_FALSE(fs::exists(out / "cairo-processed.pdf"));
}

TEST_F(FlowsDrive, SavedFlowsRoundTripUnchanged) {
  // The text after the closing brace makes this invalid JSON, so it can only come back unchanged
  // if the commands store it without parsing it.
  const std::string text = R"({"version":1,"flows":[{"id":"a","name":"Ünïcode","steps":[]}]} and not JSON)";
  auto answers = run({cmd("load_flows_cmd", Json::object()), cmd("save_flows_cmd", {{"json", text}}),
                      cmd("load_flows_cmd", Json::object())});
  // Nothing has been saved yet, which counts as success with null, not as an error.
  EXPECT_EQ(answers[0]["ok"], nullptr);
  EXPECT_EQ(answers[1]["ok"], nullptr) << answers[1].dump();
  EXPECT_EQ(answers[2]["ok"], text);
  const fs::path folder = dir / "data" / "velmora";
  EXPECT_EQ(velmora_testing::read_file(folder / "flows.json"), text);
  EXPECT_FALSE(fs::exists(folder / "flows.json.tmp"));

  // A flows file that cannot be read is an error, never "no flows yet".
  fs::remove(folder / "flows.json");
  // A folder under the file's name exists but cannot be read as a file, which separates this case
  // from a missing one. Unlike removed permissions, it also fails for root.
  fs::create_directory(folder / "flows.json");
  auto broken = run({cmd("load_flows_cmd", Json::object())});
  EXPECT_TRUE(broken[0].contains("err")) << broken[0].dump();
}

}  // namespace
