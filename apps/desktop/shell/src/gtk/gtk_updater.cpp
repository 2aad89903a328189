// The updater plugin: the check and the download run on a thread of their
// own, one job at a time; answers and progress go to the page through the
// outbox, and the found update is kept on the main thread.
#include "gtk_shell.hpp"

#include <fmt/format.h>

namespace velmora_shell {

namespace {

// Progress is sent in steps of at least this many bytes, not per network read.
constexpr std::uint64_t kProgressStep = 256 * 1024;

// Null `data` leaves the key out altogether, so the closing message is just {"event":"Finished"},
// while a `data` object with a null member inside is still sent.
Json progress_message(std::string_view event, Json data) {
  Json message = Json::object();
  message["event"] = std::string(event);
  if (!data.is_null()) message["data"] = std::move(data);
  return message;
}

}  // namespace

// The version parts are joined with dots, so {1, 4, 0} becomes "1.4.0".
UpdaterSettings default_updater_settings(const unsigned (&version)[3]) {
  UpdaterSettings settings;
  settings.endpoint = VELMORA_UPDATER_ENDPOINT;
  settings.pubkey = VELMORA_UPDATER_PUBKEY;
  settings.current_version = fmt::format("{}.{}.{}", version[0], version[1], version[2]);
  settings.platform = current_platform();
  return settings;
}

// Returns false without touching `work` when another job holds `update_running_`; the caller must
// then answer its reply itself. The flag is cleared only after `work` returns, so the join below
// waits for little more than a thread's exit.
bool GtkShell::start_update_job(std::function<void(const std::atomic<bool>& cancel)> work) {
  if (update_running_.exchange(true)) return false;
  if (update_job_.joinable()) update_job_.join();  // the last job has finished its work
  update_job_ = std::jthread([this, work = std::move(work)] {
    work(update_cancel_);
    update_running_.store(false);
  });
  return true;
}

// The worker gets copies of the settings and the outbox and leaves `found_update_` alone; only the
// posted item, run on the main thread, touches the shell. The reply sits in a shared_ptr because
// std::function needs a copyable closure, and because this function still needs it when no job
// starts.
void GtkShell::check_for_update(Reply reply) {
  auto shared = std::make_shared<Reply>(std::move(reply));
  auto outbox = outbox_;
  const UpdaterSettings settings = updater_;
  const bool started = start_update_job([shared, outbox, settings](const std::atomic<bool>& cancel) {
    DownloadEvents events;
    events.cancelled = [&cancel] { return cancel.load(); };
    auto found = velmora_shell::check_for_update(settings, events);
    outbox->post([shared, found = std::move(found), version = settings.current_version](GtkShell& shell) {
      if (!found) {
        shared->err(Json(found.error()));
        return;
      }
      // Stored even when empty, so a check that finds nothing also forgets an earlier find; a
      // failed check returned above and keeps it.
      shell.found_update_ = *found;
      if (!*found) {
        shared->ok(nullptr);
        return;
      }
      // A copy that the package manager owns cannot take the update; say so
      // now rather than after a download.
      if (auto target = self_contained_program(running_program()); !target) {
        shared->err(Json(fmt::format("Velmora {} is available. {}", (*found)->version, target.error())));
        return;
      }
      shared->ok(release_json(**found, version));
    });
  });
  if (!started) shared->err(Json("An update check or download is already running."));
}

void GtkShell::download_and_install(std::uint64_t channel, Reply reply) {
  if (!found_update_) {
    reply.err(Json("No update has been found yet: check for updates first."));
    return;
  }
  // Tested before a thread is started, and the same `target` is later recorded as the program to
  // relaunch.
  auto target = self_contained_program(running_program());
  if (!target) {
    reply.err(Json(target.error()));
    return;
  }
  auto shared = std::make_shared<Reply>(std::move(reply));
  auto outbox = outbox_;
  const UpdaterSettings settings = updater_;
  const bool started = start_update_job([shared, outbox, settings, release = *found_update_, channel,
                                         target = *target](const std::atomic<bool>& cancel) {
    const auto send = [outbox, channel](Json message) {
      outbox->post(
          [channel, message = std::move(message)](GtkShell& shell) { shell.send_channel(channel, message); });
    };
    // Bytes received but not yet reported. With chunks of 100000 bytes, the first two only add up;
    // the third makes 300000, which passes 262144, so one message carries 300000 and the count
    // restarts at 0.
    std::uint64_t unsent = 0;
    DownloadEvents events;
    events.cancelled = [&cancel] { return cancel.load(); };
    events.started = [&send](std::optional<std::uint64_t> total) {
      Json data = Json::object();
      data["contentLength"] = total ? Json(*total) : Json(nullptr);
      send(progress_message("Started", std::move(data)));
    };
    events.progress = [&send, &unsent](std::uint64_t chunk) {
      unsent += chunk;
      if (unsent < kProgressStep) return;
      Json data = Json::object();
      data["chunkLength"] = unsent;
      unsent = 0;
      send(progress_message("Progress", std::move(data)));
    };
    auto installed = velmora_shell::download_and_install(release, settings, target, events);
    // The remainder below one step goes out even after a failure, so the reported lengths add up
    // to the bytes received.
    if (unsent > 0) {
      Json data = Json::object();
      data["chunkLength"] = unsent;
      send(progress_message("Progress", std::move(data)));
    }
    // Posted before the answer below, and the outbox keeps that order, so the page sees "Finished"
    // before its call resolves.
    if (installed) send(progress_message("Finished", nullptr));
    outbox->post([shared, installed = std::move(installed), target](GtkShell& shell) {
      if (!installed) {
        shared->err(Json(installed.error()));
        return;
      }
      shell.installed_program_ = target;
      // Another install now needs a new check first; after a failure the release stays and can be
      // tried again.
      shell.found_update_.reset();
      shared->ok(nullptr);
    });
  });
  if (!started) shared->err(Json("An update check or download is already running."));
}

}  // namespace velmora_shell
