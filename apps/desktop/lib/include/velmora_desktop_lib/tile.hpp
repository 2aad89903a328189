#pragma once
// The `tile` URL scheme: tile://localhost/HANDLE/PAGE/WIDTH answers the raw
// RGBA pixels of that page rendered at that width.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora_desktop_lib {

struct TilePath {
  std::uint64_t handle = 0;
  std::uint32_t page_index = 0;
  std::uint32_t width = 0;
};

/// Reads a tile request path (query ignored, leading slashes dropped, segments
/// after the third ignored). Each segment is a non-empty run of ASCII digits
/// with an optional leading '+', within its type's range; anything else is none.
std::optional<TilePath> parse_tile_path(std::string_view path);

struct TileResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

/// The origin the page is served from; tile answers allow only it.
inline constexpr std::string_view kAppOrigin = "velmora://localhost";

inline constexpr std::string_view kMalformedTilePath = "malformed tile request path";

}  // namespace velmora_desktop_lib

namespace velmora_engine {
class Engine;
}

namespace velmora_desktop_lib {

/// Answers one tile request from the engine: 200 with the pixels and their
/// real size, 400 for a path that cannot be read, 404 with the engine's text.
TileResponse tile_response(const velmora_engine::Engine& engine, std::string_view path);

}  // namespace velmora_desktop_lib
