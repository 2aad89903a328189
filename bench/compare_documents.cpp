// Comparison of a generated 500-page pair: the text comparison alone, and the
// whole command (both files read and parsed, text compared, every page pair
// rendered 800 pixels wide through the engine). A page pair of 20,000 runs a
// side shows that the alignment table stays within its budget where the exact
// table would take 1.6 GB. Each run reports the peak resident size so far;
// run one benchmark a process for its own peak, e.g.
//
//   /usr/bin/time -v bench_compare_documents --benchmark_filter=CompareText500

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <stdexcept>
#include <string>

#include <velmora_compare/compare.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_session/compare.hpp>
#include <velmora_testing/testing.hpp>

#include "shared_engine.hpp"

namespace {

constexpr int kPages = 500;

// 500 letter pages of 60 lines; the second file changes one word on every
// fifth page and drops a line on every fiftieth.
std::string text_pdf(bool changed) {
  std::vector<velmora_testing::PageSpec> specs;
  for (int p = 0; p < kPages; ++p) {
    std::string content = "BT /F1 10 Tf 36 760 Td 12 TL";
    for (int line = 0; line < 60; ++line) {
      if (changed && p % 50 == 0 && line == 30) continue;
      std::string words;
      while (words.size() < 90)
        words += fmt::format("word{} ", (p + line * 7 + static_cast<int>(words.size())) % 97);
      if (changed && p % 5 == 0 && line == 10) words.replace(0, 4, "WORD");
      content += fmt::format(" ({}) '", words);
    }
    specs.push_back({.content = content + " ET"});
  }
  return velmora_testing::make_simple_pdf(specs);
}

// One page of `runs` lines, each its own run; `tag` makes every line differ.
std::string dense_pdf(int runs, std::string_view tag) {
  std::string content = "BT /F1 1 Tf 0 790 Td 0.04 TL";
  for (int i = 0; i < runs; ++i) content += fmt::format(" ({}{}) '", tag, i);
  return velmora_testing::make_simple_pdf({{.content = content + " ET"}});
}

velmora_doc::Document load(const std::string& pdf) {
  auto doc = velmora_doc::Document::from_bytes(pdf);
  if (!doc) throw std::runtime_error(doc.error().message());
  return std::move(*doc);
}

void report_peak(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void compare_loaded(benchmark::State& state, const std::string& a, const std::string& b) {
  const velmora_doc::Document doc_a = load(a), doc_b = load(b);
  std::size_t changed_pages = 0;
  for (auto _ : state) {
    auto report = velmora_compare::compare_text(doc_a, doc_b);
    if (!report) state.SkipWithError(report.error().message().c_str());
    changed_pages = report ? report->pages.size() : 0;
    benchmark::DoNotOptimize(report);
  }
  state.counters["changed_pages"] = static_cast<double>(changed_pages);
  report_peak(state);
}

void BM_CompareText500(benchmark::State& state) { compare_loaded(state, text_pdf(false), text_pdf(true)); }
BENCHMARK(BM_CompareText500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompareOversizedPage(benchmark::State& state) {
  compare_loaded(state, dense_pdf(20000, "a"), dense_pdf(20000, "b"));
}
BENCHMARK(BM_CompareOversizedPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompareFiles500WithPixels(benchmark::State& state) {
  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "a.pdf", text_pdf(false));
  velmora_testing::write_file(dir / "b.pdf", text_pdf(true));
  const velmora_session::compare::CompareRequest request{(dir / "a.pdf").string(), (dir / "b.pdf").string(),
                                                         800};
  for (auto _ : state) {
    auto report = velmora_session::compare::compare_documents_impl(velmora_bench::engine(), request);
    if (!report) state.SkipWithError(report.error().message().c_str());
    benchmark::DoNotOptimize(report);
  }
  report_peak(state);
}
BENCHMARK(BM_CompareFiles500WithPixels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
