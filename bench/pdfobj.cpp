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
#include <random>
#include <string>
#include <vector>

#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>
#include <velmora_testing/testing.hpp>

namespace {

constexpr int kPages = 2000;

std::string make_large_document() {
  velmora_testing::PdfBuilder b;
  int catalog = b.reserve();
  int pages = b.reserve();
  std::mt19937 rng(7);
  auto noise = [&](std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  };
  int font_file = b.add_stream("/Length1 180000", noise(180000));
  int descriptor = b.add(fmt::format(
      "<< /Type /FontDescriptor /FontName /BenchSans /Flags 32 /FontBBox [-200 -250 1200 950] /ItalicAngle 0 "
      "/Ascent 900 /Descent -220 /CapHeight 700 /StemV 80 /FontFile2 {} 0 R >>",
      font_file));
  std::string widths;
  for (int i = 32; i < 256; ++i) widths += fmt::format("{} ", 400 + i % 300);
  int font = b.add(fmt::format(
      "<< /Type /Font /Subtype /TrueType /BaseFont /BenchSans /FirstChar 32 /LastChar 255 /Widths [{}] "
      "/Encoding /WinAnsiEncoding /FontDescriptor {} 0 R >>",
      widths, descriptor));
  int logo = b.add_stream(
      "/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /Filter /DCTDecode",
      noise(400000));
  int photo = b.add_stream(
      "/Type /XObject /Subtype /Image /Width 600 /Height 400 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /Filter /DCTDecode",
      noise(900000));
  int resources = b.add(fmt::format("<< /Font << /F1 {} 0 R >> /XObject << /Logo {} 0 R /Photo {} 0 R >> >>",
                                    font, logo, photo));
  std::string kids;
  for (int p = 0; p < kPages; ++p) {
    std::string content = "q 120 0 0 80 40 700 cm /Logo Do Q\nBT /F1 10 Tf 12 TL 40 680 Td\n";
    for (int line = 0; content.size() < 23000; ++line)
      content += fmt::format("(Page {} line {}: the quick brown fox jumps over the lazy dog 0.{}) '\n", p + 1,
                             line, line * 37 % 1000);
    content += "ET\n";
    int stream = b.add_stream("", content);
    int annot = b.add(fmt::format(
        "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (Note on page {}) /C [1 0.8 0] >>",
        p + 1));
    int page =
        b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Resources {} 0 R /Contents "
                          "{} 0 R /Annots [{} 0 R] "
                          ">>",
                          pages, resources, stream, annot));
    kids += fmt::format("{} 0 R ", page);
  }
  b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kPages));
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages));
  b.set_root(catalog);
  return b.build();
}

struct Fixture {
  std::filesystem::path path;
  std::string bytes;

  Fixture() {
    path = std::filesystem::temp_directory_path() / fmt::format("velmora-bench-pdfobj-{}.pdf", kPages);
    if (std::filesystem::exists(path)) {
      bytes = velmora_testing::read_file(path);
    } else {
      bytes = make_large_document();
      velmora_testing::write_file(path, bytes);
    }
  }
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
