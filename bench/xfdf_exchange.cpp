// XFDF exchange of the 2,000-page benchmark document (one annotation a page):
// export of every annotation as text, reading that text back, and importing
// the records into the model.

#include <benchmark/benchmark.h>

#include <velmora_doc/document.hpp>
#include <velmora_testing/testing.hpp>
#include <velmora_xfdf/xfdf.hpp>

namespace {

// Two function-local statics, the parsed document and its exported text, are built on first use
// and shared, so each benchmark can also run alone through a filter. Export walks the document,
// reading parses the text, and import applies records parsed once to a new copy per iteration.
const velmora_doc::Document& large_document() {
  static const velmora_doc::Document doc =
      velmora_doc::Document::from_bytes(velmora_testing::large_pdf_2000().bytes).value();
  return doc;
}

const std::string& exported_text() {
  static const std::string text =
      velmora_xfdf::to_xfdf(velmora_xfdf::extract(large_document()).value(), "big.pdf").value();
  return text;
}

void BM_ExportXfdf(benchmark::State& st) {
  const auto& doc = large_document();
  std::size_t records = 0;
  for (auto _ : st) {
    auto extracted = velmora_xfdf::extract(doc);
    auto text = velmora_xfdf::to_xfdf(extracted.value(), "big.pdf");
    benchmark::DoNotOptimize(text);
    records = extracted->size();
  }
  st.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ExportXfdf)->Unit(benchmark::kMillisecond);

void BM_ReadXfdf(benchmark::State& st) {
  // Taken before the loop, so a first call that has to build the text is not timed.
  const std::string& text = exported_text();
  for (auto _ : st) benchmark::DoNotOptimize(velmora_xfdf::from_xfdf(text));
  st.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadXfdf)->Unit(benchmark::kMillisecond);

void BM_ImportXfdf(benchmark::State& st) {
  const auto records = velmora_xfdf::from_xfdf(exported_text()).value();
  for (auto _ : st) {
    // Each import starts from the document as loaded, not from the last import's result, and the
    // pause keeps the copying out of the time. The copy's destruction at the end of the body is
    // timed.
    st.PauseTiming();
    velmora_doc::Document copy = large_document();
    st.ResumeTiming();
    auto counts = velmora_xfdf::import(copy, records);
    benchmark::DoNotOptimize(counts);
    if (!counts) st.SkipWithError(counts.error().message().c_str());
  }
}
BENCHMARK(BM_ImportXfdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
