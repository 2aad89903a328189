#include "velmora_testing/pdfium_reader.hpp"

#include <dlfcn.h>

#include <climits>

#include "velmora_testing/testing.hpp"

namespace velmora_testing {

const PdfiumReader& PdfiumReader::get(const std::filesystem::path& library) {
  static const PdfiumReader reader(library.empty() ? resource_dir() / "libpdfium.so" : library);
  return reader;
}

PdfiumReader::PdfiumReader(const std::filesystem::path& library) {
  // Kept open for the life of the process.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    problem_ = "cannot load " + library.string() + ": " + dlerror();
    return;
  }
  auto init = reinterpret_cast<void (*)()>(dlsym(handle, "FPDF_InitLibrary"));
  load_mem_ = reinterpret_cast<LoadMemFn>(dlsym(handle, "FPDF_LoadMemDocument"));
  page_count_ = reinterpret_cast<PageCountFn>(dlsym(handle, "FPDF_GetPageCount"));
  close_ = reinterpret_cast<CloseFn>(dlsym(handle, "FPDF_CloseDocument"));
  last_error_ = reinterpret_cast<LastErrorFn>(dlsym(handle, "FPDF_GetLastError"));
  if (!init || !load_mem_ || !page_count_ || !close_ || !last_error_) {
    problem_ = library.string() + " lacks a function the reader binds";
    return;
  }
  init();
}

PdfiumReader::Opened PdfiumReader::open(std::string_view bytes, const std::string& password) const {
  Opened result;
  if (!ok() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return result;
  void* doc = load_mem_(bytes.data(), static_cast<int>(bytes.size()), password.empty() ? nullptr : password.c_str());
  if (doc == nullptr) {
    result.error = last_error_();
    return result;
  }
  result.page_count = page_count_(doc);
  close_(doc);
  return result;
}

}  // namespace velmora_testing
