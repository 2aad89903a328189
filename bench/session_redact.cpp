// Finding text on the generated 2,000-page document: the engine's search as
// one request and as the find bar asks for it, a stretch of pages at a time
// (a phrase found once, on page 1777, and a word on every line with the find
// bar's 500-hit cap), the redaction scan of every
// category, and poppler's pdftotext piped to grep -c on the same file.
// A whole find and redact of a term on every page goes beside a search of it
// and a commit that rewrites the file. The
// pairs at the end time ours and the peer in turn in each iteration and
// report both with their ratio: the search beside pdftotext | grep (also on a
// copy whose pages take in every line, as both sides drop off-page text), and
// the redaction scan of a term found once on every page beside a search for it;
// and a word searched in each real file of the corpus.
//
//   bench_session_redact --benchmark_min_time=1
//   bench_session_redact --benchmark_filter=Beside

#include <benchmark/benchmark.h>

#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/find_redact.hpp>
#include <velmora_testing/testing.hpp>
#include "opened_session.hpp"
#include "peer_pairs.hpp"
#include "shared_engine.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kRarePhrase = "Page 1777 line 5:";

using velmora_bench::engine;

void search(benchmark::State& state, std::string_view query, std::size_t max_hits) {
  auto opened = engine().open(velmora_testing::large_pdf_2000().path);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = engine().search_document(*opened, query, false, false, max_hits);
    if (!found) state.SkipWithError(found.error().message().c_str());
    hits = found ? found->size() : 0;
  }
  engine().close(*opened);
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_SearchRarePhrase2000Pages(benchmark::State& state) { search(state, kRarePhrase, 500); }
BENCHMARK(BM_SearchRarePhrase2000Pages)->Unit(benchmark::kMillisecond);

// Searches the whole document a stretch of `stretch` pages a request (in one
// request when 0); answers the number of hits and, in `first_hit_ms`, how long
// the first answer holding a hit took.
std::size_t search_in_stretches(benchmark::State& state, velmora_engine::DocHandle handle,
                                std::string_view query, std::uint32_t stretch,
                                double* first_hit_ms = nullptr) {
  const auto pages = engine().page_count(handle).value_or(0);
  if (stretch == 0) stretch = std::max<std::uint32_t>(pages, 1);
  const auto started = std::chrono::steady_clock::now();
  std::size_t hits = 0;
  for (std::uint32_t first = 0; first < pages; first += stretch) {
    auto found = engine().search_document(handle, query, false, false, 500, {first, stretch});
    if (!found) state.SkipWithError(found.error().message().c_str());
    if (found && !found->empty() && hits == 0 && first_hit_ms) {
      *first_hit_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    hits += found ? found->size() : 0;
  }
  return hits;
}

// As the find bar searches: a stretch of pages a request (the argument), each
// answered on its own, until the last page. "first_hit_ms" is how long the
// first answer holding the hit took to come.
void BM_SearchRarePhraseInStretches(benchmark::State& state) {
  auto opened = engine().open(velmora_testing::large_pdf_2000().path);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  double first_hit_ms = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = search_in_stretches(state, *opened, kRarePhrase, static_cast<std::uint32_t>(state.range(0)),
                               &first_hit_ms);
  }
  engine().close(*opened);
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["first_hit_ms"] = first_hit_ms;
}
BENCHMARK(BM_SearchRarePhraseInStretches)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_SearchCommonWordCapped(benchmark::State& state) { search(state, "fox", 500); }
BENCHMARK(BM_SearchCommonWordCapped)->Unit(benchmark::kMillisecond);

void BM_ScanEveryCategory2000Pages(benchmark::State& state) {
  using velmora_session::find_redact::RedactionCategory;
  auto opened = engine().open(velmora_testing::large_pdf_2000().path);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  const velmora_session::find_redact::ScanForRedactionRequest request{
      *opened,
      {RedactionCategory::Email, RedactionCategory::Phone, RedactionCategory::Ssn, RedactionCategory::Card,
       RedactionCategory::Iban},
      std::vector<std::string>{std::string(kRarePhrase)},
      {},
      {}};
  std::size_t candidates = 0;
  for (auto _ : state) {
    auto scan = velmora_session::find_redact::scan_for_redaction_impl(engine(), request);
    if (!scan) state.SkipWithError(scan.error().message().c_str());
    candidates = scan ? scan->candidates.size() : 0;
  }
  engine().close(*opened);
  state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_ScanEveryCategory2000Pages)->Unit(benchmark::kMillisecond);

