// Whole-document page work as the session does it, each beside its peer in the
// same run: a split into single pages beside qpdf --split-pages, opening a
// document beside copying its file (in this process, and with cp; and the
// three copies and the open in turn within each iteration), and the
// undo and redo of a page rotation beside the same copies. Each runs on the 2,000-page document and on a real
// file of the corpus; every pair runs one after the other, and the ratios are
// printed after the run. The first benchmark is the resident memory an open
// adds, while no earlier benchmark has left freed memory to reuse.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/atomic_file.hpp>
#include <velmora_session/pages.hpp>
#include <velmora_session/session.hpp>
#include <velmora_testing/testing.hpp>

#include "opened_session.hpp"
#include "output_folder.hpp"
#include "times_reporter.hpp"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  velmora_testing::TempDir dir;
  // Index 0 the 2,000-page document, 1 the corpus file.
  std::array<fs::path, 2> sources{velmora_testing::large_pdf_2000().path,
                                  velmora_testing::source_dir() / "tests/corpus/tex-hyperlinks.pdf"};
  std::shared_ptr<velmora_engine::EngineHandle> engine;

  Fixture() {
    fs::create_directories(dir / "runtime");
    ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    auto spawned = velmora_engine::EngineHandle::spawn(velmora_testing::resource_dir());
    if (!spawned) throw std::runtime_error(spawned.error().message());
    engine = std::make_shared<velmora_engine::EngineHandle>(std::move(*spawned));
  }

  // The bytes of every file the last pass wrote.
  double output_bytes() const {
    double total = 0;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
      total += static_cast<double>(entry.file_size());
    return total;
  }

  // An empty folder for the next pass's outputs.
  fs::path fresh_output() { return velmora_bench::fresh_folder(dir / "out"); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

const char* label(std::int64_t source) { return source == 0 ? "2,000 pages" : "tex-hyperlinks.pdf"; }

using velmora_bench::OpenedSession;

void BM_OpenMemory(benchmark::State& st) {
  Fixture& f = fixture();
  for (auto _ : st) {
    const double before = velmora_bench::resident_bytes();
    OpenedSession s(f.engine, f.sources[0]);
    st.counters["rss_added_MB"] = (velmora_bench::resident_bytes() - before) / 1e6;
  }
}

void BM_SplitSinglePages(benchmark::State& st) {
  Fixture& f = fixture();
  const fs::path& source = f.sources[static_cast<std::size_t>(st.range(0))];
  std::size_t parts = 0;
  try {
    OpenedSession s(f.engine, source);
    for (auto _ : st) {
      st.PauseTiming();
      const fs::path out = f.fresh_output();
      st.ResumeTiming();
      auto split = velmora_session::pages::split_document_impl(
          s.session, {s.handle, velmora_session::pages::EveryN{1}, out.string()});
      if (!split) throw std::runtime_error(split.error().message());
      parts = split->files.size();
    }
  } catch (const std::exception& e) {
    st.SkipWithError(e.what());
    return;
  }
  st.counters["written_MB"] = f.output_bytes() / 1e6;
  st.SetLabel(fmt::format("{}, {} parts", label(st.range(0)), parts));
}

void BM_QpdfSplitPages(benchmark::State& st) {
  Fixture& f = fixture();
  if (!velmora_testing::have_program("qpdf")) {
    st.SkipWithError("qpdf not found");
    return;
  }
  const fs::path& source = f.sources[static_cast<std::size_t>(st.range(0))];
  for (auto _ : st) {
    st.PauseTiming();
    const fs::path out = f.fresh_output();
    st.ResumeTiming();
    auto r = velmora_testing::run_program(
        {"qpdf", "--split-pages", source.string(), (out / "part-%d.pdf").string()});
    if (r.exit_code != 0) {
      st.SkipWithError(r.err.c_str());
      return;
    }
  }
  st.counters["written_MB"] = f.output_bytes() / 1e6;
  st.SetLabel(label(st.range(0)));
}

void BM_OpenDocument(benchmark::State& st) {
  Fixture& f = fixture();
  velmora_bench::time_opens(st, f.engine, f.sources[static_cast<std::size_t>(st.range(0))]);
  st.SetLabel(label(st.range(0)));
}

// A fresh file each time, as the cheapest copy there is.
void BM_CopyFile(benchmark::State& st) {
  Fixture& f = fixture();
  const fs::path& source = f.sources[static_cast<std::size_t>(st.range(0))];
  const fs::path target = f.dir / "copy.pdf";
  for (auto _ : st) {
    st.PauseTiming();
    fs::remove(target);
    st.ResumeTiming();
    fs::copy_file(source, target);
  }
  st.SetLabel(label(st.range(0)));
}

// The copy as a user makes it, a program started for it.
void BM_CpProgram(benchmark::State& st) {
  Fixture& f = fixture();
  const fs::path& source = f.sources[static_cast<std::size_t>(st.range(0))];
  const fs::path target = f.dir / "cp.pdf";
  for (auto _ : st) {
    st.PauseTiming();
    fs::remove(target);
    st.ResumeTiming();
    auto r = velmora_testing::run_program({"cp", source.string(), target.string()});
    if (r.exit_code != 0) {
      st.SkipWithError(r.err.c_str());
      return;
    }
  }
  st.SetLabel(label(st.range(0)));
}

// Opening the document beside three copies of its file, each timed once an
// iteration in turn so that all see the same load: the library's copy, cp,
// and reading the file whole into memory and writing it to a new file here.
// Closing the document and removing the copies are not timed.
void BM_OpenBesideCopies(benchmark::State& st) {
  Fixture& f = fixture();
  const fs::path& source = f.sources[static_cast<std::size_t>(st.range(0))];
  const fs::path target = f.dir / "copy.pdf";
  using Clock = std::chrono::steady_clock;
  std::array<std::vector<double>, 4> times;  // each side's, one an iteration
  auto timed = [&](std::size_t side, const auto& run) {
    fs::remove(target);
    const auto started = Clock::now();
    run();
    times[side].push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  };
  try {
    for (auto _ : st) {
      std::optional<OpenedSession> opened;
      timed(0, [&] { opened.emplace(f.engine, source); });
      opened.reset();
      timed(1, [&] { fs::copy_file(source, target); });
      timed(2, [&] {
        if (velmora_testing::run_program({"cp", source.string(), target.string()}).exit_code != 0)
          throw std::runtime_error("cp failed");
      });
      timed(3, [&] {
        auto bytes = velmora_session::read_whole_file(source);
        if (!bytes) throw std::system_error(bytes.error());
        if (auto written = velmora_session::write_new_file(target, *bytes); !written)
          throw std::system_error(written.error());
      });
    }
  } catch (const std::exception& e) {
    st.SkipWithError(e.what());
    return;
  }
  // Means, and the median of the iterations' own ratios, which a stall of the
  // machine in one iteration (the system writing back what the copies left)
  // does not move.
  auto total = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
  const auto n = static_cast<double>(times[0].size());
  st.counters["open_ms"] = total(times[0]) / n;
  const std::array<const char*, 3> peers{"copy_file", "cp", "read_write"};
  for (std::size_t i = 0; i < peers.size(); ++i) {
    const std::vector<double>& peer = times[i + 1];
    st.counters[fmt::format("{}_ms", peers[i])] = total(peer) / n;
    st.counters[fmt::format("open_per_{}", peers[i])] = total(times[0]) / total(peer);
    std::vector<double> ratios;
    for (std::size_t k = 0; k < peer.size(); ++k) ratios.push_back(times[0][k] / peer[k]);
    std::ranges::nth_element(ratios, ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2));
    st.counters[fmt::format("median_open_per_{}", peers[i])] = ratios[ratios.size() / 2];
  }
  st.SetLabel(label(st.range(0)));
}

