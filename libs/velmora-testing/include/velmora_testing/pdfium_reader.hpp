#pragma once
// PDFium as an independent reader of what we write: bound at run time by name
// to the few calls a check needs (no PDFium header), once per process.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora_testing {

class PdfiumReader {
 public:
  /// The process-wide binding. The first call decides the library: `library`,
  /// or the build's resource folder's libpdfium.so when empty.
  static const PdfiumReader& get(const std::filesystem::path& library = {});

  bool ok() const { return problem_.empty(); }
  /// Why the library could not be bound (empty when it was).
  const std::string& problem() const { return problem_; }

  struct Opened {
    int page_count = -1;      // -1 when the document did not open
    unsigned long error = 0;  // PDFium's error code when it did not
  };
  /// Opens `bytes` (with `password` when not empty) and reads the page count.
  Opened open(std::string_view bytes, const std::string& password = {}) const;

  static constexpr unsigned long kErrorPassword = 4;

 private:
  explicit PdfiumReader(const std::filesystem::path& library);

  using LoadMemFn = void* (*)(const void*, int, const char*);
  using PageCountFn = int (*)(void*);
  using CloseFn = void (*)(void*);
  using LastErrorFn = unsigned long (*)();
  LoadMemFn load_mem_ = nullptr;
  PageCountFn page_count_ = nullptr;
  CloseFn close_ = nullptr;
  LastErrorFn last_error_ = nullptr;
  std::string problem_;
};

}  // namespace velmora_testing
