#pragma once
// Work on whole pages of an open document: edits over a selection of pages
// (each one commit: one incremental update and one undo step for the whole
// selection), and new files made from its pages or from several files
// (extract, merge, split), which leave the open document unchanged.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <velmora_json/json.hpp>
#include <velmora_pages/ranges.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::pages {

/// Where move_page_cmd moves a page: one place towards the front or the back.
enum class MoveDirection { Up, Down };

/// Split modes, told apart in JSON by "kind": "everyN", "ranges", "atPages".
struct EveryN {
  std::uint32_t n = 0;
};
struct Ranges {
  std::string spec;
};
struct AtPages {
  std::vector<std::uint32_t> starts;
};
using SplitMode = std::variant<EveryN, Ranges, AtPages>;

struct ExtractRequest {
  Handle handle = 0;
  /// In this order, repeats kept.
  std::vector<std::uint32_t> page_indices;
  std::string output_path;
};

struct MergeRequest {
  /// An open document merged first, with its current (possibly unsaved) content.
  std::optional<Handle> open_handle;
  std::vector<std::string> source_paths;
  std::string output_path;
};

struct SplitRequest {
  Handle handle = 0;
  SplitMode mode;
  /// An existing folder.
  std::string output_dir;
};

struct SplitResultDto {
  /// The written part files, in part order.
  std::vector<std::string> files;
};

/// One part of a split held in memory.
struct SplitPart {
  std::string file_name;
  Bytes bytes;
};

/// The indices sorted ascending without repeats; none at all is Doc "no pages selected".
SessionResult<std::vector<std::uint32_t>> distinct(std::vector<std::uint32_t> page_indices);

/// Rotates each listed page by `degrees`.
SessionResult<OpenedDocumentInfo> rotate_pages_impl(SessionState& state, Handle handle,
                                                    std::vector<std::uint32_t> page_indices,
                                                    std::int32_t degrees);
/// Crops each listed page to `rect` (x0, y0, x1, y1), given in the page's rotated view.
SessionResult<OpenedDocumentInfo> crop_pages_impl(SessionState& state, Handle handle,
                                                  std::vector<std::uint32_t> page_indices,
                                                  std::array<float, 4> rect);
/// Deletes the listed pages; at least one page has to stay.
SessionResult<OpenedDocumentInfo> delete_pages_impl(SessionState& state, Handle handle,
                                                    std::vector<std::uint32_t> page_indices);
/// Copies each listed page right after itself.
SessionResult<OpenedDocumentInfo> duplicate_pages_impl(SessionState& state, Handle handle,
                                                       std::vector<std::uint32_t> page_indices);

/// The page groups of a split of `page_count` pages.
SessionResult<velmora_pages::Plan> plan_split(const SplitMode& mode, std::uint32_t page_count);

/// A new PDF of the listed pages of `pdf` (in that order, repeats kept).
SessionResult<Bytes> extract_pages_bytes(std::span<const std::uint8_t> pdf,
                                         std::span<const std::uint32_t> indices);
/// The sources joined into one new PDF, in order.
SessionResult<Bytes> merge_bytes(std::span<const Bytes> sources);

/// Writes the listed pages of the document's working copy to `output_path` and
/// opens that file as a further document.
SessionResult<OpenedDocumentInfo> extract_pages_impl(SessionState& state, const ExtractRequest& request);

/// The working copy of the open document (when given) followed by the files, read in merge order.
SessionResult<std::vector<Bytes>> gather_merge_sources(SessionState& state, std::optional<Handle> open_handle,
                                                       const std::vector<std::string>& source_paths);
/// Merges the sources into `output_path` and opens that file as a further document.
SessionResult<OpenedDocumentInfo> merge_documents_impl(SessionState& state, const MergeRequest& request);

/// The parts of the document's working copy, named "{stem} (part {n}).pdf" and
/// titled "{title or stem} (part {n})", handed to `take` one at a time as each
/// is made; the first failure stops the split and is the answer.
SessionResult<void> split_document_each(SessionState& state, Handle handle, const SplitMode& mode,
                                        const std::function<SessionResult<void>(SplitPart)>& take);
/// Every part of `split_document_each`, held together.
SessionResult<std::vector<SplitPart>> split_document_bytes(SessionState& state, Handle handle,
                                                           const SplitMode& mode);
/// Writes the parts into `output_dir`, never over an existing file ("name 2.pdf", ...).
SessionResult<SplitResultDto> split_document_impl(SessionState& state, const SplitRequest& request);

/// Opens a file the session has just written as a further document, without a password.
SessionResult<OpenedDocumentInfo> open_new_file(SessionState& state, const std::filesystem::path& path);

}  // namespace velmora_session::pages

// ---- JSON forms ----------------------------------------------------------

template <>
struct velmora_json::Codec<velmora_session::pages::MoveDirection> {
  static Result<velmora_session::pages::MoveDirection> read(const Json& v);
  static Json write(velmora_session::pages::MoveDirection v);
};

template <>
struct velmora_json::Codec<velmora_session::pages::SplitMode> {
  static Result<velmora_session::pages::SplitMode> read(const Json& v);
  static Json write(const velmora_session::pages::SplitMode& v);
};

VELMORA_JSON_RECORD(velmora_session::pages::ExtractRequest, "ExtractRequest",
                    velmora_json::field("handle", &velmora_session::pages::ExtractRequest::handle),
                    velmora_json::field("pageIndices", &velmora_session::pages::ExtractRequest::page_indices),
                    velmora_json::field("outputPath", &velmora_session::pages::ExtractRequest::output_path))
VELMORA_JSON_RECORD(velmora_session::pages::MergeRequest, "MergeRequest",
                    velmora_json::field("openHandle", &velmora_session::pages::MergeRequest::open_handle),
                    velmora_json::field("sourcePaths", &velmora_session::pages::MergeRequest::source_paths),
                    velmora_json::field("outputPath", &velmora_session::pages::MergeRequest::output_path))
VELMORA_JSON_RECORD(velmora_session::pages::SplitRequest, "SplitRequest",
                    velmora_json::field("handle", &velmora_session::pages::SplitRequest::handle),
                    velmora_json::field("mode", &velmora_session::pages::SplitRequest::mode),
                    velmora_json::field("outputDir", &velmora_session::pages::SplitRequest::output_dir))
VELMORA_JSON_RECORD(velmora_session::pages::SplitResultDto, "SplitResultDto",
                    velmora_json::field("files", &velmora_session::pages::SplitResultDto::files))
