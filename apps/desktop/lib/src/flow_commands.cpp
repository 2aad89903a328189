// Flows on the desktop: the saved flows the page keeps in "flows.json", and
// runs over files on disk with progress on the page's channel.

#include <sys/stat.h>

#include <fmt/format.h>

#include <fstream>

#include <velmora_metadata/text.hpp>
#include <velmora_session/atomic_file.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"
#include "velmora_desktop_lib/flows.hpp"

namespace velmora_desktop_lib {
namespace flows {

namespace fs = std::filesystem;
using velmora_session::flow::OnConflict;

// Only builds the path: neither the folder nor the file has to exist yet. A missing callback and a
// callback that fails both come back as io errors.
std::expected<fs::path, CommandError> flows_path(
    const std::function<std::expected<fs::path, std::string>()>& data_folder) {
  if (!data_folder) return std::unexpected(CommandError::io("the program's data folder is not known"));
  auto folder = data_folder();
  if (!folder) return std::unexpected(CommandError::io(folder.error()));
  return *folder / "flows.json";
}

// "/a/b.pdf/" has an empty last component, so the loop steps to "/a/b.pdf" and the name is
// "b.pdf". For "/", "." or a path ending in ".." there is no usable name and the path is returned
// as it was given.
std::string input_display_name(const std::string& path) {
  fs::path p(path);
  // Trailing separators and a last "." do not count as a component.
  while (!p.empty() && (p.filename().empty() || p.filename() == ".") && p.has_relative_path())
    p = p.parent_path();
  const fs::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return path;
  return name.string();
}

std::string DiskIo::input_name(std::size_t index) { return input_display_name(inputs_[index]); }

std::expected<velmora_session::flow::Bytes, std::string> DiskIo::read_input(std::size_t index) {
  auto bytes = velmora_session::read_whole_file(inputs_[index]);
  if (!bytes) return std::unexpected(bytes.error().message());
  return std::move(*bytes);
}

// Gathers up to three identities, from strongest to weakest. stat follows links and fails for a
// file that does not exist yet, which leaves node empty; weakly_canonical resolves the part of the
// path that exists; the lexical form is filled in every time.
FileIdentity FileIdentity::of(const fs::path& path) {
  FileIdentity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    id.node = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  if (!ec) id.canonical = std::move(canonical);
  id.normal = path.lexically_normal();
  return id;
}

// One file by two names: the same device and inode (a hard link, or a link
// followed), or the same path once made absolute and normal.
bool FileIdentity::same_as(const FileIdentity& other) const {
  // The strongest identity that both sides have decides alone. Two existing files with different
  // inodes are different whatever their paths say; an output not yet on disk has no node, so it is
  // compared by canonical path.
  if (node && other.node) return *node == *other.node;
  if (canonical && other.canonical) return *canonical == *other.canonical;
  return normal == other.normal;
}

// Picks a free name, refuses it if it is one of the inputs, writes the file and records the name.
// The loop goes round again only when a keep-both write finds the name taken after it was picked;
// the other outcomes return at once.
std::expected<std::string, std::string> DiskIo::write_output(std::string_view proposed_name,
                                                             std::span<const std::uint8_t> bytes) {
  const auto written_before = [this](std::string_view name) { return written_.contains(name); };
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Names this run wrote are taken under either rule; under keep-both so is
    // every file already in the folder.
    const std::string name =
        velmora_session::flow::keep_both_name(proposed_name, [&](std::string_view candidate) {
          // The callback answers true for a free name. Names already written are refused before
          // the overwrite rule is looked at, so two inputs that both give "out.pdf" end as two
          // files even under Overwrite.
          if (written_before(candidate)) return false;
          if (on_conflict_ == OnConflict::Overwrite) return true;
          std::error_code ec;
          // A failed existence check counts as taken, so an unreadable entry is not mistaken for a
          // free name.
          return !fs::exists(folder_ / fs::path(std::string(candidate)), ec) && !ec;
        });
    const fs::path target = folder_ / fs::path(name);
    // The inputs are looked at once a run, not once an output.
    if (!input_ids_) {
      input_ids_.emplace();
      input_ids_->reserve(inputs_.size());
      for (const std::string& input : inputs_) input_ids_->push_back(FileIdentity::of(input));
    }
    const FileIdentity target_id = FileIdentity::of(target);
    for (const FileIdentity& input : *input_ids_) {
      // Checked before anything is written, because under Overwrite the replacement would destroy
      // a source file, perhaps one that has not been read yet.
      if (input.same_as(target_id)) {
        return std::unexpected(fmt::format(
            "{} is one of the files being processed; choose another folder or name pattern", name));
      }
    }
    const velmora_session::ReplaceOptions options{velmora_session::FileMode::KeepTarget, true, false};
    // Overwrite may replace what is there. Keep-both must create the file, so a name that appeared
    // since the existence check fails with file_exists instead of being replaced.
    auto done =
        on_conflict_ == OnConflict::Overwrite
            ? velmora_session::replace_file(target, velmora_session::short_temp_name(), bytes, options)
            : velmora_session::write_new_file_atomically(target, velmora_session::short_temp_name(), bytes,
                                                         options);
    if (!done && done.error() == std::errc::file_exists && on_conflict_ == OnConflict::KeepBoth) {
      continue;  // made by someone else meanwhile: the next free name
    }
    if (!done) return std::unexpected(done.error().message());
    // Recorded only after a successful write, so a failed output does not use up its name.
    written_.insert(name);
    return target.string();
  }
  // Reached after 100 attempts that each lost their name to another writer.
  return std::unexpected("no free name was found in the folder");
}

// With no sender set, progress is dropped and the run goes on.
void DiskIo::progress(velmora_session::flow::FlowProgress record) {
  if (send_) send_(velmora_session::flow::to_json(record));
}

std::expected<velmora_session::flow::FlowRunReport, CommandError> run_flow_cmd(
    velmora_engine::Engine& engine, const std::atomic<bool>& cancel, const RunFlowRequest& request,
    const DiskIo::Send& send) {
  const fs::path folder(request.output_dir);
  std::error_code ec;
  // The output folder must exist already; it is not created here, and a failed check counts as not
  // a folder.
  if (!fs::is_directory(folder, ec)) {
    return std::unexpected(CommandError::io(fmt::format("{} is not a folder", request.output_dir)));
  }
  DiskIo io(request.inputs, folder, send, cancel, request.flow.output.on_conflict);
  auto report = velmora_session::flow::run_flow(engine, request.flow, request.password, nullptr, io);
  if (!report) {
    // The run can fail with several issues at once. Their messages are joined with a space into
    // one error, so "A." and "B." become "A. B.".
    std::vector<std::string> messages;
    for (const auto& issue : report.error()) messages.push_back(issue.message);
    return std::unexpected(CommandError::doc(fmt::format("{}", fmt::join(messages, " "))));
  }
  return std::move(*report);
}

}  // namespace flows

