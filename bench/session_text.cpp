// The plain text of the generated 2,000-page document, as the text export
// takes it, beside poppler's pdftotext on the same file.
//
//   bench_session_text --benchmark_min_time=1

#include <benchmark/benchmark.h>
#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/markdown.hpp>
#include <velmora_testing/testing.hpp>

#include <stdexcept>

#include "shared_engine.hpp"

namespace {

using velmora_bench::engine;

void BM_PlainText2000Pages(benchmark::State& state) {
  const auto& large = velmora_testing::large_pdf_2000();
  auto opened = engine().open(large.path);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = velmora_session::markdown::page_text_as_plain(engine(), *opened);
    if (!text) state.SkipWithError(text.error().message().c_str());
    bytes = text ? text->size() : 0;
    benchmark::DoNotOptimize(text);
  }
  engine().close(*opened);
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PlainText2000Pages)->Unit(benchmark::kMillisecond);

void BM_Pdftotext2000Pages(benchmark::State& state) {
  const auto& large = velmora_testing::large_pdf_2000();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto result = velmora_testing::run_program({"pdftotext", large.path.string(), "-"});
    if (result.exit_code != 0) state.SkipWithError("pdftotext failed");
    bytes = result.out.size();
  }
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Pdftotext2000Pages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
