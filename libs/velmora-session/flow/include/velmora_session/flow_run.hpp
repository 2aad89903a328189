#pragma once
// Running a flow over the inputs a host offers: each file through the steps
// before the merge, then the merged file through the steps after it. The
// runner knows nothing of paths or folders: reading inputs, writing outputs,
// progress and cancellation all go through the host's `FlowIo`.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <velmora_engine/engine.hpp>

#include "velmora_session/flow.hpp"
#include "velmora_session/flow_records.hpp"

namespace velmora_session::flow {

using Bytes = std::vector<std::uint8_t>;

/// What a host offers a run.
class FlowIo {
 public:
  virtual ~FlowIo() = default;
  virtual std::size_t input_count() = 0;
  /// The input's display name (for files, the file name).
  virtual std::string input_name(std::size_t index) = 0;
  virtual std::expected<Bytes, std::string> read_input(std::size_t index) = 0;
  /// Answers where the bytes went.
  virtual std::expected<std::string, std::string> write_output(std::string_view proposed_name,
                                                               std::span<const std::uint8_t> bytes) = 0;
  virtual void progress(FlowProgress record) = 0;
  virtual bool cancelled() = 0;
};

/// Turns PDF bytes into Markdown, or declines.
using MarkdownHook = std::function<std::optional<std::string>(std::span<const std::uint8_t>)>;

/// The content handed from step to step: PDF bytes, or exported text.
struct PdfContent {
  Bytes bytes;
};
struct TextContent {
  std::string text;
  OutputKind kind = OutputKind::Text;  // markdown or text
};
using Current = std::variant<PdfContent, TextContent>;

/// What one step that succeeded left.
struct Applied {
  std::vector<NoteDetail> details;
  Current content;
  std::size_t numbered = 0;

  static Applied pdf(Bytes bytes, NoteDetail detail);
};

/// What one step needs besides its settings and the bytes.
struct StepContext {
  velmora_engine::Engine& engine;
  std::string_view stem;
  const std::optional<std::string>& password;
  std::uint64_t numbered_so_far = 0;
  const MarkdownHook* markdown_hook = nullptr;
};

namespace steps {
/// Does `step` on `bytes`; a failure is the text the user reads after the step's label.
std::expected<Applied, std::string> apply(const StepContext& context, const FlowStep& step, Bytes bytes);
}  // namespace steps

/// Runs `flow` over the host's inputs; the issues instead when the flow cannot run.
std::expected<FlowRunReport, std::vector<FlowIssue>> run_flow(velmora_engine::Engine& engine,
                                                              const Flow& flow,
                                                              const std::optional<std::string>& password,
                                                              const MarkdownHook* markdown_hook, FlowIo& io);

}  // namespace velmora_session::flow
