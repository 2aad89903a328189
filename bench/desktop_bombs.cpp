// The decompression and size bombs of bomb_files.hpp, each opened and then
// scanned, redacted or exported by the command-script driver as a process of
// its own, beside its peer (pdftoppm or pdftotext) on the same file in the
// same run. Reports each side's time and peak memory, and whether ours is
// within its bound: answered within 2 s of the peer's time and under 500 MiB,
// or refused within 2 s (beyond opening the file) with an error naming the
// limit it met.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "bomb_files.hpp"
#include "peak_memory.hpp"

namespace fs = std::filesystem;
using velmora_bench::Bomb;
using velmora_json::Json;

namespace {

// The step run after the file is opened. run_bomb puts an open_document line before each of them,
// so Open stands for no further command.
enum class Command { Open, Scan, Redact, Export };

// Builds the script line that follows open_document, one JSON object ended by a newline. Only
// Export uses `folder`, so its output goes into the temporary folder of the run.
std::string command_line(Command command, const fs::path& folder) {
  Json request = {{"handle", "$handle"}};
  std::string name;
  switch (command) {
    case Command::Open:
      // An empty string leaves the script with its open_document line alone.
      return {};
    case Command::Scan:
      name = "scan_for_redaction_cmd";
      request["categories"] = {"email", "card"};
      break;
    case Command::Redact:
      name = "redact_areas_cmd";
      // One area on the first page, as page indices start at 0.
      request["areas"] = Json::array({Json{{"pageIndex", 0}, {"rect", {100, 150, 300, 400}}}});
      request["color"] = {0, 0, 0};
      break;
    case Command::Export:
      name = "export_docx_cmd";
      request["outputPath"] = (folder / "out.docx").string();
      break;
  }
  return velmora_json::dump(Json{{"cmd", name}, {"args", {{"request", request}}}}) + "\n";
}

struct Timed {
  double ms = 0;
  // Stays negative until a peak is stored; run_bomb accepts only a peak above 0 as within the
  // bound.
  double peak_mib = -1;
};

// Runs one program to its end. The time is wall time around the whole call, so it includes
// starting the process as well as its work.
Timed timed_peak(const std::vector<std::string>& argv, const std::string& input = {},
                 const std::string& output = "/dev/null") {
  const auto started = std::chrono::steady_clock::now();
  Timed t;
  t.peak_mib = velmora_bench::peak_mib_of(argv, input, output);
  t.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return t;
}

// Each iteration starts three processes in turn: the driver opening the file, the driver opening
// it and running the command, and the peer. Values are overwritten on each pass, so the counters
// describe the last one.
void run_bomb(benchmark::State& st, Bomb bomb, Command command, const std::vector<std::string>& peer_tool) {
  velmora_testing::TempDir dir;
  const fs::path file = velmora_bench::bomb_file(bomb);
  const std::string open =
      velmora_json::dump(Json{{"cmd", "open_document"}, {"args", {{"path", file.string()}}}}) + "\n";
  const fs::path answers = dir / "answers.jsonl";
  std::vector<std::string> peer = peer_tool;
  peer.push_back(file.string());
  // The last argument is where the peer writes: a file name prefix for pdftoppm, the text file
  // itself for pdftotext.
  peer.push_back((dir / "peer").string());
  Timed opened, ours, theirs;
  std::string last;
  for (auto _ : st) {
    opened = timed_peak({VELMORA_DRIVE_PATH}, open, answers.string());
    ours = timed_peak({VELMORA_DRIVE_PATH}, open + command_line(command, dir.path()), answers.string());
    const std::string all = velmora_testing::read_file(answers);
    // Takes the last answer, which belongs to the command. The search starts at size - 2 to step
    // over the final newline: for "a\nb\n" it starts at 2, finds the newline at 1 and keeps "b\n".
    // With a single line nothing is found, and npos + 1 wraps to 0, which keeps it whole.
    last = all.substr(all.rfind('\n', all.size() - 2) + 1);
    theirs = timed_peak(peer);
  }
  const bool refused = last.find("\"err\"") != std::string::npos;
  const bool names_limit =
      last.find("limit") != std::string::npos || last.find("more than") != std::string::npos;
  // The memory bound holds for a refusal too. A refusal is timed without the opening: 1900 ms in
  // all with 300 ms to open counts as 1600 ms. An answer is timed with the opening included,
  // against the peer's time plus 2000 ms.
  const bool within = ours.peak_mib > 0 && ours.peak_mib < 500 &&
                      (refused ? names_limit && ours.ms - opened.ms <= 2000 : ours.ms <= theirs.ms + 2000);
  st.counters["ours_ms"] = ours.ms;
  st.counters["open_ms"] = opened.ms;
  st.counters["ours_peak_MiB"] = ours.peak_mib;
  st.counters["peer_ms"] = theirs.ms;
  st.counters["peer_peak_MiB"] = theirs.peak_mib;
  st.counters["refused"] = refused;
  st.counters["within_bound"] = within;
  // The start of the answer becomes the label, so a refusal's message can be read beside its
  // numbers.
  st.SetLabel(last.substr(0, 160));
}

// The peer renders only the first page, the one that holds the redacted area.
void BM_ImageFlateRedact(benchmark::State& st) {
  run_bomb(st, Bomb::Image, Command::Redact, {"pdftoppm", "-r", "72", "-f", "1", "-l", "1"});
}
void BM_ImageRunLengthRedact(benchmark::State& st) {
  run_bomb(st, Bomb::RunLength, Command::Redact, {"pdftoppm", "-r", "72", "-f", "1", "-l", "1"});
}
void BM_ContentScan(benchmark::State& st) { run_bomb(st, Bomb::Content, Command::Scan, {"pdftotext"}); }
void BM_ContentRedact(benchmark::State& st) { run_bomb(st, Bomb::Content, Command::Redact, {"pdftotext"}); }
void BM_PathsScan(benchmark::State& st) { run_bomb(st, Bomb::Paths, Command::Scan, {"pdftotext"}); }
void BM_PathsRedact(benchmark::State& st) { run_bomb(st, Bomb::Paths, Command::Redact, {"pdftotext"}); }
void BM_FontScan(benchmark::State& st) { run_bomb(st, Bomb::Font, Command::Scan, {"pdftoppm", "-r", "72"}); }
void BM_FontRedact(benchmark::State& st) {
  run_bomb(st, Bomb::Font, Command::Redact, {"pdftoppm", "-r", "72"});
}
void BM_FontExport(benchmark::State& st) {
  run_bomb(st, Bomb::Font, Command::Export, {"pdftoppm", "-r", "72"});
}
// Both driver runs get the same script here, so ours_ms and open_ms each measure opening alone.
void BM_WidthsOpen(benchmark::State& st) { run_bomb(st, Bomb::Widths, Command::Open, {"pdftotext"}); }
void BM_WidthsScan(benchmark::State& st) { run_bomb(st, Bomb::Widths, Command::Scan, {"pdftotext"}); }
// Not a bomb: what the checks that refuse the bombs cost a plain long document.
void BM_Plain2000PagesScan(benchmark::State& st) { run_bomb(st, Bomb::Plain, Command::Scan, {"pdftotext"}); }

}  // namespace

// Slowest first: one iteration each, as a user meets them.
BENCHMARK(BM_ImageFlateRedact)->Iterations(1)->Unit(benchmark::kMillisecond);
// The time the library prints spans all three processes of an iteration; compare ours_ms with
// peer_ms instead.
BENCHMARK(BM_ContentScan)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContentRedact)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathsScan)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathsRedact)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontScan)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontRedact)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontExport)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidthsOpen)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidthsScan)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageRunLengthRedact)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain2000PagesScan)->Iterations(1)->Unit(benchmark::kMillisecond);

// within_bound is only a counter: a run outside its bound is reported as 0 and does not make the
// program fail.
BENCHMARK_MAIN();
