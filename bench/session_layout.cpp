// The layout of a whole document through the engine: pages of running text,
// and pages each holding a large picture (decoded by the engine, encoded as
// PNG as its page is read). The peak resident size of the process is reported
// with each run.
//
//   bench_session_layout --benchmark_min_time=2

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/conversion.hpp>
#include <velmora_testing/testing.hpp>

#include <stdexcept>
#include <string>

#include "pages.hpp"
#include "shared_engine.hpp"

namespace {

using velmora_bench::engine;

// `pages` US Letter pages of 60 lines of running text.
std::string text_pdf(int pages) {
  std::vector<velmora_testing::PageSpec> specs;
  for (int p = 0; p < pages; ++p) {
    specs.push_back({.content = velmora_bench::text_page_content()});
  }
  return velmora_testing::make_simple_pdf(specs);
}

// `pages` pages, each with a caption and one 1000 × 1000 RGB picture over half the page.
std::string picture_pdf(int pages) {
  constexpr int kSize = 1000;
  const std::string pixels = velmora_testing::photo_pixels(kSize);
  velmora_testing::PdfBuilder b;
  const int catalog = b.reserve(), tree = b.reserve();
  const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int image = b.add_stream(
      fmt::format(
          "/Type /XObject /Subtype /Image /Width {0} /Height {0} /ColorSpace /DeviceRGB /BitsPerComponent 8",
          kSize),
      pixels, true);
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    const int content = b.add_stream(
        "", fmt::format("BT /F1 11 Tf 72 700 Td (Figure {}) Tj ET q 400 0 0 400 106 200 cm /Im Do Q", p + 1));
    const int page = b.add(fmt::format(
        "<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} 0 R >> "
        "/XObject << /Im {} 0 R >> >> /Contents {} 0 R >>",
        tree, font, image, content));
    kids += fmt::format("{} 0 R ", page);
  }
  b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", tree));
  b.set_root(catalog);
  return b.build();
}

void run_layout(benchmark::State& state, const std::string& pdf) {
  auto opened = engine().open_bytes(velmora_engine::Bytes(pdf.begin(), pdf.end()));
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto laid = velmora_session::convert::layout_of(engine(), *opened,
                                                    velmora_session::convert::LayoutPictures::Read);
    if (!laid) state.SkipWithError(laid.error().message().c_str());
    benchmark::DoNotOptimize(laid);
  }
  engine().close(*opened);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["pages"] = static_cast<double>(state.range(0));
}

void BM_LayoutTextPages(benchmark::State& state) {
  run_layout(state, text_pdf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LayoutTextPages)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_LayoutPicturePages(benchmark::State& state) {
  run_layout(state, picture_pdf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LayoutPicturePages)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
