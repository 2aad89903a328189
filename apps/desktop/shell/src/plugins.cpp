#include "velmora_shell/plugins.hpp"

#include "velmora_shell/bridge.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

VELMORA_JSON_RECORD(velmora_shell::FileFilter, "DialogFilter",
                    velmora_json::field("name", &velmora_shell::FileFilter::name),
                    velmora_json::field("extensions", &velmora_shell::FileFilter::extensions))

namespace velmora_shell {

using velmora_json::Json;

std::expected<FileDialogOptions, std::string> read_file_dialog_options(std::string_view command,
                                                                       const Json& args) {
  FileDialogOptions options;
  auto multiple = read_arg<std::optional<bool>>(command, args, "multiple");
  if (!multiple) return std::unexpected(multiple.error());
  auto directory = read_arg<std::optional<bool>>(command, args, "directory");
  if (!directory) return std::unexpected(directory.error());
  auto filters = read_arg<std::optional<std::vector<FileFilter>>>(command, args, "filters");
  if (!filters) return std::unexpected(filters.error());
  auto title = read_arg<std::optional<std::string>>(command, args, "title");
  if (!title) return std::unexpected(title.error());
  auto default_path = read_arg<std::optional<std::string>>(command, args, "defaultPath");
  if (!default_path) return std::unexpected(default_path.error());

  options.multiple = multiple->value_or(false);
  options.directory = directory->value_or(false);
  options.filters = filters->value_or(std::vector<FileFilter>{});
  options.title = std::move(*title);
  options.default_path = std::move(*default_path);
  return options;
}

std::string extension_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Glob characters inside an extension are matched literally.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::expected<MessageDialogOptions, std::string> read_message_dialog_options(std::string_view command,
                                                                             const Json& args) {
  auto message = read_arg<std::string>(command, args, "message");
  if (!message) return std::unexpected(message.error());
  auto title = read_arg<std::optional<std::string>>(command, args, "title");
  if (!title) return std::unexpected(title.error());
  auto kind = read_arg<std::optional<std::string>>(command, args, "kind");
  if (!kind) return std::unexpected(kind.error());

  MessageDialogOptions options{std::move(*message), std::move(*title), MessageKind::Info};
  const std::string kind_name = kind->value_or("info");
  if (kind_name == "warning") {
    options.kind = MessageKind::Warning;
  } else if (kind_name == "error") {
    options.kind = MessageKind::Error;
  } else if (kind_name != "info") {
    return std::unexpected(
        fmt::format("invalid args `kind` for command `{}`: unknown variant `{}`, expected one of `info`, "
                    "`warning`, `error`",
                    command, kind_name));
  }
  return options;
}

std::expected<void, std::string> check_open_url(std::string_view url) {
  auto has_prefix = [&](std::string_view prefix) {
    return url.size() > prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), url.begin(),
                      [](char p, char u) { return p == std::tolower(static_cast<unsigned char>(u)); });
  };
  const bool in_scope =
      has_prefix("mailto:") || has_prefix("tel:") || has_prefix("http://") || has_prefix("https://");
  // Control characters and blanks never belong in an address handed to another program.
  const bool clean = std::none_of(url.begin(), url.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
  if (!in_scope || !clean) return std::unexpected(fmt::format("not allowed to open url {}", url));
  return {};
}

std::expected<int, std::string> read_exit_code(const Json& args) {
  auto code = read_arg<std::optional<std::int32_t>>(plugin::kExit, args, "code");
  if (!code) return std::unexpected(code.error());
  return code->value_or(0);
}

namespace {

std::filesystem::path xdg_dir(std::optional<std::string_view> variable, std::string_view home,
                              std::string_view fallback) {
  // Relative values are invalid by the XDG rules and are ignored.
  if (variable && !variable->empty() && variable->front() == '/') {
    return std::filesystem::path(*variable) / "velmora";
  }
  return std::filesystem::path(home) / fallback / "velmora";
}

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

std::string home_dir() {
  if (auto home = env("HOME"); home && !home->empty()) return std::string(*home);
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

}  // namespace

std::filesystem::path app_data_dir(std::optional<std::string_view> xdg_data_home, std::string_view home) {
  return xdg_dir(xdg_data_home, home, ".local/share");
}

std::filesystem::path app_cache_dir(std::optional<std::string_view> xdg_cache_home, std::string_view home) {
  return xdg_dir(xdg_cache_home, home, ".cache");
}

std::filesystem::path app_data_dir() { return app_data_dir(env("XDG_DATA_HOME"), home_dir()); }

std::filesystem::path app_cache_dir() { return app_cache_dir(env("XDG_CACHE_HOME"), home_dir()); }

}  // namespace velmora_shell
