#pragma once
// Fixtures and readers shared by the page-transform tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pdfobj/graph.hpp>
#include <pdfobj/reader.hpp>
#include <velmora_pages/extract.hpp>
#include <velmora_testing/testing.hpp>

namespace pages_test {

using velmora_pages::Bytes;

inline Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string to_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline pdfobj::Graph load(const Bytes& bytes) {
  auto graph = pdfobj::load(bytes);
  EXPECT_TRUE(graph) << graph.error().message();
  return graph ? std::move(*graph) : pdfobj::Graph{};
}

inline const pdfobj::Dictionary& dict(const pdfobj::Graph& g, const pdfobj::Object& o) {
  static const pdfobj::Dictionary kEmpty;
  const pdfobj::Dictionary* d = g.resolve(o).if_dict();
  return d ? *d : kEmpty;
}

inline const pdfobj::Dictionary& catalog(const pdfobj::Graph& g) { return dict(g, *g.trailer().get("Root")); }

/// The root node's Kids (the page transforms write flat trees).
inline std::vector<pdfobj::ObjectId> kids(const pdfobj::Graph& g) {
  std::vector<pdfobj::ObjectId> out;
  const pdfobj::Dictionary& root = dict(g, *catalog(g).get("Pages"));
  for (const auto& k : *root.get_array("Kids")) out.push_back(k.as_ref());
  return out;
}

/// Writes `bytes` into `dir` under `name` and returns the path.
inline std::filesystem::path save(const velmora_testing::TempDir& dir, std::string_view name,
                                  const Bytes& bytes) {
  auto path = dir / name;
  velmora_testing::write_file(path, to_text(bytes));
  return path;
}

/// The file rewritten by qpdf with every stream uncompressed, as text to search.
inline std::string uncompressed(const velmora_testing::TempDir& dir, const std::filesystem::path& pdf) {
  auto out = dir / (pdf.stem().string() + ".qdf");
  auto run =
      velmora_testing::run_program({"qpdf", "--qdf", "--object-streams=disable", pdf.string(), out.string()});
  EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 3) << run.err;
  return velmora_testing::read_file(out);
}

/// What pdfinfo tells of the sizes of pages first..last ("612 x 792 pts (letter)").
inline std::vector<std::string> page_sizes(const std::filesystem::path& pdf, int first, int last) {
  auto run = velmora_testing::run_program(
      {"pdfinfo", "-f", std::to_string(first), "-l", std::to_string(last), pdf.string()});
  std::vector<std::string> sizes;
  std::size_t start = 0;
  while (start < run.out.size()) {
    std::size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    std::string line = run.out.substr(start, end - start);
    start = end + 1;
    auto at = line.find(" size:");
    if (!line.starts_with("Page ") || at == std::string::npos) continue;
    line.erase(0, at + 6);
    line.erase(0, line.find_first_not_of(' '));
    sizes.push_back(line);
  }
  return sizes;
}

inline ::testing::AssertionResult readers_installed() {
  return velmora_testing::installed({"qpdf", "pdfinfo", "pdftotext"});
}

}  // namespace pages_test
