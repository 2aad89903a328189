#pragma once
// The web-view shell: one native window showing the embedded front end, the
// custom URL schemes that feed it, and the bridge between the page and the
// native commands.
//
// Page-side protocol (what the front end codes against):
//
// - App origin: "velmora://localhost/" (custom scheme "velmora"). Every path
//   names an embedded file; a path that names none serves "/index.html".
// - Tiles: "tile://localhost/HANDLE/PAGE/WIDTH". Answers carry
//   "Access-Control-Allow-Origin: velmora://localhost" and
//   "Access-Control-Expose-Headers: X-Tile-Width, X-Tile-Height", so the page
//   can read the status, the body and both size headers.
// - Invoke: window.webkit.messageHandlers.velmora.postMessage(
//       JSON.stringify({cmd: NAME, args: {...}}))
//   returns a Promise that resolves (never rejects) to a JSON text:
//   {"ok": VALUE} or {"err": ERROR}. ERROR is the command's error exactly as
//   it sends it (a CommandError externally tagged: {"Doc": "..."} or the bare
//   string "PasswordRequired"), or a text for failures met before a command
//   runs: "Command NAME not found", "command NAME missing required key KEY",
//   "invalid args `KEY` for command `NAME`: ...". Commands are served only
//   while the window shows the app's own page; no other origin can load in
//   the window or its frames, and the page cannot open new windows.
// - Events: the shell runs window.__velmoraEvent(NAME, PAYLOAD) in the page,
//   PAYLOAD being a JSON value; "close-requested" (payload null) is sent for
//   every close request of the window (its close control, window.close(),
//   a driver's "close window"); the window goes only by close_window or
//   the process plugin.
// - Channels: the shell runs window.__velmoraChannel(ID, PAYLOAD) for each
//   message of a channel that the page created; ID is a number that the page
//   picks and passes as a command argument. Events, channel messages and
//   command answers reach the page in the order they were sent.
// - Plugins are commands with reserved names:
//   "plugin:dialog|open" {multiple, directory, filters: [{name, extensions}],
//       title, defaultPath} -> a path, a list of paths (multiple) or null;
//   "plugin:dialog|save" {filters, title, defaultPath} -> a path or null;
//   "plugin:dialog|message" {message, title, kind} -> null;
//   "plugin:dialog|ask" / "plugin:dialog|confirm" {message, title, kind}
//       -> true or false (kind: "info", "warning" or "error");
//   "plugin:opener|open_url" {url} -> null (mailto:, tel:, http:// and
//       https:// addresses only);
//   "plugin:opener|reveal_item_in_dir" {path} -> null (an absolute path
//       that exists; shown selected in the file manager, else its folder opens);
//   "plugin:updater|check" {} -> null or {version, currentVersion, notes, date};
//   "plugin:updater|download_and_install" {onEvent: CHANNEL} -> null once the
//       update that the last check found is verified and installed; the
//       channel gets {event: "Started", data: {contentLength}}, then
//       {event: "Progress", data: {chunkLength}} and {event: "Finished"};
//   "plugin:process|exit" {code}; "plugin:process|relaunch" {} (after an
//       update, the installed program starts).
// - Dropped files: local files dragged onto the window from another program
//   arrive as the event "drag-drop" {type: "drop", paths: [...]}; the web
//   view itself never sees such a drag, so a drop cannot navigate it.
//   Every key except `message`, `url`, `path` and `onEvent` may be absent or null; an argument
//   that does not read answers the argument error texts above.
// - Automation mode only (end-to-end tests): "plugin:automation|queue_dialog_answer"
//   {answer, delayMs} queues the JSON value that the next dialog answers
//   instead of showing itself, after delayMs milliseconds when given (as a
//   user who takes a while to choose); a dialog with nothing queued answers
//   as cancelled.

#include <velmora_json/json.hpp>
#include <velmora_shell/bridge.hpp>
#include <velmora_shell/embedded_files.hpp>
#include <velmora_shell/scheme.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_shell {

class Shell;

/// Handles a command of the page. Returns false when it does not know `name`
/// (the shell then answers "Command NAME not found"); otherwise it answers
/// `reply` now or moves it elsewhere and answers later. Called on the main thread.
using CommandHandler =
    std::function<bool(Shell& shell, std::string_view name, const Json& args, Reply& reply)>;

/// Answers one request of the `tile` scheme, given the request's path
/// ("/HANDLE/PAGE/WIDTH"). Called on a worker thread, possibly on several at
/// once; the shell adds the cross-origin headers.
using TileProvider = std::function<SchemeResponse(std::string_view path)>;

/// Runs once on the main thread after the window exists and before any command
/// or tile request is served; a failure ends start-up with its text.
using SetupStep = std::function<std::expected<void, std::string>(Shell& shell)>;

struct WindowSettings {
  std::string label = "main";
  std::string title = "Velmora";
  int width = 1100;
  int height = 800;
};

struct ShellConfig {
  WindowSettings window;
  std::string app_name = "Velmora";
  unsigned version[3] = {1, 0, 2};
  EmbeddedFiles front_end;
  CommandHandler commands;
  TileProvider tiles;
  SetupStep setup;
  /// Lets WebKitWebDriver drive the window (started with --automation).
  bool automation = false;
  /// The program's arguments, argv[0] first; a relaunch starts it again with them.
  std::vector<std::string> args;
};

/// The shell as the rest of the program sees it.
class Shell {
 public:
  virtual ~Shell() = default;

  /// Runs window.__velmoraEvent(name, payload) in the page. Any thread.
  virtual void emit_event(std::string_view name, const Json& payload) = 0;
  /// Runs window.__velmoraChannel(channel, payload) in the page. Any thread.
  virtual void send_channel(std::uint64_t channel, const Json& payload) = 0;
  /// Destroys the window without raising a close request; with it the event
  /// loop ends. Any thread.
  virtual void close_window() = 0;
  /// Creates the window, runs the setup step and then the event loop until
  /// the window is gone or the page ends the process. Returns the exit status
  /// (101 when start-up fails). Main thread, once.
  virtual int run() = 0;
};

/// The GTK 3 + WebKitGTK shell. Fails when GTK cannot start (no display).
std::expected<std::unique_ptr<Shell>, std::string> create_gtk_shell(ShellConfig config);

}  // namespace velmora_shell
