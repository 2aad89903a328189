// Start-up of the desktop program: the application context, the shell with
// its window, the engine and the session, the commands and the tile scheme.

#include <pthread.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include <velmora_desktop_lib/app_context.hpp>
#include <velmora_desktop_lib/commands.hpp>
#include <velmora_desktop_lib/startup.hpp>
#include <velmora_desktop_lib/thread_pool.hpp>
#include <velmora_desktop_lib/tile.hpp>
#include <velmora_front_end_files.hpp>
#include <velmora_shell/plugins.hpp>
#include <velmora_shell/shell.hpp>

namespace {

using velmora_desktop_lib::AppContext;

constexpr size_t kContextStackSize = 8 * 1024 * 1024;

// Reads the embedded file table on a thread of its own with an 8 MiB stack.
std::expected<velmora_shell::EmbeddedFiles, std::string> build_context() {
  struct Job {
    std::expected<velmora_shell::EmbeddedFiles, std::string> result =
        std::unexpected(std::string("not built"));
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackSize);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* job = static_cast<Job*>(p);
        auto files = velmora_shell::EmbeddedFiles::open(velmora_front_end_files());
        if (files) {
          job->result = *files;
        } else {
          job->result = std::unexpected(files.error().message());
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string("unable to create thread with 8MiB stack"));
  pthread_join(thread, nullptr);
  return job.result;
}

velmora_shell::SchemeResponse to_scheme_response(velmora_desktop_lib::TileResponse tile) {
  return {static_cast<unsigned>(tile.status), std::move(tile.headers), std::move(tile.body)};
}

}  // namespace

int main(int argc, char** argv) {
  velmora_shell::ShellConfig config;
  config.args.assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") config.automation = true;
  }

  auto files = build_context();
  if (!files) {
    std::fprintf(stderr, "velmora: creating the application context failed: %s\n", files.error().c_str());
    return 101;
  }
  config.front_end = *files;

  auto context = std::make_shared<AppContext>();
  auto dispatcher = std::make_shared<velmora_desktop_lib::Dispatcher>();
  velmora_desktop_lib::register_all_commands(*dispatcher);
  // Commands run here, off the window's thread; joined below before the
  // session and the shell go.
  std::optional<velmora_desktop_lib::ThreadPool> pool(std::in_place, 4);

  config.setup = [context](velmora_shell::Shell& shell) -> std::expected<void, std::string> {
    std::optional<std::filesystem::path> resources;
    if (auto dir = velmora_desktop_lib::executable_dir()) resources = *dir / "resources";
    auto session = velmora_desktop_lib::start_session(velmora_desktop_lib::bundled_pdfium_dir(resources));
    if (!session) return std::unexpected(session.error().message());
    context->session = *session;
    context->close_window = [&shell] { shell.close_window(); };
    context->send_channel = [&shell](std::uint64_t channel, const velmora_shell::Json& message) {
      shell.send_channel(channel, message);
    };
    context->data_folder = []() -> std::expected<std::filesystem::path, std::string> {
      return velmora_shell::app_data_dir();
    };
    return {};
  };
  config.tiles = [context](std::string_view path) {
    return to_scheme_response(velmora_desktop_lib::tile_response(context->session->engine(), path));
  };
  // Called on the main thread only, while the event loop runs.
  config.commands = [context, dispatcher, pool = &*pool](velmora_shell::Shell&, std::string_view name,
                                                         const velmora_shell::Json& args,
                                                         velmora_shell::Reply& reply) {
    if (!dispatcher->has(name)) return false;
    auto shared_reply = std::make_shared<velmora_shell::Reply>(std::move(reply));
    return dispatcher->dispatch(
        *context, name, args,
        [shared_reply](velmora_desktop_lib::Reply answer) {
          if (answer) {
            shared_reply->ok(*answer);
          } else {
            shared_reply->err(answer.error());
          }
        },
        [pool](std::optional<std::uint64_t> document, std::function<void()> task) {
          pool->post(document, std::move(task));
        });
  };

  auto shell = velmora_shell::create_gtk_shell(std::move(config));
  if (!shell) {
    std::fprintf(stderr, "velmora: running the application failed: %s\n", shell.error().c_str());
    return 101;
  }
  int status = (*shell)->run();
  // The window is gone; commands still running finish (their answers are
  // dropped with the shell) before the session they use is closed.
  pool.reset();
  // No working copy, a decrypted one least of all, outlives the program.
  if (context->session) context->session->close_all();
  // The shell waits for its tile workers, the last users of the session.
  shell->reset();
  return status;
}
