#pragma once
// PDFium as an independent reader of what we encrypt: loaded from the build's
// resource folder and bound by name to the few calls the tests need.

#include <velmora_testing/testing.hpp>

#include <dlfcn.h>

#include <optional>
#include <string>
#include <string_view>

namespace crypt_test {

class Pdfium {
 public:
  // The process-wide binding; null when the library cannot be loaded.
  static const Pdfium* get() {
    static const std::optional<Pdfium> instance = load();
    return instance ? &*instance : nullptr;
  }

  struct Opened {
    int page_count = -1;      // -1 when the document did not open
    unsigned long error = 0;  // FPDF_GetLastError when it did not
  };

  Opened open(std::string_view bytes, const std::string& password) const {
    Opened result;
    void* doc = load_mem_(bytes.data(), static_cast<int>(bytes.size()), password.c_str());
    if (!doc) {
      result.error = last_error_();
      return result;
    }
    result.page_count = page_count_(doc);
    close_(doc);
    return result;
  }

  static constexpr unsigned long kErrorPassword = 4;

 private:
  using InitFn = void (*)();
  using LoadMemFn = void* (*)(const void*, int, const char*);
  using PageCountFn = int (*)(void*);
  using LastErrorFn = unsigned long (*)();
  using CloseFn = void (*)(void*);

  static std::optional<Pdfium> load() {
    const std::string path = (velmora_testing::resource_dir() / "libpdfium.so").string();
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return std::nullopt;
    Pdfium p;
    const auto init = reinterpret_cast<InitFn>(dlsym(lib, "FPDF_InitLibrary"));
    p.load_mem_ = reinterpret_cast<LoadMemFn>(dlsym(lib, "FPDF_LoadMemDocument"));
    p.page_count_ = reinterpret_cast<PageCountFn>(dlsym(lib, "FPDF_GetPageCount"));
    p.last_error_ = reinterpret_cast<LastErrorFn>(dlsym(lib, "FPDF_GetLastError"));
    p.close_ = reinterpret_cast<CloseFn>(dlsym(lib, "FPDF_CloseDocument"));
    if (!init || !p.load_mem_ || !p.page_count_ || !p.last_error_ || !p.close_) return std::nullopt;
    init();
    return p;
  }

  LoadMemFn load_mem_ = nullptr;
  PageCountFn page_count_ = nullptr;
  LastErrorFn last_error_ = nullptr;
  CloseFn close_ = nullptr;
};

}  // namespace crypt_test
