// The flow runner.

#include "velmora_session/flow_run.hpp"

#include <fmt/format.h>

#include <velmora_crypt/encrypt.hpp>
#include <velmora_doc/document.hpp>

#include "velmora_session/pages.hpp"

namespace velmora_session::flow {

Applied Applied::pdf(Bytes bytes, NoteDetail detail) {
  Applied applied{{}, PdfContent{std::move(bytes)}, 0};
  applied.details.push_back(std::move(detail));
  return applied;
}

namespace {

// What processing one file, or the merged file, gave: bytes only when every step succeeded.
struct FileOutcome {
  FileResult result;
  std::optional<Bytes> bytes;

  static FileOutcome failed(FileResult result, std::string message) {
    result.ok = false;
    result.error = std::move(message);
    result.output_name.reset();
    result.output_size = 0;
    return FileOutcome{std::move(result), std::nullopt};
  }
};

struct SplitSteps {
  std::span<const FlowStep> before;
  std::span<const FlowStep> after;
  std::size_t merge_index = 0;  // meaningful only when the flow merges
};

SplitSteps split(const Flow& flow) {
  const std::span<const FlowStep> all(flow.steps);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].kind() == FlowStep::Kind::Merge) return {all.first(i), all.subspan(i + 1), i};
  }
  return {all, {}, 0};
}

struct RunContext {
  velmora_engine::Engine& engine;
  const Flow& flow;
  const std::optional<std::string>& password;
  const MarkdownHook* markdown_hook;
};

FileOutcome run_steps(const RunContext& run, std::span<const FlowStep> steps, std::size_t first_index,
                      std::string_view stem_text, Current content, std::uint64_t numbered_so_far,
                      FileResult result, bool name_output) {
  for (std::size_t position = 0; position < steps.size(); ++position) {
    const FlowStep& step = steps[position];
    auto* pdf = std::get_if<PdfContent>(&content);
    if (!pdf) return FileOutcome::failed(std::move(result), "Nothing can come after an export.");
    const StepContext context{run.engine, stem_text, run.password, numbered_so_far, run.markdown_hook};
    auto applied = steps::apply(context, step, std::move(pdf->bytes));
    if (!applied) {
      return FileOutcome::failed(std::move(result), fmt::format("{}: {}", label(step), applied.error()));
    }
    result.numbered_pages += applied->numbered;
    for (NoteDetail& detail : applied->details) {
      result.notes.push_back(StepNote::make(first_index + position, std::move(detail)));
    }
    content = std::move(applied->content);
  }
  Bytes bytes;
  if (auto* pdf = std::get_if<PdfContent>(&content)) {
    result.output_kind = OutputKind::Pdf;
    bytes = std::move(pdf->bytes);
  } else {
    auto& text = std::get<TextContent>(content);
    result.output_kind = text.kind;
    bytes.assign(text.text.begin(), text.text.end());
  }
  result.ok = true;
  result.output_size = bytes.size();
  if (name_output)
    result.output_name = output_file_name(run.flow.output.pattern, stem_text, result.output_kind);
  return FileOutcome{std::move(result), std::move(bytes)};
}

void deliver(FlowIo& io, FileResult& result, std::span<const std::uint8_t> bytes) {
  if (!result.output_name) return;
  auto written = io.write_output(*result.output_name, bytes);
  if (written) {
    result.location = std::move(*written);
  } else {
    result.ok = false;
    result.error = fmt::format("Could not write {}: {}", *result.output_name, written.error());
  }
}

}  // namespace

