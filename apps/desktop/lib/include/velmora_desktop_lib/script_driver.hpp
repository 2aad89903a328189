#pragma once
// The command-script driver used by the integration tests: one JSON request
// per line in, one JSON answer per line out, exactly as the page would see it.
//
//   {"cmd": NAME, "args": {...}}   -> {"ok": VALUE} or {"err": ERROR}
//   {"tile": "HANDLE/PAGE/WIDTH"}  -> {"status": N, "headers": {...}, "bodyLength": N, "sha256": HEX}
//                                     (with "body" holding the text of a 400 or 404)
//   Messages a command sends on a channel the script passed it (a number in
//   `args`, as the page passes its channels) come with its answer, in order:
//                                  -> {"ok": VALUE, "channel": [[ID, MESSAGE], ...]}
//   {"batch": [{"cmd": NAME, "args": {...}}, ...]}
//                                  -> {"batch": [{"ok"|"err": ..., "arrived": K}, ...]}
//     sends every command at once, as a page may, and answers them in the
//     order given once all have answered; K counts from 0 in the order the
//     answers arrived.
//
// Commands run as in the window: off the calling thread on a pool of four
// workers, one at a time per document.
// The string "$handle" anywhere in `args`, or in a tile path, stands for the
// handle of the most recent answer that carried an OpenedDocumentInfo (at the
// top or under "document").

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_desktop_lib/dispatcher.hpp"
#include "velmora_desktop_lib/thread_pool.hpp"
#include "velmora_desktop_lib/tile.hpp"

namespace velmora_desktop_lib {

class ScriptDriver {
 public:
  using TileFn = std::function<TileResponse(std::string_view path)>;

  ScriptDriver(const Dispatcher& dispatcher, AppContext& context, TileFn tiles);

  /// Answers one input line with one output line (without the line feed).
  std::string handle_line(std::string_view line);

 private:
  /// Sends the commands at once; answers each ({"ok"|"err": ...}) in the
  /// order given, with the rank in which it arrived.
  std::vector<std::pair<Json, std::optional<std::size_t>>> run_commands(const std::vector<Json>& requests);
  Json run_tile(std::string path);
  void substitute(Json& value) const;
  void remember_handle(const Json& answer);

  const Dispatcher& dispatcher_;
  AppContext& context_;
  TileFn tiles_;
  std::optional<std::uint64_t> last_handle_;
  std::mutex channel_mutex_;
  Json channel_messages_ = Json::array();
  ThreadPool pool_;  // last: joined before the rest goes
};

}  // namespace velmora_desktop_lib
