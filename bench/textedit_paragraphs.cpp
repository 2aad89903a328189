// Paragraph detection and re-flow on full pages: a page of two columns of
// wrapped text, a page of thousands of scattered pieces, a
// paragraph re-written with one word changed and the column below it moved
// down, and a long paragraph re-typed with changes at both ends, so that
// every word between them goes through the word-matching table. Last, the
// paragraphs of both pages of a file whose fonts' ToUnicode maps each name
// all 65,536 codes in one range, found by a process of its own that opens the
// file (wall time and peak memory), beside pdftotext reading the same file.
//
//   bench_textedit_paragraphs --benchmark_min_time=2
//   taskset -c 0 bench_textedit_paragraphs --benchmark_filter=WholeRange

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <velmora_testing/testing.hpp>
#include <velmora_textedit/paragraph.hpp>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "output_folder.hpp"
#include "peak_memory.hpp"

namespace {

namespace para = velmora_textedit::paragraph;

std::string line_text(int line) {
  std::string words;
  while (words.size() < 40) words += fmt::format("word{} ", (line * 7 + static_cast<int>(words.size())) % 97);
  return words;
}

// Two columns of `lines` lines each, a paragraph of `per_paragraph` lines
// followed by a blank line, repeated.
std::string columns_content(int lines, int per_paragraph) {
  std::string content;
  for (double x : {36.0, 316.0}) {
    content += fmt::format("BT /F1 9 Tf 11 TL {} 760 Td", x);
    for (int line = 0; line < lines; ++line) {
      const bool gap = (line + 1) % (per_paragraph + 1) == 0;
      content += gap ? " T*" : fmt::format(" ({}) '", line_text(line));
    }
    content += " ET ";
  }
  return content;
}

velmora_doc::Document document(const std::string& content) {
  auto doc = velmora_doc::Document::from_bytes(velmora_testing::make_simple_pdf({{.content = content}}));
  if (!doc) throw std::runtime_error(doc.error().message());
  return std::move(*doc);
}

// Each iteration detects the page's paragraphs afresh on a copy of `original`
// and re-writes the first one with `text`.
void edit_first_paragraph(benchmark::State& state, const velmora_doc::Document& original,
                          const std::string& text) {
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = original;
    state.ResumeTiming();
    auto paragraphs = para::list_paragraphs_in_page(doc, 0);
    if (!paragraphs) throw std::runtime_error(paragraphs.error().message());
    auto edited = para::edit_paragraph(doc, paragraphs->front(), text);
    if (!edited) throw std::runtime_error(edited.error().message());
    benchmark::DoNotOptimize(edited->second);
  }
}

// Times paragraph detection on page 1 of `doc` and counts what it finds.
void detect_paragraphs(benchmark::State& state, const velmora_doc::Document& doc) {
  std::size_t found = 0;
  for (auto _ : state) {
    auto paragraphs = para::list_paragraphs_in_page(doc, 0);
    if (!paragraphs) throw std::runtime_error(paragraphs.error().message());
    found = paragraphs->size();
  }
  state.counters["paragraphs"] = static_cast<double>(found);
}

void DetectTwoColumns(benchmark::State& state) {
  detect_paragraphs(state, document(columns_content(static_cast<int>(state.range(0)), 6)));
}
BENCHMARK(DetectTwoColumns)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);

// A page as a scanned magazine's text layer makes it: `pieces` words of a few
// sizes scattered over the page, each shown on its own. Detection should grow
// with the pieces, not with their square.
void DetectScatteredPieces(benchmark::State& state) {
  std::string content;
  std::uint32_t seed = 1;
  const auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    content += fmt::format("BT /F1 {} Tf {}.{} {}.{} Td (w{}) Tj ET\n", 6 + next(4), 20 + next(570), next(10),
                           20 + next(750), next(10), next(100));
  }
  detect_paragraphs(state, document(content));
}
BENCHMARK(DetectScatteredPieces)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

void EditAndMoveTheColumnBelow(benchmark::State& state) {
  const auto original = document(columns_content(60, 6));
  const auto first = para::list_paragraphs_in_page(original, 0);
  if (!first || first->empty()) throw std::runtime_error("no paragraph");
  // One more line: the column below moves down by one leading.
  const std::string text = first->front().text + " " + line_text(1);
  edit_first_paragraph(state, original, text);
}
BENCHMARK(EditAndMoveTheColumnBelow)->Unit(benchmark::kMillisecond);

