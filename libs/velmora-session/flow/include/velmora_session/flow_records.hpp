#pragma once
// What a flow run tells: the notes each step leaves on a file, the result of
// each file, the progress records sent while the run goes, the final report,
// and the plain-text summary of a run that redacts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <velmora_json/json.hpp>

#include "velmora_session/find_redact.hpp"
#include "velmora_session/flow.hpp"

namespace velmora_session::flow {

/// How many matches of one kind a redact step removed.
struct CategoryCount {
  find_redact::RedactionCategory category = find_redact::RedactionCategory::Term;
  std::uint32_t count = 0;
};

/// What one step did to one file, by kind, in the kinds' declared order.
namespace note {
struct Rotated {
  std::uint32_t pages = 0;
  std::int32_t degrees = 0;
};
struct Compressed {
  std::size_t before = 0;
  std::size_t after = 0;
  std::uint32_t images_reduced = 0;
  std::optional<std::uint32_t> dpi;
};
struct Redacted {
  std::uint32_t total = 0;
  std::vector<CategoryCount> by_category;
  std::vector<std::uint32_t> pages;  // 1-based, ascending
};
struct NothingToRedact {};
struct PagesWithoutText {
  std::vector<std::uint32_t> pages;  // 1-based
};
struct Numbered {
  std::size_t pages = 0;
  std::string first;
  std::string last;
};
struct PropertiesSet {
  std::vector<std::string> fields;
};
struct Flattened {
  std::size_t flattened = 0;
  std::size_t skipped = 0;
};
struct MarkupRemoved {
  std::size_t annotations = 0;
  std::size_t layers = 0;
};
struct Watermarked {
  std::uint32_t pages = 0;
};
struct Protected {};
struct Merged {
  std::size_t files = 0;
  std::uint32_t pages = 0;
  std::size_t left_out = 0;
};
struct Exported {
  OutputKind format = OutputKind::Text;
  std::size_t characters = 0;
};
}  // namespace note

using NoteDetail =
    std::variant<note::Rotated, note::Compressed, note::Redacted, note::NothingToRedact,
                 note::PagesWithoutText, note::Numbered, note::PropertiesSet, note::Flattened,
                 note::MarkupRemoved, note::Watermarked, note::Protected, note::Merged, note::Exported>;

/// The sentence that tells `detail` to people.
std::string note_text(const NoteDetail& detail);
/// "page 3" or "pages 1, 2, 5".
std::string page_list(const std::vector<std::uint32_t>& pages);

/// One note: the step's index in the whole flow, its detail and its sentence.
struct StepNote {
  std::string text;
  NoteDetail detail;
  std::size_t step = 0;

  static StepNote make(std::size_t step, NoteDetail detail);
};

/// The outcome of one input, or of the merged file.
struct FileResult {
  std::vector<std::string> inputs;
  bool ok = false;
  std::optional<std::string> error;
  bool pending_merge = false;
  std::optional<std::string> output_name;
  OutputKind output_kind = OutputKind::Pdf;
  std::uint64_t input_size = 0;
  std::uint64_t output_size = 0;
  std::vector<StepNote> notes;
  std::uint64_t numbered_pages = 0;
  std::optional<std::string> location;
};

/// One record of a run's progress.
namespace progress {
struct FileStarted {
  std::size_t index = 0;
  std::size_t total = 0;
  std::string name;
};
struct FileFinished {
  std::size_t index = 0;
  std::size_t total = 0;
  FileResult result;
};
struct Merging {
  std::size_t files = 0;
};
}  // namespace progress
using FlowProgress = std::variant<progress::FileStarted, progress::FileFinished, progress::Merging>;

/// The answer of a run.
struct FlowRunReport {
  std::vector<FileResult> results;
  bool cancelled = false;
  std::optional<std::string> summary_location;
  /// Why the summary could not be written, when it could not.
  std::optional<std::string> summary_error;
};

velmora_json::Json to_json(const StepNote& note);
velmora_json::Json to_json(const FileResult& result);
velmora_json::Json to_json(const FlowProgress& record);
velmora_json::Json to_json(const FlowRunReport& report);

/// The text of "redaction-summary.txt" for a run of `flow`.
std::string summary_text(const Flow& flow, const std::vector<FileResult>& results, bool cancelled);

}  // namespace velmora_session::flow
