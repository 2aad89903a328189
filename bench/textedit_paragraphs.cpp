// Paragraph detection and re-flow on full pages: a page of two columns of
// wrapped text, a page of thousands of scattered pieces, a
// paragraph re-written with one word changed and the column below it moved
// down, and a long paragraph re-typed with changes at both ends, so that
// every word between them goes through the word-matching table.
//
//   bench_textedit_paragraphs --benchmark_min_time=2

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <velmora_testing/testing.hpp>
#include <velmora_textedit/paragraph.hpp>

#include <stdexcept>
#include <string>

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

}  // namespace

BENCHMARK_MAIN();
