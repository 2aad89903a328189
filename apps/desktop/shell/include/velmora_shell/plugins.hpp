#pragma once
// The shell's own commands (dialogs, opener, process) as plain records and
// checks, apart from the native windows that carry them out.

#include <velmora_json/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_shell {

namespace plugin {
inline constexpr std::string_view kDialogOpen = "plugin:dialog|open";
inline constexpr std::string_view kDialogSave = "plugin:dialog|save";
inline constexpr std::string_view kDialogMessage = "plugin:dialog|message";
inline constexpr std::string_view kDialogAsk = "plugin:dialog|ask";
inline constexpr std::string_view kDialogConfirm = "plugin:dialog|confirm";
inline constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
inline constexpr std::string_view kRevealItem = "plugin:opener|reveal_item_in_dir";
inline constexpr std::string_view kExit = "plugin:process|exit";
inline constexpr std::string_view kRelaunch = "plugin:process|relaunch";
inline constexpr std::string_view kUpdaterCheck = "plugin:updater|check";
inline constexpr std::string_view kUpdaterDownloadAndInstall = "plugin:updater|download_and_install";
inline constexpr std::string_view kQueueDialogAnswer = "plugin:automation|queue_dialog_answer";
}  // namespace plugin

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
};

/// Reads the arguments of "plugin:dialog|open" or "plugin:dialog|save".
std::expected<FileDialogOptions, std::string> read_file_dialog_options(std::string_view command,
                                                                       const velmora_json::Json& args);

/// A file-name pattern matching `extension` in any letter case ("pdf" ->
/// "*.[pP][dD][fF]"); "*" matches every file.
std::string extension_pattern(std::string_view extension);

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
};

/// Reads the arguments of "plugin:dialog|message", "|ask" and "|confirm".
std::expected<MessageDialogOptions, std::string> read_message_dialog_options(std::string_view command,
                                                                             const velmora_json::Json& args);

/// Refuses addresses outside the opener's scope: only "mailto:", "tel:",
/// "http://" and "https://" addresses are opened.
std::expected<void, std::string> check_open_url(std::string_view url);

/// The local files of a dropped "text/uri-list": "file:" addresses whose
/// host is empty or "localhost", percent-decoded as page addresses are, in
/// the order listed.
/// Comment lines and every other address are left out.
std::vector<std::string> local_paths_from_uri_list(std::string_view uri_list);

/// The path "plugin:opener|reveal_item_in_dir" shows: it must be absolute
/// and name something that exists.
std::expected<std::filesystem::path, std::string> check_reveal_path(std::string_view path);

/// Starts `program` with `args` (argv[1] onwards) as a new process, without
/// a shell, and does not wait for it.
std::expected<void, std::string> start_program(const std::filesystem::path& program,
                                               const std::vector<std::string>& args);

/// The exit status that "plugin:process|exit" asks for (0 when absent).
std::expected<int, std::string> read_exit_code(const velmora_json::Json& args);

/// The folder of the program's persistent data: $XDG_DATA_HOME/velmora when
/// that variable holds an absolute path, else HOME/.local/share/velmora.
std::filesystem::path app_data_dir(std::optional<std::string_view> xdg_data_home, std::string_view home);
/// The same for caches: $XDG_CACHE_HOME/velmora, else HOME/.cache/velmora.
std::filesystem::path app_cache_dir(std::optional<std::string_view> xdg_cache_home, std::string_view home);
/// Both from the process environment.
std::filesystem::path app_data_dir();
std::filesystem::path app_cache_dir();

}  // namespace velmora_shell
