// Tile rendering through the engine thread against a bare PDFium render of the
// same page on the calling thread (the cost of the thread hop and the reply),
// with poppler's pdftoppm rendering the same page at the same size as the peer.
//
//   bench_engine_render --benchmark_min_time=2

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <velmora_engine/engine_handle.hpp>
#include <velmora_testing/testing.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../libs/velmora-engine/src/pdfium_binding.hpp"
#include "pages.hpp"

namespace {

using velmora_engine::Bytes;
using velmora_engine::DocHandle;
using velmora_engine::EngineHandle;
namespace pdfium = velmora_engine::pdfium;

constexpr std::uint32_t kTileWidth = 1200;

// A US Letter page filled by one 1000 × 1000 Flate-coded RGB photograph-like image.
std::string image_page_pdf() {
  constexpr int kSize = 1000;
  const std::string pixels = velmora_testing::photo_pixels(kSize);
  velmora_testing::PdfBuilder b;
  const int catalog = b.reserve(), pages = b.reserve();
  const int image =
      b.add_stream(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace "
                               "/DeviceRGB /BitsPerComponent 8",
                               kSize, kSize),
                   pixels, true);
  const int content = b.add_stream("", "q 540 0 0 720 36 36 cm /Im Do Q");
  const int page =
      b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Resources << /XObject "
                        "<< /Im {} 0 R >> >> /Contents {} 0 R >>",
                        pages, image, content));
  b.set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages));
  b.set_root(catalog);
  return b.build();
}

struct Fixture {
  EngineHandle engine;
  std::string text_pdf = velmora_bench::text_page_pdf();
  std::string image_pdf = image_page_pdf();
  DocHandle text_handle = 0;
  DocHandle image_handle = 0;
  velmora_testing::TempDir dir;

  const std::string& pdf(bool image) const { return image ? image_pdf : text_pdf; }
  DocHandle handle(bool image) const { return image ? image_handle : text_handle; }
};

Fixture& fixture() {
  static Fixture* shared = [] {
    auto engine = EngineHandle::spawn(velmora_testing::resource_dir());
    if (!engine) {
      std::fprintf(stderr, "%s\n", engine.error().message().c_str());
      std::exit(1);
    }
    auto* f = new Fixture{std::move(*engine)};
    f->text_handle = f->engine.open_bytes(Bytes(f->text_pdf.begin(), f->text_pdf.end())).value();
    f->image_handle = f->engine.open_bytes(Bytes(f->image_pdf.begin(), f->image_pdf.end())).value();
    velmora_testing::write_file(f->dir / "text.pdf", f->text_pdf);
    velmora_testing::write_file(f->dir / "image.pdf", f->image_pdf);
    return f;
  }();
  return *shared;
}

void BM_EngineCachedTile(benchmark::State& state) {
  Fixture& f = fixture();
  const bool image = state.range(0) != 0;
  if (!f.engine.render_page_shared(f.handle(image), 0, kTileWidth)) state.SkipWithError("render failed");
  for (auto _ : state) {
    auto tile = f.engine.render_page_shared(f.handle(image), 0, kTileWidth);
    benchmark::DoNotOptimize(tile);
  }
}

void BM_EngineUncachedTile(benchmark::State& state) {
  Fixture& f = fixture();
  const bool image = state.range(0) != 0;
  for (auto _ : state) {
    auto tile = f.engine.render_page_once(f.handle(image), 0, kTileWidth);
    if (!tile) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(tile);
  }
}

// The same page drawn by PDFium directly on this thread (while the engine
// thread waits idle): load the page, make a white bitmap, draw, release.
void BM_BarePdfiumRender(benchmark::State& state) {
  Fixture& f = fixture();
  const bool image = state.range(0) != 0;
  const pdfium::PdfiumApi* api = pdfium::bound_api();
  void* library = dlopen((velmora_testing::resource_dir() / pdfium::library_file_name()).c_str(),
                         RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  using FillRect = int (*)(pdfium::Bitmap, int, int, int, int, unsigned long);
  auto fill_rect = library ? reinterpret_cast<FillRect>(dlsym(library, "FPDFBitmap_FillRect")) : nullptr;
  if (!api || !fill_rect) {
    state.SkipWithError("PDFium is not bound");
    return;
  }
  const std::string& pdf = f.pdf(image);
  pdfium::Document doc = api->FPDF_LoadMemDocument64(pdf.data(), pdf.size(), nullptr);
  for (auto _ : state) {
    pdfium::Page page = api->FPDF_LoadPage(doc, 0);
    const float width = api->FPDF_GetPageWidthF(page);
    const float height = api->FPDF_GetPageHeightF(page);
    const int pixel_height = static_cast<int>(height * (static_cast<float>(kTileWidth) / width) + 0.5f);
    pdfium::Bitmap bitmap =
        api->FPDFBitmap_CreateEx(kTileWidth, pixel_height, pdfium::kBitmapBgra, nullptr, 0);
    fill_rect(bitmap, 0, 0, kTileWidth, pixel_height, 0xFFFFFFFF);
    api->FPDF_RenderPageBitmap(bitmap, page, 0, 0, kTileWidth, pixel_height, 0,
                               pdfium::kRenderAnnotations | pdfium::kRenderReverseByteOrder);
    benchmark::DoNotOptimize(api->FPDFBitmap_GetBuffer(bitmap));
    api->FPDFBitmap_Destroy(bitmap);
    api->FPDF_ClosePage(page);
  }
  api->FPDF_CloseDocument(doc);
  dlclose(library);
}

// The peer: poppler renders the same page at the same size, one process per
// page as a user would run it.
void BM_PdftoppmRender(benchmark::State& state) {
  Fixture& f = fixture();
  const bool image = state.range(0) != 0;
  const std::string file = (f.dir / (image ? "image.pdf" : "text.pdf")).string();
  for (auto _ : state) {
    auto result = velmora_testing::run_program({"pdftoppm", "-f", "1", "-l", "1", "-scale-to-x",
                                                std::to_string(kTileWidth), "-scale-to-y", "-1", file});
    if (result.exit_code != 0) state.SkipWithError("pdftoppm failed");
    benchmark::DoNotOptimize(result.out.size());
  }
}

// Argument 0: the text page; 1: the image page. Wall time: the work happens on
// the engine thread (or in another process), not on the timing thread.
BENCHMARK(BM_EngineCachedTile)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_EngineUncachedTile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarePdfiumRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdftoppmRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
