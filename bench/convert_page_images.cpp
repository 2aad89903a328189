// Exporting a page as a PNG picture at 150 dpi: the page rendered through the
// engine, encoded and written to a file, beside poppler's pdftoppm -png at the
// same resolution in the same run. Three made pages: dense running text, a
// sparse letter with a ruled table and a coloured band, and a photograph;
// then the first page of a few files of the corpus from other producers.
// Beside them the fastest PNG setting, as page images were written before.
// Each reports the file's size; the ratios of time and size print after the run.
//
//   bench_convert_page_images --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <velmora_convert/raster.hpp>
#include <velmora_testing/testing.hpp>

#include "pages.hpp"
#include "shared_engine.hpp"
#include "times_reporter.hpp"

namespace {

constexpr std::uint32_t kDpi = 150;
constexpr std::array<const char*, 8> kKinds = {"text",      "letter",     "photo",        "lo-report",
                                               "tex-type1", "lo-impress", "cairo-transp", "chromium"};
// The corpus files behind the kinds after the made pages, in the same order.
constexpr std::array<const char*, 5> kCorpus = {"libreoffice-report.pdf", "tex-type1.pdf",
                                                "libreoffice-impress.pdf", "cairo-transparency.pdf",
                                                "chromium-print.pdf"};

std::string letter_page() {
  std::string content =
      "0.2 0.4 0.7 rg 0 742 612 50 re f 1 g BT /F1 24 Tf 72 757 Td (Quarterly report) Tj ET 0 g";
  content += " BT /F1 11 Tf 72 700 Td 15 TL";
  for (int line = 0; line < 8; ++line)
    content += fmt::format(" (Paragraph line {} of the letter, with a few words to read.) '", line + 1);
  content += " ET 0.5 w";
  for (int row = 0; row <= 6; ++row)
    content += fmt::format(" 72 {} m 540 {} l S", 520 - 20 * row, 520 - 20 * row);
  for (int col = 0; col <= 4; ++col)
    content += fmt::format(" {} 520 m {} 400 l S", 72 + 117 * col, 72 + 117 * col);
  content += " BT /F1 10 Tf";
  for (int row = 0; row < 6; ++row)
    for (int col = 0; col < 4; ++col)
      content += fmt::format(" 1 0 0 1 {} {} Tm ({}) Tj", 78 + 117 * col, 506 - 20 * row,
                             (row + 3) * (col + 7) * 41);
  return velmora_testing::make_simple_pdf({{612, 792, content + " ET", ""}});
}

struct Fixture {
  static constexpr std::size_t kPages = kKinds.size();
  velmora_testing::TempDir dir;
  std::array<velmora_engine::DocHandle, kPages> handles{};
  std::array<std::string, kPages> files;
  std::array<std::uint32_t, kPages> widths{};  // pixels at kDpi
  std::array<double, kPages> ours_bytes{}, fast_bytes{}, peer_bytes{};

