#pragma once
// The one session that the tests running commands in this process share:
// PDFium is bound once a process.

#include <velmora_testing/testing.hpp>

#include "velmora_desktop_lib/startup.hpp"

namespace velmora_desktop_lib {

inline const velmora_engine::Result<std::shared_ptr<velmora_session::SessionState>>& app_session() {
  static const auto session = start_session(bundled_pdfium_dir(velmora_testing::resource_dir()));
  return session;
}

}  // namespace velmora_desktop_lib
