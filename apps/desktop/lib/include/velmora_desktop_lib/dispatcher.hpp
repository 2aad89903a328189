#pragma once
// The command dispatcher: a registry from command name to handler. Each
// feature module registers its commands; the shell hands every message to
// `dispatch`, which answers exactly once through the responder.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <velmora_json/json.hpp>

#include "velmora_desktop_lib/command_error.hpp"
#include "velmora_desktop_lib/command_manifest.hpp"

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
  std::size_t size() const { return handlers_.size(); }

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

/// One row of a command table: the command's name, its mode and its handler.
struct Command {
  std::string_view name;
  Handler handler;
  Dispatcher::Mode mode = Dispatcher::Mode::Async;
  AtDispatch at_dispatch = {};
};

/// Registers every row of `table`.
void add_commands(Dispatcher& dispatcher, std::initializer_list<Command> table);

namespace detail {
template <class F>
struct CallOf : CallOf<decltype(+std::declval<F>())> {};
template <class R, class... Args>
struct CallOf<R (*)(AppContext&, Args...)> {
  using Result = R;
  using Values = std::tuple<std::remove_cvref_t<Args>...>;
};

template <class R>
Reply to_reply(R&& result) {
  if constexpr (std::is_same_v<std::remove_cvref_t<R>, Reply>) {
    return std::forward<R>(result);
  } else {
    return reply(std::forward<R>(result));
  }
}
}  // namespace detail

/// A command row whose handler reads the arguments `keys` with `arg` (each as
/// the type of `call`'s parameter in the same place, the first that cannot be
/// read being the answer) and answers what `call(context, values...)` answers
/// (a Reply, or what `reply` takes). `call` is a function or a lambda without
/// captures.
template <class Call, std::size_t N = 0>
Command command(std::string_view name, const std::string_view (&keys)[N], Call call,
                Dispatcher::Mode mode = Dispatcher::Mode::Async, AtDispatch at_dispatch = {}) {
  using Values = typename detail::CallOf<Call>::Values;
  static_assert(std::tuple_size_v<Values> == N, "one key for each argument of the call");
  std::array<std::string_view, N> names{};
  std::copy(std::begin(keys), std::end(keys), names.begin());
  Handler handler = [name, names, call](AppContext& app, const Json& args) -> Reply {
    return [&]<std::size_t... I>(std::index_sequence<I...>)->Reply {
      std::tuple<std::optional<std::tuple_element_t<I, Values>>...> values;
      std::optional<Json> error;
      auto read = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
        if (error) return;
        auto value = arg<std::tuple_element_t<K, Values>>(args, name, names[K]);
        if (value) {
          std::get<K>(values).emplace(std::move(*value));
        } else {
          error = std::move(value.error());
        }
      };
      (read(std::integral_constant<std::size_t, I>{}), ...);
      if (error) return std::unexpected(std::move(*error));
      return detail::to_reply(call(app, std::move(*std::get<I>(values))...));
    }
    (std::make_index_sequence<N>{});
  };
  return Command{name, std::move(handler), mode, std::move(at_dispatch)};
}

/// A command row for a call that takes no arguments.
template <class Call>
Command command(std::string_view name, Call call, Dispatcher::Mode mode = Dispatcher::Mode::Async,
                AtDispatch at_dispatch = {}) {
  static_assert(std::tuple_size_v<typename detail::CallOf<Call>::Values> == 0, "the call takes arguments");
  Handler handler = [call](AppContext& app, const Json&) -> Reply { return detail::to_reply(call(app)); };
  return Command{name, std::move(handler), mode, std::move(at_dispatch)};
}

namespace detail {
template <class Declared, class Taken>
constexpr bool takes_declared() {
  if constexpr (std::is_same_v<Declared, manifest::Record>) {
    return std::is_class_v<Taken> || std::is_enum_v<Taken>;
  } else {
    return std::is_same_v<Declared, Taken>;
  }
}
}  // namespace detail

/// The row of command `Spec` from the command manifest (its name, argument
/// keys and mode): `call` must take the arguments of the types declared there,
/// in their order, as `command` reads them.
template <class Spec, class Call>
Command row(Call call, AtDispatch at_dispatch = {}) {
  using Values = typename detail::CallOf<Call>::Values;
  static_assert(std::tuple_size_v<Values> == std::tuple_size_v<typename Spec::Args>,
                "the call takes the arguments the command manifest declares");
  static_assert(
      []<std::size_t... I>(std::index_sequence<I...>) {
        return (detail::takes_declared<std::tuple_element_t<I, typename Spec::Args>,
                                       std::tuple_element_t<I, Values>>() &&
                ...);
      }(std::make_index_sequence<std::tuple_size_v<Values>>{}),
      "each argument has the type the command manifest declares");
  constexpr auto mode = Spec::sync ? Dispatcher::Mode::Sync : Dispatcher::Mode::Async;
  if constexpr (Spec::keys.size() == 0) {
    return command(Spec::name, call, mode, std::move(at_dispatch));
  } else {
    std::string_view keys[Spec::keys.size()];
    std::copy(Spec::keys.begin(), Spec::keys.end(), keys);
    return command(Spec::name, keys, call, mode, std::move(at_dispatch));
  }
}

/// The row of command `Spec` for a handler that reads its arguments itself.
template <class Spec>
Command raw_row(Handler handler, AtDispatch at_dispatch = {}) {
  return Command{Spec::name, std::move(handler),
                 Spec::sync ? Dispatcher::Mode::Sync : Dispatcher::Mode::Async, std::move(at_dispatch)};
}

/// Reads argument `key` into a new variable `var` inside a handler taking
/// `args`; the first argument that cannot be read is the command's answer.
#define VELMORA_ARG(var, Type, command, key)                       \
  auto var = ::velmora_desktop_lib::arg<Type>(args, command, key); \
  if (!var) return std::unexpected(std::move(var.error()))

/// The not-found text the shell answers for an unregistered command.
std::string command_not_found(std::string_view name);

}  // namespace velmora_desktop_lib
