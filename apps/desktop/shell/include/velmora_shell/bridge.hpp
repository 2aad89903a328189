#pragma once
// The page bridge in plain functions: reading a command message, writing its
// answer, the scripts that deliver events and channel messages, and reading
// command arguments with the texts the page is promised.

#include <velmora_json/json.hpp>

#include <fmt/format.h>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace velmora_shell {

using Json = velmora_json::Json;

/// The one answer to one command. Move it to another thread to answer there;
/// answers travel to the page in order with events and channel messages.
/// Dropped without an answer, it answers an error so the page never waits forever.
class Reply {
 public:
  using Sink = std::function<void(std::string reply_text)>;
  Reply(std::string command, Sink sink);
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  /// Answers {"ok": value}.
  void ok(const Json& value);
  /// Answers {"err": error}: a CommandError as sent, or a text.
  void err(const Json& error);
  /// Whether this reply can still answer (false once answered or moved from).
  bool pending() const { return static_cast<bool>(sink_); }
  const std::string& command() const { return command_; }

 private:
  void send(std::string text);
  std::string command_;
  Sink sink_;
};

/// One command as the page sent it.
struct CommandMessage {
  std::string cmd;
  velmora_json::Json args;  // always an object
};

/// Reads the JSON text {"cmd": NAME, "args": {...}}; `args` may be absent or null.
std::expected<CommandMessage, std::string> parse_command_message(std::string_view text);

/// {"ok": value} and {"err": error} as JSON texts.
std::string ok_reply(const velmora_json::Json& value);
std::string err_reply(const velmora_json::Json& error);

/// "Command NAME not found".
std::string command_not_found(std::string_view name);

/// window.__velmoraEvent(NAME, PAYLOAD) as a script.
std::string event_script(std::string_view name, const velmora_json::Json& payload);
/// window.__velmoraChannel(ID, PAYLOAD) as a script.
std::string channel_script(std::uint64_t channel, const velmora_json::Json& payload);

/// Reads argument `key` of `command`: a missing key gives "command NAME missing
/// required key KEY" (an optional type accepts it, and null, as none); any
/// other failure "invalid args `KEY` for command `NAME`: REASON".
template <class T>
std::expected<T, std::string> read_arg(std::string_view command, const velmora_json::Json& args,
                                       std::string_view key) {
  auto it = args.find(key);
  if (it == args.end()) {
    if constexpr (velmora_json::IsOptional<T>::value) {
      return T{};
    } else {
      return std::unexpected(fmt::format("command {} missing required key {}", command, key));
    }
  }
  auto value = velmora_json::from_json<T>(*it);
  if (!value) {
    return std::unexpected(
        fmt::format("invalid args `{}` for command `{}`: {}", key, command, value.error().text));
  }
  return std::move(*value);
}

}  // namespace velmora_shell
