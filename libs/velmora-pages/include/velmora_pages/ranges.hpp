#pragma once
// Split plans: what the user asked for in the split dialog, turned into
// ordered groups of zero-based page indices. Only the page count is needed.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <velmora_pages/error.hpp>

namespace velmora_pages {

/// An ordered list of page indices.
using Group = std::vector<std::uint32_t>;
/// An ordered list of groups.
using Plan = std::vector<Group>;

/// One group per item of a text such as "1-3, 5; 8-" (one-based pages, commas or
/// semicolons between items, hyphen, en or em dash in ranges, descending when
/// the first page is the greater). Errors are Range with the user's text.
PagesResult<Plan> parse_page_ranges(std::string_view spec, std::uint32_t page_count);

/// Consecutive groups of `n` pages, the last one shorter; n = 0 is Range.
PagesResult<Plan> split_every(std::uint32_t page_count, std::uint32_t n);

/// Cuts before each listed page (any order, repeats allowed); a start at or
/// past the end is PageOutOfRange.
PagesResult<Plan> split_before(std::uint32_t page_count, std::span<const std::uint32_t> starts);

}  // namespace velmora_pages
