/*
 * Turns a watermark request into drawing options and applies them to the document within a session
 * commit. The location, the logo fields and the base64 text are checked first, so a request that
 * fails there returns its error before any commit begins.
 */
#include "velmora_session/watermark.hpp"

#include <velmora_utf/base64.hpp>
#include <velmora_watermark/watermark.hpp>

namespace velmora_session::watermark {

SessionResult<OpenedDocumentInfo> apply_watermark_impl(SessionState& state,
                                                       const ApplyWatermarkRequest& request) {
  auto location = velmora_watermark::location_from_str(request.location);
  if (!location) return std::unexpected(doc_error(location.error()));

  const bool has_data = request.logo_rgba_base64.has_value();
  const bool has_size = request.logo_width.has_value() && request.logo_height.has_value();
  const bool any_size = request.logo_width.has_value() || request.logo_height.has_value();
  // The logo is all or nothing: with data, both dimensions must be present; without data, neither
  // may be. A width of 64 alone makes any_size true and is refused, as is data with only a width,
  // while a request with none of the three passes and leaves options.logo unset.
  if (has_data ? !has_size : any_size) {
    return std::unexpected(
        SessionError::doc("logoRgbaBase64, logoWidth and logoHeight must be supplied together"));
  }

  velmora_watermark::WatermarkOptions options;
  if (has_data) {
    auto rgba = velmora_utf::base64_decode(*request.logo_rgba_base64);
    if (!rgba) return std::unexpected(SessionError::doc("logo is not valid base64: " + rgba.error()));
    options.logo =
        velmora_watermark::WatermarkLogo{std::move(*rgba), *request.logo_width, *request.logo_height};
  }
  options.text = request.text;
  options.pages = request.pages;
  options.opacity = request.opacity;
  options.text_scale = request.text_scale;
  options.density = request.density.value_or(1.0f);
  options.orientation = request.orientation_deg;
  options.location = *location;

  return commit_mutation_saving(state, request.handle, false,
                                [&](velmora_doc::Document& doc) -> SessionResult<void> {
                                  // An error returned here goes back through the commit as the
                                  // failure of the whole request.
                                  auto applied = velmora_watermark::apply_watermark(doc, options);
                                  if (!applied) return std::unexpected(doc_error(applied.error()));
                                  return {};
                                });
}

}  // namespace velmora_session::watermark
