// Page-range texts and the split plans built on them.

#include "velmora_pages/ranges.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include <velmora_utf/utf.hpp>

namespace velmora_pages {
namespace {

using velmora_utf::trim;

// Folds en and em dashes into plain hyphens, so that read_item has a single separator to look for.
// Each dash takes three bytes in UTF-8, hence the step of 3 past it; other bytes pass through
// unchanged.
std::string dashes_to_hyphens(std::string_view s) {
  static constexpr std::string_view kEnDash = "\u2013";
  static constexpr std::string_view kEmDash = "\u2014";
  std::string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    std::string_view rest = s.substr(at);
    if (rest.starts_with(kEnDash) || rest.starts_with(kEmDash)) {
      out.push_back('-');
      at += 3;
    } else {
      out.push_back(s[at++]);
    }
  }
  return out;
}

// An optional plus sign and decimal digits within 32 bits.
std::optional<std::uint32_t> read_number(std::string_view part) {
  part = trim(part);
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps `value` within 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap however long the text is: 4294967295 passes, 4294967296 is refused.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

PagesError item_error(std::string_view item, std::string_view reason) {
  return PagesError::range(fmt::format("\"{}\": {}", item, reason));
}

// A one-based page number of `part` as an index; errors name the whole item.
PagesResult<std::uint32_t> read_page(std::string_view part, std::string_view item, std::uint32_t page_count) {
  auto number = read_number(part);
  if (!number) return std::unexpected(item_error(item, "not a page number"));
  // Zero has to be refused before the subtraction below, which would wrap. With a page count of 0
  // no number gets through.
  if (*number == 0 || *number > page_count) {
    return std::unexpected(item_error(item, fmt::format("this document has pages 1 to {}", page_count)));
  }
  return *number - 1;
}

// Turns one item into one group of zero-based pages: "3" gives {2}, "2-4" gives {1, 2, 3} and
// "4-2" gives {3, 2, 1}. An open end such as "3-" runs to the last page, while "-3" fails because
// its left side is empty. Errors quote `item` as written, before its dashes were folded.
PagesResult<Group> read_item(std::string_view item, std::uint32_t page_count) {
  const std::string text = dashes_to_hyphens(item);
  const std::size_t hyphen = text.find('-');
  if (hyphen == std::string::npos) {
    auto page = read_page(text, item, page_count);
    if (!page) return std::unexpected(page.error());
    return Group{*page};
  }
  auto first = read_page(std::string_view(text).substr(0, hyphen), item, page_count);
  if (!first) return std::unexpected(first.error());
  std::string_view right = trim(std::string_view(text).substr(hyphen + 1));
  std::uint32_t last = page_count == 0 ? 0 : page_count - 1;
  if (!right.empty()) {
    auto read = read_page(right, item, page_count);
    if (!read) return std::unexpected(read.error());
    last = *read;
  }
  Group group;
  if (last >= *first) {
    for (std::uint32_t p = *first;; ++p) {
      group.push_back(p);
      if (p == last) break;
    }
  } else {
    // Leaving right after `last` is pushed keeps --p from wrapping when the range ends at page 0.
    for (std::uint32_t p = *first;; --p) {
      group.push_back(p);
      if (p == last) break;
    }
  }
  return group;
}

}  // namespace

// Blank items are skipped, so "1,,2;" gives two groups, but the first unreadable item fails the
// whole text. The same page may occur in several groups.
PagesResult<Plan> parse_page_ranges(std::string_view spec, std::uint32_t page_count) {
  Plan plan;
  std::size_t start = 0;
  while (start <= spec.size()) {
    std::size_t end = spec.find_first_of(",;", start);
    if (end == std::string_view::npos) end = spec.size();
    std::string_view item = trim(spec.substr(start, end - start));
    if (!item.empty()) {
      auto group = read_item(item, page_count);
      if (!group) return std::unexpected(group.error());
      plan.push_back(std::move(*group));
    }
    start = end + 1;
  }
  if (plan.empty()) return std::unexpected(PagesError::range("no page ranges given"));
  return plan;
}

// Seven pages in parts of three give {0, 1, 2}, {3, 4, 5} and {6}. A document without pages gives
// an empty plan, not an error.
PagesResult<Plan> split_every(std::uint32_t page_count, std::uint32_t n) {
  if (n == 0) return std::unexpected(PagesError::range("a part needs at least one page"));
  Plan plan;
  // Counted in 64 bits, because first + n can exceed 32 bits when `n` is large.
  for (std::uint64_t first = 0; first < page_count; first += n) {
    const std::uint64_t end = std::min<std::uint64_t>(first + n, page_count);
    Group group;
    group.reserve(end - first);
    for (std::uint64_t p = first; p < end; ++p) group.push_back(static_cast<std::uint32_t>(p));
    plan.push_back(std::move(group));
  }
  return plan;
}

// `starts` may come unsorted and with repeats. For five pages, {3, 0, 3} leaves the cuts {3, 5}
// and gives {0, 1, 2} and {3, 4}.
PagesResult<Plan> split_before(std::uint32_t page_count, std::span<const std::uint32_t> starts) {
  for (std::uint32_t start : starts) {
    if (start >= page_count) return std::unexpected(PagesError::page_out_of_range(start, page_count));
  }
  std::vector<std::uint32_t> cuts;
  // The first part begins at page 0 anyway; a cut there, like a repeated one, would add an empty
  // group.
  for (std::uint32_t start : starts)
    if (start != 0) cuts.push_back(start);
  std::ranges::sort(cuts);
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  cuts.push_back(page_count);

  Plan plan;
  std::uint32_t first = 0;
  for (std::uint32_t cut : cuts) {
    Group group;
    group.reserve(cut - first);
    for (std::uint32_t p = first; p < cut; ++p) group.push_back(p);
    plan.push_back(std::move(group));
    first = cut;
  }
  return plan;
}

}  // namespace velmora_pages
