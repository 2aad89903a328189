/*
 * Carries the requests and calls that put a signature on a page of an open document. Text becomes
 * a path in one call that takes no session, and the resulting record can be passed unchanged
 * inside a later request that places it. The two placing calls do take the session and answer with
 * the document's info. A commit gives the document a new handle, so the next request has to use
 * the one from the last answer.
 */
#pragma once
// Placing a hand signature on a page (a picture or a typed outline), each one
// commit, and turning typed text into an outline without touching a document.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmora_json/json.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::placed_signatures {

struct AddImageSignatureRequest {
  // The document's current handle; one kept from before an earlier commit has been retired.
  Handle handle = 0;
  std::uint32_t page_index = 0;
  /// Two opposite corners, in any order.
  std::array<float, 4> rect{};
  // The pixel data has no header of its own, so width and height alone say how it divides into
  // rows. At four bytes per pixel, 200 by 50 means 40000 bytes before base64.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  /// RGBA pixels, rows from the top, in standard base64.
  std::string rgba_base64;
  // Absent and empty are distinct values here: no value is not the same as an empty string.
  std::optional<std::string> contents;
  // Held as plain text, so the type itself enforces no date format.
  std::optional<std::string> modified;
};

// Both the answer of outline_typed_signature and the signature part of AddVectorSignatureRequest,
// so one JSON form serves both directions.
struct VectorSignatureDto {
  std::string path;
  float aspect = 1;
};

struct AddVectorSignatureRequest {
  Handle handle = 0;
  std::uint32_t page_index = 0;
  // Carried separately from signature.aspect; nothing in this record forces the two proportions to
  // agree.
  std::array<float, 4> rect{};
  VectorSignatureDto signature;
  /// Black when absent.
  std::optional<std::array<float, 3>> color;
  std::optional<std::string> contents;
  std::optional<std::string> modified;
};

struct OutlineTypedSignatureRequest {
  // The font itself travels in the request rather than a font name.
  std::string font_base64;
  std::string text;
};

/// The bytes of a base64 field, or Annot naming the field.
SessionResult<std::vector<std::uint8_t>> decode(std::string_view text, std::string_view field);

// The request is taken by value, so a caller can move it in and avoid copying the base64 text,
// which is about a third longer than the pixels it encodes.
SessionResult<OpenedDocumentInfo> add_image_signature_impl(SessionState& state,
                                                           AddImageSignatureRequest request);
SessionResult<OpenedDocumentInfo> add_vector_signature_impl(SessionState& state,
                                                            AddVectorSignatureRequest request);
SessionResult<VectorSignatureDto> outline_typed_signature(OutlineTypedSignatureRequest request);

}  // namespace velmora_session::placed_signatures

// The quoted keys are the outside contract: page_index travels as pageIndex and rgba_base64 as
// rgbaBase64. Renaming a member only needs its pointer changed here, while changing a key breaks
// whoever sends or reads the JSON.
VELMORA_JSON_RECORD(
    velmora_session::placed_signatures::AddImageSignatureRequest, "AddImageSignatureRequest",
    velmora_json::field("handle", &velmora_session::placed_signatures::AddImageSignatureRequest::handle),
    velmora_json::field("pageIndex",
                        &velmora_session::placed_signatures::AddImageSignatureRequest::page_index),
    velmora_json::field("rect", &velmora_session::placed_signatures::AddImageSignatureRequest::rect),
    velmora_json::field("width", &velmora_session::placed_signatures::AddImageSignatureRequest::width),
    velmora_json::field("height", &velmora_session::placed_signatures::AddImageSignatureRequest::height),
    velmora_json::field("rgbaBase64",
                        &velmora_session::placed_signatures::AddImageSignatureRequest::rgba_base64),
    velmora_json::field("contents", &velmora_session::placed_signatures::AddImageSignatureRequest::contents),
    velmora_json::field("modified", &velmora_session::placed_signatures::AddImageSignatureRequest::modified))
VELMORA_JSON_RECORD(velmora_session::placed_signatures::VectorSignatureDto, "VectorSignatureDto",
                    velmora_json::field("path",
                                        &velmora_session::placed_signatures::VectorSignatureDto::path),
                    velmora_json::field("aspect",
                                        &velmora_session::placed_signatures::VectorSignatureDto::aspect))
VELMORA_JSON_RECORD(
    velmora_session::placed_signatures::AddVectorSignatureRequest, "AddVectorSignatureRequest",
    velmora_json::field("handle", &velmora_session::placed_signatures::AddVectorSignatureRequest::handle),
    velmora_json::field("pageIndex",
                        &velmora_session::placed_signatures::AddVectorSignatureRequest::page_index),
    velmora_json::field("rect", &velmora_session::placed_signatures::AddVectorSignatureRequest::rect),
    velmora_json::field("signature",
                        &velmora_session::placed_signatures::AddVectorSignatureRequest::signature),
    velmora_json::field("color", &velmora_session::placed_signatures::AddVectorSignatureRequest::color),
    velmora_json::field("contents", &velmora_session::placed_signatures::AddVectorSignatureRequest::contents),
    velmora_json::field("modified", &velmora_session::placed_signatures::AddVectorSignatureRequest::modified))
VELMORA_JSON_RECORD(
    velmora_session::placed_signatures::OutlineTypedSignatureRequest, "OutlineTypedSignatureRequest",
    velmora_json::field("fontBase64",
                        &velmora_session::placed_signatures::OutlineTypedSignatureRequest::font_base64),
    velmora_json::field("text", &velmora_session::placed_signatures::OutlineTypedSignatureRequest::text))
