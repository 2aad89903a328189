#include "pdfium_check.hpp"

#include <dlfcn.h>

#include <mutex>

#include <velmora_testing/testing.hpp>

namespace doc_test {

namespace {

// Function types from PDFium's public C API (fpdfview.h).
using FpdfDocument = void*;
using InitLibraryFn = void (*)();
using LoadMemDocumentFn = FpdfDocument (*)(const void* data, int size, const char* password);
using GetPageCountFn = int (*)(FpdfDocument document);
using CloseDocumentFn = void (*)(FpdfDocument document);
using GetLastErrorFn = unsigned long (*)();

struct Pdfium {
  LoadMemDocumentFn load = nullptr;
  GetPageCountFn page_count = nullptr;
  CloseDocumentFn close = nullptr;
  GetLastErrorFn last_error = nullptr;
  std::string problem;
};

const Pdfium& pdfium() {
  static Pdfium lib;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string path = (velmora_testing::resource_dir() / "libpdfium.so").string();
    // Kept open for the life of the test process.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      lib.problem = "cannot load " + path + ": " + dlerror();
      return;
    }
    auto init = reinterpret_cast<InitLibraryFn>(dlsym(handle, "FPDF_InitLibrary"));
    lib.load = reinterpret_cast<LoadMemDocumentFn>(dlsym(handle, "FPDF_LoadMemDocument"));
    lib.page_count = reinterpret_cast<GetPageCountFn>(dlsym(handle, "FPDF_GetPageCount"));
    lib.close = reinterpret_cast<CloseDocumentFn>(dlsym(handle, "FPDF_CloseDocument"));
    lib.last_error = reinterpret_cast<GetLastErrorFn>(dlsym(handle, "FPDF_GetLastError"));
    if (!init || !lib.load || !lib.page_count || !lib.close || !lib.last_error) {
      lib.problem = "libpdfium.so lacks a function the checker binds";
      return;
    }
    init();
  });
  return lib;
}

}  // namespace

std::expected<int, std::string> pdfium_page_count(std::span<const std::uint8_t> bytes) {
  const Pdfium& lib = pdfium();
  if (!lib.problem.empty()) return std::unexpected(lib.problem);
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
    return std::unexpected(std::string("file too large"));
  FpdfDocument doc = lib.load(bytes.data(), static_cast<int>(bytes.size()), nullptr);
  if (!doc)
    return std::unexpected("PDFium refused the file (error " + std::to_string(lib.last_error()) + ")");
  int pages = lib.page_count(doc);
  lib.close(doc);
  return pages;
}

}  // namespace doc_test
