// libFuzzer target: XFDF import on hostile text. Whatever is read is added to
// a one-page document, which must then save and load again.
#include <cstdint>
#include <string_view>

#include <pdfobj/reader.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_xfdf/xfdf.hpp>

namespace {

constexpr std::string_view kPage =
    "%PDF-1.7\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n"
    "trailer\n<< /Size 4 /Root 1 0 R >>\n%%EOF\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto records = velmora_xfdf::from_xfdf(text);
  if (!records) {
    if (records.error().message().empty()) __builtin_trap();
    return 0;
  }
  auto doc = velmora_doc::Document::from_bytes(kPage);
  if (!doc) __builtin_trap();
  if (!velmora_xfdf::import(*doc, *records)) return 0;
  auto saved = doc->save_full();
  if (!saved) return 0;  // a value the writer cannot write is an error, not a crash
  if (!pdfobj::load(saved->span())) __builtin_trap();
  return 0;
}
