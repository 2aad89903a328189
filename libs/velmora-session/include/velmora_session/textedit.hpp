#pragma once
// In-place text editing of an open document: the listings of a page's text
// runs, paragraphs and image placements as display records, and the edits of
// one run, paragraph or placement, each one commit (one incremental update, one undo step).
// Every edit lists the page again on the document as it is and picks the
// element by its index, so an index is only good for the handle it was
// listed under.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velmora_json/json.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::textedit {

/// One text run of a page, as the page shows it.
struct TextRunDto {
  std::uint64_t index = 0;
  std::string text;
  std::array<float, 4> rect{};
  /// The "Tf" size, not the drawn one.
  float font_size = 0;
  bool is_editable = false;
  /// The page font's base name without its subset tag; empty when the page lacks the font.
  std::string font_family;
  bool bold = false;
  bool italic = false;
  bool serif = false;
  bool monospace = false;
  /// Red, green, blue in 0..1; none when the fill colour has no such form.
  std::optional<std::array<float, 3>> color;
  float baseline = 0;
  float drawn_size = 0;
};

/// One stretch of a paragraph's text that comes from one run.
struct ParagraphPieceDto {
  std::string text;
  std::uint64_t run_index = 0;
};

/// One paragraph of a page, as the page shows it; its runs are numbered as
/// the run listing of the same page and handle numbers them.
struct ParagraphDto {
  std::uint64_t index = 0;
  std::string text;
  std::vector<ParagraphPieceDto> pieces;
  std::vector<std::uint64_t> run_indices;
  std::array<float, 4> rect{};
  float left = 0;
  float first_baseline = 0;
  float leading = 0;
  float width = 0;
  std::uint64_t line_count = 0;
  float font_size = 0;
};

/// One placed image (any XObject painted by the page's own content).
struct ImagePlacementDto {
  std::uint64_t index = 0;
  std::array<float, 4> rect{};
};

struct EditTextRunRequest {
  Handle handle = 0;
  std::uint32_t page_index = 0;
  std::size_t run_index = 0;
  std::string new_text;
};

struct MoveTextRunRequest {
  Handle handle = 0;
  std::uint32_t page_index = 0;
  std::size_t run_index = 0;
  float dx = 0;
  float dy = 0;
};

struct EditParagraphRequest {
  Handle handle = 0;
  std::uint32_t page_index = 0;
  std::size_t paragraph_index = 0;
  std::string new_text;
};

struct MoveImageRequest {
  Handle handle = 0;
  std::uint32_t page_index = 0;
  std::size_t placement_index = 0;
  float dx = 0;
  float dy = 0;
};

/// The page's runs in content order, each record's index its position.
SessionResult<std::vector<TextRunDto>> list_text_runs_impl(SessionState& state, Handle handle,
                                                           std::uint32_t page_index);
/// The page's paragraphs in the order of their first lines.
SessionResult<std::vector<ParagraphDto>> list_paragraphs_impl(SessionState& state, Handle handle,
                                                              std::uint32_t page_index);
/// The page's image placements in content order.
SessionResult<std::vector<ImagePlacementDto>> list_image_placements_impl(SessionState& state, Handle handle,
                                                                         std::uint32_t page_index);

/// Replaces the text of one run.
SessionResult<OpenedDocumentInfo> edit_text_run_impl(SessionState& state, const EditTextRunRequest& request);
/// Replaces the text of one paragraph, re-wrapped in its column.
SessionResult<OpenedDocumentInfo> edit_paragraph_impl(SessionState& state,
                                                      const EditParagraphRequest& request);
/// Moves one run by (dx, dy) page units.
SessionResult<OpenedDocumentInfo> move_text_run_impl(SessionState& state, const MoveTextRunRequest& request);
/// Moves one placed image by (dx, dy) page units.
SessionResult<OpenedDocumentInfo> move_image_impl(SessionState& state, const MoveImageRequest& request);

}  // namespace velmora_session::textedit

// ---- JSON forms ----------------------------------------------------------
// The requests are read from an object (unknown keys ignored) or from an
// array of their values in declared order.

VELMORA_JSON_RECORD_OR_ARRAY(
    velmora_session::textedit::EditTextRunRequest, "EditTextRunRequest",
    velmora_json::field("handle", &velmora_session::textedit::EditTextRunRequest::handle),
    velmora_json::field("pageIndex", &velmora_session::textedit::EditTextRunRequest::page_index),
    velmora_json::field("runIndex", &velmora_session::textedit::EditTextRunRequest::run_index, "usize"),
    velmora_json::field("newText", &velmora_session::textedit::EditTextRunRequest::new_text))
