#pragma once
// The shared driver of the corpus tools:
//   TOOL [--pdfium LIB] [--no-qpdf] PATH...
// runs a check on every PDF under the given files and folders (in name
// order), prints "FILE: RESULT" per file and "N passed, M failed" last. A
// result that starts with "ok" passes.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_testing/pdfium_reader.hpp"

namespace velmora_testing {

struct CorpusContext {
  const PdfiumReader& pdfium;
  bool use_qpdf = true;
  /// A private folder for files the check writes.
  std::filesystem::path scratch;

  /// PDFium's page count of `bytes`, or none with the reason in `why`.
  std::optional<int> pdfium_pages(const std::string& bytes, const std::string& password,
                                  std::string* why) const;
  /// `qpdf --check` on `bytes`: its exit status (0 clean, 3 warnings, 2 errors) and its output.
  int qpdf_status(const std::string& bytes, const std::string& password, std::string* output) const;
};

using CorpusCheck = std::function<std::string(const std::filesystem::path& file, const CorpusContext&)>;

/// Runs the tool; returns its exit status (1 when a file failed or PDFium could not be loaded, 2 on bad
/// usage).
int run_corpus(int argc, char** argv, std::string_view tool, const CorpusCheck& check);

}  // namespace velmora_testing