  Fixture() {
    std::vector<std::string> pdfs = {velmora_bench::text_page_pdf(), letter_page(),
                                     velmora_testing::make_photo_pdf(900, 600, 500, 333)};
    for (const char* name : kCorpus)
      pdfs.push_back(velmora_testing::read_file(velmora_testing::source_dir() / "tests/corpus" / name));
    for (std::size_t k = 0; k < kPages; ++k) {
      files[k] = (dir / fmt::format("{}.pdf", kKinds[k])).string();
      velmora_testing::write_file(files[k], pdfs[k]);
      handles[k] =
          velmora_bench::engine().open_bytes(velmora_engine::Bytes(pdfs[k].begin(), pdfs[k].end())).value();
      const float points = velmora_bench::engine().page_sizes(handles[k]).value().at(0).width;
      widths[k] = static_cast<std::uint32_t>(std::lround(points * kDpi / 72.0f));
    }
  }
};

Fixture& fixture() {
  static Fixture* shared = new Fixture();
  return *shared;
}

// Render, encode with `encode` and write, as the page-image export does for
// each page; answers the file's size.
template <class Encode>
double render_encode_write(benchmark::State& state, std::string_view name, const Encode& encode) {
  Fixture& f = fixture();
  const auto k = static_cast<std::size_t>(state.range(0));
  const auto out = f.dir / fmt::format("{}-{}.png", name, kKinds[k]);
  for (auto _ : state) {
    auto tile = velmora_bench::engine().render_page_once(f.handles[k], 0, f.widths[k]);
    if (!tile) state.SkipWithError("render failed");
    auto png = encode(*tile);
    if (!png) state.SkipWithError("encode failed");
    velmora_testing::write_file(out, std::string(png->begin(), png->end()));
  }
  const auto bytes = static_cast<double>(std::filesystem::file_size(out));
  state.counters["bytes"] = bytes;
  state.SetLabel(kKinds[k]);
  return bytes;
}

void BM_PageImagePng(benchmark::State& state) {
  fixture().ours_bytes[state.range(0)] = render_encode_write(state, "ours", [](const auto& tile) {
    return velmora_convert::raster::encode_page(tile.rgba, tile.width, tile.height,
                                                velmora_convert::raster::PageImageFormat::Png, kDpi);
  });
}

// For comparison: the same with the fastest PNG setting (libpng at zlib level
// 1, its own row filters), which the recognition's temporary images use.
void BM_PageImageFastPng(benchmark::State& state) {
  fixture().fast_bytes[state.range(0)] = render_encode_write(state, "fast", [](const auto& tile) {
    return velmora_convert::raster::png_from_rgba(tile.rgba, tile.width, tile.height, kDpi);
  });
}

// The peer: pdftoppm writes the same page as a PNG at the same resolution.
void BM_PdftoppmPng(benchmark::State& state) {
  Fixture& f = fixture();
  const auto k = static_cast<std::size_t>(state.range(0));
  const auto stem = (f.dir / fmt::format("peer-{}", kKinds[k])).string();
  for (auto _ : state) {
    auto result = velmora_testing::run_program({"pdftoppm", "-png", "-r", std::to_string(kDpi), "-f", "1",
                                                "-l", "1", "-singlefile", f.files[k], stem});
    if (result.exit_code != 0) state.SkipWithError("pdftoppm failed");
  }
  f.peer_bytes[k] = static_cast<double>(std::filesystem::file_size(stem + ".png"));
  state.counters["bytes"] = f.peer_bytes[k];
  state.SetLabel(kKinds[k]);
}

constexpr int kLastKind = static_cast<int>(kKinds.size()) - 1;
BENCHMARK(BM_PageImagePng)->DenseRange(0, kLastKind)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageImageFastPng)->DenseRange(0, kLastKind)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdftoppmPng)->DenseRange(0, kLastKind)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const Fixture& f = fixture();
  // The median of repeated runs when there are several.
  const auto time = [&](const std::string& name) {
    const double median = reporter.time(name + "_median");
    return median > 0 ? median : reporter.time(name);
  };
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    const double ours = time(fmt::format("BM_PageImagePng/{}/real_time", k));
    const double fast = time(fmt::format("BM_PageImageFastPng/{}/real_time", k));
    const double peer = time(fmt::format("BM_PdftoppmPng/{}/real_time", k));
    if (ours > 0 && peer > 0) fmt::print("{} page: time {:.2f}x of pdftoppm", kKinds[k], ours / peer);
    if (fast > 0 && peer > 0) fmt::print(" (fastest setting {:.2f}x)", fast / peer);
    if (f.ours_bytes[k] > 0 && f.peer_bytes[k] > 0) {
      fmt::print(", PNG {:.0f} bytes against {:.0f}: {:.2f}x (aim: 1.0x or below", f.ours_bytes[k],
                 f.peer_bytes[k], f.ours_bytes[k] / f.peer_bytes[k]);
      if (f.fast_bytes[k] > 0) fmt::print("; fastest setting {:.2f}x", f.fast_bytes[k] / f.peer_bytes[k]);
      fmt::print(")");
    }
    fmt::print("\n");
  }
  benchmark::Shutdown();
  return 0;
}
