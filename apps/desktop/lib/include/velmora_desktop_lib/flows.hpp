#pragma once
// The desktop side of flows: the file that keeps the page's saved flows, and
// runs over files on disk with progress sent to the page.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <velmora_json/json.hpp>
#include <velmora_session/flow_run.hpp>

#include "velmora_desktop_lib/command_error.hpp"

namespace velmora_desktop_lib::flows {

/// "flows.json" in the program's data folder.
std::expected<std::filesystem::path, CommandError> flows_path(
    const std::function<std::expected<std::filesystem::path, std::string>()>& data_folder);

struct RunFlowRequest {
  velmora_session::flow::Flow flow;
  std::vector<std::string> inputs;
  std::string output_dir;
  std::optional<std::string> password;  // for this run's protect steps only; never stored
};

/// How a run knows one file under two names: its device and inode while it
/// exists, else its path made absolute and normal.
struct FileIdentity {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> node;
  std::optional<std::filesystem::path> canonical;
  std::filesystem::path normal;

  static FileIdentity of(const std::filesystem::path& path);
  bool same_as(const FileIdentity& other) const;
};

/// Files on disk for one run: inputs read whole, outputs fitted into the
/// folder under the flow's rule, progress sent as JSON.
class DiskIo final : public velmora_session::flow::FlowIo {
 public:
  using Send = std::function<void(const velmora_json::Json&)>;

  DiskIo(const std::vector<std::string>& inputs, std::filesystem::path folder, Send send,
         const std::atomic<bool>& cancel, velmora_session::flow::OnConflict on_conflict)
      : inputs_(inputs),
        folder_(std::move(folder)),
        send_(std::move(send)),
        cancel_(cancel),
        on_conflict_(on_conflict) {}

  std::size_t input_count() override { return inputs_.size(); }
  std::string input_name(std::size_t index) override;
  std::expected<velmora_session::flow::Bytes, std::string> read_input(std::size_t index) override;
  std::expected<std::string, std::string> write_output(std::string_view proposed_name,
                                                       std::span<const std::uint8_t> bytes) override;
  void progress(velmora_session::flow::FlowProgress record) override;
  bool cancelled() override { return cancel_.load(); }

 private:
  const std::vector<std::string>& inputs_;
  std::filesystem::path folder_;
  Send send_;
  const std::atomic<bool>& cancel_;
  velmora_session::flow::OnConflict on_conflict_;
  // Names this run has written: taken, whatever the rule, so that no output
  // of the run replaces another.
  std::set<std::string, std::less<>> written_;
  // The inputs as files, taken at the first write.
  std::optional<std::vector<FileIdentity>> input_ids_;
};

/// The display name of an input path: its last plain component, else the whole text.
std::string input_display_name(const std::string& path);

/// Runs the request's flow over its inputs into its folder.
std::expected<velmora_session::flow::FlowRunReport, CommandError> run_flow_cmd(
    velmora_engine::Engine& engine, const std::atomic<bool>& cancel, const RunFlowRequest& request,
    const DiskIo::Send& send);

}  // namespace velmora_desktop_lib::flows

VELMORA_JSON_RECORD(velmora_desktop_lib::flows::RunFlowRequest, "RunFlowRequest",
                    velmora_json::field("flow", &velmora_desktop_lib::flows::RunFlowRequest::flow),
                    velmora_json::field("inputs", &velmora_desktop_lib::flows::RunFlowRequest::inputs),
                    velmora_json::field("outputDir", &velmora_desktop_lib::flows::RunFlowRequest::output_dir),
                    velmora_json::field("password", &velmora_desktop_lib::flows::RunFlowRequest::password))
