// Finding text on the generated 2,000-page document: the engine's search as
// one request and as the find bar asks for it, a stretch of pages at a time
// (a phrase found once, on page 1777, and a word on every line with the find
// bar's 500-hit cap), the redaction scan of every
// category, and poppler's pdftotext piped to grep -c on the same file.
//
//   bench_session_redact --benchmark_min_time=1

#include <benchmark/benchmark.h>

#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/find_redact.hpp>
#include <velmora_testing/testing.hpp>
#include "shared_engine.hpp"

#include <chrono>
#include <stdexcept>

namespace {

constexpr std::string_view kRarePhrase = "Page 1777 line 5:";

using velmora_bench::engine;

void search(benchmark::State& state, std::string_view query, std::size_t max_hits) {
  auto opened = engine().open(velmora_testing::large_pdf_2000().path);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = engine().search_document(*opened, query, false, false, max_hits);
    if (!found) state.SkipWithError(found.error().message().c_str());
    hits = found ? found->size() : 0;
  }
  engine().close(*opened);
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_SearchRarePhrase2000Pages(benchmark::State& state) { search(state, kRarePhrase, 500); }
BENCHMARK(BM_SearchRarePhrase2000Pages)->Unit(benchmark::kMillisecond);

// As the find bar searches: a stretch of pages a request (the argument), each
// answered on its own, until the last page. "first_hit_ms" is how long the
// first answer holding the hit took to come.
void BM_SearchRarePhraseInStretches(benchmark::State& state) {
  auto opened = engine().open(velmora_testing::large_pdf_2000().path);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  const auto pages = engine().page_count(*opened);
  const auto stretch = static_cast<std::uint32_t>(state.range(0));
  double first_hit_ms = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    hits = 0;
    for (std::uint32_t first = 0; pages && first < *pages; first += stretch) {
      auto found = engine().search_document(*opened, kRarePhrase, false, false, 500, {first, stretch});
      if (!found) state.SkipWithError(found.error().message().c_str());
      if (found && !found->empty() && hits == 0) {
        first_hit_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      }
      hits += found ? found->size() : 0;
    }
  }
  engine().close(*opened);
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["first_hit_ms"] = first_hit_ms;
}
BENCHMARK(BM_SearchRarePhraseInStretches)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_SearchCommonWordCapped(benchmark::State& state) { search(state, "fox", 500); }
BENCHMARK(BM_SearchCommonWordCapped)->Unit(benchmark::kMillisecond);

void BM_ScanEveryCategory2000Pages(benchmark::State& state) {
  using velmora_session::find_redact::RedactionCategory;
  auto opened = engine().open(velmora_testing::large_pdf_2000().path);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  const velmora_session::find_redact::ScanForRedactionRequest request{
      *opened,
      {RedactionCategory::Email, RedactionCategory::Phone, RedactionCategory::Ssn, RedactionCategory::Card,
       RedactionCategory::Iban},
      std::vector<std::string>{std::string(kRarePhrase)},
      {},
      {}};
  std::size_t candidates = 0;
  for (auto _ : state) {
    auto scan = velmora_session::find_redact::scan_for_redaction_impl(engine(), request);
    if (!scan) state.SkipWithError(scan.error().message().c_str());
    candidates = scan ? scan->candidates.size() : 0;
  }
  engine().close(*opened);
  state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_ScanEveryCategory2000Pages)->Unit(benchmark::kMillisecond);

void BM_PdftotextGrepRarePhrase(benchmark::State& state) {
  const std::string path = velmora_testing::large_pdf_2000().path.string();
  std::size_t lines = 0;
  for (auto _ : state) {
    const auto result = velmora_testing::run_program(
        {"sh", "-c", "pdftotext \"$1\" - | grep -c -F \"$2\"", "sh", path, std::string(kRarePhrase)});
    lines = std::stoul(result.out.empty() ? "0" : result.out);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_PdftotextGrepRarePhrase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
