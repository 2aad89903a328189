#pragma once
// Compressed copies: the image pass in three presets, always finished by the
// engine's own rewrite of the whole file, and the image survey that the
// compress dialog shows before a preset is picked.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <velmora_compress/compress.hpp>
#include <velmora_engine/engine.hpp>
#include <velmora_json/json.hpp>
#include <velmora_session/error.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::compress {

enum class CompressPreset { Lossless, Balanced, Smallest };

/// The image pass of a preset: its target resolution and JPEG quality.
struct ImagePass {
  double target_dpi = 0;
  std::uint8_t jpeg_quality = 0;
};
/// None for "lossless".
std::optional<ImagePass> image_pass(CompressPreset preset);

struct CompressStats {
  std::uint64_t before_bytes = 0;
  std::uint64_t after_bytes = 0;
  CompressPreset preset = CompressPreset::Lossless;
  std::uint32_t images_reduced = 0;
  std::uint32_t images_reencoded = 0;
  /// Rounded; none when no image was reduced.
  std::optional<std::uint32_t> reduced_to_dpi;
};

struct ImageSurveyDto {
  std::uint32_t images = 0;
  std::uint32_t adjustable = 0;
  std::optional<std::uint32_t> max_dpi;
  CompressPreset suggested = CompressPreset::Lossless;
};

/// The survey as the page shows it, with the preset it suggests ("smallest" never).
ImageSurveyDto survey_dto(const velmora_compress::ImageReport& report);

/// Opens the bytes as an engine document of its own, saves it to bytes and
/// closes it whatever the save gave.
SessionResult<Bytes> rewrite(const velmora_engine::Engine& engine, std::span<const std::uint8_t> pdf);

/// A compressed copy of PDF bytes (the flow's compress step).
SessionResult<std::pair<Bytes, CompressStats>> compress_bytes(const velmora_engine::Engine& engine,
                                                              std::span<const std::uint8_t> pdf,
                                                              CompressPreset preset);

/// The image survey of an open document's model, as edited.
SessionResult<ImageSurveyDto> image_survey_impl(SessionState& state, Handle handle);

/// Writes a compressed copy of an open document to `output` (through a sibling
/// and a rename, and encrypted as its saves are when it was opened with a
/// password). The open document, its working copy and its history stay as they were.
SessionResult<CompressStats> compress_document_to_path_impl(SessionState& state, Handle handle,
                                                            const std::filesystem::path& output,
                                                            CompressPreset preset);

}  // namespace velmora_session::compress

template <>
struct velmora_json::EnumNames<velmora_session::compress::CompressPreset> {
  using P = velmora_session::compress::CompressPreset;
  static constexpr std::string_view type = "enum CompressPreset";
  static constexpr std::array<std::pair<std::string_view, P>, 3> values{
      {{"lossless", P::Lossless}, {"balanced", P::Balanced}, {"smallest", P::Smallest}}};
};

VELMORA_JSON_RECORD(
    velmora_session::compress::CompressStats, "CompressStats",
    velmora_json::field("beforeBytes", &velmora_session::compress::CompressStats::before_bytes),
    velmora_json::field("afterBytes", &velmora_session::compress::CompressStats::after_bytes),
    velmora_json::field("preset", &velmora_session::compress::CompressStats::preset),
    velmora_json::field("imagesReduced", &velmora_session::compress::CompressStats::images_reduced),
    velmora_json::field("imagesReencoded", &velmora_session::compress::CompressStats::images_reencoded),
    velmora_json::field("reducedToDpi", &velmora_session::compress::CompressStats::reduced_to_dpi))
VELMORA_JSON_RECORD(velmora_session::compress::ImageSurveyDto, "ImageSurveyDto",
                    velmora_json::field("images", &velmora_session::compress::ImageSurveyDto::images),
                    velmora_json::field("adjustable", &velmora_session::compress::ImageSurveyDto::adjustable),
                    velmora_json::field("maxDpi", &velmora_session::compress::ImageSurveyDto::max_dpi),
                    velmora_json::field("suggested", &velmora_session::compress::ImageSurveyDto::suggested))