void register_flow_commands(Dispatcher& dispatcher) {
  add_commands(
      dispatcher,
      {
          row<manifest::load_flows_cmd>([](AppContext& app) -> Reply {
            auto path = flows::flows_path(app.data_folder);
            if (!path) return std::unexpected(path.error().to_json());
            std::error_code ec;
            // No file yet is answered with null, not an error, which is the state before the first
            // save. If the check itself fails, the read below is left to report the reason.
            if (!std::filesystem::exists(*path, ec) && !ec) return Json(nullptr);
            auto bytes = velmora_session::read_whole_file(*path);
            if (!bytes) return std::unexpected(CommandError::io(bytes.error().message()).to_json());
            std::string text(bytes->begin(), bytes->end());
            // JSON strings carry UTF-8, so other bytes are refused here before they are put into
            // the reply.
            if (!velmora_metadata::text::is_utf8(text)) {
              return std::unexpected(CommandError::io("stream did not contain valid UTF-8").to_json());
            }
            return Json(std::move(text));
          }),

          row<manifest::save_flows_cmd>([](AppContext& app, const std::string& json) -> Reply {
            auto path = flows::flows_path(app.data_folder);
            if (!path) return std::unexpected(path.error().to_json());
            std::error_code ec;
            // The first save may find no data folder. A folder that already exists is not an error
            // for create_directories.
            std::filesystem::create_directories(path->parent_path(), ec);
            if (ec) return std::unexpected(CommandError::io(ec.message()).to_json());
            // The text is stored byte for byte as the page sent it; it is not parsed, so malformed
            // JSON would be saved and loaded back unchanged.
            const auto* data = reinterpret_cast<const std::uint8_t*>(json.data());
            auto written = velmora_session::replace_file(
                *path, "flows.json.tmp", std::span(data, json.size()),
                velmora_session::ReplaceOptions{velmora_session::FileMode::Private, true, false});
            if (!written) return std::unexpected(CommandError::io(written.error().message()).to_json());
            return Json(nullptr);
          }),

          // The run clears the cancel flag when it is dispatched, not when its task
          // starts, so a cancel sent after it is never lost; a second run while one
          // goes is refused, so a cancel never stops the wrong one. The flag is
          // lowered when the handler ends, also when its arguments cannot be read, so
          // this handler reads them itself.
          raw_row<manifest::run_flow_cmd>(
              [](AppContext& app, const Json& args) -> Reply {
                // Must stay ahead of the argument reads: the flag was raised at dispatch, and a
                // return before this guard exists would leave it up and have later runs refused.
                struct Running {
                  std::atomic<bool>& flag;
                  ~Running() { flag.store(false); }
                } running{app.flows.running};
                VELMORA_ARG(request, flows::RunFlowRequest, "run_flow_cmd", "request");
                VELMORA_ARG(channel, std::optional<std::uint64_t>, "run_flow_cmd", "onProgress");
                flows::DiskIo::Send send;
                // Without a channel id from the page, or a channel function in the app, send stays
                // empty and the run reports no progress.
                if (*channel && app.send_channel) {
                  send = [&app, id = **channel](const Json& message) { app.send_channel(id, message); };
                }
                auto report = flows::run_flow_cmd(app.session->engine(), app.flows.cancel, *request, send);
                if (!report) return std::unexpected(report.error().to_json());
                return velmora_session::flow::to_json(*report);
              },

              [](AppContext& app) -> std::optional<Json> {
                // exchange tests and raises the flag in one step, so two dispatches cannot both
                // see it lowered. A refused run leaves it raised for the run that owns it, and its
                // own handler, whose guard would lower it, is not run.
                if (app.flows.running.exchange(true)) {
                  return CommandError::doc(
                             "A flow is already running. Wait for it to finish, or stop it first.")
                      .to_json();
                }
                // Cleared only after the running flag is won; done earlier, a refused second run
                // would wipe out a cancel meant for the first.
                app.flows.cancel.exchange(false);
                return std::nullopt;
              }),

          row<manifest::cancel_flow_cmd>([](AppContext& app) -> Reply {
            // Only raises the flag and answers at once, without waiting for the run to stop. With
            // no run going, the flag stays up until the next accepted run clears it.
            app.flows.cancel.exchange(true);
            return Json(nullptr);
          }),
      });
}

}  // namespace velmora_desktop_lib
