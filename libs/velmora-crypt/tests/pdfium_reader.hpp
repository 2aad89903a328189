#pragma once
// PDFium as an independent reader of what we encrypt.

#include <velmora_testing/pdfium_reader.hpp>

namespace crypt_test {

struct Pdfium {
  /// The process-wide reader; null when the library cannot be loaded.
  static const velmora_testing::PdfiumReader* get() {
    const auto& reader = velmora_testing::PdfiumReader::get();
    return reader.ok() ? &reader : nullptr;
  }
  static constexpr unsigned long kErrorPassword = velmora_testing::PdfiumReader::kErrorPassword;
};

}  // namespace crypt_test