VELMORA_JSON_RECORD_OR_ARRAY(
    velmora_session::textedit::MoveTextRunRequest, "MoveTextRunRequest",
    velmora_json::field("handle", &velmora_session::textedit::MoveTextRunRequest::handle),
    velmora_json::field("pageIndex", &velmora_session::textedit::MoveTextRunRequest::page_index),
    velmora_json::field("runIndex", &velmora_session::textedit::MoveTextRunRequest::run_index, "usize"),
    velmora_json::field("dx", &velmora_session::textedit::MoveTextRunRequest::dx),
    velmora_json::field("dy", &velmora_session::textedit::MoveTextRunRequest::dy))
VELMORA_JSON_RECORD_OR_ARRAY(
    velmora_session::textedit::EditParagraphRequest, "EditParagraphRequest",
    velmora_json::field("handle", &velmora_session::textedit::EditParagraphRequest::handle),
    velmora_json::field("pageIndex", &velmora_session::textedit::EditParagraphRequest::page_index),
    velmora_json::field("paragraphIndex", &velmora_session::textedit::EditParagraphRequest::paragraph_index,
                        "usize"),
    velmora_json::field("newText", &velmora_session::textedit::EditParagraphRequest::new_text))
VELMORA_JSON_RECORD_OR_ARRAY(
    velmora_session::textedit::MoveImageRequest, "MoveImageRequest",
    velmora_json::field("handle", &velmora_session::textedit::MoveImageRequest::handle),
    velmora_json::field("pageIndex", &velmora_session::textedit::MoveImageRequest::page_index),
    velmora_json::field("placementIndex", &velmora_session::textedit::MoveImageRequest::placement_index,
                        "usize"),
    velmora_json::field("dx", &velmora_session::textedit::MoveImageRequest::dx),
    velmora_json::field("dy", &velmora_session::textedit::MoveImageRequest::dy))

VELMORA_JSON_RECORD(velmora_session::textedit::TextRunDto, "TextRunDto",
                    velmora_json::field("index", &velmora_session::textedit::TextRunDto::index),
                    velmora_json::field("text", &velmora_session::textedit::TextRunDto::text),
                    velmora_json::field("rect", &velmora_session::textedit::TextRunDto::rect),
                    velmora_json::field("fontSize", &velmora_session::textedit::TextRunDto::font_size),
                    velmora_json::field("isEditable", &velmora_session::textedit::TextRunDto::is_editable),
                    velmora_json::field("fontFamily", &velmora_session::textedit::TextRunDto::font_family),
                    velmora_json::field("bold", &velmora_session::textedit::TextRunDto::bold),
                    velmora_json::field("italic", &velmora_session::textedit::TextRunDto::italic),
                    velmora_json::field("serif", &velmora_session::textedit::TextRunDto::serif),
                    velmora_json::field("monospace", &velmora_session::textedit::TextRunDto::monospace),
                    velmora_json::field("color", &velmora_session::textedit::TextRunDto::color),
                    velmora_json::field("baseline", &velmora_session::textedit::TextRunDto::baseline),
                    velmora_json::field("drawnSize", &velmora_session::textedit::TextRunDto::drawn_size))
VELMORA_JSON_RECORD(velmora_session::textedit::ParagraphPieceDto, "ParagraphPieceDto",
                    velmora_json::field("text", &velmora_session::textedit::ParagraphPieceDto::text),
                    velmora_json::field("runIndex", &velmora_session::textedit::ParagraphPieceDto::run_index))
VELMORA_JSON_RECORD(velmora_session::textedit::ParagraphDto, "ParagraphDto",
                    velmora_json::field("index", &velmora_session::textedit::ParagraphDto::index),
                    velmora_json::field("text", &velmora_session::textedit::ParagraphDto::text),
                    velmora_json::field("pieces", &velmora_session::textedit::ParagraphDto::pieces),
                    velmora_json::field("runIndices", &velmora_session::textedit::ParagraphDto::run_indices),
                    velmora_json::field("rect", &velmora_session::textedit::ParagraphDto::rect),
                    velmora_json::field("left", &velmora_session::textedit::ParagraphDto::left),
                    velmora_json::field("firstBaseline",
                                        &velmora_session::textedit::ParagraphDto::first_baseline),
                    velmora_json::field("leading", &velmora_session::textedit::ParagraphDto::leading),
                    velmora_json::field("width", &velmora_session::textedit::ParagraphDto::width),
                    velmora_json::field("lineCount", &velmora_session::textedit::ParagraphDto::line_count),
                    velmora_json::field("fontSize", &velmora_session::textedit::ParagraphDto::font_size))
VELMORA_JSON_RECORD(velmora_session::textedit::ImagePlacementDto, "ImagePlacementDto",
                    velmora_json::field("index", &velmora_session::textedit::ImagePlacementDto::index),
                    velmora_json::field("rect", &velmora_session::textedit::ImagePlacementDto::rect))
