/*
 * Splits a tile path into handle, page and width, and yields nothing if one of them is missing or
 * not a decimal number in range. "/7/0/800?x=1" gives 7, 0 and 800.
 */
#include <charconv>
#include <limits>

#include "velmora_desktop_lib/tile.hpp"

namespace velmora_desktop_lib {
namespace {

template <class T>
std::optional<T> read_decimal(std::string_view text) {
  // Dropped by hand because from_chars does not accept a leading plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Catches overflow: 4294967296 does not fit a 32-bit page and is refused, not wrapped.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<TilePath> parse_tile_path(std::string_view path) {
  if (auto query = path.find_first_of("?#"); query != std::string_view::npos) path = path.substr(0, query);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string_view segments[3];
  for (int i = 0; i < 3; ++i) {
    size_t slash = path.find('/');
    segments[i] = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    // Fewer than three segments, as in "7/0".
    if (slash == std::string_view::npos && i < 2) return std::nullopt;
  }
  auto handle = read_decimal<std::uint64_t>(segments[0]);
  auto page = read_decimal<std::uint32_t>(segments[1]);
  auto width = read_decimal<std::uint32_t>(segments[2]);
  if (!handle || !page || !width) return std::nullopt;
  return TilePath{*handle, *page, *width};
}

}  // namespace velmora_desktop_lib
