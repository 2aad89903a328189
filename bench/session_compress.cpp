// Compressing the generated 2,000-page document: the "lossless" rewrite and
// the "balanced" image pass (each finished by the engine's rewrite of the
// whole file), beside qpdf recompressing every Flate stream at level 9 into
// a file of its own.
//
//   bench_session_compress --benchmark_min_time=1

#include <benchmark/benchmark.h>

#include <filesystem>
#include <span>

#include <velmora_session/compress.hpp>
#include <velmora_testing/testing.hpp>
#include "shared_engine.hpp"

namespace {

using velmora_bench::engine;
using velmora_session::compress::CompressPreset;

// Shared body of both preset benchmarks: the whole document is compressed once an iteration from
// memory, so no file read of the source falls inside the timed loop.
void compress(benchmark::State& state, CompressPreset preset) {
  const std::string& bytes = velmora_testing::large_pdf_2000().bytes;
  // The span views the string's own storage without a copy, so `bytes` has to outlive the loop.
  const std::span<const std::uint8_t> pdf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  velmora_session::compress::CompressStats stats;
  for (auto _ : state) {
    auto done = velmora_session::compress::compress_bytes(engine(), pdf, preset);
    if (!done) {
      // Returning here also skips the counters, which would otherwise show stats that no finished
      // pass filled in.
      state.SkipWithError(done.error().message().c_str());
      return;
    }
    // Overwritten rather than summed, so the counters describe the last pass alone.
    stats = done->second;
  }
  state.counters["beforeBytes"] = static_cast<double>(stats.before_bytes);
  state.counters["afterBytes"] = static_cast<double>(stats.after_bytes);
  // One figure for both kinds of change: 3 reduced and 2 re-encoded report 5.
  state.counters["imagesChanged"] = static_cast<double>(stats.images_reduced + stats.images_reencoded);
}

void BM_CompressLossless2000Pages(benchmark::State& state) { compress(state, CompressPreset::Lossless); }
BENCHMARK(BM_CompressLossless2000Pages)->Unit(benchmark::kMillisecond);

void BM_CompressBalanced2000Pages(benchmark::State& state) { compress(state, CompressPreset::Balanced); }
BENCHMARK(BM_CompressBalanced2000Pages)->Unit(benchmark::kMillisecond);

void BM_QpdfRecompressFlate2000Pages(benchmark::State& state) {
  const auto& large = velmora_testing::large_pdf_2000();
  velmora_testing::TempDir dir;
  // Every iteration writes to this same path, and its size is read after the loop while `dir` is
  // still in scope.
  const std::string out = (dir / "qpdf.pdf").string();
  for (auto _ : state) {
    const auto result = velmora_testing::run_program(
        {"qpdf", "--recompress-flate", "--compression-level=9", large.path.string(), out});
    // qpdf exits with 3 when it succeeds with warnings, so a mere warning ends this benchmark too.
    if (result.exit_code != 0) {
      state.SkipWithError(result.err.c_str());
      return;
    }
  }
  state.counters["beforeBytes"] = static_cast<double>(large.bytes.size());
  state.counters["afterBytes"] = static_cast<double>(std::filesystem::file_size(out));
}
BENCHMARK(BM_QpdfRecompressFlate2000Pages)->Unit(benchmark::kMillisecond);

}  // namespace

// Stands outside the unnamed namespace because it defines the program's `main`.
BENCHMARK_MAIN();
