#include "velmora_desktop_lib/startup.hpp"

#include <system_error>

#include <velmora_session/working_folder.hpp>

namespace velmora_desktop_lib {

std::optional<std::filesystem::path> bundled_pdfium_dir(
    const std::optional<std::filesystem::path>& resource_dir) {
  if (!resource_dir) return std::nullopt;
  for (const char* name : {"libpdfium.dylib", "libpdfium.so", "pdfium.dll"}) {
    std::error_code ec;
    if (std::filesystem::exists(*resource_dir / name, ec)) return resource_dir;
  }
  return std::nullopt;
}

velmora_engine::Result<std::shared_ptr<velmora_session::SessionState>> start_session(
    const std::optional<std::filesystem::path>& pdfium_dir) {
  auto engine = velmora_engine::EngineHandle::spawn(pdfium_dir);
  if (!engine) return std::unexpected(engine.error());
  auto shared = std::make_shared<velmora_engine::EngineHandle>(std::move(*engine));
  // Takes this instance's place in the working-copy folder and clears what
  // instances that ended abnormally left there; a failure here is met again,
  // and reported, by the first open.
  (void)velmora_session::working_folder();
  return std::make_shared<velmora_session::SessionState>(std::move(shared));
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return self.parent_path();
}

}  // namespace velmora_desktop_lib
