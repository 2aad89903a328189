#pragma once
// Finding sensitive data and search terms for redaction, and redacting a list
// of areas as one committed full rewrite that is then read back to tell which
// areas still show text.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <velmora_engine/engine.hpp>
#include <velmora_json/json.hpp>
#include <velmora_redact/redact.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::find_redact {

enum class RedactionCategory { Email, Phone, Ssn, Card, Iban, Term };

/// The most candidates one scan answers.
inline constexpr std::size_t kCandidateLimit = 2000;

struct RedactArea {
  std::uint32_t page_index = 0;
  std::array<float, 4> rect{};  // x0, y0, x1, y1 in page points; corners in any order
  friend bool operator==(const RedactArea&, const RedactArea&) = default;
};

struct RedactionCandidateDto {
  RedactionCategory category = RedactionCategory::Email;
  std::uint32_t page_index = 0;
  std::uint32_t char_start = 0;
  std::uint32_t char_end = 0;  // inclusive
  std::vector<std::array<float, 4>> quads;
  std::string context_before;
  std::string context_match;
  std::string context_after;
};

/// Where the document holds a match outside any page's content, which a
/// redaction of areas leaves as it is.
struct OutsideContentDto {
  std::string place;  // "outline", "info", "xmp", "annotation", "formField", "structure", "pageLabel",
                      // "attachmentName", "attachment", "link", "destination", "javascript", "action",
                      // "pageData"
  std::string text;   // the match with a few words around it
  friend bool operator==(const OutsideContentDto&, const OutsideContentDto&) = default;
};

struct RedactionScanDto {
  std::vector<RedactionCandidateDto> candidates;
  std::uint32_t page_count = 0;
  std::vector<std::uint32_t> pages_without_text;
  bool truncated = false;
  /// With `truncated`: the matches found past the limit and not answered.
  std::uint64_t remaining = 0;
  /// Filled by `outside_content` (the engine's scan sees page text only).
  std::vector<OutsideContentDto> outside_content;
};

struct ScanForRedactionRequest {
  std::uint64_t handle = 0;
  std::vector<RedactionCategory> categories;
  std::optional<std::vector<std::string>> terms;  // none: no terms
  std::optional<bool> match_case;                 // none: false
  std::optional<bool> whole_word;                 // none: false
};

struct RedactAreasRequest {
  std::uint64_t handle = 0;
  std::vector<RedactArea> areas;
  std::optional<std::array<float, 3>> color;  // none: white
};

struct RedactAreasResultDto {
  OpenedDocumentInfo document;
  std::uint64_t redacted = 0;
  std::vector<RedactArea> still_readable;
};

/// Candidates of the asked categories and terms on every page, through the engine only.
SessionResult<RedactionScanDto> scan_for_redaction_impl(const velmora_engine::Engine& engine,
                                                        const ScanForRedactionRequest& request);

/// The matches of the request's categories and terms in the document's
/// outline titles, information dictionary and XMP packets (the document's,
/// a page's, an image's or form's), annotations' text, rich text, subject and
/// author (a widget's field name), link addresses, actions (opening, additional,
/// launched and remote files, their targets and scripts), a page's private
/// data (/PieceInfo), form fields' values (those no page shows), options and
/// tooltips, structure-tree Alt and ActualText, page labels, named
/// destinations, document scripts, and the names and contents of embedded
/// files (the document's, a page's /AF and file-attachment annotations'); at
/// most one entry per text and none twice. Each object is looked at once, no
/// deeper than 64 levels; streams larger than 64 MB decoded are not searched.
std::vector<OutsideContentDto> outside_content(const velmora_doc::Document& doc,
                                               const ScanForRedactionRequest& request);

/// The engine's scan of the open document `request.handle`, with what its
/// model holds outside the page content. The values of filled text and choice
/// fields that a visible widget shows are scanned like page text: each match
/// is a candidate after the page's text matches, boxed by its widget's
/// rectangle, its `char_start` and `char_end` counted in the value's text.
SessionResult<RedactionScanDto> scan_document_for_redaction(SessionState& state,
                                                            const ScanForRedactionRequest& request);

/// Redacts every area as one full-save commit, then reads the saved document
/// back. When that read fails, the committed document is still answered and
/// every area is listed as still readable, since none could be confirmed.
SessionResult<RedactAreasResultDto> redact_areas_impl(SessionState& state, const RedactAreasRequest& request);

/// The engine's boxes of a page's characters, in its order, for redacting
/// that page of the document `handle`: read only when the redaction meets
/// text it cannot measure itself, and kept for the last page read (areas come
/// page by page); none for a page the engine cannot read.
class EngineCharReader {
 public:
  EngineCharReader(const velmora_engine::Engine& engine, std::uint64_t handle)
      : engine_(engine), handle_(handle) {}
  velmora_redact::EngineChars page(std::uint32_t page);

 private:
  const velmora_engine::Engine& engine_;
  std::uint64_t handle_;
  std::optional<std::uint32_t> page_;
  std::vector<velmora_redact::Rect> rects_;
};

