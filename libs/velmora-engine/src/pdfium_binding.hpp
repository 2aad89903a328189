#pragma once
// Loading PDFium at run time and binding its functions by name, once per
// process.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "pdfium_api.hpp"

namespace velmora_engine::pdfium {

/// The platform's file name of the library ("libpdfium.so" here).
const char* library_file_name();

/// Loads the library (from `folder` when given, else through the system's
/// library search), binds every function of `PdfiumApi` and initialises
/// PDFium. Succeeds once per process; a second call fails. The error text
/// says what went wrong.
std::expected<const PdfiumApi*, std::string> bind(const std::optional<std::filesystem::path>& folder);

/// The bound table, or null before a successful `bind`.
const PdfiumApi* bound_api();

}  // namespace velmora_engine::pdfium
