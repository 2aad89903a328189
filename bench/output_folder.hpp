#pragma once
// The folder a benchmark pass writes its files into.

#include <filesystem>

namespace velmora_bench {

// `folder`, emptied (or made) for the next pass.
inline std::filesystem::path fresh_folder(const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace velmora_bench
