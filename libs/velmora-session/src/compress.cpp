// Compressed copies and the image survey.

#include "velmora_session/compress.hpp"

#include <cmath>
#include <limits>

#include "velmora_session/convert.hpp"

namespace velmora_session::compress {
namespace {

// The image pass suggests itself above this resolution (the "balanced" target with its margin).
constexpr double kSuggestAboveDpi = 165.0;

// Holds counts above 4294967295 at that value; a bare cast would wrap 4294967296 round to 0.
std::uint32_t narrowed(std::uint64_t count) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// An absent resolution stays absent, so it can't be mistaken for a measured 0 dpi.
std::optional<std::uint32_t> rounded(const std::optional<double>& dpi) {
  if (!dpi) return std::nullopt;
  return velmora_compress::rounded_u32(*dpi);
}

CompressStats stats_for(std::size_t before, std::size_t after, CompressPreset preset,
                        const velmora_compress::ImageReport& report) {
  return {before,
          after,
          preset,
          narrowed(report.images_reduced),
          narrowed(report.images_reencoded),
          rounded(report.reduced_to_dpi)};
}

// A reduction or a re-encoding alone is enough. When both counts are 0, the callers go on with the
// bytes they started from instead of a newly saved document.
bool changed_images(const velmora_compress::ImageReport& report) {
  return report.images_reduced + report.images_reencoded != 0;
}

// The document's bytes through the image pass: none when no image changed.
SessionResult<std::optional<Bytes>> recompressed(std::span<const std::uint8_t> pdf, const ImagePass& pass,
                                                 velmora_compress::ImageReport& report) {
  auto doc = velmora_doc::Document::from_bytes(pdf);
  if (!doc) return std::unexpected(to_session_error(doc.error()));
  // Assigned before the early return below, so the caller has the counts for its statistics even
  // when no image changed.
  report = velmora_compress::recompress_images(*doc, pass.target_dpi, pass.jpeg_quality);
  // An empty optional is a success here, kept apart from the error that a failed parse or save
  // returns.
  if (!changed_images(report)) return std::optional<Bytes>{};
  auto saved = doc->save_full();
  if (!saved) return std::unexpected(to_session_error(saved.error()));
  // Copied because the span belongs to the local save result, while the caller needs bytes that
  // outlive this call.
  return std::optional<Bytes>(Bytes(saved->span().begin(), saved->span().end()));
}

// What compressing needs from an open document, copied out so that the lock on the documents isn't
// held while files are read and images recompressed.
struct WorkingSource {
  std::filesystem::path working_path;
  std::optional<velmora_crypt::Protection> protection;
};

SessionResult<WorkingSource> working_source(SessionState& state, Handle handle) {
  auto docs = state.docs.lock();
  auto doc = resolve_doc(*docs, handle);
  if (!doc) return std::unexpected(doc.error());
  return WorkingSource{(*doc)->working_path, (*doc)->protection};
}

}  // namespace

// Gives the target resolution and JPEG quality of a preset; none means the images are left alone
// and only the engine's rewrite is applied.
std::optional<ImagePass> image_pass(CompressPreset preset) {
  switch (preset) {
    case CompressPreset::Lossless:
      return std::nullopt;
    case CompressPreset::Balanced:
      return ImagePass{150.0, 75};
    case CompressPreset::Smallest:
      return ImagePass{96.0, 60};
  }
  // Reached only by a value outside the enumerators, which is then handled like Lossless.
  return std::nullopt;
}

ImageSurveyDto survey_dto(const velmora_compress::ImageReport& report) {
  ImageSurveyDto dto{narrowed(report.images), narrowed(report.adjustable), rounded(report.max_dpi),
                     CompressPreset::Lossless};
  // Compares the unrounded resolution, and strictly: 200 dpi suggests Balanced, exactly 165 does
  // not unless large_lossless is set. With no adjustable image the suggestion stays Lossless
  // whatever the resolution.
  if (report.adjustable != 0 &&
      ((report.max_dpi && *report.max_dpi > kSuggestAboveDpi) || report.large_lossless)) {
    dto.suggested = CompressPreset::Balanced;
  }
  return dto;
}

// Passes the bytes through a temporary engine document and returns what the engine saves from it.
SessionResult<Bytes> rewrite(const velmora_engine::Engine& engine, std::span<const std::uint8_t> pdf) {
  auto handle = engine.open_bytes(Bytes(pdf.begin(), pdf.end()));
  if (!handle) return std::unexpected(to_session_error(handle.error()));
  auto saved = engine.save_to_bytes(*handle);
  // Closed before the save result is checked, so a failed save doesn't leave the temporary
  // document open.
  engine.close(*handle);
  if (!saved) return std::unexpected(to_session_error(saved.error()));
  return std::move(*saved);
}

// Works on bytes alone, with no open document: the optional image pass runs first, then the engine
// rewrites its result, or the input itself if no image changed. The sizes in the statistics are
// those of the input and of the final output.
SessionResult<std::pair<Bytes, CompressStats>> compress_bytes(const velmora_engine::Engine& engine,
                                                              std::span<const std::uint8_t> pdf,
                                                              CompressPreset preset) {
  velmora_compress::ImageReport report;
  std::optional<Bytes> changed;
  if (const auto pass = image_pass(preset)) {
    auto done = recompressed(pdf, *pass, report);
    if (!done) return std::unexpected(done.error());
    changed = std::move(*done);
  }
  auto output = changed ? rewrite(engine, *changed) : rewrite(engine, pdf);
  if (!output) return std::unexpected(output.error());
  // Taken before the output is moved into the pair, since its size can't be relied on afterwards.
  const CompressStats stats = stats_for(pdf.size(), output->size(), preset, report);
  return std::pair{std::move(*output), stats};
}

SessionResult<ImageSurveyDto> image_survey_impl(SessionState& state, Handle handle) {
  // Held until the survey is done, because it reads the open document in place rather than a copy.
  auto docs = state.docs.lock();
  auto doc = resolve_doc(*docs, handle);
  if (!doc) return std::unexpected(doc.error());
  return survey_dto(velmora_compress::survey((*doc)->doc));
}

// Compresses the working file of an open document and writes the result to output. The image pass
// parses its own copy of the file, so the open document's model isn't altered by it.
SessionResult<CompressStats> compress_document_to_path_impl(SessionState& state, Handle handle,
                                                            const std::filesystem::path& output,
                                                            CompressPreset preset) {
  // The lock is taken and released inside this call; the slow steps below run without it.
  auto source = working_source(state, handle);
  if (!source) return std::unexpected(source.error());
  auto working = state.store().read(source->working_path);
  if (!working) return std::unexpected(working.error());

  velmora_compress::ImageReport report;
  std::optional<Bytes> changed;
  if (const auto pass = image_pass(preset)) {
    auto done = recompressed(*working, *pass, report);
    if (!done) return std::unexpected(done.error());
    changed = std::move(*done);
  }
  // Nothing changed: the engine's own document already holds these bytes.
  auto bytes = changed ? rewrite(state.engine(), *changed) : [&]() -> SessionResult<Bytes> {
    // Saves through the handle that is already open, which spares opening a second engine document
    // as rewrite does. The handle belongs to the session, so it isn't closed here.
    auto saved = state.engine().save_to_bytes(handle);
    if (!saved) return std::unexpected(to_session_error(saved.error()));
    return std::move(*saved);
  }();
  if (!bytes) return std::unexpected(bytes.error());

  // A document opened with a password is never copied without its protection.
  auto written = write_working_copy_to(*bytes, output, source->protection);
  if (!written) return std::unexpected(written.error());
  // The size after comes from the write, not from the bytes handed to it, as the protection is
  // applied in between.
  return stats_for(working->size(), *written, preset, report);
}

}  // namespace velmora_session::compress
