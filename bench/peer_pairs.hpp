#pragma once
// Our side and its peer tools timed in turn within each iteration, so that on
// a shared machine both see the same load. A run reports each side's mean
// time in milliseconds ("ours_ms", "<peer>_ms") and how many times the peer's
// time ours takes ("<peer>_x").

#include <benchmark/benchmark.h>
#include <velmora_engine/engine.hpp>
#include <velmora_testing/testing.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmora_bench {

/// The 2,000-page document again, with a media box tall enough for every
/// line: pdftotext, and the engine's search and text export, leave out text
/// outside the page, so on this copy both read every line.
inline const std::filesystem::path& tall_copy_2000() {
  static const std::filesystem::path path = [] {
    auto made = std::filesystem::temp_directory_path() / "velmora-bench-2000-pages-tall.pdf";
    std::error_code ec;
    if (!std::filesystem::exists(made, ec))
      velmora_testing::write_file(made, velmora_testing::make_large_pdf(2000, "0 -3300 612 792"));
    return made;
  }();
  return path;
}

/// The corpus files that both the engine opens and pdftotext reads.
inline std::vector<std::string> corpus_files_both_read(const velmora_engine::Engine& engine) {
  std::vector<std::string> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(velmora_testing::source_dir() / "tests/corpus")) {
    if (entry.path().extension() != ".pdf") continue;
    auto opened = engine.open(entry.path());
    if (!opened) continue;
    engine.close(*opened);
    if (velmora_testing::run_program({"pdftotext", entry.path().string(), "-"}).exit_code == 0)
      files.push_back(entry.path().string());
  }
  return files;
}

struct Side {
  std::string name;
  std::function<void()> run;
};

/// Runs `ours`, then each peer, once an iteration.
inline void interleave(benchmark::State& state, const std::function<void()>& ours,
                       const std::vector<Side>& peers) {
  const auto timed = [](const std::function<void()>& run) {
    const auto started = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  };
  double our_total = 0;
  std::vector<double> peer_totals(peers.size(), 0);
  for (auto _ : state) {
    our_total += timed(ours);
    for (std::size_t i = 0; i < peers.size(); ++i) peer_totals[i] += timed(peers[i].run);
  }
  const auto n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["ours_ms"] = our_total / n;
  for (std::size_t i = 0; i < peers.size(); ++i) {
    state.counters[peers[i].name + "_ms"] = peer_totals[i] / n;
    if (peer_totals[i] > 0) state.counters[peers[i].name + "_x"] = our_total / peer_totals[i];
  }
}

}  // namespace velmora_bench
