#pragma once
// New documents made of some pages of one document.

#include <cstdint>
#include <span>
#include <vector>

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

}  // namespace velmora_pages
