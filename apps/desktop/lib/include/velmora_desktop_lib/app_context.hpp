#pragma once
// The managed state that commands take: the one session and the flow-run
// control, plus what a command needs of the window it was called from.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <velmora_session/error.hpp>
#include <velmora_session/session.hpp>

#include "velmora_desktop_lib/command_error.hpp"
#include "velmora_desktop_lib/dispatcher.hpp"

namespace velmora_desktop_lib {

/// The cancel flag of flow runs, shared by the run and the cancel command.
struct FlowRunControl {
  std::atomic<bool> cancel{false};
  /// Set while a run goes: a second run is refused meanwhile.
  std::atomic<bool> running{false};
};

struct AppContext {
  std::shared_ptr<velmora_session::SessionState> session;
  FlowRunControl flows;
  /// Destroys the calling window without raising its close request; empty
  /// where there is no window (the command-script driver).
  std::function<void()> close_window;
  /// Sends one message on a channel the page passed to a command. Any thread;
  /// empty where nobody listens.
  std::function<void(std::uint64_t channel, const Json& message)> send_channel;
  /// The program's persistent data folder, or why it cannot be found.
  std::function<std::expected<std::filesystem::path, std::string>()> data_folder;
};

/// Keeps the session error's kind and text (Io without any prefix).
CommandError to_command_error(const velmora_session::SessionError& error);

/// A session operation's result with its error as the command's error.
template <class T>
std::expected<T, CommandError> command_result(velmora_session::SessionResult<T> result) {
  if (!result) return std::unexpected(to_command_error(result.error()));
  return std::move(*result);
}

/// A session operation's answer as the command's reply.
template <class T>
Reply session_reply(velmora_session::SessionResult<T> result) {
  if (!result) return std::unexpected(to_command_error(result.error()).to_json());
  return velmora_json::to_json(*result);
}

}  // namespace velmora_desktop_lib
