// A flow of two steps (rotate every page, then number the pages) over 100
// generated files of two to four pages, run as the desktop runs it
// ("run_flow_cmd" with a progress channel), beside the same two steps done
// file by file through the commands (open, rotate, number, save as, close).
// Both go through the command dispatch of the command-script driver, in one
// process with one engine; and the two steps alone on bytes in memory. Prints
// how much the runner adds after the run. Most of what it adds is flushing
// each output to the disk before it is renamed into place, as the commands'
// saves do too. Last, the peak memory of the text export and of the
// comparison of the 2,000-page document (by its text, and by its text and
// rendered pages), each in a driver process of its own, beside pdftotext's on
// the same file.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <velmora_desktop_lib/app_context.hpp>
#include <velmora_desktop_lib/commands.hpp>
#include <velmora_desktop_lib/script_driver.hpp>
#include <velmora_desktop_lib/startup.hpp>
#include <velmora_desktop_lib/tile.hpp>
#include <velmora_json/json.hpp>
#include <velmora_session/flow_run.hpp>
#include <velmora_testing/testing.hpp>

#include "output_folder.hpp"
#include "peak_memory.hpp"
#include "times_reporter.hpp"

namespace fs = std::filesystem;
using velmora_json::Json;

namespace {

constexpr int kFiles = 100;

struct Fixture {
  velmora_testing::TempDir dir;
  std::vector<fs::path> inputs;
  std::vector<int> page_counts;
  velmora_desktop_lib::AppContext context;
  velmora_desktop_lib::Dispatcher dispatcher;
  std::unique_ptr<velmora_desktop_lib::ScriptDriver> driver;

  Fixture() {
    // The session's working copies stay in this run's own folder.
    fs::create_directories(dir / "runtime");
    ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    fs::create_directories(dir / "in");
    for (int i = 0; i < kFiles; ++i) {
      const int pages = 2 + i % 3;
      inputs.push_back(dir / "in" / fmt::format("report-{:03}.pdf", i));
      page_counts.push_back(pages);
      velmora_testing::write_file(inputs.back(), velmora_testing::make_numbered_pdf(pages));
    }
    auto session = velmora_desktop_lib::start_session(velmora_testing::resource_dir());
    if (!session) throw std::runtime_error(session.error().message());
    context.session = *session;
    velmora_desktop_lib::register_all_commands(dispatcher);
    driver = std::make_unique<velmora_desktop_lib::ScriptDriver>(
        dispatcher, context, [this](std::string_view path) {
          return velmora_desktop_lib::tile_response(context.session->engine(), path);
        });
  }

  // One command through the driver; its answer, or an error naming the command.
  Json send(std::string_view name, const Json& args) {
    const std::string line = velmora_json::dump(Json{{"cmd", name}, {"args", args}});
    auto answer = velmora_json::parse(driver->handle_line(line));
    if (!answer || !answer->contains("ok")) {
      throw std::runtime_error(fmt::format("{}: {}", name, answer ? velmora_json::dump(*answer) : "no JSON"));
    }
    return std::move(*answer);
  }