void BM_PdftotextGrepRarePhrase(benchmark::State& state) {
  const std::string path = velmora_testing::large_pdf_2000().path.string();
  std::size_t lines = 0;
  for (auto _ : state) {
    const auto result = velmora_testing::run_program(
        {"sh", "-c", "pdftotext \"$1\" - | grep -c -F \"$2\"", "sh", path, std::string(kRarePhrase)});
    lines = std::stoul(result.out.empty() ? "0" : result.out);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_PdftotextGrepRarePhrase)->Unit(benchmark::kMillisecond);

velmora_bench::Side pdftotext_grep(std::string name, std::string path, std::string_view query) {
  return {std::move(name), [path = std::move(path), query = std::string(query)] {
            velmora_testing::run_program(
                {"sh", "-c", "pdftotext \"$1\" - | grep -c -F \"$2\"", "sh", path, query});
          }};
}

// The search of the document at `path` (in one request, or in stretches of
// the argument's pages) beside `peers`, in turn.
void search_beside(benchmark::State& state, const std::filesystem::path& path,
                   const std::vector<velmora_bench::Side>& peers) {
  auto opened = engine().open(path);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  std::size_t hits = 0;
  velmora_bench::interleave(
      state,
      [&] {
        hits = search_in_stretches(state, *opened, kRarePhrase, static_cast<std::uint32_t>(state.range(0)));
      },
      peers);
  engine().close(*opened);
  state.counters["hits"] = static_cast<double>(hits);
}

// Beside pdftotext | grep on the same file and on the copy with every line on
// its page.
void BM_SearchBesidePdftotextGrep(benchmark::State& state) {
  search_beside(state, velmora_testing::large_pdf_2000().path,
                {pdftotext_grep("grep", velmora_testing::large_pdf_2000().path.string(), kRarePhrase),
                 pdftotext_grep("tall_grep", velmora_bench::tall_copy_2000().string(), kRarePhrase)});
}
BENCHMARK(BM_SearchBesidePdftotextGrep)
    ->Arg(0)
    ->Arg(100)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Ours and pdftotext | grep both on the copy whose pages take in every line.
void BM_TallSearchBesidePdftotextGrep(benchmark::State& state) {
  search_beside(state, velmora_bench::tall_copy_2000(),
                {pdftotext_grep("grep", velmora_bench::tall_copy_2000().string(), kRarePhrase)});
}
BENCHMARK(BM_TallSearchBesidePdftotextGrep)
    ->Arg(0)
    ->Arg(100)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A word on every line, every hit of the document asked for in one request
// (the find bar would stop at 500), beside pdftotext | grep -c.
void BM_CommonWordBesidePdftotextGrep(benchmark::State& state) {
  constexpr std::string_view kWord = "fox";
  auto opened = engine().open(velmora_testing::large_pdf_2000().path);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  std::size_t hits = 0;
  velmora_bench::interleave(state,
                            [&] {
                              auto found = engine().search_document(*opened, kWord, false, false, 10'000'000);
                              if (!found) state.SkipWithError(found.error().message().c_str());
                              hits = found ? found->size() : 0;
                            },
                            {pdftotext_grep("grep", velmora_testing::large_pdf_2000().path.string(), kWord)});
  engine().close(*opened);
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_CommonWordBesidePdftotextGrep)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The redaction scan for a term on every page (2,000 hits, the scan's limit)
// beside a search for the same term.
void BM_ScanTermBesideSearch(benchmark::State& state) {
  constexpr std::string_view kEveryPage = "line 5:";
  auto opened = engine().open(state.range(0) == 0 ? velmora_testing::large_pdf_2000().path
                                                  : velmora_bench::tall_copy_2000());
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  const velmora_session::find_redact::ScanForRedactionRequest request{
      *opened,
      {velmora_session::find_redact::RedactionCategory::Term},
      std::vector<std::string>{std::string(kEveryPage)},
      {},
      {}};
  std::size_t candidates = 0;
  velmora_bench::interleave(
      state,
      [&] {
        auto scan = velmora_session::find_redact::scan_for_redaction_impl(engine(), request);
        if (!scan) state.SkipWithError(scan.error().message().c_str());
        candidates = scan ? scan->candidates.size() : 0;
      },
      {{"search", [&] {
          // The find bar's cap would stop early: this search goes through every page.
          auto found = engine().search_document(*opened, kEveryPage, false, false, 100000);
          if (!found) state.SkipWithError(found.error().message().c_str());
        }}});
  engine().close(*opened);
  state.counters["candidates"] = static_cast<double>(candidates);
}
// On the document as made, and on its copy whose pages take in every line.
BENCHMARK(BM_ScanTermBesideSearch)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A whole find and redact of that term (the scan, then the redaction of every
// candidate: the rewrite, its commit and the check that nothing under the
// areas can still be read) beside a search of the same term and a commit that
// rewrites the whole file as a redaction does. The aim is at most twice the
// search plus the commit: x_aim with that plain commit, x_own_commit with the
// redaction's own (its rewrite and save, timed as the redaction less a second
// run of its check, untimed). Each side's commit is undone untimed. The redaction
// reads every character, the text below the page too, which the search of
// the document as made leaves out.
void BM_FindAndRedactBesideSearchAndCommit(benchmark::State& state) {
  const std::string_view kEveryPage = state.range(0) == 2 ? velmora_bench::kBookPhrase : "line 5:";
  const std::filesystem::path source = state.range(0) == 0   ? velmora_testing::large_pdf_2000().path
                                       : state.range(0) == 1 ? velmora_bench::tall_copy_2000()
                                                             : velmora_bench::libreoffice_book();
  if (source.empty()) {
    state.SkipWithError("soffice could not make the book");
    return;
  }
  velmora_bench::OpenedSession opened(velmora_bench::shared_engine(), source);
  namespace fr = velmora_session::find_redact;
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  };
  double scan = 0, redact = 0, check = 0, search = 0, commit = 0;
  std::size_t areas_redacted = 0;
  for (auto _ : state) {
    auto at = Clock::now();
    auto found =
        fr::scan_document_for_redaction(opened.session, {opened.handle,
                                                         {fr::RedactionCategory::Term},
                                                         std::vector<std::string>{std::string(kEveryPage)},
                                                         {},
                                                         {}});
    if (!found) {
      state.SkipWithError(found.error().message().c_str());
      return;
    }
    scan += ms(at);
    at = Clock::now();
    fr::RedactAreasRequest request{opened.handle, {}, std::array<float, 3>{0, 0, 0}};
    for (const auto& candidate : found->candidates)
      for (const auto& quad : candidate.quads) request.areas.push_back({candidate.page_index, quad});
    auto redacted = fr::redact_areas_impl(opened.session, request);
    if (!redacted || !redacted->still_readable.empty()) {
      state.SkipWithError(redacted ? "text is still readable" : redacted.error().message().c_str());
      return;
    }
    redact += ms(at);
    areas_redacted = redacted->redacted;
    opened.handle = redacted->document.handle;
    state.PauseTiming();
    // The read-back alone, again, to tell the redaction's own commit (its
    // rewrite and save) from its check.
    at = Clock::now();
    auto readable = fr::unredacted_areas(opened.session.engine(), opened.handle, request.areas);
    if (!readable || !readable->empty()) {
      state.SkipWithError(readable ? "text is still readable" : readable.error().message().c_str());
      return;
    }
    check += ms(at);
    opened.undo();
    state.ResumeTiming();

    at = Clock::now();
    auto hits = opened.session.engine().search_document(opened.handle, kEveryPage, false, false, 100000);
    if (!hits) state.SkipWithError(hits.error().message().c_str());
    search += ms(at);
    at = Clock::now();
    auto committed = velmora_session::commit_mutation_saving(
        opened.session, opened.handle, true,
        [](velmora_doc::Document&) -> velmora_session::SessionResult<void> { return {}; });
    if (!committed) {
      state.SkipWithError(committed.error().message().c_str());
      return;
    }
    commit += ms(at);
    opened.handle = committed->handle;
    state.PauseTiming();
    opened.undo();
    state.ResumeTiming();
  }
  const auto n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["areas"] = static_cast<double>(areas_redacted);
  state.counters["scan_ms"] = scan / n;
  state.counters["redact_ms"] = redact / n;
  state.counters["search_ms"] = search / n;
  state.counters["commit_ms"] = commit / n;
  state.counters["check_ms"] = check / n;
  state.counters["x_aim"] = (scan + redact) / (2 * search + commit);
  // The same with the redaction's own commit (rewrite and save, its check
  // left out) in place of the plain one.
  state.counters["x_own_commit"] = (scan + redact) / (2 * search + redact - check);
}
// On the document as made, on its copy whose pages take in every line, and
// on a book of about 240 pages that LibreOffice made, with a phrase on about every
// page.
BENCHMARK(BM_FindAndRedactBesideSearchAndCommit)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A word searched in every real file of the corpus that both we and pdftotext
// read, one after another: each side opens, searches and closes each file.
void BM_CorpusSearchBesidePdftotextGrep(benchmark::State& state) {
  constexpr std::string_view kWord = "the";
  const std::vector<std::string> files = velmora_bench::corpus_files_both_read(engine());
  std::vector<velmora_bench::Side> greps;
  for (const std::string& file : files) greps.push_back(pdftotext_grep("", file, kWord));
  std::size_t hits = 0;
  velmora_bench::interleave(state,
                            [&] {
                              hits = 0;
                              for (const std::string& file : files) {
                                auto opened = engine().open(file);
                                if (!opened) continue;
                                auto found = engine().search_document(*opened, kWord, false, false, 500);
                                hits += found ? found->size() : 0;
                                engine().close(*opened);
                              }
                            },
                            {{"grep", [&] {
                                for (const auto& grep : greps) grep.run();
                              }}});
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_CorpusSearchBesidePdftotextGrep)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
