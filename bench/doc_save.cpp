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
#include <random>
#include <stdexcept>
#include <string>

#include <velmora_doc/document.hpp>
#include <velmora_testing/testing.hpp>

namespace {

constexpr int kPages = 2000;

std::string make_large_document() {
  velmora_testing::PdfBuilder b;
  int catalog = b.reserve();
  int pages = b.reserve();
  std::mt19937 rng(11);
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
      "/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter /DCTDecode",
      noise(400000));
  int photo = b.add_stream(
      "/Type /XObject /Subtype /Image /Width 600 /Height 400 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter /DCTDecode",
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

const std::string& fixture() {
  static const std::string bytes = [] {
    auto path = std::filesystem::temp_directory_path() / fmt::format("velmora-bench-doc-{}.pdf", kPages);
    if (std::filesystem::exists(path)) return velmora_testing::read_file(path);
    std::string made = make_large_document();
    velmora_testing::write_file(path, made);
    return made;
  }();
  return bytes;
}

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
