// A program that runs the real shell with a few commands and tiles of its
// own, so the end-to-end tests can drive what the editor's commands will
// lean on: answers from worker threads, channel order, tiles that render
// slowly off the main thread. Started with --automation by the tests.
#include <velmora_e2e_page_files.hpp>
#include <velmora_shell/shell.hpp>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

using velmora_shell::Json;
using velmora_shell::Reply;
using velmora_shell::SchemeResponse;
using velmora_shell::Shell;

namespace {

// Two tiles: "/1/0/300" at once, "/2/0/10" after a pause; anything else is
// refused the way the real scheme refuses a path it cannot read.
SchemeResponse tile(std::string_view path) {
  std::uint32_t width = 0;
  if (path == "/1/0/300") {
    width = 300;
  } else if (path == "/2/0/10") {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    width = 10;
  } else {
    return velmora_shell::text_response(400, "malformed tile request path",
                                        {{"Access-Control-Allow-Origin", "*"}});
  }
  SchemeResponse response;
  response.headers = {{"Access-Control-Allow-Origin", "*"},
                      {"Access-Control-Expose-Headers", "X-Tile-Width, X-Tile-Height"},
                      {"Content-Type", "application/octet-stream"},
                      {"X-Tile-Width", std::to_string(width)},
                      {"X-Tile-Height", "2"}};
  response.body.assign(std::size_t{width} * 2 * 4, 0x7F);
  return response;
}

bool command(Shell& shell, std::string_view name, const Json& args, Reply& reply) {
  if (name == "close_window") {
    reply.ok(nullptr);
    shell.close_window();
    return true;
  }
  if (name == "host_stream") {
    // Messages and the answer come from another thread, as a flow run's do.
    const auto channel = velmora_shell::read_arg<std::uint64_t>(name, args, "channel");
    const auto count = velmora_shell::read_arg<std::uint32_t>(name, args, "count");
    if (!channel || !count) {
      reply.err(Json(!channel ? channel.error() : count.error()));
      return true;
    }
    std::thread([&shell, channel = *channel, count = *count, reply = std::move(reply)]() mutable {
      for (std::uint32_t i = 0; i < count; ++i) {
        shell.send_channel(channel, Json{{"kind", "step"}, {"index", i}});
        if (i % 10 == 0) shell.emit_event("host-progress", Json(i));
      }
      reply.ok(Json(count));
    }).detach();
    return true;
  }
  if (name == "host_forget") return true;  // never answers: the shell must still reply
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  velmora_shell::ShellConfig config;
  config.args.assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") config.automation = true;
  }
  auto files = velmora_shell::EmbeddedFiles::open(velmora_e2e_page_files());
  if (!files) return 101;
  config.front_end = *files;
  config.tiles = tile;
  config.commands = command;
  auto shell = velmora_shell::create_gtk_shell(std::move(config));
  if (!shell) {
    std::fprintf(stderr, "shell host: %s\n", shell.error().c_str());
    return 101;
  }
  return (*shell)->run();
}
