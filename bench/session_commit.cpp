// The whole commit of one page rotation on a 2,000-page document (snapshot,
// stamp, edit, incremental save, write of the working copy, reopen in the
// engine), its undo and redo, and opening the document, beside copying the
// file once and beside qpdf rotating the page and writing the same file; how
// much resident memory 20 rotations add; and on page 1,000, a rotation beside
// an edit of one text run there. Prints the ratios after the run.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/pages.hpp>
#include <velmora_session/session.hpp>
#include <velmora_session/textedit.hpp>
#include <velmora_testing/testing.hpp>

#include "opened_session.hpp"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  velmora_testing::TempDir dir;
  fs::path source = dir / "big.pdf";
  std::shared_ptr<velmora_engine::EngineHandle> engine;

  Fixture() {
    velmora_testing::write_file(source, velmora_testing::large_pdf_2000().bytes);
    auto spawned = velmora_engine::EngineHandle::spawn(velmora_testing::resource_dir());
    if (!spawned) throw std::runtime_error(spawned.error().message());
    engine = std::make_shared<velmora_engine::EngineHandle>(std::move(*spawned));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// One commit after another on the same document, each under the handle the last one answered.
template <class Commit>
void commit_repeatedly(benchmark::State& st, Commit commit) {
  Fixture& f = fixture();
  velmora_session::SessionState session(f.engine);
  auto opened = velmora_session::open_document_with_password_impl(session, f.source, std::nullopt);
  if (!opened) {
    st.SkipWithError(opened.error().message().c_str());
    return;
  }
  std::uint64_t handle = opened->handle;
  for (auto _ : st) {
    auto committed = commit(session, handle);
    if (!committed) {
      st.SkipWithError(committed.error().message().c_str());
      break;
    }
    handle = committed->handle;
  }
}

void BM_CommitRotatePage(benchmark::State& st) {
  commit_repeatedly(st, [](velmora_session::SessionState& session, std::uint64_t handle) {
    return velmora_session::pages::rotate_pages_impl(session, handle, {0}, 90);
  });
  st.SetLabel(fmt::format("{} bytes", fs::file_size(fixture().source)));
}

void BM_CommitRotatePage1000(benchmark::State& st) {
  commit_repeatedly(st, [](velmora_session::SessionState& session, std::uint64_t handle) {
    return velmora_session::pages::rotate_pages_impl(session, handle, {999}, 90);
  });
}

void BM_CommitEditTextRunPage1000(benchmark::State& st) {
  commit_repeatedly(st, [](velmora_session::SessionState& session, std::uint64_t handle) {
    return velmora_session::textedit::edit_text_run_impl(session, {handle, 999, 0, "Edited line"});
  });
}

// Opens the document in a fresh session; the session's state carries its handle.
struct OpenedSession : velmora_bench::OpenedSession {
  explicit OpenedSession(Fixture& f) : velmora_bench::OpenedSession(f.engine, f.source) {}
};

void BM_OpenDocument(benchmark::State& st) {
  velmora_bench::time_opens(st, fixture().engine, fixture().source);
}

void BM_UndoRotation(benchmark::State& st) {
  velmora_bench::time_history_steps(st, fixture().engine, fixture().source, true);
}

void BM_RedoRotation(benchmark::State& st) {
  velmora_bench::time_history_steps(st, fixture().engine, fixture().source, false);
}

using velmora_bench::resident_bytes;

// Resident memory added by 20 rotations (each with its undo step) over the
// memory after opening the document.
void BM_TwentyRotationsMemory(benchmark::State& st) {
  Fixture& f = fixture();
  for (auto _ : st) {
    OpenedSession s(f);
    const double after_open = resident_bytes();
    for (int i = 0; i < 20; ++i) s.rotate();
    st.counters["rss_growth_MB"] = (resident_bytes() - after_open) / 1e6;
    st.counters["rss_after_open_MB"] = after_open / 1e6;
  }
}

void BM_CopyFileOnce(benchmark::State& st) {
  Fixture& f = fixture();
  const fs::path target = f.dir / "copy.pdf";
  for (auto _ : st) {
    // A fresh file each time, as the cheapest copy there is.
    st.PauseTiming();
    fs::remove(target);
    st.ResumeTiming();
    fs::copy_file(f.source, target);
  }
}

void BM_QpdfRotatePage(benchmark::State& st) {
  Fixture& f = fixture();
  if (!velmora_testing::have_program("qpdf")) {
    st.SkipWithError("qpdf not found");
    return;
  }
  const std::string out = (f.dir / "qpdf.pdf").string();
  for (auto _ : st) {
    auto r = velmora_testing::run_program({"qpdf", "--rotate=+90:1", f.source.string(), out});
    if (r.exit_code != 0) {
      st.SkipWithError(r.err.c_str());
      break;
    }
  }
}

// First, while no earlier benchmark has left freed memory to reuse.
BENCHMARK(BM_TwentyRotationsMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CommitRotatePage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UndoRotation)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RedoRotation)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CommitRotatePage1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CommitEditTextRunPage1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CopyFileOnce)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_QpdfRotatePage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0 && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() const {
    auto find = [&](const char* name) -> double {
      for (const auto& [key, t] : times_) {
        if (key.starts_with(name)) return t;
      }
      return 0;
    };
    const double commit = find("BM_CommitRotatePage");
    const double copy = find("BM_CopyFileOnce");
    const double qpdf = find("BM_QpdfRotatePage");
    auto against_copy = [&](const char* name, const char* what, const char* aim) {
      const double t = find(name);
      if (t > 0 && copy > 0) fmt::print("{} / one file copy: {:.2f}x (aim: {})\n", what, t / copy, aim);
    };
    against_copy("BM_CommitRotatePage", "commit", "at most 2x");
    against_copy("BM_UndoRotation", "undo", "at most 2x");
    against_copy("BM_RedoRotation", "redo", "at most 2x");
    against_copy("BM_OpenDocument", "open", "at most 2x");
    if (commit > 0 && qpdf > 0)
      fmt::print("commit / qpdf --rotate: {:.2f}x (aim: below 1x)\n", commit / qpdf);
    const double rotate_1000 = find("BM_CommitRotatePage1000");
    const double edit_1000 = find("BM_CommitEditTextRunPage1000");
    if (rotate_1000 > 0 && edit_1000 > 0)
      fmt::print("text-run edit / rotation on page 1,000: {:.2f}x (aim: about 1x)\n",
                 edit_1000 / rotate_1000);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
