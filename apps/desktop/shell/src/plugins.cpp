/*
 * Turns the JSON arguments of shell commands into typed options, vets addresses and paths before
 * they are handed on, starts programs and works out the data and cache directories. The argument
 * readers stop at the first value that does not fit and return its error text through
 * std::expected, so a caller gets either complete options or a message. Dropped URI lists are
 * treated differently: entries that name no local file are skipped and the rest are kept. The
 * directory functions come in pairs, one taking the environment's values as parameters and one
 * reading them from the running process.
 */
#include "velmora_shell/plugins.hpp"

#include "velmora_shell/bridge.hpp"
#include "velmora_shell/embedded_files.hpp"

#include <pwd.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

// Lets `read_arg` build the "filters" list below from JSON objects with these two keys.
VELMORA_JSON_RECORD(velmora_shell::FileFilter, "DialogFilter",
                    velmora_json::field("name", &velmora_shell::FileFilter::name),
                    velmora_json::field("extensions", &velmora_shell::FileFilter::extensions))

namespace velmora_shell {

using velmora_json::Json;

// Each argument has two layers: the outer expected fails when the value has the wrong form, and
// the inner optional is empty when none was given. All are read before `options` is filled.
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
  // Title and default path stay optional, so the dialog code can tell an absent value from an
  // empty one.
  options.title = std::move(*title);
  options.default_path = std::move(*default_path);
  return options;
}

// Builds a glob that ignores letter case by giving each letter a two-character set: "mp3" becomes
// "*.[mM][pP]3" and "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]". A lone "*" matches every name,
// including those without a dot.
std::string extension_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    // The cctype functions are undefined for negative values, which a plain char can hold for
    // bytes above 0x7F.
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
  // An absent kind means "info", but an unknown one is an error rather than a fallback; the
  // comparison is case-sensitive, so "Warning" is refused.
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
    // Without the cast, bytes above 0x7F could be negative and count as control characters.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
  if (!in_scope || !clean) return std::unexpected(fmt::format("not allowed to open url {}", url));
  return {};
}

namespace {

// A "file:" address's local path, or none for another host or a NUL that
// would cut the path short.
std::optional<std::string> local_path_of(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size() ||
      !std::equal(scheme.begin(), scheme.end(), uri.begin(),
                  [](char s, char u) { return s == std::tolower(static_cast<unsigned char>(u)); })) {
    return std::nullopt;
  }
  uri.remove_prefix(scheme.size());
  const auto slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view encoded = uri.substr(slash);
  // Query and fragment are cut before decoding, so an encoded "%23" survives as a "#" in the file
  // name.
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  std::string path = percent_decode(encoded);
  // Checked after decoding, since "%00" turns into a NUL only there.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

// Paths keep the order of the list, and duplicates stay. Lines starting with "#" are comments in
// this format.
std::vector<std::string> local_paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  while (!uri_list.empty()) {
    const auto end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    // A last line without a newline leaves the rest empty, which ends the loop.
    uri_list = end == std::string_view::npos ? std::string_view() : uri_list.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0'))
      line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = local_path_of(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::expected<std::filesystem::path, std::string> check_reveal_path(std::string_view path) {
  const std::filesystem::path item(path);
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link can still be revealed. With the
  // error code it does not throw, and a failed lookup counts as missing.
  if (!item.is_absolute() || !std::filesystem::exists(std::filesystem::symlink_status(item, ec))) {
    return std::unexpected(fmt::format("cannot reveal {}: no such file or folder", path));
  }
  return item;
}

// Returns once the child is started, without waiting for it. `args` is a full argument vector
// whose first entry is replaced by `program`: {"old", "--x"} with "/opt/new" runs as {"/opt/new",
// "--x"}.
std::expected<void, std::string> start_program(const std::filesystem::path& program,
                                               const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string first = program.string();
  argv.push_back(first.data());
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);
  // The new process starts clean: none of this one's files, sockets or
  // display connection beyond the standard three.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = 0;
  // posix_spawn returns the error number itself, and it takes `first` as a path without searching
  // PATH.
  const int rc = posix_spawn(&child, first.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return std::unexpected(fmt::format("cannot start {}: {}", first, std::generic_category().message(rc)));
  }
  return {};
}

std::expected<int, std::string> read_exit_code(const Json& args) {
  auto code = read_arg<std::optional<std::int32_t>>(plugin::kExit, args, "code");
  if (!code) return std::unexpected(code.error());
  // No code given means exit status 0.
  return code->value_or(0);
}

namespace {

// "/data" gives "/data/velmora"; unset, empty or relative values give the fallback under `home`.
std::filesystem::path xdg_dir(std::optional<std::string_view> variable, std::string_view home,
                              std::string_view fallback) {
  // Relative values are invalid by the XDG rules and are ignored.
  if (variable && !variable->empty() && variable->front() == '/') {
    return std::filesystem::path(*variable) / "velmora";
  }
  return std::filesystem::path(home) / fallback / "velmora";
}

// The view points into the environment's own storage, so it must not be kept across a change to
// that variable.
std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// An empty HOME counts as unset; next comes the user database, then "/". The result is a copy
// because getpwuid's record can be overwritten by a later call.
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

// The temporary string from `home_dir` lives until the call returns, which is as long as the view
// of it is used.
std::filesystem::path app_data_dir() { return app_data_dir(env("XDG_DATA_HOME"), home_dir()); }

std::filesystem::path app_cache_dir() { return app_cache_dir(env("XDG_CACHE_HOME"), home_dir()); }

}  // namespace velmora_shell
