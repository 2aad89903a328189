/*
 * Takes two file paths and an optional pixel width, and answers one report with a list of text
 * differences and a separate list of pixel differences. The call is given the engine rather than
 * the session state, so its signature involves no document handle. Changes nest upwards: runs make
 * up a change, changes belong to a page, and pages fill the report. Text positions and pixel boxes
 * use different units and opposite y directions, so one must be converted before it is laid over
 * the other.
 */
#pragma once
// Comparison of two PDF files on disk, by their text and, when asked, by their
// rendered pixels. Both files are only read; no open document takes part.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velmora_engine/engine.hpp>
#include <velmora_json/json.hpp>
#include <velmora_session/error.hpp>

namespace velmora_session::compare {

struct CompareRequest {
  std::string path_a;
  std::string path_b;
  // A present 0 is not the same as none: only an empty optional means that no width was given.
  std::optional<std::uint32_t> pixel_target_width;  // none: no pixel comparison
};

struct ComparedRunDto {
  std::string text;
  // To place this on a bitmap, scale it and flip y. With the origin at the bottom left of a 612 by
  // 792 point page drawn 1224 pixels wide, the scale is 2, and y1 = 720 falls on row (792 - 720) *
  // 2 = 144.
  std::array<float, 4> rect{};  // x0, y0, x1, y1 in page points, y upwards
};

struct TextChangeDto {
  std::vector<ComparedRunDto> removed;
  std::vector<ComparedRunDto> added;
};

struct TextPageDiffDto {
  std::uint32_t page_index = 0;
  std::vector<std::string> added;
  std::vector<std::string> removed;
  std::vector<TextChangeDto> changes;
};

struct PixelPageDiffDto {
  std::uint32_t page_index = 0;
  // Pixel counts are 64 bits wide because a product of two 32-bit sides can pass 4294967295: 70000
  // by 70000 is already 4900000000.
  std::uint64_t differing_pixels = 0;
  std::uint64_t total_pixels = 0;
  // Being optional, it keeps "no box" apart from a box whose numbers are all zero.
  std::optional<std::array<std::uint32_t, 4>> bbox;  // bitmap pixels, y downwards
};

struct CompareReportDto {
  // Kept per file, since the two documents may differ in length.
  std::uint32_t page_count_a = 0;
  std::uint32_t page_count_b = 0;
  // Entries here and in pixel_pages carry their own page_index, so pair them by that number and
  // not by their position in the lists.
  std::vector<TextPageDiffDto> text_pages;
  std::vector<PixelPageDiffDto> pixel_pages;  // empty without a pixel width
};

/// Reads both files, compares their text and, with a pixel width, their pages
/// rendered by the engine. No partial report: any failure ends the comparison.
SessionResult<CompareReportDto> compare_documents_impl(const velmora_engine::Engine& engine,
                                                       const CompareRequest& request);

}  // namespace velmora_session::compare

// The quoted keys are the JSON names and are independent of the members: renaming path_a leaves
// "pathA" as it is, while editing the string changes what callers must send.
VELMORA_JSON_RECORD(velmora_session::compare::CompareRequest, "CompareRequest",
                    velmora_json::field("pathA", &velmora_session::compare::CompareRequest::path_a),
                    velmora_json::field("pathB", &velmora_session::compare::CompareRequest::path_b),
                    velmora_json::field("pixelTargetWidth",
                                        &velmora_session::compare::CompareRequest::pixel_target_width))
VELMORA_JSON_RECORD(velmora_session::compare::ComparedRunDto, "ComparedRunDto",
                    velmora_json::field("text", &velmora_session::compare::ComparedRunDto::text),
                    velmora_json::field("rect", &velmora_session::compare::ComparedRunDto::rect))
VELMORA_JSON_RECORD(velmora_session::compare::TextChangeDto, "TextChangeDto",
                    velmora_json::field("removed", &velmora_session::compare::TextChangeDto::removed),
                    velmora_json::field("added", &velmora_session::compare::TextChangeDto::added))
VELMORA_JSON_RECORD(velmora_session::compare::TextPageDiffDto, "TextPageDiffDto",
                    velmora_json::field("pageIndex", &velmora_session::compare::TextPageDiffDto::page_index),
                    velmora_json::field("added", &velmora_session::compare::TextPageDiffDto::added),
                    velmora_json::field("removed", &velmora_session::compare::TextPageDiffDto::removed),
                    velmora_json::field("changes", &velmora_session::compare::TextPageDiffDto::changes))
VELMORA_JSON_RECORD(velmora_session::compare::PixelPageDiffDto, "PixelPageDiffDto",
                    velmora_json::field("pageIndex", &velmora_session::compare::PixelPageDiffDto::page_index),
                    velmora_json::field("differingPixels",
                                        &velmora_session::compare::PixelPageDiffDto::differing_pixels),
                    velmora_json::field("totalPixels",
                                        &velmora_session::compare::PixelPageDiffDto::total_pixels),
                    velmora_json::field("bbox", &velmora_session::compare::PixelPageDiffDto::bbox))
VELMORA_JSON_RECORD(
    velmora_session::compare::CompareReportDto, "CompareReportDto",
    velmora_json::field("pageCountA", &velmora_session::compare::CompareReportDto::page_count_a),
    velmora_json::field("pageCountB", &velmora_session::compare::CompareReportDto::page_count_b),
    velmora_json::field("textPages", &velmora_session::compare::CompareReportDto::text_pages),
    velmora_json::field("pixelPages", &velmora_session::compare::CompareReportDto::pixel_pages))
