/*
 * Answers a tile path with a status, headers and body. The path is parsed, the engine renders the
 * page at the requested width, and the raw pixels go out with their size in two headers. A
 * malformed path gives 400 and a failed render 404, both with a plain text body.
 */
#include <velmora_engine/engine.hpp>

#include "velmora_desktop_lib/tile.hpp"

namespace velmora_desktop_lib {
namespace {

TileResponse text_response(int status, std::string_view text) {
  TileResponse r;
  r.status = status;
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  r.body.assign(text.begin(), text.end());
  return r;
}

}  // namespace

TileResponse tile_response(const velmora_engine::Engine& engine, std::string_view path) {
  auto request = parse_tile_path(path);
  if (!request) return text_response(400, kMalformedTilePath);
  auto tile = engine.render_page(request->handle, request->page_index, request->width);
  if (!tile) return text_response(404, tile.error().message());
  TileResponse r;
  r.status = 200;
  // A script from another origin can't read custom headers unless Expose-Headers names them, so
  // the two size headers must stay listed there.
  r.headers = {
      {"Access-Control-Allow-Origin", std::string(kAppOrigin)},
      {"Access-Control-Expose-Headers", "X-Tile-Width, X-Tile-Height"},
      {"Content-Type", "application/octet-stream"},
      {"X-Tile-Width", std::to_string(tile->width)},
      {"X-Tile-Height", std::to_string(tile->height)},
  };
  // Moves the pixel buffer instead of copying it, so tile->rgba must not be read after this.
  r.body = std::move(tile->rgba);
  return r;
}

}  // namespace velmora_desktop_lib
