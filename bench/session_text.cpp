// The plain text of the generated 2,000-page document, as the text export
// takes it, beside poppler's pdftotext on the same file; and the two timed in
// turn in each iteration, with their ratio, also beside pdftotext on a copy
// whose pages take in every line (both sides drop off-page text).
//
//   bench_session_text --benchmark_min_time=1

#include <benchmark/benchmark.h>
#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/markdown.hpp>
#include <velmora_testing/testing.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "peer_pairs.hpp"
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

velmora_bench::Side pdftotext(std::string name, std::string path) {
  return {std::move(name), [path = std::move(path)] {
            velmora_testing::run_program({"pdftotext", path, "-"});
          }};
}

// Our plain text of the document at `path` beside `peers`, in turn.
void plain_text_beside(benchmark::State& state, const std::filesystem::path& path,
                       const std::vector<velmora_bench::Side>& peers) {
  auto opened = engine().open(path);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  velmora_bench::interleave(
      state,
      [&] {
        auto text = velmora_session::markdown::page_text_as_plain(engine(), *opened);
        if (!text) state.SkipWithError(text.error().message().c_str());
        benchmark::DoNotOptimize(text);
      },
      peers);
  engine().close(*opened);
}

void BM_PlainTextBesidePdftotext(benchmark::State& state) {
  plain_text_beside(state, velmora_testing::large_pdf_2000().path,
                    {pdftotext("pdftotext", velmora_testing::large_pdf_2000().path.string()),
                     pdftotext("tall_pdftotext", velmora_bench::tall_copy_2000().string())});
}
BENCHMARK(BM_PlainTextBesidePdftotext)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ours and pdftotext both on the copy whose pages take in every line.
void BM_TallPlainTextBesidePdftotext(benchmark::State& state) {
  plain_text_beside(state, velmora_bench::tall_copy_2000(),
                    {pdftotext("pdftotext", velmora_bench::tall_copy_2000().string())});
}
BENCHMARK(BM_TallPlainTextBesidePdftotext)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on every real file of the corpus that both we and pdftotext read,
// one after another: each side opens, reads every page and closes each file.
void BM_CorpusPlainTextBesidePdftotext(benchmark::State& state) {
  const std::vector<std::string> files = velmora_bench::corpus_files_both_read(engine());
  velmora_bench::interleave(state,
                            [&] {
                              for (const std::string& file : files) {
                                auto opened = engine().open(file);
                                if (!opened) continue;
                                auto text = velmora_session::markdown::page_text_as_plain(engine(), *opened);
                                benchmark::DoNotOptimize(text);
                                engine().close(*opened);
                              }
                            },
                            {{"pdftotext", [&] {
                                for (const std::string& file : files)
                                  velmora_testing::run_program({"pdftotext", file, "-"});
                              }}});
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_CorpusPlainTextBesidePdftotext)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