/// Redacts `areas` from `doc` (`velmora_redact::page::redact_areas`), painting
/// them with `fill`; the engine's characters come from `engine_chars`.
/// Answers the number of removed operations.
velmora_redact::RedactResult<std::size_t> redact_all(velmora_doc::Document& doc,
                                                     std::span<const RedactArea> areas,
                                                     std::array<float, 3> fill,
                                                     EngineCharReader& engine_chars);

/// The areas, in the order given and each once, under which the document
/// still has the centre of a character that is not white space.
SessionResult<std::vector<RedactArea>> unredacted_areas(const velmora_engine::Engine& engine,
                                                        std::uint64_t handle,
                                                        const std::vector<RedactArea>& areas);

velmora_redact::Rect rect_of(const RedactArea& area);

}  // namespace velmora_session::find_redact

template <>
struct velmora_json::Codec<velmora_session::find_redact::RedactionCategory> {
  /// A name, or an object whose one key is a name and whose value is null.
  static Result<velmora_session::find_redact::RedactionCategory> read(const Json& value);
  static Json write(velmora_session::find_redact::RedactionCategory category);
};

VELMORA_JSON_RECORD(velmora_session::find_redact::RedactArea, "RedactArea",
                    velmora_json::field("pageIndex", &velmora_session::find_redact::RedactArea::page_index),
                    velmora_json::field("rect", &velmora_session::find_redact::RedactArea::rect))
VELMORA_JSON_RECORD(
    velmora_session::find_redact::RedactionCandidateDto, "RedactionCandidateDto",
    velmora_json::field("category", &velmora_session::find_redact::RedactionCandidateDto::category),
    velmora_json::field("pageIndex", &velmora_session::find_redact::RedactionCandidateDto::page_index),
    velmora_json::field("charStart", &velmora_session::find_redact::RedactionCandidateDto::char_start),
    velmora_json::field("charEnd", &velmora_session::find_redact::RedactionCandidateDto::char_end),
    velmora_json::field("quads", &velmora_session::find_redact::RedactionCandidateDto::quads),
    velmora_json::field("contextBefore",
                        &velmora_session::find_redact::RedactionCandidateDto::context_before),
    velmora_json::field("contextMatch", &velmora_session::find_redact::RedactionCandidateDto::context_match),
    velmora_json::field("contextAfter", &velmora_session::find_redact::RedactionCandidateDto::context_after))
VELMORA_JSON_RECORD(velmora_session::find_redact::OutsideContentDto, "OutsideContentDto",
                    velmora_json::field("place", &velmora_session::find_redact::OutsideContentDto::place),
                    velmora_json::field("text", &velmora_session::find_redact::OutsideContentDto::text))
VELMORA_JSON_RECORD(
    velmora_session::find_redact::RedactionScanDto, "RedactionScanDto",
    velmora_json::field("candidates", &velmora_session::find_redact::RedactionScanDto::candidates),
    velmora_json::field("pageCount", &velmora_session::find_redact::RedactionScanDto::page_count),
    velmora_json::field("pagesWithoutText",
                        &velmora_session::find_redact::RedactionScanDto::pages_without_text),
    velmora_json::field("truncated", &velmora_session::find_redact::RedactionScanDto::truncated),
    velmora_json::field("remaining", &velmora_session::find_redact::RedactionScanDto::remaining),
    velmora_json::field("outsideContent", &velmora_session::find_redact::RedactionScanDto::outside_content))
VELMORA_JSON_RECORD(
    velmora_session::find_redact::ScanForRedactionRequest, "ScanForRedactionRequest",
    velmora_json::field("handle", &velmora_session::find_redact::ScanForRedactionRequest::handle),
    velmora_json::field("categories", &velmora_session::find_redact::ScanForRedactionRequest::categories),
    velmora_json::field("terms", &velmora_session::find_redact::ScanForRedactionRequest::terms),
    velmora_json::field("matchCase", &velmora_session::find_redact::ScanForRedactionRequest::match_case),
    velmora_json::field("wholeWord", &velmora_session::find_redact::ScanForRedactionRequest::whole_word))
VELMORA_JSON_RECORD(velmora_session::find_redact::RedactAreasRequest, "RedactAreasRequest",
                    velmora_json::field("handle", &velmora_session::find_redact::RedactAreasRequest::handle),
                    velmora_json::field("areas", &velmora_session::find_redact::RedactAreasRequest::areas),
                    velmora_json::field("color", &velmora_session::find_redact::RedactAreasRequest::color))
VELMORA_JSON_RECORD(
    velmora_session::find_redact::RedactAreasResultDto, "RedactAreasResultDto",
    velmora_json::field("document", &velmora_session::find_redact::RedactAreasResultDto::document),
    velmora_json::field("redacted", &velmora_session::find_redact::RedactAreasResultDto::redacted),
    velmora_json::field("stillReadable", &velmora_session::find_redact::RedactAreasResultDto::still_readable))
