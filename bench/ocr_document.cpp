// Recognising a 10-page scan: the document's pages rendered through the engine,
// read by Tesseract and given their text layers, beside Tesseract alone run
// on the same page images one after another, as a user would run it on a
// folder of scans. The images are written before the timing starts. Prints
// the ratio after the run.
//
//   bench_ocr_document --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <velmora_convert/raster.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_ocr/ocr.hpp>
#include <velmora_testing/testing.hpp>

#include "shared_engine.hpp"
#include "times_reporter.hpp"

namespace {

constexpr int kPages = 10;
constexpr std::uint32_t kDpi = 200;

// Ten letter pages of running text, each drawn as a picture of itself at
// 150 dpi: what a scanner gives.
std::string scanned_document() {
  const auto& engine = velmora_bench::engine();
  velmora_testing::PdfBuilder b;
  const int catalog = b.reserve(), tree = b.reserve();
  std::string kids;
  for (int page = 0; page < kPages; ++page) {
    std::string text = "BT /F1 13 Tf 72 720 Td 20 TL";
    for (int line = 0; line < 30; ++line) {
      text += fmt::format(" (Page {} line {}: the quick brown fox jumps over the lazy dog {}) '", page + 1,
                          line + 1, (page * 31 + line * 7) % 1000);
    }
    text += " ET";
    const std::string pdf = velmora_testing::make_simple_pdf({{612, 792, text, ""}});
    const auto handle = engine.open_bytes(velmora_engine::Bytes(pdf.begin(), pdf.end())).value();
    const auto tile = engine.render_page_once(handle, 0, 1275).value();
    engine.close(handle);
    std::string rgb;
    rgb.reserve(tile.rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < tile.rgba.size(); i += 4)
      rgb.append(reinterpret_cast<const char*>(&tile.rgba[i]), 3);
    const int image = b.add_stream(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} "
                                               "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                               tile.width, tile.height),
                                   rgb, true);
    const int content = b.add_stream("", "q 612 0 0 792 0 0 cm /Im0 Do Q");
    kids += fmt::format("{} 0 R ",
                        b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] "
                                          "/Resources << /XObject << /Im0 {} 0 R >> >> /Contents {} 0 R >>",
                                          tree, image, content)));
  }
  b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kPages));
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", tree));
  b.set_root(catalog);
  return b.build();
}

struct Fixture {
  std::string pdf = scanned_document();
  velmora_engine::DocHandle handle = 0;
  velmora_testing::TempDir dir;
  std::vector<std::string> images;  // the pages as rendered for recognition

  Fixture() {
    const auto& engine = velmora_bench::engine();
    handle = engine.open_bytes(velmora_engine::Bytes(pdf.begin(), pdf.end())).value();
    const auto sizes = engine.page_sizes(handle).value();
    for (std::uint32_t page = 0; page < sizes.size(); ++page) {
      const auto tile =
          engine.render_page_once(handle, page, velmora_ocr::bitmap_width(sizes[page].width, kDpi)).value();
      const auto png = velmora_convert::raster::png_from_rgba(tile.rgba, tile.width, tile.height).value();
      images.push_back((dir / fmt::format("page-{:02}.png", page + 1)).string());
      velmora_testing::write_file(images.back(), std::string(png.begin(), png.end()));
    }
  }
};

Fixture& fixture() {
  static Fixture* shared = new Fixture();
  return *shared;
}

// The whole recognition: render, read, write every page's layer. Argument:
// the number of Tesseract processes at once (0: one per core).
void BM_OcrDocument(benchmark::State& state) {
  Fixture& f = fixture();
  const auto base = velmora_doc::Document::from_bytes(f.pdf).value();
  const unsigned readers =
      state.range(0) == 0 ? velmora_ocr::default_readers() : static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    auto doc = base;
    auto words = velmora_ocr::ocr_document(velmora_bench::engine(), f.handle, doc, kDpi, "eng", readers);
    if (!words) state.SkipWithError(words.error().message().c_str());
    benchmark::DoNotOptimize(words);
  }
  state.counters["readers"] = readers;
}

// The peer: Tesseract on each page image in turn, the words as TSV.
void BM_TesseractAlone(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (const auto& image : f.images) {
      auto result =
          velmora_testing::run_program({"tesseract", image, "stdout", "-l", "eng", "--psm", "1", "tsv"});
      if (result.exit_code != 0) state.SkipWithError("tesseract failed");
      benchmark::DoNotOptimize(result.out.size());
    }
  }
}

BENCHMARK(BM_OcrDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TesseractAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The median of repeated runs when there are several.
  const auto time = [&](const std::string& name) {
    const double median = reporter.time(name + "_median");
    return median > 0 ? median : reporter.time(name);
  };
  const double ours = time("BM_OcrDocument/0/iterations:1/real_time");
  const double serial = time("BM_OcrDocument/1/iterations:1/real_time");
  const double peer = time("BM_TesseractAlone/iterations:1/real_time");
  if (ours > 0 && peer > 0) {
    fmt::print("OCR of {} pages / tesseract alone on the same images: {:.2f}x (aim: 1.0x or below)\n", kPages,
               ours / peer);
  }
  if (serial > 0 && peer > 0) {
    fmt::print("OCR of {} pages one page at a time / tesseract alone: {:.2f}x\n", kPages, serial / peer);
  }
  benchmark::Shutdown();
  return 0;
}
