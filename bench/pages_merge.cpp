// Merging 100 generated files of 20 pages each into one, beside qpdf joining
// the same files (qpdf --empty --pages ... --) in the same run. Both read the
// sources from disk and write the result; prints the ratio after the run.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include <velmora_pages/merge.hpp>
#include <velmora_session/atomic_file.hpp>
#include <velmora_testing/testing.hpp>

#include "times_reporter.hpp"

namespace fs = std::filesystem;

namespace {

// A run first builds the source files, once, in a temporary folder that both benchmarks share. The
// in-process merge then loads every source into memory, joins them and writes the result, while
// the qpdf side hands the same paths to a child process. Each side writes to its own output name,
// so neither overwrites the other. The reporter collects the times, and main looks them up by
// benchmark name, so renaming a benchmark means changing its lookup too.
constexpr int kFiles = 100;
constexpr int kPagesPerFile = 20;

// A file of pages with compressed text content and a font of its own, its
// pages inheriting size and resources from the root node as many producers write them.
std::string generated_file(int file) {
  velmora_testing::PdfBuilder b;
  // Pages name the tree as their parent and the tree lists the pages as kids, so both numbers are
  // reserved first and filled in once the kids are known.
  const int catalog = b.reserve(), tree = b.reserve();
  const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string kids;
  for (int page = 0; page < kPagesPerFile; ++page) {
    std::string text;
    for (int line = 0; line < 40; ++line)
      text +=
          fmt::format("BT /F1 10 Tf 72 {} Td (File {} page {} line {}: the quick brown fox jumps) Tj ET\n",
                      760 - 18 * line, file, page, line);
    const int content = b.add_stream("", text, true);
    kids += fmt::format(
        "{} 0 R ", b.add(fmt::format("<< /Type /Page /Parent {} 0 R /Contents {} 0 R >>", tree, content)));
  }
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", tree));
  // Pages carry no MediaBox or Resources themselves, so dropping either here would leave them
  // without a size or font.
  b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 612 792] "
                          "/Resources << /Font << /F1 {} 0 R >> >> >>",
                          kids, kPagesPerFile, font));
  b.set_root(catalog);
  b.set_info(b.add(fmt::format("<< /Title (Generated {}) >>", file)));
  return b.build();
}

struct Fixture {
  velmora_testing::TempDir dir;
  std::vector<fs::path> sources;

  Fixture() {
    for (int i = 0; i < kFiles; ++i) {
      sources.push_back(dir / fmt::format("source-{:03}.pdf", i));
      velmora_testing::write_file(sources.back(), generated_file(i));
    }
  }
};

Fixture& fixture() {
  // Built on the first call, which both benchmarks make before their timing loop, so generating
  // the sources is never timed.
  static Fixture f;
  return f;
}

void BM_VelmoraMerge(benchmark::State& st) {
  Fixture& f = fixture();
  const fs::path out = f.dir / "velmora.pdf";
  std::size_t written = 0;
  for (auto _ : st) {
    // Declared inside the loop so that every iteration reads the sources from disk again, as qpdf
    // must.
    std::vector<velmora_pages::Bytes> buffers;
    buffers.reserve(f.sources.size());
    for (const fs::path& source : f.sources) {
      auto bytes = velmora_session::read_whole_file(source);
      if (!bytes) {
        st.SkipWithError(bytes.error().message().c_str());
        return;
      }
      buffers.push_back(std::move(*bytes));
    }
    auto merged = velmora_pages::merge(buffers);
    if (!merged) {
      st.SkipWithError(merged.error().message().c_str());
      return;
    }
    velmora_testing::write_file(
        out, std::string_view(reinterpret_cast<const char*>(merged->data()), merged->size()));
    written = merged->size();
  }
  st.SetLabel(fmt::format("{} pages, {} bytes", kFiles * kPagesPerFile, written));
}

void BM_QpdfMerge(benchmark::State& st) {
  Fixture& f = fixture();
  if (!velmora_testing::have_program("qpdf")) {
    st.SkipWithError("qpdf not found");
    return;
  }
  const fs::path out = f.dir / "qpdf.pdf";
  std::vector<std::string> argv{"qpdf", "--empty", "--pages"};
  for (const fs::path& source : f.sources) argv.push_back(source.string());
  // Ends qpdf's list of page sources; the path after it is the output.
  argv.push_back("--");
  argv.push_back(out.string());
  for (auto _ : st) {
    auto r = velmora_testing::run_program(argv);
    if (r.exit_code != 0) {
      st.SkipWithError(r.err.c_str());
      return;
    }
  }
  st.SetLabel(fmt::format("{} pages, {} bytes", kFiles * kPagesPerFile, fs::file_size(out)));
}

// Wall time is used because qpdf works in a child process, whose CPU time this process's own clock
// would miss.
BENCHMARK(BM_VelmoraMerge)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_QpdfMerge)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.time("BM_VelmoraMerge");
  const double peer = reporter.time("BM_QpdfMerge");
  // Needs both times, and avoids dividing by zero; 300 ms against 400 ms prints 0.75x.
  if (ours > 0 && peer > 0)
    fmt::print("merge / qpdf --empty --pages: {:.2f}x (aim: below 1x)\n", ours / peer);
  benchmark::Shutdown();
  return 0;
}
