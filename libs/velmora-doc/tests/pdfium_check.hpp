#pragma once
// An independent reader for the files the tests write: PDFium, bound at run
// time from the build's resource folder.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace doc_test {

// The page count PDFium reads from `bytes`, or why it could not.
std::expected<int, std::string> pdfium_page_count(std::span<const std::uint8_t> bytes);

}  // namespace doc_test