std::expected<FlowRunReport, std::vector<FlowIssue>> run_flow(velmora_engine::Engine& engine,
                                                              const Flow& flow,
                                                              const std::optional<std::string>& password,
                                                              const MarkdownHook* markdown_hook, FlowIo& io) {
  if (auto issues = validate_flow(flow); !issues.empty()) return std::unexpected(std::move(issues));
  const RunContext run{engine, flow, password, markdown_hook};
  const std::size_t total = io.input_count();
  const bool merging = is_merge_flow(flow);
  const SplitSteps parts_of_flow = split(flow);

  FlowRunReport report;
  std::vector<std::pair<std::string, Bytes>> pending;
  std::uint64_t numbered_so_far = 0;

  for (std::size_t index = 0; index < total; ++index) {
    if (io.cancelled()) {
      report.cancelled = true;
      break;
    }
    std::string name = io.input_name(index);
    io.progress(progress::FileStarted{index, total, name});

    FileOutcome outcome;
    auto input = io.read_input(index);
    if (!input) {
      FileResult fresh;
      fresh.inputs = {name};
      outcome =
          FileOutcome::failed(std::move(fresh), fmt::format("Could not read the file: {}", input.error()));
    } else {
      FileResult prepared;
      prepared.inputs = {name};
      prepared.input_size = input->size();
      prepared.pending_merge = merging;
      if (velmora_crypt::is_encrypted(*input)) {
        outcome = FileOutcome::failed(
            std::move(prepared),
            "This file is password-protected. A flow cannot open it; save an unprotected copy first.");
      } else {
        outcome = run_steps(run, parts_of_flow.before, 0, stem(name), PdfContent{std::move(*input)},
                            numbered_so_far, std::move(prepared), !merging);
      }
    }
    numbered_so_far += outcome.result.numbered_pages;
    if (outcome.bytes) {
      if (merging)
        pending.emplace_back(name, std::move(*outcome.bytes));
      else
        deliver(io, outcome.result, *outcome.bytes);
      outcome.bytes.reset();
    }
    io.progress(progress::FileFinished{index, total, outcome.result});
    report.results.push_back(std::move(outcome.result));
  }

  if (merging && !report.cancelled) {
    if (io.cancelled()) {
      report.cancelled = true;
    } else {
      io.progress(progress::Merging{pending.size()});
      FileResult merged;
      for (const auto& [name, bytes] : pending) {
        merged.inputs.push_back(name);
        merged.input_size += bytes.size();
      }
      FileOutcome outcome;
      if (pending.empty()) {
        outcome = FileOutcome::failed(std::move(merged), "No file got as far as the merge.");
      } else {
        std::vector<Bytes> sources;
        sources.reserve(pending.size());
        for (auto& [name, bytes] : pending) sources.push_back(std::move(bytes));
        auto joined = pages::merge_bytes(sources);
        sources.clear();
        if (!joined) {
          outcome = FileOutcome::failed(std::move(merged),
                                        fmt::format("The merge failed: {}", joined.error().message()));
        } else {
          std::uint32_t page_count = 0;
          if (auto doc = velmora_doc::Document::from_bytes(std::span<const std::uint8_t>(*joined))) {
            page_count = doc->page_count().value_or(0);
          }
          merged.notes.push_back(StepNote::make(
              parts_of_flow.merge_index, note::Merged{pending.size(), page_count, total - pending.size()}));
          outcome =
              run_steps(run, parts_of_flow.after, parts_of_flow.merge_index + 1, stem(pending.front().first),
                        PdfContent{std::move(*joined)}, numbered_so_far, std::move(merged), true);
        }
      }
      pending.clear();
      if (outcome.bytes) deliver(io, outcome.result, *outcome.bytes);
      io.progress(progress::FileFinished{total, total, outcome.result});
      report.results.push_back(std::move(outcome.result));
    }
  }

  if (writes_summary(flow) && !report.results.empty()) {
    const std::string text = summary_text(flow, report.results, report.cancelled);
    auto written = io.write_output(
        "redaction-summary.txt", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // A summary that could not be written is said, not passed over.
    if (written)
      report.summary_location = std::move(*written);
    else
      report.summary_error = fmt::format("Could not write redaction-summary.txt: {}", written.error());
  }
  return report;
}

}  // namespace velmora_session::flow
