#pragma once
// New documents made of some pages of one document.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <pdfobj/graph.hpp>
#include <velmora_pages/error.hpp>
#include <velmora_pages/ranges.hpp>

namespace velmora_pages {

using Bytes = std::vector<std::uint8_t>;

/// A new PDF holding the pages at `indices` (zero-based, in that order,
/// repeats kept). Form fields, named destinations, links, the open action and
/// the structure tree keep only what leads to those pages; the outline goes.
PagesResult<Bytes> extract_pages(std::span<const std::uint8_t> pdf, std::span<const std::uint32_t> indices);

/// One extracted PDF per group of `plan`, in plan order; the first failing
/// group fails the whole split.
PagesResult<std::vector<Bytes>> split(std::span<const std::uint8_t> pdf, const Plan& plan);
/// The same one part at a time: each group's new document, not yet written,
/// goes to `take` before the next is made, so that only one is held at once.
/// Stops when `take` answers false.
PagesResult<void> split_each(std::span<const std::uint8_t> pdf, const Plan& plan,
                             const std::function<bool(pdfobj::Graph part)>& take);

}  // namespace velmora_pages
