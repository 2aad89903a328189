// Text comparison page by page, pixel comparison through the engine.

#include <algorithm>
#include <cstring>
#include <limits>

#include <velmora_compare/compare.hpp>
#include <velmora_textedit/runs.hpp>

namespace velmora_compare {

std::string CompareError::message() const {
  // The generic lambda needs message() on each alternative of the variant, so a new wrapped error
  // type must offer it too.
  return std::visit([](const auto& e) { return e.message(); }, error);
}

CompareResult<std::vector<ComparedRun>> page_runs(const velmora_doc::Document& doc, std::uint32_t page) {
  auto runs = velmora_textedit::list_text_runs_in_page(doc, page);
  // The text layer's error becomes one alternative of the variant, so its own message survives.
  if (!runs) return std::unexpected(CompareError{runs.error()});
  std::vector<ComparedRun> out;
  out.reserve(runs->size());
  // The list belongs to this call, so its strings can be moved out instead of copied.
  for (velmora_textedit::TextRun& run : *runs) out.push_back({std::move(run.text), run.rect});
  return out;
}

std::optional<TextPageDiff> compare_page_runs(std::uint32_t page_index, std::span<const ComparedRun> a,
                                              std::span<const ComparedRun> b, std::uint64_t max_cells) {
  const auto steps = align_runs(a, b, max_cells);
  // The steps hold positions, not runs, so grouping must get the same two lists as the alignment.
  // Pairing comes last because it joins changes that agreeing runs have kept apart.
  auto changes = pair_replacements_made_elsewhere(group_changes(steps, a, b));
  // The empty result is what keeps an unchanged page out of the report.
  if (changes.empty()) return std::nullopt;
  TextPageDiff diff;
  diff.page_index = page_index;
  for (const TextChange& change : changes) {
    // The flat lists copy their texts while the changes are still in place; the move below empties
    // the local list, so it has to follow this loop.
    for (const ComparedRun& run : change.added) diff.added.push_back(run.text);
    for (const ComparedRun& run : change.removed) diff.removed.push_back(run.text);
  }
  diff.changes = std::move(changes);
  return diff;
}

CompareResult<TextCompareReport> compare_text(const velmora_doc::Document& a, const velmora_doc::Document& b,
                                              std::uint64_t max_cells) {
  auto count_a = a.page_count();
  // A document whose pages cannot be counted ends the comparison before any run is read.
  if (!count_a) return std::unexpected(CompareError{count_a.error()});
  auto count_b = b.page_count();
  if (!count_b) return std::unexpected(CompareError{count_b.error()});
  // Nothing changes the page trees meanwhile: each is walked once, not once a page.
  const velmora_doc::Document::PageIndexScope pages_a(a), pages_b(b);
  // Both readers answer with CompareError, from which the template derives its return type. The
  // two scopes above must live until this call has returned, since the readers run inside it.
  return compare_runs_page_by_page(
      *count_a, *count_b, [&](std::uint32_t p) { return page_runs(a, p); },
      [&](std::uint32_t p) { return page_runs(b, p); }, max_cells);
}

PixelPageDiff diff_tile_pair(std::uint32_t page_index, const velmora_engine::RenderedTile& a,
                             const velmora_engine::RenderedTile& b) {
  PixelPageDiff diff;
  diff.page_index = page_index;
  // Bitmaps of different sizes keep zero counts and no box, the same answer compare_pixels gives
  // for a page that one document lacks.
  if (a.width != b.width || a.height != b.height) return diff;
  // One factor is widened first, so the product is formed in 64 bits.
  const std::uint64_t total = std::uint64_t{a.width} * a.height;
  diff.total_pixels = total;
  if (total == 0) return diff;
  // A bitmap shorter than its size says cannot be compared; it counts as a
  // page of another size rather than being read past its end.
  if (a.rgba.size() / 4 < total || b.rgba.size() / 4 < total) {
    diff.total_pixels = 0;
    return diff;
  }
  // The minima start at the largest value and the maxima at 0, so the first differing pixel sets
  // all four. They mean nothing until one is found.
  std::uint32_t min_x = std::numeric_limits<std::uint32_t>::max(), min_y = min_x, max_x = 0, max_y = 0;
  const std::uint8_t* pa = a.rgba.data();
  const std::uint8_t* pb = b.rgba.data();
  for (std::uint32_t y = 0; y < a.height; ++y) {
    // The pointers advance in the loop header, so the continue below cannot leave them behind.
    // Nothing is skipped at the end of a row: rows are taken as packed, four bytes a pixel.
    for (std::uint32_t x = 0; x < a.width; ++x, pa += 4, pb += 4) {
      std::uint32_t va, vb;
      // Copying four bytes compares all channels at once, alpha included, and asks no alignment of
      // the buffer. Byte order does not matter for a test of equality.
      std::memcpy(&va, pa, 4);
      std::memcpy(&vb, pb, 4);
      if (va == vb) continue;
      ++diff.differing_pixels;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  // The upper edges are exclusive. Differing pixels at (2, 1) and (1, 2) give 1, 1, 3, 3.
  if (diff.differing_pixels > 0) diff.bbox = std::array<std::uint32_t, 4>{min_x, min_y, max_x + 1, max_y + 1};
  return diff;
}

CompareResult<PixelCompareReport> compare_pixels(const velmora_engine::Engine& engine,
                                                 velmora_engine::DocHandle a, velmora_engine::DocHandle b,
                                                 std::uint32_t width) {
  // The largest count stands for all pages; the other overload cuts it down to the pages there
  // are.
  return compare_pixels(engine, a, b, width, 0, std::numeric_limits<std::uint32_t>::max());
}

CompareResult<PixelCompareReport> compare_pixels(const velmora_engine::Engine& engine,
                                                 velmora_engine::DocHandle a, velmora_engine::DocHandle b,
                                                 std::uint32_t width, std::uint32_t first,
                                                 std::uint32_t count) {
  auto count_a = engine.page_count(a);
  if (!count_a) return std::unexpected(CompareError{count_a.error()});
  auto count_b = engine.page_count(b);
  if (!count_b) return std::unexpected(CompareError{count_b.error()});
  PixelCompareReport report;
  const std::uint32_t pages = std::max(*count_a, *count_b);
  // Limiting count to the pages left, before adding, keeps first + count from wrapping. With 5
  // pages, first 2 and the largest count, end is 2 + 3 = 5. A first past the last page makes end
  // equal to first and the report empty.
  const std::uint32_t end = first >= pages ? first : first + std::min(count, pages - first);
  report.pages.reserve(end - first);
  for (std::uint32_t p = first; p < end; ++p) {
    if (p >= *count_a || p >= *count_b) {
      // The page still gets its entry, so the entry for page p stands at position p - first.
      report.pages.push_back({0, 0, std::nullopt, p});
      continue;
    }
    auto tile_a = engine.render_page(a, p, width);
    if (!tile_a) return std::unexpected(CompareError{tile_a.error()});
    auto tile_b = engine.render_page(b, p, width);
    if (!tile_b) return std::unexpected(CompareError{tile_b.error()});
    // The two bitmaps live for one turn of the loop, so the report keeps counts and boxes but no
    // pixels.
    report.pages.push_back(diff_tile_pair(p, *tile_a, *tile_b));
  }
  return report;
}

}  // namespace velmora_compare