void RetypeALongParagraph(benchmark::State& state) {
  // 60 lines of about 12 tokens: some 700 tokens in a middle between two changes.
  const int lines = 60;
  const auto original = document(columns_content(lines, lines));
  const auto first = para::list_paragraphs_in_page(original, 0);
  if (!first || first->empty()) throw std::runtime_error("no paragraph");
  std::string text = first->front().text;
  const std::size_t mid = text.size() / 2;
  // Shorter overall, so that the paragraph does not grow.
  text = "Changed " + text.substr(0, mid) + text.substr(mid + 100) + " end";
  edit_first_paragraph(state, original, text);
  state.counters["tokens"] =
      static_cast<double>(para::tokens(std::u32string(text.begin(), text.end())).size());
}
BENCHMARK(RetypeALongParagraph)->Unit(benchmark::kMillisecond);

// Two pages of body text in four Type0 fonts (Identity-H, not embedded),
// each with a ToUnicode CMap of one range over every code, as some producers
// write them. The text is shown as two-byte codes equal to its characters.
std::string whole_range_pdf() {
  velmora_testing::PdfBuilder b;
  const int cmap = b.add_stream("",
                                "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                "1 beginbfrange <0000> <FFFF> <0000> endbfrange\n"
                                "endcmap CMapName currentdict /CMap defineresource pop end end\n");
  std::string fonts;
  for (int f = 1; f <= 4; ++f) {
    const int descendant = b.add(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /DW 500 >>");
    const int font =
        b.add(fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H "
                          "/DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>",
                          descendant, cmap));
    fonts += fmt::format(" /F{} {} 0 R", f, font);
  }
  const int pages = b.reserve();
  std::string kids;
  for (int page = 0; page < 2; ++page) {
    std::string content;
    for (int line = 0; line < 60; ++line) {
      std::string hex;
      for (char c : line_text(line + 60 * page)) hex += fmt::format("{:04X}", static_cast<unsigned char>(c));
      const bool gap = (line + 1) % 7 == 0;
      if (!gap)
        content += fmt::format("BT /F{} 10 Tf 36 {} Td <{}> Tj ET\n", 1 + line % 4, 760 - 12 * line, hex);
    }
    const int stream = b.add_stream("", content, true);
    kids += fmt::format(" {} 0 R", b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] "
                                                     "/Resources << /Font <<{} >> >> /Contents {} 0 R >>",
                                                     pages, fonts, stream)));
  }
  b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 2 >>", kids));
  b.set_root(b.add(fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages)));
  return b.build();
}

// The work of the child process: open the file and find both pages' paragraphs.
int detect_in_file(const char* path) {
  auto doc = velmora_doc::Document::from_bytes(velmora_testing::read_file(path));
  if (!doc) return 1;
  const auto count = doc->page_count();
  if (!count) return 1;
  std::size_t found = 0;
  for (std::uint32_t page = 0; page < *count; ++page) {
    auto paragraphs = para::list_paragraphs_in_page(*doc, page);
    if (!paragraphs) return 1;
    found += paragraphs->size();
  }
  return found > 0 ? 0 : 1;
}

std::string self_path;

void DetectWholeRangeToUnicodeProcess(benchmark::State& state) {
  const auto folder =
      velmora_bench::fresh_folder(std::filesystem::temp_directory_path() / "velmora-bench-whole-range");
  const auto file = folder / "whole-range.pdf";
  velmora_testing::write_file(file, whole_range_pdf());
  double ours = 0, peer = 0, seconds = 0;
  for (auto _ : state) {
    // The time of the process alone; its peak through the starter that measures it.
    const auto start = std::chrono::steady_clock::now();
    const auto run = velmora_testing::run_program({self_path, "--detect-paragraphs", file.string()});
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ours = velmora_bench::peak_mib_of({self_path, "--detect-paragraphs", file.string()});
    peer = velmora_bench::peak_mib_of({"pdftotext", file.string(), (folder / "peer.txt").string()});
    if (run.exit_code != 0 || ours < 0 || peer < 0) {
      state.SkipWithError("the detection process or pdftotext failed");
      return;
    }
  }
  state.counters["process_s"] = seconds;
  state.counters["peak_MiB"] = ours;
  state.counters["pdftotext_peak_MiB"] = peer;
  state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(file)) / 1024;
}
BENCHMARK(DetectWholeRangeToUnicodeProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--detect-paragraphs") return detect_in_file(argv[2]);
  self_path = std::filesystem::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
