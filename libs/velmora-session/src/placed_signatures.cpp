/*
 * Puts a signature, given as pixels or as a vector outline, on a page of an open document, and
 * turns typed text into such an outline. Both adding functions first prepare their input, then
 * pass commit_mutation_saving a callback holding the one change to the document. Outlining takes
 * no session state: its path and aspect go back to the caller, in the form the vector request
 * carries. Failures come back as SessionError values.
 */
#include "velmora_session/placed_signatures.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <velmora_annot/signature.hpp>
#include <velmora_utf/base64.hpp>

namespace velmora_session::placed_signatures {
namespace {

namespace signature = velmora_annot::signature;

SessionError annot_error(const velmora_annot::AnnotError& e) { return SessionError::annot(e.message()); }

// The corners the user drew, ordered.
signature::StampPlacement placement(const std::array<float, 4>& rect, std::optional<std::string> contents,
                                    std::optional<std::string> modified) {
  // Any two opposite corners will do: {300, 200, 100, 50} becomes {100, 50, 300, 200}.
  return {{std::min(rect[0], rect[2]), std::min(rect[1], rect[3]), std::max(rect[0], rect[2]),
           std::max(rect[1], rect[3])},
          std::move(contents),
          std::move(modified)};
}

}  // namespace

// `field` only names the input in the error message; it has no part in the decoding.
SessionResult<std::vector<std::uint8_t>> decode(std::string_view text, std::string_view field) {
  auto bytes = velmora_utf::base64_decode(text);
  if (!bytes)
    return std::unexpected(
        SessionError::annot(fmt::format("signature {} is not valid base64: {}", field, bytes.error())));
  return std::move(*bytes);
}

SessionResult<OpenedDocumentInfo> add_image_signature_impl(SessionState& state,
                                                           AddImageSignatureRequest request) {
  auto rgba = decode(request.rgba_base64, "image");
  if (!rgba) return std::unexpected(rgba.error());
  request.rgba_base64.clear();
  const auto place = placement(request.rect, std::move(request.contents), std::move(request.modified));
  // The callback borrows `request`, `rgba` and `place` from this frame, so it is valid only until
  // this function returns. It must not read `contents` or `modified` from the request, which were
  // moved into `place` above.
  return commit_mutation_saving(state, request.handle, false,
                                [&](velmora_doc::Document& doc) -> SessionResult<void> {
                                  auto added = signature::add_image_signature(
                                      doc, request.page_index, *rgba, request.width, request.height, place);
                                  // Returning the error from the callback is how
                                  // commit_mutation_saving learns that the change failed.
                                  if (!added) return std::unexpected(annot_error(added.error()));
                                  return {};
                                });
}

SessionResult<OpenedDocumentInfo> add_vector_signature_impl(SessionState& state,
                                                            AddVectorSignatureRequest request) {
  // A request without a colour gets black.
  const auto colour = request.color.value_or(std::array<float, 3>{0, 0, 0});
  const signature::VectorSignature outline{std::move(request.signature.path), request.signature.aspect};
  const auto place = placement(request.rect, std::move(request.contents), std::move(request.modified));
  return commit_mutation_saving(
      state, request.handle, false, [&](velmora_doc::Document& doc) -> SessionResult<void> {
        auto added = signature::add_vector_signature(doc, request.page_index, outline,
                                                     {colour[0], colour[1], colour[2]}, place);
        if (!added) return std::unexpected(annot_error(added.error()));
        return {};
      });
}

SessionResult<VectorSignatureDto> outline_typed_signature(OutlineTypedSignatureRequest request) {
  auto font = decode(request.font_base64, "font");
  if (!font) return std::unexpected(font.error());
  // The font comes with the request, so a failure here can concern the font or the text and leaves
  // open documents untouched.
  auto outline = signature::outline_text(*font, request.text);
  if (!outline) return std::unexpected(annot_error(outline.error()));
  return VectorSignatureDto{std::move(outline->path), outline->aspect};
}

}  // namespace velmora_session::placed_signatures
