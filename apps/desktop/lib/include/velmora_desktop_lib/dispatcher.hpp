#pragma once
// The command dispatcher: a registry from command name to handler. Each
// feature module registers its commands; the shell hands every message to
// `dispatch`, which answers exactly once through the responder.

#include <expected>
#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <velmora_json/json.hpp>

#include "velmora_desktop_lib/command_error.hpp"

namespace velmora_desktop_lib {

using velmora_json::Json;

/// One answer: the result value, or the error value sent in its place (a
/// CommandError's JSON form, or the shell's own argument-error text).
using Reply = std::expected<Json, Json>;
using Responder = std::function<void(Reply)>;

struct AppContext;  // the managed state commands take; see app_context.hpp

using Handler = std::function<Reply(AppContext&, const Json& args)>;
/// Runs on the calling thread when an asynchronous command is handed over,
/// before it waits for its turn; an answer here is the command's answer and
/// the command does not run.
using AtDispatch = std::function<std::optional<Json>(AppContext&)>;

/// Runs asynchronous commands off the calling thread: tasks with the same
/// document run one after another in the order handed over (see
/// `ThreadPool::post`).
using TaskRunner = std::function<void(std::optional<std::uint64_t> document, std::function<void()>)>;

class Dispatcher {
 public:
  /// Async: the command runs through the task runner, off the window's
  /// thread. Sync: it runs on the calling thread (only for commands that
  /// touch no document and must not wait behind one, such as close_window).
  enum class Mode { Sync, Async };

  /// Registers `name`; a second registration of the same name replaces the first.
  void add(std::string name, Handler handler, Mode mode = Mode::Async, AtDispatch at_dispatch = {});

  /// Handles one message. Returns false, without answering, for a name that
  /// is not registered (the shell answers "Command {} not found"). A
  /// synchronous command answers before returning; an asynchronous one is
  /// handed to `tasks` with its document and answers from there (an
  /// exception it throws answers "command {} failed: {}").
  bool dispatch(AppContext& context, std::string_view name, const Json& args, const Responder& respond,
                const TaskRunner& tasks) const;

  bool has(std::string_view name) const { return handlers_.contains(name); }

 private:
  struct Entry {
    Handler handler;
    Mode mode;
    AtDispatch at_dispatch;
  };
  std::map<std::string, Entry, std::less<>> handlers_;
};

/// The document a command works on, which orders it behind the commands sent
/// earlier for that document: the argument "handle", else "handle" or
/// "openHandle" of the argument "request". None for a command that names no
/// open document (opening a file, merging files only).
std::optional<std::uint64_t> command_document(const Json& args);

/// Wraps a command's result or error into a Reply.
template <class T>
Reply reply(std::expected<T, CommandError> result) {
  if (!result) return std::unexpected(result.error().to_json());
  if constexpr (std::is_same_v<T, Json>) {
    return std::move(*result);
  } else {
    return velmora_json::to_json(*result);
  }
}
inline Reply reply(std::expected<void, CommandError> result) {
  if (!result) return std::unexpected(result.error().to_json());
  return Json(nullptr);
}

/// Reads the JSON argument `key` of command `command` with the shell's rules:
/// an absent key is "command {} missing required key {}" unless T is
/// optional; a value of the wrong form is "invalid args `{}` for command
/// `{}`: {}".
template <class T>
std::expected<T, Json> arg(const Json& args, std::string_view command, std::string_view key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end()) {
    if constexpr (velmora_json::IsOptional<T>::value) {
      return T{};
    } else {
      return std::unexpected(Json(fmt::format("command {} missing required key {}", command, key)));
    }
  }
  auto value = velmora_json::from_json<T>(*it);
  if (!value) {
    return std::unexpected(
        Json(fmt::format("invalid args `{}` for command `{}`: {}", key, command, value.error().message())));
  }
  return std::move(*value);
}

/// Reads argument `key` into a new variable `var` inside a handler taking
/// `args`; the first argument that cannot be read is the command's answer.
#define VELMORA_ARG(var, Type, command, key)                                  \
  auto var = ::velmora_desktop_lib::arg<Type>(args, command, key);           \
  if (!var) return std::unexpected(std::move(var.error()))

/// The not-found text the shell answers for an unregistered command.
std::string command_not_found(std::string_view name);

}  // namespace velmora_desktop_lib
