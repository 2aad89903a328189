#pragma once
// One engine for a whole benchmark run, started on first use.

#include <velmora_engine/engine_handle.hpp>
#include <velmora_testing/testing.hpp>

#include <memory>
#include <stdexcept>

namespace velmora_bench {

inline const std::shared_ptr<velmora_engine::EngineHandle>& shared_engine() {
  static const auto shared = [] {
    auto spawned = velmora_engine::EngineHandle::spawn(velmora_testing::resource_dir());
    if (!spawned) throw std::runtime_error(spawned.error().message());
    return std::make_shared<velmora_engine::EngineHandle>(std::move(*spawned));
  }();
  return shared;
}

inline const velmora_engine::EngineHandle& engine() { return *shared_engine(); }

}  // namespace velmora_bench
