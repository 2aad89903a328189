#pragma once
// Annotations of an open document: adding and deleting one (each one commit),
// listing a page's annotations from the model, and selecting text under a
// dragged rectangle through the engine.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <velmora_annot/annot.hpp>
#include <velmora_json/json.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::annotations {

using Quad = std::array<float, 4>;
using Rgb = std::array<float, 3>;

struct HighlightInput {
  std::vector<Quad> quads;
};
struct UnderlineInput {
  std::vector<Quad> quads;
};
struct StrikeOutInput {
  std::vector<Quad> quads;
};
struct FreeTextInput {
  std::string text;
  float font_size = 0;
};
struct InkInput {
  std::vector<std::vector<std::array<float, 2>>> strokes;
};
struct SquareInput {
  std::optional<Rgb> fill;
  float line_width = 0;
};
struct CircleInput {
  std::optional<Rgb> fill;
  float line_width = 0;
};

/// The kind and geometry of an annotation the page asks for, tagged by "kind".
using AnnotationInput = std::variant<HighlightInput, UnderlineInput, StrikeOutInput, FreeTextInput, InkInput,
                                     SquareInput, CircleInput>;

struct AddAnnotationRequest {
  Handle handle = 0;
  std::uint32_t page_index = 0;
  Quad rect{};
  Rgb color{};
  float opacity = 1;
  std::optional<std::string> contents;
  AnnotationInput annotation;
  std::optional<std::string> modified;
};

struct DeleteAnnotationRequest {
  Handle handle = 0;
  std::uint32_t page_index = 0;
  /// Object number and generation, as listed; the generation fits 16 bits.
  std::array<std::uint32_t, 2> annotation_id{};
};

struct TextSelectionQuadsRequest {
  Handle handle = 0;
  std::uint32_t page_index = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct TextSelection {
  std::vector<Quad> quads;
  std::string text;
};

struct LinkTargetDto {
  struct Uri {
    std::string uri;
  };
  struct Page {
    std::uint32_t page_index = 0;
  };
  std::variant<Uri, Page> target;
};

struct AnnotationSummaryDto {
  std::array<std::uint32_t, 2> id{};
  std::string subtype;
  Quad rect{};
  std::optional<std::string> contents;
  /// Written only when present.
  std::optional<LinkTargetDto> link;
};

velmora_annot::AnnotationKind to_annotation_kind(const AnnotationInput& input);

/// Adds the annotation (a free-text box fitted to its text inside the page's
/// media box) in one commit.
SessionResult<OpenedDocumentInfo> add_annotation_impl(SessionState& state, AddAnnotationRequest request);
/// Deletes one annotation of the page in one commit.
SessionResult<OpenedDocumentInfo> delete_annotation_impl(SessionState& state,
                                                         const DeleteAnnotationRequest& request);
/// The page's annotations in Annots order, read from the model under the docs lock.
SessionResult<std::vector<AnnotationSummaryDto>> list_page_annotations_impl(SessionState& state,
                                                                            Handle handle,
                                                                            std::uint32_t page_index);
/// The text lines and characters between the characters nearest the two
/// corners; empty when either corner is more than 20 points from its character.
SessionResult<TextSelection> select_text_impl(SessionState& state, const TextSelectionQuadsRequest& request);

}  // namespace velmora_session::annotations

// ---- JSON forms ----------------------------------------------------------

#define VELMORA_ANNOTATION_CODEC(Type)       \
  template <>                                \
  struct velmora_json::Codec<Type> {         \
    static Result<Type> read(const Json& v); \
    static Json write(const Type& v);        \
  };
VELMORA_ANNOTATION_CODEC(velmora_session::annotations::AnnotationInput)
VELMORA_ANNOTATION_CODEC(velmora_session::annotations::AddAnnotationRequest)
VELMORA_ANNOTATION_CODEC(velmora_session::annotations::DeleteAnnotationRequest)
VELMORA_ANNOTATION_CODEC(velmora_session::annotations::LinkTargetDto)
VELMORA_ANNOTATION_CODEC(velmora_session::annotations::AnnotationSummaryDto)
#undef VELMORA_ANNOTATION_CODEC

VELMORA_JSON_RECORD(velmora_session::annotations::TextSelectionQuadsRequest, "TextSelectionQuadsRequest",
                    velmora_json::field("handle",
                                        &velmora_session::annotations::TextSelectionQuadsRequest::handle),
                    velmora_json::field("pageIndex",
                                        &velmora_session::annotations::TextSelectionQuadsRequest::page_index),
                    velmora_json::field("x0", &velmora_session::annotations::TextSelectionQuadsRequest::x0),
                    velmora_json::field("y0", &velmora_session::annotations::TextSelectionQuadsRequest::y0),
                    velmora_json::field("x1", &velmora_session::annotations::TextSelectionQuadsRequest::x1),
                    velmora_json::field("y1", &velmora_session::annotations::TextSelectionQuadsRequest::y1))
VELMORA_JSON_RECORD(velmora_session::annotations::TextSelection, "TextSelection",
                    velmora_json::field("quads", &velmora_session::annotations::TextSelection::quads),
                    velmora_json::field("text", &velmora_session::annotations::TextSelection::text))
