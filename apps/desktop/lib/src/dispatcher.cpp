#include "velmora_desktop_lib/dispatcher.hpp"

#include <fmt/format.h>

namespace velmora_desktop_lib {

void Dispatcher::add(std::string name, Handler handler, Mode mode) {
  handlers_.insert_or_assign(std::move(name), Entry{std::move(handler), mode});
}

bool Dispatcher::dispatch(AppContext& context, std::string_view name, const Json& args, const Responder& respond,
                          const TaskRunner& tasks) const {
  auto it = handlers_.find(name);
  if (it == handlers_.end()) return false;
  const Entry& entry = it->second;
  if (entry.mode == Mode::Async && tasks) {
    tasks([&context, handler = entry.handler, args, respond] { respond(handler(context, args)); });
    return true;
  }
  respond(entry.handler(context, args));
  return true;
}

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace velmora_desktop_lib
