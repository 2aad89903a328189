#include "velmora_shell/bridge.hpp"

#include <utility>

namespace velmora_shell {

using velmora_json::Json;

std::expected<CommandMessage, std::string> parse_command_message(std::string_view text) {
  auto parsed = velmora_json::parse(text);
  if (!parsed) return std::unexpected(fmt::format("invalid command message: {}", parsed.error().text));
  if (!parsed->is_object())
    return std::unexpected(std::string("invalid command message: expected an object"));
  auto cmd = parsed->find("cmd");
  if (cmd == parsed->end() || !cmd->is_string()) {
    return std::unexpected(std::string("invalid command message: `cmd` must be a command name"));
  }
  CommandMessage message{cmd->get<std::string>(), Json::object()};
  auto args = parsed->find("args");
  if (args != parsed->end() && !args->is_null()) {
    if (!args->is_object()) {
      return std::unexpected(
          fmt::format("invalid command message: the arguments of {} must be an object", message.cmd));
    }
    message.args = std::move(*args);
  }
  return message;
}

std::string ok_reply(const Json& value) { return "{\"ok\":" + velmora_json::dump(value) + "}"; }

std::string err_reply(const Json& error) { return "{\"err\":" + velmora_json::dump(error) + "}"; }

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

namespace {

// JSON text is a JavaScript expression, but U+2028 and U+2029 inside strings
// end a line in older engines; escaping them costs nothing.
std::string script_literal(const Json& value) {
  std::string text = velmora_json::dump(value);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028";
      i += 2;
    } else if (text.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string event_script(std::string_view name, const Json& payload) {
  return fmt::format("window.__velmoraEvent && window.__velmoraEvent({}, {});", script_literal(Json(name)),
                     script_literal(payload));
}

std::string channel_script(std::uint64_t channel, const Json& payload) {
  return fmt::format("window.__velmoraChannel && window.__velmoraChannel({}, {});", channel,
                     script_literal(payload));
}

// ---- Reply ------------------------------------------------------------------

Reply::Reply(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}

Reply::Reply(Reply&& other) noexcept
    : command_(std::move(other.command_)), sink_(std::exchange(other.sink_, nullptr)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (pending()) send(err_reply(Json(fmt::format("command {} ended without an answer", command_))));
    command_ = std::move(other.command_);
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  if (pending()) send(err_reply(Json(fmt::format("command {} ended without an answer", command_))));
}

void Reply::ok(const Json& value) { send(ok_reply(value)); }

void Reply::err(const Json& error) { send(err_reply(error)); }

void Reply::send(std::string text) {
  if (auto sink = std::exchange(sink_, nullptr)) sink(std::move(text));
}

}  // namespace velmora_shell
