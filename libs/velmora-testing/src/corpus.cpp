/*
 * Runs a caller-supplied check over the PDF files named on a command line and turns the results
 * into an exit code. run_corpus parses the arguments, prepares the PDFium reader, the qpdf switch
 * and a scratch folder, and passes them to the check in a CorpusContext. pdfium_pages and
 * qpdf_status hang off that context, so a check can ask either tool for a second opinion on bytes
 * it holds in memory.
 */
#include "velmora_testing/corpus.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "velmora_testing/testing.hpp"

namespace velmora_testing {
namespace fs = std::filesystem;
namespace {

// Matches .PDF and .Pdf as well. The unsigned char parameter matters because tolower is undefined
// for negative values, which plain char can hold.
bool is_pdf(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".pdf";
}

// A file named directly is taken whatever its extension; a folder, searched recursively, yields
// only regular files that pass is_pdf. A path that is neither is reported on stderr and left out
// of the list.
std::vector<fs::path> collect(const std::vector<std::string>& args, std::string_view tool) {
  std::vector<fs::path> files;
  for (const auto& a : args) {
    fs::path p(a);
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
           it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec) && is_pdf(it->path())) files.push_back(it->path());
      }
    } else if (fs::is_regular_file(p, ec)) {
      files.push_back(p);
    } else {
      std::fprintf(stderr, "%.*s: %s: no such file or folder\n", static_cast<int>(tool.size()), tool.data(),
                   a.c_str());
    }
  }
  // Directory iteration has no defined order, so sorting keeps reports comparable between runs.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// Gives nullopt both when PDFium is not loaded and when it rejects the bytes; only a rejection
// writes *why.
std::optional<int> CorpusContext::pdfium_pages(const std::string& bytes, const std::string& password,
                                               std::string* why) const {
  if (!pdfium.ok()) return std::nullopt;
  auto opened = pdfium.open(bytes, password);
  if (opened.page_count < 0) {
    *why = "PDFium error " + std::to_string(opened.error);
    return std::nullopt;
  }
  return opened.page_count;
}

// Each call overwrites the same check.pdf in the scratch folder, so calls that share a context
// must not overlap. The output holds stdout first, then stderr.
int CorpusContext::qpdf_status(const std::string& bytes, const std::string& password,
                               std::string* output) const {
  fs::path file = scratch / "check.pdf";
  write_file(file, bytes);
  std::vector<std::string> argv{"qpdf", "--check"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(file.string());
  auto r = run_program(argv);
  *output = r.out + r.err;
  return r.exit_code;
}

int run_corpus(int argc, char** argv, std::string_view tool, const CorpusCheck& check) {
  fs::path pdfium_path;
  bool use_qpdf = true;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--pdfium" && i + 1 < argc) {
      pdfium_path = argv[++i];
    } else if (a == "--no-qpdf") {
      use_qpdf = false;
    } else {
      paths.push_back(a);
    }
  }
  const auto name = static_cast<int>(tool.size());
  if (paths.empty()) {
    std::fprintf(stderr, "usage: %.*s [--pdfium LIB] [--no-qpdf] PATH...\n", name, tool.data());
    return 2;
  }
  const PdfiumReader& pdfium = PdfiumReader::get(pdfium_path);
  if (!pdfium.ok()) std::fprintf(stderr, "%.*s: %s\n", name, tool.data(), pdfium.problem().c_str());
  if (use_qpdf && !have_program("qpdf")) {
    std::fprintf(stderr, "%.*s: qpdf not found; its checks are skipped\n", name, tool.data());
    use_qpdf = false;
  }
  TempDir scratch;
  CorpusContext context{pdfium, use_qpdf, scratch.path()};
  int passed = 0, failed = 0;
  for (const auto& file : collect(paths, tool)) {
    // Only the start of the result is tested: "ok, 3 pages" counts as passed, while "Ok" or an
    // empty string counts as failed.
    std::string result = check(file, context);
    (result.rfind("ok", 0) == 0 ? passed : failed)++;
    std::printf("%s: %s\n", file.string().c_str(), result.c_str());
    // Flushed per file so that earlier results are already out if a later check crashes the
    // process.
    std::fflush(stdout);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  // The condition groups as (failed == 0 && pdfium.ok()), so an unloaded PDFium gives 1 even when
  // each check passed. A missing qpdf does not affect the code.
  return failed == 0 && pdfium.ok() ? 0 : 1;
}

}  // namespace velmora_testing