  // An empty output folder for the next pass.
  fs::path fresh_output() { return velmora_bench::fresh_folder(dir / "out"); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::size_t files_in(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

// Runs `pass` once an iteration, each time into an empty output folder, and
// counts what the last pass wrote.
template <class Pass>
void passes_into_fresh_folders(benchmark::State& st, Pass pass) {
  Fixture& f = fixture();
  fs::path out;
  try {
    for (auto _ : st) {
      st.PauseTiming();
      out = f.fresh_output();
      st.ResumeTiming();
      pass(f, out);
    }
  } catch (const std::exception& e) {
    st.SkipWithError(e.what());
    return;
  }
  st.counters["outputs"] = static_cast<double>(files_in(out));
  st.counters["files_per_s"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FlowRotateAndNumber(benchmark::State& st) {
  Json paths = Json::array();
  for (const auto& p : fixture().inputs) paths.push_back(p.string());
  const Json flow = {{"name", "Rotate and number"},
                     {"steps", {{{"op", "rotate"}, {"degrees", 90}}, {{"op", "numberPages"}}}}};
  passes_into_fresh_folders(st, [&](Fixture& f, const fs::path& out) {
    Json answer = f.send(
        "run_flow_cmd",
        {{"request", {{"flow", flow}, {"inputs", paths}, {"outputDir", out.string()}}}, {"onProgress", 1}});
    for (const Json& result : answer["ok"]["results"]) {
      if (!result["ok"].get<bool>()) throw std::runtime_error(velmora_json::dump(result));
    }
  });
}

void BM_CommandsRotateAndNumber(benchmark::State& st) {
  passes_into_fresh_folders(st, [](Fixture& f, const fs::path& out) {
    for (std::size_t i = 0; i < f.inputs.size(); ++i) {
      Json pages = Json::array();
      for (int p = 0; p < f.page_counts[i]; ++p) pages.push_back(p);
      f.send("open_document", {{"path", f.inputs[i].string()}});
      f.send("rotate_pages_cmd", {{"handle", "$handle"}, {"pageIndices", pages}, {"deltaDegrees", 90}});
      // The settings a flow's number step has by default.
      f.send("number_pages_cmd", {{"request",
                                   {{"handle", "$handle"},
                                    {"prefix", ""},
                                    {"suffix", ""},
                                    {"startAt", 1},
                                    {"digits", 0},
                                    {"anchor", "bottomCenter"},
                                    {"font", "helvetica"},
                                    {"fontSize", 10},
                                    {"color", {0, 0, 0}},
                                    {"opacity", 1},
                                    {"margin", 36},
                                    {"pages", nullptr}}}});
      const fs::path target = out / fmt::format("{}-processed.pdf", f.inputs[i].stem().string());
      f.send("save_document_as", {{"handle", "$handle"}, {"path", target.string()}});
      f.send("close_document", {{"handle", "$handle"}});
    }
  });
}

// An export as the desktop runs it (open, the command, close) on the
// 2,000-page document; the BM_Peak rows have its memory.
void command_export(benchmark::State& st, const char* command, const char* file) {
  Fixture& f = fixture();
  const fs::path source = velmora_testing::large_pdf_2000().path;
  const fs::path target = f.dir / file;
  try {
    for (auto _ : st) {
      f.send("open_document", {{"path", source.string()}});
      f.send(command, {{"request", {{"handle", "$handle"}, {"outputPath", target.string()}}}});
      f.send("close_document", {{"handle", "$handle"}});
    }
  } catch (const std::exception& e) {
    st.SkipWithError(e.what());
    return;
  }
  st.counters["output_bytes"] = static_cast<double>(fs::file_size(target));
}

void BM_CommandExportText2000Pages(benchmark::State& st) {
  command_export(st, "export_text_cmd", "large.txt");
}
// Markdown from the layout of every page (headings, paragraphs, running
// headers and footers found across the document).
void BM_CommandExportMarkdown2000Pages(benchmark::State& st) {
  command_export(st, "export_markdown_cmd", "large.md");
}

// One command script run by the command-script driver in a process of its
// own, beside poppler's pdftotext on the same document, a pair an iteration:
// the peak resident size of each (MiB). `answer_has` must be in the answers.
void peak_beside_pdftotext(benchmark::State& st, const std::vector<Json>& script,
                           std::string_view answer_has) {
  Fixture& f = fixture();
  const fs::path source = velmora_testing::large_pdf_2000().path;
  std::string input;
  for (const Json& line : script) input += velmora_json::dump(line) + "\n";
  const fs::path answers = f.dir / "answers.jsonl";
  double ours = 0, peer = 0;
  for (auto _ : st) {
    ours = velmora_bench::peak_mib_of({VELMORA_DRIVE_PATH}, input, answers.string());
    peer = velmora_bench::peak_mib_of({"pdftotext", source.string(), (f.dir / "peer.txt").string()});
    if (ours < 0 || peer < 0 || velmora_testing::read_file(answers).find(answer_has) == std::string::npos) {
      const std::string why =
          "the driver or pdftotext failed: " + velmora_testing::read_file(answers).substr(0, 300);
      st.SkipWithError(why.c_str());
      return;
    }
  }
  st.counters["peak_MiB"] = ours;
  st.counters["pdftotext_peak_MiB"] = peer;
}

// The peak of opening the 2,000-page document and exporting it with `command`.
void peak_export(benchmark::State& st, const char* command, const char* file) {
  const fs::path target = fixture().dir / file;
  peak_beside_pdftotext(
      st,
      {{{"cmd", "open_document"}, {"args", {{"path", velmora_testing::large_pdf_2000().path.string()}}}},
       {{"cmd", command}, {"args", {{"request", {{"handle", "$handle"}, {"outputPath", target.string()}}}}}}},
      "\"characters\"");
}

void BM_PeakExportText2000Pages(benchmark::State& st) { peak_export(st, "export_text_cmd", "peak.txt"); }
void BM_PeakExportMarkdown2000Pages(benchmark::State& st) {
  peak_export(st, "export_markdown_cmd", "peak.md");
}

// The document compared by its text with a copy of itself, as the compare
// dialog does without the rendered pages.
void BM_PeakCompareText2000Pages(benchmark::State& st) {
  const fs::path source = velmora_testing::large_pdf_2000().path;
  const fs::path copy = fixture().dir / "copy.pdf";
  if (!fs::exists(copy)) fs::copy_file(source, copy);
  peak_beside_pdftotext(st,
                        {{{"cmd", "compare_documents_cmd"},
                          {"args", {{"request", {{"pathA", source.string()}, {"pathB", copy.string()}}}}}}},
                        "\"textPages\":[]");
}

// The same comparison as the compare dialog runs it, with the pages rendered
// 800 pixels wide and compared pixel by pixel.
void BM_PeakCompareWithPixels2000Pages(benchmark::State& st) {
  const fs::path source = velmora_testing::large_pdf_2000().path;
  const fs::path copy = fixture().dir / "copy.pdf";
  if (!fs::exists(copy)) fs::copy_file(source, copy);
  peak_beside_pdftotext(
      st,
      {{{"cmd", "compare_documents_cmd"},
        {"args",
         {{"request", {{"pathA", source.string()}, {"pathB", copy.string()}, {"pixelTargetWidth", 800}}}}}}},
      "\"differingPixels\":0");
}

// The two steps alone on bytes already in memory: no files, no names, no
// progress, no dispatch; what the runner and its host add is the difference.
void BM_StepsAlone(benchmark::State& st) {
  Fixture& f = fixture();
  std::vector<velmora_session::flow::Bytes> sources;
  for (const auto& p : f.inputs) {
    const std::string text = velmora_testing::read_file(p);
    sources.emplace_back(text.begin(), text.end());
  }
  const velmora_session::flow::FlowStep rotate{
      velmora_session::flow::RotateStep{velmora_session::flow::PageSet::All, 90}};
  const velmora_session::flow::FlowStep number{velmora_session::flow::NumberPagesStep{}};
  const std::optional<std::string> no_password;
  for (auto _ : st) {
    for (const auto& source : sources) {
      const velmora_session::flow::StepContext context{f.context.session->engine(), "report", no_password};
      auto rotated = velmora_session::flow::steps::apply(context, rotate, source);
      if (!rotated) {
        st.SkipWithError(rotated.error().c_str());
        return;
      }
      auto numbered = velmora_session::flow::steps::apply(
          context, number, std::move(std::get<velmora_session::flow::PdfContent>(rotated->content).bytes));
      if (!numbered) {
        st.SkipWithError(numbered.error().c_str());
        return;
      }
      benchmark::DoNotOptimize(numbered);
    }
  }
  st.counters["files_per_s"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_CommandExportText2000Pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeakExportText2000Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CommandExportMarkdown2000Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeakExportMarkdown2000Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeakCompareText2000Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PeakCompareWithPixels2000Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FlowRotateAndNumber)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(BM_CommandsRotateAndNumber)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(BM_StepsAlone)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double flow = reporter.time("BM_FlowRotateAndNumber");
  const double commands = reporter.time("BM_CommandsRotateAndNumber");
  const double steps = reporter.time("BM_StepsAlone");
  if (flow > 0 && commands > 0) {
    fmt::print("flow run / the same steps through the commands: {:.2f}x (aim: about 1x or below)\n",
               flow / commands);
  }
  if (flow > 0 && steps > 0) {
    fmt::print(
        "flow run / the steps alone in memory: {:.2f}x ({:.1f} ms a file added by the runner and its host)\n",
        flow / steps, (flow - steps) / kFiles);
  }
  benchmark::Shutdown();
  return 0;
}
