#include "engine_fixture.hpp"

#include <gtest/gtest.h>
#include <velmora_testing/testing.hpp>

#include <stdexcept>

namespace velmora_engine::testing {

const EngineHandle& engine() {
  // Reachable for the whole run (never destroyed), so the engine thread is
  // still serving, not tearing down, while the process exits.
  static const EngineHandle* shared = [] {
    auto spawned = EngineHandle::spawn(velmora_testing::resource_dir());
    if (!spawned) throw std::runtime_error(spawned.error().message());
    return new EngineHandle(std::move(*spawned));
  }();
  return *shared;
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

OpenPdf::OpenPdf(const std::string& pdf) {
  auto opened = engine().open_bytes(to_bytes(pdf));
  if (!opened) throw std::runtime_error(opened.error().message());
  handle_ = *opened;
}

OpenPdf::~OpenPdf() { engine().close(handle_); }

}  // namespace velmora_engine::testing
