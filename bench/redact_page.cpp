// Redacting one area on page 1,000 of the 2,000-page benchmark document and
// writing the full rewrite that redaction always saves, beside qpdf rewriting
// the same file, in the same run. Both read the file and write a new one.
//
// The area covers part of the page's logo (an image shared by every page,
// which the redacted page then stops drawing), part of several text lines
// and the page's note.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>

#include <velmora_doc/document.hpp>
#include <velmora_redact/page.hpp>
#include <velmora_testing/testing.hpp>

#include "times_reporter.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kPage = 999;
const velmora_redact::Rect kArea{30, 600, 300, 760};

struct Fixture {
  velmora_testing::TempDir dir;
  fs::path source = velmora_testing::large_pdf_2000().path;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_VelmoraRedactArea(benchmark::State& st) {
  Fixture& f = fixture();
  const fs::path out = f.dir / "redacted.pdf";
  std::size_t removed = 0;
  for (auto _ : st) {
    const std::string bytes = velmora_testing::read_file(f.source);
    auto doc = velmora_doc::Document::from_bytes(bytes);
    if (!doc) {
      st.SkipWithError(doc.error().message().c_str());
      return;
    }
    auto done = velmora_redact::page::redact_page(*doc, kPage, kArea);
    if (!done) {
      st.SkipWithError(done.error().message().c_str());
      return;
    }
    removed = *done;
    auto saved = doc->save_full();
    if (!saved) {
      st.SkipWithError(saved.error().message().c_str());
      return;
    }
    velmora_testing::write_file(out, saved->view());
  }
  st.SetLabel(fmt::format("{} operations removed, {} bytes", removed, fs::file_size(out)));
}

void BM_QpdfRewrite(benchmark::State& st) {
  Fixture& f = fixture();
  if (!velmora_testing::have_program("qpdf")) {
    st.SkipWithError("qpdf not found");
    return;
  }
  const fs::path out = f.dir / "qpdf.pdf";
  for (auto _ : st) {
    auto r = velmora_testing::run_program({"qpdf", f.source.string(), out.string()});
    if (r.exit_code != 0 && r.exit_code != 3) {
      st.SkipWithError(r.err.c_str());
      return;
    }
  }
  st.SetLabel(fmt::format("{} bytes", fs::file_size(out)));
}

BENCHMARK(BM_VelmoraRedactArea)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_QpdfRewrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.time("BM_VelmoraRedactArea");
  const double peer = reporter.time("BM_QpdfRewrite");
  if (ours > 0 && peer > 0)
    fmt::print("redact one area + full rewrite / qpdf rewrite: {:.2f}x\n", ours / peer);
  benchmark::Shutdown();
  return 0;
}
