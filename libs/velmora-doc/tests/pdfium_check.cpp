/*
 * Asks the shared PDFium reader for the page count and turns a reader that is not ok, or a
 * negative count, into error text; zero pages still counts as success.
 */
#include "pdfium_check.hpp"

#include <velmora_testing/pdfium_reader.hpp>

namespace doc_test {

std::expected<int, std::string> pdfium_page_count(std::span<const std::uint8_t> bytes) {
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  if (!pdfium.ok()) return std::unexpected(pdfium.problem());
  auto opened = pdfium.open(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (opened.page_count < 0)
    return std::unexpected("PDFium refused the file (error " + std::to_string(opened.error) + ")");
  return opened.page_count;
}

}  // namespace doc_test
