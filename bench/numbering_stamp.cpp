// Stamps on every page of the 2,000-page benchmark document, each followed by
// the incremental save that commits it: page numbers, and a tiled text and
// logo watermark. Loading the document is left out of the figures.
#include <benchmark/benchmark.h>

#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <velmora_doc/document.hpp>
#include <velmora_numbering/numbering.hpp>
#include <velmora_testing/testing.hpp>
#include <velmora_watermark/watermark.hpp>

namespace {

// Parses the shared fixture bytes anew on each call, so every caller gets a document without
// earlier stamps. A load failure throws, since there is no benchmark state here to report it
// through.
velmora_doc::Document loaded() {
  auto doc = velmora_doc::Document::from_bytes(velmora_testing::large_pdf_2000().bytes);
  if (!doc) throw std::runtime_error(doc.error().message());
  return std::move(*doc);
}

// Page indices count from zero: a 2,000-page document gives 0 to 1999. If the page count can't be
// read, the list is empty.
std::vector<std::uint32_t> every_page(const velmora_doc::Document& doc) {
  std::vector<std::uint32_t> pages(doc.page_count().value_or(0));
  std::iota(pages.begin(), pages.end(), 0u);
  return pages;
}

void BM_NumberEveryPageAndSave(benchmark::State& state) {
  velmora_numbering::LabelStyle style;
  style.margin = 24;
  style.anchor = velmora_numbering::Anchor::BottomRight;
  for (auto _ : state) {
    // Loading and listing the pages stay off the clock. The reload is needed because stamping
    // changes the document, and reusing it would pile labels onto already numbered pages.
    state.PauseTiming();
    velmora_doc::Document doc = loaded();
    const auto pages = every_page(doc);
    state.ResumeTiming();
    auto stamped = velmora_numbering::add_numbering(doc, pages, {"ABC", "", 1, 6}, style);
    // SkipWithError marks the run as failed but does not leave the loop body; the loop ends at its
    // next check.
    if (!stamped) state.SkipWithError(stamped.error().message().c_str());
    auto saved = doc.save_incremental();
    if (!saved) state.SkipWithError(saved.error().message().c_str());
    benchmark::DoNotOptimize(saved);
  }
}
// The count is fixed because each iteration also pays for an untimed load, which the library's own
// choice of count would not take into account.
BENCHMARK(BM_NumberEveryPageAndSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Numbering alone on documents of 200, 1,000 and 2,000 pages: the time per
// page (items per second: pages) should stay flat as the document grows.
void BM_NumberPagesByLength(benchmark::State& state) {
  // Static because the library may call this function several times while settling the iteration
  // count; each length is generated once and its bytes reused.
  static std::map<std::int64_t, std::string> made;
  const std::int64_t length = state.range(0);
  if (!made.contains(length)) made[length] = velmora_testing::make_large_pdf(static_cast<int>(length));
  velmora_numbering::LabelStyle style;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = velmora_doc::Document::from_bytes(made[length]);
    if (!doc) throw std::runtime_error(doc.error().message());
    const auto pages = every_page(*doc);
    state.ResumeTiming();
    auto stamped = velmora_numbering::add_numbering(*doc, pages, {"", "", 1, 0}, style);
    if (!stamped) state.SkipWithError(stamped.error().message().c_str());
    benchmark::DoNotOptimize(stamped);
  }
  // Three iterations over 200 pages count as 600 items, which makes rates comparable between
  // lengths.
  state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_NumberPagesByLength)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WatermarkEveryPageAndSave(benchmark::State& state) {
  velmora_watermark::WatermarkOptions options;
  options.text = "CONFIDENTIAL";
  options.opacity = 0.4f;
  options.orientation = 45;
  // Four bytes for each of 512 × 256 pixels, 524,288 in all; the buffer size has to agree with the
  // two dimensions after it.
  options.logo = velmora_watermark::WatermarkLogo{std::vector<std::uint8_t>(512 * 256 * 4, 0x80), 512, 256};
  for (auto _ : state) {
    state.PauseTiming();
    velmora_doc::Document doc = loaded();
    state.ResumeTiming();
    auto applied = velmora_watermark::apply_watermark(doc, options);
    if (!applied) state.SkipWithError(applied.error().message().c_str());
    auto saved = doc.save_incremental();
    if (!saved) state.SkipWithError(saved.error().message().c_str());
    benchmark::DoNotOptimize(saved);
  }
}
BENCHMARK(BM_WatermarkEveryPageAndSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
