// The object layer on a large document: load, whole save, incremental save
// without changes, and qpdf rewriting the same file as the peer figure.
//
// The document (about 2,000 pages and 50 MB, one embedded font and two
// images shared by every page, each page with its own content stream and
// annotation) is generated once into a temporary file.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>
#include <velmora_testing/testing.hpp>

namespace {

struct Fixture {
  const std::filesystem::path& path = velmora_testing::large_pdf_2000().path;
  const std::string& bytes = velmora_testing::large_pdf_2000().bytes;
  std::span<const std::uint8_t> span() const {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  }
};

const Fixture& fixture() {
  static Fixture f;
  return f;
}

pdfobj::Graph loaded() {
  auto g = pdfobj::load(fixture().span());
  if (!g) throw std::runtime_error(g.error().message());
  return std::move(*g);
}

void BM_Load(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto g = pdfobj::load(f.span());
    if (!g) state.SkipWithError(g.error().message().c_str());
    benchmark::DoNotOptimize(g);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
  state.counters["MB"] = static_cast<double>(f.bytes.size()) / 1e6;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveFull(benchmark::State& state) {
  pdfobj::Graph g = loaded();
  for (auto _ : state) {
    pdfobj::Graph copy = g;
    auto out = pdfobj::save_full(copy);
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().bytes.size()));
}
BENCHMARK(BM_SaveFull)->Unit(benchmark::kMillisecond)->UseRealTime();

// Copying a loaded graph (the document keeps a saved and an edited copy) and
// finding what changed between the two after one edit.
void BM_GraphCopyAndDiff(benchmark::State& state) {
  pdfobj::Graph saved = loaded();
  for (auto _ : state) {
    pdfobj::Graph edited = saved;
    auto root = edited.trailer().get_ref("Root");
    edited.find_mut(*root)->as_dict().set("Touched", pdfobj::Object(true));
    auto changed = pdfobj::changed_objects(edited, saved);
    if (changed.size() != 1) state.SkipWithError("expected one changed object");
    benchmark::DoNotOptimize(changed);
  }
}
BENCHMARK(BM_GraphCopyAndDiff)->Unit(benchmark::kMillisecond)->UseRealTime();

// The output holds a copy of the previous bytes, so this includes copying them once.
void BM_SaveIncrementalNoChange(benchmark::State& state) {
  pdfobj::Graph saved = loaded();
  const auto& f = fixture();
  for (auto _ : state) {
    pdfobj::Graph edited = saved;
    auto out = pdfobj::save_incremental(f.span(), saved, edited);
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SaveIncrementalNoChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer figure: qpdf reading and rewriting the same file (a process per run).
void BM_QpdfRewrite(benchmark::State& state) {
  if (!velmora_testing::have_program("qpdf")) {
    state.SkipWithError("qpdf not installed");
    return;
  }
  const auto& f = fixture();
  velmora_testing::TempDir dir;
  for (auto _ : state) {
    auto r = velmora_testing::run_program({"qpdf", f.path.string(), (dir / "out.pdf").string()});
    if (r.exit_code != 0) state.SkipWithError(r.err.c_str());
  }
}
BENCHMARK(BM_QpdfRewrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
