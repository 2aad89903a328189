#pragma once
// Comparison of two documents: by the text runs of each page, aligned page by
// page with a longest common subsequence of their texts, and by the pixels of
// each page rendered at one width. Neither changes a document.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <velmora_doc/document.hpp>
#include <velmora_doc/error.hpp>
#include <velmora_engine/engine.hpp>
#include <velmora_engine/error.hpp>
#include <velmora_textedit/error.hpp>

namespace velmora_compare {

/// One text run taking part in a comparison: its text and its box in page
/// space (points, y upwards), x0, y0, x1, y1.
struct ComparedRun {
  std::string text;
  std::array<double, 4> rect{};
  friend bool operator==(const ComparedRun&, const ComparedRun&) = default;
};

/// Runs of the first document without partner (`removed`) and of the second
/// (`added`), each in page order; at least one list is non-empty.
struct TextChange {
  std::vector<ComparedRun> removed;
  std::vector<ComparedRun> added;
  friend bool operator==(const TextChange&, const TextChange&) = default;
};

struct TextPageDiff {
  std::vector<std::string> added;    // texts of every change's added runs, change by change
  std::vector<std::string> removed;  // likewise for the removed runs
  std::vector<TextChange> changes;
  std::uint32_t page_index = 0;
};

struct TextCompareReport {
  std::vector<TextPageDiff> pages;  // only pages with a change, ascending
  std::uint32_t page_count_a = 0;
  std::uint32_t page_count_b = 0;
};

/// One step of an alignment: both runs agree, a run of the first list has no
/// partner, or a run of the second list has none.
struct Step {
  enum class Kind : std::uint8_t { Equal, Delete, Insert };
  Kind kind = Kind::Equal;
  std::size_t index = 0;  // Delete: index into the first list; Insert: into the second
  friend bool operator==(const Step&, const Step&) = default;
};

struct PixelPageDiff {
  std::uint64_t differing_pixels = 0;
  std::uint64_t total_pixels = 0;
  /// min x, min y, max x + 1, max y + 1 in bitmap pixels (y downwards).
  std::optional<std::array<std::uint32_t, 4>> bbox;
  std::uint32_t page_index = 0;
  friend bool operator==(const PixelPageDiff&, const PixelPageDiff&) = default;
};

struct PixelCompareReport {
  std::vector<PixelPageDiff> pages;  // one per page index up to the larger count
};

/// The wrapped error of the document model, the text layer or the engine;
/// its message is the wrapped error's message.
struct CompareError {
  std::variant<velmora_doc::DocError, velmora_textedit::TextEditError, velmora_engine::EngineError> error;
  std::string message() const;
};

template <class T>
using CompareResult = std::expected<T, CompareError>;

/// Cells the alignment table of one page pair may hold (4 bytes each). A page
/// pair whose differing middle needs more is compared by the cheaper rule of
/// `align_runs`.
inline constexpr std::uint64_t kMaxTableCells = std::uint64_t{16} << 20;  // 64 MiB

/// Aligns two run lists by a longest common subsequence of their texts (byte
/// for byte); on a tie a deletion comes before an insertion. The table is
/// built only for what follows the common leading runs. When it would hold
/// more than `max_cells` cells, the common trailing runs are matched too and
/// the middle is aligned exactly if it fits, else every middle run of the
/// first list is deleted and every middle run of the second inserted.
std::vector<Step> align_runs(std::span<const ComparedRun> a, std::span<const ComparedRun> b,
                             std::uint64_t max_cells = kMaxTableCells);

/// Groups the steps into changes, each closed by an agreement.
std::vector<TextChange> group_changes(std::span<const Step> steps, std::span<const ComparedRun> a,
                                      std::span<const ComparedRun> b);

/// Joins each pure deletion with the nearest pure insertion on the same line
/// into one replacement; deletions are served in list order.
std::vector<TextChange> pair_replacements_made_elsewhere(std::vector<TextChange> changes);

/// The text and box of each text run of the page, in the text layer's order.
CompareResult<std::vector<ComparedRun>> page_runs(const velmora_doc::Document& doc, std::uint32_t page);

/// The differences between the runs of page `page_index` of the first
/// document (`a`) and of the second (`b`); none when they agree.
std::optional<TextPageDiff> compare_page_runs(std::uint32_t page_index, std::span<const ComparedRun> a,
                                              std::span<const ComparedRun> b,
                                              std::uint64_t max_cells = kMaxTableCells);

/// Compares page by page, for every page index up to the larger of the two
/// page counts, the runs `runs_a(p)` and `runs_b(p)` read (an index past a
/// document's count has no runs). Each reader answers a
/// std::expected<std::vector<ComparedRun>, E>; its first failure ends the
/// comparison.
template <class ReadA, class ReadB>
auto compare_runs_page_by_page(std::uint32_t count_a, std::uint32_t count_b, ReadA&& runs_a, ReadB&& runs_b,
                               std::uint64_t max_cells = kMaxTableCells)
    -> std::expected<TextCompareReport, typename std::invoke_result_t<ReadA&, std::uint32_t>::error_type> {
  TextCompareReport report{{}, count_a, count_b};
  const std::uint32_t pages = std::max(count_a, count_b);
  for (std::uint32_t p = 0; p < pages; ++p) {
    std::vector<ComparedRun> a, b;
    if (p < count_a) {
      auto runs = runs_a(p);
      if (!runs) return std::unexpected(std::move(runs.error()));
      a = std::move(*runs);
    }
    if (p < count_b) {
      auto runs = runs_b(p);
      if (!runs) return std::unexpected(std::move(runs.error()));
      b = std::move(*runs);
    }
    if (auto diff = compare_page_runs(p, a, b, max_cells)) report.pages.push_back(std::move(*diff));
  }
  return report;
}

/// Compares the text of every page index up to the larger page count.
CompareResult<TextCompareReport> compare_text(const velmora_doc::Document& a, const velmora_doc::Document& b,
                                              std::uint64_t max_cells = kMaxTableCells);

/// Compares two RGBA bitmaps of one page exactly, pixel by pixel.
PixelPageDiff diff_tile_pair(std::uint32_t page_index, const velmora_engine::RenderedTile& a,
                             const velmora_engine::RenderedTile& b);

/// Renders every page present in both documents at `width` pixels through the
/// engine's render cache and compares the pair; a page present in one
/// document only gets zero counts and no box.
CompareResult<PixelCompareReport> compare_pixels(const velmora_engine::Engine& engine,
                                                 velmora_engine::DocHandle a, velmora_engine::DocHandle b,
                                                 std::uint32_t width);
/// As compare_pixels, for the page indices from `first` up to `first + count`
/// (and below the larger page count) only.
CompareResult<PixelCompareReport> compare_pixels(const velmora_engine::Engine& engine,
                                                 velmora_engine::DocHandle a, velmora_engine::DocHandle b,
                                                 std::uint32_t width, std::uint32_t first,
                                                 std::uint32_t count);

}  // namespace velmora_compare
