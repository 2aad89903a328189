// Redrawing form appearances: a pass over a form of many filled text fields
// (what filling a large form costs), and the layout of one multiline field
// holding a long text (the line breaking must stay linear in the text).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include <pdfobj/reader.hpp>
#include <velmora_forms/appearance.hpp>
#include <velmora_testing/testing.hpp>

namespace {

// One page holding `fields` filled text fields, each its own widget.
pdfobj::Graph filled_form(int fields, const std::string& value, int flags) {
  velmora_testing::PdfBuilder b;
  std::string annots;
  for (int i = 0; i < fields; ++i) annots += std::to_string(5 + i) + " 0 R ";
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
  b.add("<< /DA (/Helv 0 Tf 0 g) /Fields [" + annots + "] >>");
  for (int i = 0; i < fields; ++i) {
    const int y = 20 + (i % 36) * 20;
    b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /Ff " + std::to_string(flags) + " /T (field" +
          std::to_string(i) + ") /V (" + value + ") /Rect [40 " + std::to_string(y) + " 300 " +
          std::to_string(y + 18) + "] /MK << /BC [0] /BG [0.9] >> >>");
  }
  b.set_root(1);
  auto graph = pdfobj::load(b.build());
  if (!graph) throw std::runtime_error(graph.error().message());
  return std::move(*graph);
}

const velmora_forms::appearance::NameFilter kAll = [](const std::string&) { return true; };

void BM_FormsRedrawFilledFields(benchmark::State& state) {
  const pdfobj::Graph form =
      filled_form(static_cast<int>(state.range(0)), "Jane Q. Public, 42 Main Street", 0);
  for (auto _ : state) {
    pdfobj::Graph graph = form;
    auto counts = velmora_forms::appearance::write_text_appearances(graph, kAll);
    benchmark::DoNotOptimize(counts);
  }
  state.counters["fields/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FormsRedrawFilledFields)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FormsMultilineLongText(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += "lorem ipsum dolor sit amet ";
  const pdfobj::Graph form = filled_form(1, text, 0x1000);
  for (auto _ : state) {
    pdfobj::Graph graph = form;
    auto counts = velmora_forms::appearance::write_text_appearances(graph, kAll);
    benchmark::DoNotOptimize(counts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FormsMultilineLongText)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
