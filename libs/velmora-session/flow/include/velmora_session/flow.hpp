#pragma once
// Flows: a named list of steps that the page builds and runs over many files,
// with the rule that names the outputs. The page owns the saved flows; for a
// run it sends one flow as JSON, which is read here into these records,
// checked as a whole by `validate_flow` and then run.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <velmora_json/json.hpp>

#include "velmora_session/compress.hpp"
#include "velmora_session/find_redact.hpp"

namespace velmora_session::flow {

/// What the host does when the output folder already holds a file of the output's name.
enum class OnConflict : std::uint8_t { KeepBoth, Overwrite };
/// The pages a rotate step turns.
enum class PageSet : std::uint8_t { All, Odd, Even };
/// The colour of the boxes a redact step paints.
enum class RedactFill : std::uint8_t { White, Black };

std::string default_pattern();
std::string bottom_center();
std::string helvetica();
std::string full();

/// How the outputs of a run are named.
struct OutputSettings {
  std::string pattern = default_pattern();
  OnConflict on_conflict = OnConflict::KeepBoth;

  static OutputSettings default_settings() { return {}; }
};

struct NumberPagesStep {
  std::string prefix;
  std::string suffix;
  std::uint64_t start_at = 1;
  std::uint64_t digits = 0;
  std::string anchor = bottom_center();
  std::string font = helvetica();
  float font_size = 10.0f;
  float margin = 36.0f;
  bool continue_across_files = false;
};

struct WatermarkStep {
  std::string text;
  std::string location = full();
  std::uint16_t orientation_deg = 45;
  float opacity = 0.25f;
  float text_scale = 1.0f;
  float density = 1.0f;
};

// The settings of the step kinds that have any.
struct RotateStep {
  PageSet pages = PageSet::All;
  std::int32_t degrees = 0;
};
struct CompressStep {
  compress::CompressPreset level = compress::CompressPreset::Lossless;
};
struct RedactStep {
  std::vector<find_redact::RedactionCategory> categories;
  std::vector<std::string> terms;
  bool match_case = false;
  bool whole_word = false;
  RedactFill fill = RedactFill::White;
};
/// Absent means "leave as it is".
struct SetPropertiesStep {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> keywords;
};
struct FlattenStep {
  bool annotations = true;
  bool form_fields = true;
};

/// One step of a flow. The alternatives stand in the kinds' fixed order.
struct FlowStep {
  enum class Kind : std::uint8_t {
    Rotate,
    Compress,
    Redact,
    NumberPages,
    SetProperties,
    Flatten,
    RemoveMarkup,
    Watermark,
    Protect,
    Merge,
    ExportMarkdown,
    ExportText,
  };

  using Rotate = RotateStep;
  using Compress = CompressStep;
  using Redact = RedactStep;
  using SetProperties = SetPropertiesStep;
  using Flatten = FlattenStep;
  struct RemoveMarkup {};
  struct Protect {};
  struct Merge {};
  struct ExportMarkdown {};
  struct ExportText {};

  std::variant<Rotate, Compress, Redact, NumberPagesStep, SetProperties, Flatten, RemoveMarkup, WatermarkStep,
               Protect, Merge, ExportMarkdown, ExportText>
      settings;

  Kind kind() const { return static_cast<Kind>(settings.index()); }
};

/// The label of a step's kind, as the page and the run summary show it.
std::string_view label(const FlowStep& step);
std::string_view label(FlowStep::Kind kind);

struct Flow {
  std::string name;
  std::vector<FlowStep> steps;
  OutputSettings output;
};

/// Reads a flow from the JSON the page sends, all or nothing; the error holds
/// the refusal text.
velmora_json::Result<Flow> read_flow(const velmora_json::Json& value);

// ---- validation -------------------------------------------------------------

/// One reason a flow cannot run.
struct FlowIssue {
  enum Code : std::uint8_t {
    Empty = 0,
    AfterExport = 1,
    AfterProtect = 2,
    SecondMerge = 3,
    NothingToFind = 4,
    EmptyWatermark = 5,
    BadRotation = 6,
  };
  /// The index of the step the problem belongs to; none only for `Empty`.
  std::optional<std::uint64_t> step;
  std::string message;
  std::uint8_t code = Empty;

  bool operator==(const FlowIssue&) const = default;
};

/// What makes `flow` unrunnable, by step; empty when it may run.
std::vector<FlowIssue> validate_flow(const Flow& flow);
/// True when a step of `flow` merges.
bool is_merge_flow(const Flow& flow);
/// True when a step of `flow` redacts, so the run writes a redaction summary.
bool writes_summary(const Flow& flow);

// ---- output names -----------------------------------------------------------

/// What a finished output is.
enum class OutputKind : std::uint8_t { Pdf, Markdown, Text };

/// The extension of an output of `kind`, without its dot.
std::string_view extension(OutputKind kind);

/// The last component of `name_or_path` without its extension.
std::string_view stem(std::string_view name_or_path);

/// The file name `pattern` proposes for an output of `kind` of the input `stem`.
std::string output_file_name(std::string_view pattern, std::string_view stem, OutputKind kind);

/// `proposed`, or the first of "base (2).ext", "base (3).ext", ... that `is_free` accepts.
std::string keep_both_name(std::string_view proposed, const std::function<bool(std::string_view)>& is_free);

}  // namespace velmora_session::flow

template <>
struct velmora_json::EnumNames<velmora_session::flow::OutputKind> {
  static constexpr std::string_view type = "enum OutputKind";
  static constexpr std::pair<std::string_view, velmora_session::flow::OutputKind> values[] = {
      {"pdf", velmora_session::flow::OutputKind::Pdf},
      {"markdown", velmora_session::flow::OutputKind::Markdown},
      {"text", velmora_session::flow::OutputKind::Text},
  };
};

/// A flow read as a field of a request.
template <>
struct velmora_json::Codec<velmora_session::flow::Flow> {
  static Result<velmora_session::flow::Flow> read(const Json& value) {
    return velmora_session::flow::read_flow(value);
  }
};
