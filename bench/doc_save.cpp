// The document model on a large document: a page edit saved as an
// incremental update (the commit of every ordinary edit), and a full rewrite.
// Run beside bench_pdfobj, whose no-change incremental save is the floor of
// the first figure.
//
// The document (2,000 pages, about 50 MB: one embedded font and two images
// shared by every page through one resource dictionary, each page with its own
// content stream and annotation) is generated once into a temporary file.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <velmora_doc/document.hpp>
#include <velmora_testing/testing.hpp>

namespace {

constexpr int kPages = 2000;

const std::string& fixture() { return velmora_testing::large_pdf_2000().bytes; }

velmora_doc::Document loaded() {
  auto doc = velmora_doc::Document::from_bytes(fixture());
  if (!doc) throw std::runtime_error(doc.error().message());
  return std::move(*doc);
}

void BM_DocLoad(benchmark::State& state) {
  const std::string& bytes = fixture();
  for (auto _ : state) {
    auto doc = velmora_doc::Document::from_bytes(bytes);
    if (!doc) state.SkipWithError(doc.error().message().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_DocLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// One commit: rotate a page and append the update. Each iteration extends the
// previous one's output, as successive edits of an open document do.
void BM_DocRotateSaveIncremental(benchmark::State& state) {
  velmora_doc::Document doc = loaded();
  const auto page = static_cast<std::uint32_t>(state.range(0));
  std::size_t size = 0;
  for (auto _ : state) {
    if (auto r = doc.rotate_page(page, 90); !r) state.SkipWithError(r.error().message().c_str());
    auto out = doc.save_incremental();
    if (!out) state.SkipWithError(out.error().message().c_str());
    size = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_DocRotateSaveIncremental)->Arg(0)->Arg(kPages - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DocSaveIncrementalNoChange(benchmark::State& state) {
  velmora_doc::Document doc = loaded();
  for (auto _ : state) {
    auto out = doc.save_incremental();
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DocSaveIncrementalNoChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full rewrite after a page edit (pruning included). The copy of the loaded
// document it starts from is not timed.
void BM_DocRotateSaveFull(benchmark::State& state) {
  const velmora_doc::Document original = loaded();
  for (auto _ : state) {
    state.PauseTiming();
    velmora_doc::Document doc = original;
    state.ResumeTiming();
    if (auto r = doc.rotate_page(0, 90); !r) state.SkipWithError(r.error().message().c_str());
    auto out = doc.save_full();
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DocRotateSaveFull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
