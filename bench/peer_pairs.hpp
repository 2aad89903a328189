#pragma once
// Our side and its peer tools timed in turn within each iteration, so that on
// a shared machine both see the same load. A run reports each side's mean
// time in milliseconds ("ours_ms", "<peer>_ms") and how many times the peer's
// time ours takes ("<peer>_x").

#include <benchmark/benchmark.h>
#include <velmora_engine/engine.hpp>
#include <velmora_testing/testing.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora_bench {

/// The 2,000-page document again, with a media box tall enough for every
/// line: pdftotext, and the engine's search and text export, leave out text
/// outside the page, so on this copy both read every line.
inline const std::filesystem::path& tall_copy_2000() {
  static const std::filesystem::path path = [] {
    auto made = std::filesystem::temp_directory_path() / "velmora-bench-2000-pages-tall.pdf";
    std::error_code ec;
    if (!std::filesystem::exists(made, ec))
      velmora_testing::write_file(made, velmora_testing::make_large_pdf(2000, "0 -3300 612 792"));
    return made;
  }();
  return path;
}

/// The phrase that `libreoffice_book` holds in every fifth paragraph.
inline constexpr std::string_view kBookPhrase = "account 4711-22";

/// A book of about 240 pages as LibreOffice Writer exports it: 1,500 paragraphs of
/// words drawn from a list (the same on every run), a heading every 40, and
/// `kBookPhrase` in every fifth paragraph, about once a page. Made once into
/// the temporary folder; empty when soffice could not make it.
inline const std::filesystem::path& libreoffice_book() {
  static const std::filesystem::path path = []() -> std::filesystem::path {
    const auto folder = std::filesystem::temp_directory_path() / "velmora-bench-libreoffice-book";
    const auto made = folder / "book.pdf";
    std::error_code ec;
    if (std::filesystem::exists(made, ec)) return made;
    std::filesystem::create_directories(folder, ec);
    static constexpr std::array<std::string_view, 48> kWords = {
        "the",   "of",      "and",    "to",      "in",     "a",       "is",      "that",
        "for",   "it",      "as",     "was",     "with",   "be",      "by",      "on",
        "not",   "this",    "are",    "from",    "which",  "have",    "they",    "were",
        "house", "water",   "public", "hand",    "office", "history", "company", "field",
        "money", "period",  "street", "general", "school", "order",   "church",  "family",
        "power", "country", "matter", "service", "nature", "council", "letter",  "reason"};
    std::uint32_t state = 7;
    const auto next = [&](std::uint32_t below) {
      state = state * 1103515245u + 12345u;
      return (state >> 8) % below;
    };
    std::string html = "<html><head><meta charset=\"utf-8\"><title>Book</title></head><body>\n";
    for (int p = 0; p < 1500; ++p) {
      if (p % 40 == 0) html += "<h2>Chapter " + std::to_string(p / 40 + 1) + "</h2>\n";
      const std::uint32_t count = 60 + next(80);
      const std::uint32_t phrase_at = p % 5 == 2 ? 5 + next(count - 10) : count;
      html += "<p>";
      for (std::uint32_t w = 0; w < count; ++w) {
        if (w > 0) html += ' ';
        if (w == phrase_at) html += std::string(kBookPhrase) + ' ';
        std::string word(kWords[next(kWords.size())]);
        if (w == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        html += word;
      }
      html += ".</p>\n";
    }
    html += "</body></html>\n";
    velmora_testing::write_file(folder / "book.html", html);
    velmora_testing::run_program({"soffice", "-env:UserInstallation=file://" + (folder / "profile").string(),
                                  "--headless", "--infilter=HTML (StarWriter)", "--convert-to", "pdf",
                                  "--outdir", folder.string(), (folder / "book.html").string()});
    return std::filesystem::exists(made, ec) ? made : std::filesystem::path();
  }();
  return path;
}

/// The corpus files that both the engine opens and pdftotext reads.
inline std::vector<std::string> corpus_files_both_read(const velmora_engine::Engine& engine) {
  std::vector<std::string> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(velmora_testing::source_dir() / "tests/corpus")) {
    if (entry.path().extension() != ".pdf") continue;
    auto opened = engine.open(entry.path());
    if (!opened) continue;
    engine.close(*opened);
    if (velmora_testing::run_program({"pdftotext", entry.path().string(), "-"}).exit_code == 0)
      files.push_back(entry.path().string());
  }
  return files;
}

struct Side {
  std::string name;
  std::function<void()> run;
};

/// Runs `ours`, then each peer, once an iteration.
inline void interleave(benchmark::State& state, const std::function<void()>& ours,
                       const std::vector<Side>& peers) {
  const auto timed = [](const std::function<void()>& run) {
    const auto started = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  };
  double our_total = 0;
  std::vector<double> peer_totals(peers.size(), 0);
  for (auto _ : state) {
    our_total += timed(ours);
    for (std::size_t i = 0; i < peers.size(); ++i) peer_totals[i] += timed(peers[i].run);
  }
  const auto n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["ours_ms"] = our_total / n;
  for (std::size_t i = 0; i < peers.size(); ++i) {
    state.counters[peers[i].name + "_ms"] = peer_totals[i] / n;
    if (peer_totals[i] > 0) state.counters[peers[i].name + "_x"] = our_total / peer_totals[i];
  }
}

}  // namespace velmora_bench