void BM_UndoRotation(benchmark::State& st) {
  Fixture& f = fixture();
  velmora_bench::time_history_steps(st, f.engine, f.sources[static_cast<std::size_t>(st.range(0))], true);
  st.SetLabel(label(st.range(0)));
}

void BM_RedoRotation(benchmark::State& st) {
  Fixture& f = fixture();
  velmora_bench::time_history_steps(st, f.engine, f.sources[static_cast<std::size_t>(st.range(0))], false);
  st.SetLabel(label(st.range(0)));
}

BENCHMARK(BM_OpenMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
// Each row's pair, ours first, on the large document and then on the corpus file.
BENCHMARK(BM_SplitSinglePages)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_QpdfSplitPages)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SplitSinglePages)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_QpdfSplitPages)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_OpenDocument)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CopyFile)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CpProgram)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_OpenDocument)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CopyFile)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CpProgram)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_OpenBesideCopies)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_OpenBesideCopies)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_UndoRotation)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RedoRotation)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_UndoRotation)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RedoRotation)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* arg : {"/0", "/1"}) {
    const std::string which = arg[1] == '0' ? "2,000 pages" : "tex-hyperlinks.pdf";
    auto ratio = [&](const char* ours, const char* peer, const std::string& what, const char* aim) {
      const double a = reporter.time(std::string(ours) + arg);
      const double b = reporter.time(std::string(peer) + arg);
      if (a > 0 && b > 0) fmt::print("{} ({}): {:.2f}x (aim: {})\n", what, which, a / b, aim);
    };
    ratio("BM_SplitSinglePages", "BM_QpdfSplitPages", "split / qpdf --split-pages", "at most 1x");
    const std::pair<const char*, const char*> steps[] = {
        {"open", "BM_OpenDocument"}, {"undo", "BM_UndoRotation"}, {"redo", "BM_RedoRotation"}};
    for (const auto& [step, ours] : steps) {
      ratio(ours, "BM_CopyFile", fmt::format("{} / a file copy", step), "at most 1.5x");
      ratio(ours, "BM_CpProgram", fmt::format("{} / cp", step), "at most 1.5x");
    }
  }
  benchmark::Shutdown();
  return 0;
}
