/*
 * Keeps a table from command name to handler and answers each known command through the responder
 * it is given. A dispatch looks the name up, lets the entry's at-dispatch hook refuse, then hands
 * an async handler to the task runner or runs the handler in place. A false return means the name
 * is unknown and nothing was answered, so the caller still owes a reply.
 */
#include "velmora_desktop_lib/dispatcher.hpp"

#include <fmt/format.h>

#include <exception>

namespace velmora_desktop_lib {
namespace {

// A negative number, a fraction, a string or null counts as no handle, the same as a missing key.
std::optional<std::uint64_t> handle_in(const Json& record, std::string_view key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

// The top level wins over the request: {"handle":7,"request":{"handle":9}} gives 7, and
// {"request":{"openHandle":9}} gives 9.
std::optional<std::uint64_t> command_document(const Json& args) {
  if (!args.is_object()) return std::nullopt;
  if (auto handle = handle_in(args, "handle")) return handle;
  auto request = args.find("request");
  if (request == args.end() || !request->is_object()) return std::nullopt;
  if (auto handle = handle_in(*request, "handle")) return handle;
  return handle_in(*request, "openHandle");
}

void Dispatcher::add(std::string name, Handler handler, Mode mode, AtDispatch at_dispatch) {
  handlers_.insert_or_assign(std::move(name), Entry{std::move(handler), mode, std::move(at_dispatch)});
}

void add_commands(Dispatcher& dispatcher, std::initializer_list<Command> table) {
  for (const Command& row : table)
    dispatcher.add(std::string(row.name), row.handler, row.mode, row.at_dispatch);
}

bool Dispatcher::dispatch(AppContext& context, std::string_view name, const Json& args,
                          const Responder& respond, const TaskRunner& tasks) const {
  auto it = handlers_.find(name);
  if (it == handlers_.end()) return false;
  const Entry& entry = it->second;
  // The hook runs on the caller's thread before any task is queued; once it refuses, the handler
  // is not run.
  if (entry.at_dispatch) {
    if (auto refused = entry.at_dispatch(context)) {
      respond(std::unexpected(std::move(*refused)));
      return true;
    }
  }
  if (entry.mode == Mode::Async && tasks) {
    // The task copies the handler, arguments, responder and name, since it may outlive this call;
    // the context is held by reference and must outlive the task.
    tasks(command_document(args),
          [&context, handler = entry.handler, args, respond, name = std::string(name)] {
            Reply answer = std::unexpected(Json(nullptr));
            try {
              answer = handler(context, args);
            } catch (const std::exception& e) {
              // A worker thread must not end on an exception; the page gets it as an answer.
              answer = std::unexpected(Json(fmt::format("command {} failed: {}", name, e.what())));
            }
            respond(std::move(answer));
          });
    return true;
  }
  respond(entry.handler(context, args));
  return true;
}

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace velmora_desktop_lib
