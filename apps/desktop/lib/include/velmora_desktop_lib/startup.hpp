#pragma once
// What start-up does before the window serves anything: find PDFium, start
// the engine thread and create the one session.

#include <filesystem>
#include <memory>
#include <optional>

#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/session.hpp>

namespace velmora_desktop_lib {

/// The resource folder when it holds a PDFium library file
/// ("libpdfium.dylib", "libpdfium.so" or "pdfium.dll"), else none.
std::optional<std::filesystem::path> bundled_pdfium_dir(
    const std::optional<std::filesystem::path>& resource_dir);

/// Starts the engine from `pdfium_dir` (or the system search) and creates the session over it.
velmora_engine::Result<std::shared_ptr<velmora_session::SessionState>> start_session(
    const std::optional<std::filesystem::path>& pdfium_dir);

/// The folder holding the running program, where its resources are installed.
std::optional<std::filesystem::path> executable_dir();

}  // namespace velmora_desktop_lib
