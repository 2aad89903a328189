#pragma once
// The start of a corpus tool that runs files through a real session: the
// engine (from the folder of --pdfium LIB, else the build's resources), a
// session state over it, and the working copies in a folder of the run's own.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/session.hpp>
#include <velmora_testing/corpus.hpp>
#include <velmora_testing/testing.hpp>

namespace session_tool {

/// The library named by --pdfium, if any.
inline std::optional<std::filesystem::path> pdfium_argument(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--pdfium") return std::filesystem::path(argv[i + 1]);
  return std::nullopt;
}

/// The password kept next to the file (NAME.pdf.password), without its line
/// end; empty when none.
inline std::string password_of(const std::filesystem::path& file) {
  std::filesystem::path side = file;
  side += ".password";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(side, ec)) return {};
  std::string text = velmora_testing::read_file(side);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

/// Runs `check(state, file, context)` over the corpus named on the command
/// line; answers the process's exit status.
template <class Check>
int run(int argc, char** argv, const char* name, Check check) {
  velmora_testing::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  const std::optional<std::filesystem::path> library = pdfium_argument(argc, argv);
  std::optional<std::filesystem::path> folder;
  if (library) folder = library->parent_path();
  auto engine =
      velmora_engine::EngineHandle::spawn(folder ? folder : std::optional(velmora_testing::resource_dir()));
  if (!engine) {
    std::fprintf(stderr, "%s: the engine did not start: %s\n", name, engine.error().message().c_str());
    return 1;
  }
  auto state = std::make_unique<velmora_session::SessionState>(
      std::make_shared<velmora_engine::EngineHandle>(std::move(*engine)));
  const int status = velmora_testing::run_corpus(
      argc, argv, name,
      [&](const std::filesystem::path& file, const velmora_testing::CorpusContext& context) {
        return check(*state, file, context);
      });
  state.reset();
  return status;
}

}  // namespace session_tool
