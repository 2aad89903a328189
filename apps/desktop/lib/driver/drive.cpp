// The command-script driver: the real session and engine without a window.
// One JSON request per line on standard input, one JSON answer per line on
// standard output. PDFium is taken from the folder named by the first
// argument, else from the program's own resource folder.

#include <cstdio>
#include <iostream>
#include <string>

#include <velmora_desktop_lib/app_context.hpp>
#include <velmora_desktop_lib/commands.hpp>
#include <velmora_desktop_lib/script_driver.hpp>
#include <velmora_desktop_lib/startup.hpp>
#include <velmora_shell/plugins.hpp>

int main(int argc, char** argv) {
  using namespace velmora_desktop_lib;
  std::optional<std::filesystem::path> resources;
  if (argc > 1) {
    resources = std::filesystem::path(argv[1]);
  } else if (auto dir = executable_dir()) {
    resources = *dir / "resources";
  }
  auto session = start_session(bundled_pdfium_dir(resources));
  if (!session) {
    std::cerr << session.error().message() << "\n";
    return 101;
  }
  AppContext context;
  context.session = *session;
  context.data_folder = []() -> std::expected<std::filesystem::path, std::string> {
    return velmora_shell::app_data_dir();
  };
  Dispatcher dispatcher;
  register_all_commands(dispatcher);
  ScriptDriver driver(dispatcher, context, [&context](std::string_view path) {
    return tile_response(context.session->engine(), path);
  });
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << driver.handle_line(line) << std::endl;
  }
  context.session->close_all();
  return 0;
}
