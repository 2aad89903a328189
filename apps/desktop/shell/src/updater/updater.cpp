/*
 * Finds, downloads and installs a newer build of the program. check_for_update fetches the
 * manifest and turns it into a Release if it names a newer version. download_and_install checks
 * that Release's key, signature and version, downloads the file into memory, verifies it and only
 * then replaces the target. Both fetch through https_get, whose curl callbacks share one Transfer
 * for the length of the call. Failures come back as text in std::expected.
 */
#include "velmora_shell/updater.hpp"

#include "velmora_shell/minisign.hpp"

#include <velmora_session/atomic_file.hpp>
#include <velmora_utf/base64.hpp>

#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace velmora_shell {

using velmora_json::Json;

namespace {

constexpr long kConnectTimeoutSeconds = 30;
// A download slower than 1 KiB/s for a minute has stalled.
constexpr long kLowSpeedBytes = 1024;
constexpr long kLowSpeedSeconds = 60;
// 1 MiB, the most that check_for_update will read as a manifest.
constexpr std::uint64_t kMaxManifest = std::uint64_t{1} << 20;

bool is_https(std::string_view url) {
  constexpr std::string_view prefix = "https://";
  return url.size() > prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), url.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// ---- versions ------------------------------------------------------------------

struct Version {
  // Most significant number first, so comparing from index 0 gives the version order.
  std::uint64_t core[3] = {0, 0, 0};
  // The dot-separated pre-release parts; empty for a release.
  std::vector<std::string> pre;
};

// False for an empty string, so "1..2" fails as a version number.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty string gives one empty part.
// parse_version relies on this to refuse "1.2.3-" and "1.2.3-rc.".
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Takes "v1.2.3-rc.1+b7" apart into core 1, 2, 3 and pre "rc", "1". Exactly three core numbers are
// required, so "1.2" is an error.
std::expected<Version, std::string> parse_version(std::string_view text) {
  // Kept whole for the error messages, as text is cut down step by step below.
  const std::string shown(text);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Must come before the search for '-': in "1.0.0+a-b" the dash belongs to the build metadata and
  // starts no pre-release.
  text = text.substr(0, text.find('+'));  // build metadata does not order versions
  Version version;
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (part.empty()) return std::unexpected(fmt::format("\"{}\" is not a version number", shown));
      version.pre.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::unexpected(fmt::format("\"{}\" is not a version number", shown));
  for (std::size_t i = 0; i < 3; ++i) {
    const auto part = core[i];
    // from_chars stops quietly at the first character that is no digit and would take "3x" as 3,
    // so all_digits goes first. A number too large for 64 bits is reported by from_chars and
    // refused.
    if (!all_digits(part) ||
        std::from_chars(part.data(), part.data() + part.size(), version.core[i]).ec != std::errc()) {
      return std::unexpected(fmt::format("\"{}\" is not a version number", shown));
    }
  }
  return version;
}

int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // A release orders after its pre-releases.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const bool a_num = all_digits(a[i]);
    const bool b_num = all_digits(b[i]);
    if (a_num && b_num) {
      // Numbers are compared as text so that no length can overflow: the shorter one is smaller,
      // so 9 comes before 10, and equal lengths fall through to the character comparison. This
      // holds for numbers without leading zeros.
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
    } else if (a_num != b_num) {
      // A numeric part orders before one with letters: "1.0.0-1" is older than "1.0.0-rc".
      return a_num ? -1 : 1;
    }
    if (const int c = a[i].compare(b[i]); c != 0) return c < 0 ? -1 : 1;
  }
  // All shared parts are equal, so the longer list is newer: "rc" comes before "rc.1".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- the network -----------------------------------------------------------------

void init_curl_once() {
  // curl's global set-up must be done before the first handle is made, and once per process;
  // call_once also covers downloads started from several threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the curl callbacks of one https_get call share. body never grows beyond limit, which
// on_body relies on when it subtracts the two. events belongs to the caller and must stay alive
// until the transfer ends.
struct Transfer {
  std::vector<std::uint8_t> body;
  std::uint64_t limit = 0;
  bool too_large = false;
  bool started = false;
  CURL* curl = nullptr;
  const DownloadEvents* events = nullptr;
};

void announce_start(Transfer& transfer) {
  // Called for every chunk and once more after the transfer; the flag makes the started event fire
  // only once.
  if (transfer.started) return;
  transfer.started = true;
  if (!transfer.events->started) return;
  curl_off_t length = -1;
  // By the time body data arrives the response headers are in, so curl knows the length if the
  // server sent one. It reports -1 otherwise, which becomes nullopt.
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  transfer.events->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                       : std::nullopt);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // Compares with the room left instead of adding, so the sum cannot overflow: with a limit of 10
  // and 8 bytes held, a chunk of 3 is refused.
  if (bytes > transfer.limit - transfer.body.size()) {
    transfer.too_large = true;
    return 0;  // ends the transfer with a write error
  }
  // Comes after the size check, so a download whose first chunk is already too large is never
  // announced.
  announce_start(transfer);
  transfer.body.insert(transfer.body.end(), data, data + bytes);
  if (transfer.events->progress) transfer.events->progress(bytes);
  return bytes;
}

// A result other than 0 makes curl stop with CURLE_ABORTED_BY_CALLBACK. curl also calls this while
// no data moves, so a stalled download can still be cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<Transfer*>(user);
  return transfer.events->cancelled && transfer.events->cancelled() ? 1 : 0;
}

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

// ---- manifest --------------------------------------------------------------------

std::expected<int, std::string> compare_versions(std::string_view a, std::string_view b) {
  // Gives -1, 0 or 1 as a is older than, equal to or newer than b, or the error of the first text
  // that is no version. A leading "v" and build metadata do not count, so "v1.2.0" equals
  // "1.2.0+x".
  auto va = parse_version(a);
  if (!va) return std::unexpected(va.error());
  auto vb = parse_version(b);
  if (!vb) return std::unexpected(vb.error());
  for (int i = 0; i < 3; ++i) {
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  }
  return compare_pre(va->pre, vb->pre);
}

std::string current_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

Json release_json(const Release& release, std::string_view current_version) {
  Json record = Json::object();
  record["version"] = release.version;
  record["currentVersion"] = std::string(current_version);
  record["notes"] = release.notes;
  // A missing date is written as null, so the key is present in every record.
  record["date"] = release.date ? Json(*release.date) : Json(nullptr);
  return record;
}

// An empty optional means that nothing newer is offered, which is no error; an unusable manifest
// is one.
std::expected<std::optional<Release>, std::string> read_release_manifest(std::string_view text,
                                                                         std::string_view current_version,
                                                                         std::string_view platform) {
  const auto refuse = [](std::string_view why) {
    return std::unexpected(fmt::format("The update information is not usable: {}.", why));
  };
  // The last argument turns exceptions off: bad JSON gives a discarded value, tested next.
  Json manifest = Json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return refuse("it is not a JSON object");
  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) return refuse("it names no version");
  auto order = compare_versions(version->get<std::string>(), current_version);
  if (!order) return refuse(order.error());
  // Returns before the platforms are read, so a manifest that is not newer raises no error for
  // lacking this platform.
  if (*order <= 0) return std::optional<Release>();

  Release release;
  release.version = version->get<std::string>();
  // Stored without the "v", so "v1.3.0" in the manifest becomes "1.3.0" in the Release.
  if (!release.version.empty() && (release.version.front() == 'v' || release.version.front() == 'V'))
    release.version.erase(0, 1);
  if (auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string())
    release.notes = notes->get<std::string>();
  if (auto date = manifest.find("pub_date"); date != manifest.end() && date->is_string())
    release.date = date->get<std::string>();

  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return refuse("it lists no platforms");
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return refuse(fmt::format("it offers no download for {}", platform));
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string()) return refuse("its download has no address");
  if (signature == entry->end() || !signature->is_string()) return refuse("its download has no signature");
  release.asset.url = url->get<std::string>();
  release.asset.signature = signature->get<std::string>();
  // The size is optional, and null counts as absent. A negative number, a fraction or a string is
  // refused rather than ignored, because the size later sets the download limit.
  if (auto size = entry->find("size"); size != entry->end() && !size->is_null()) {
    if (!size->is_number_unsigned()) return refuse("its download size is not a whole number");
    release.asset.size = size->get<std::uint64_t>();
  }
  return std::optional<Release>(std::move(release));
}

// ---- fetching --------------------------------------------------------------------

std::expected<std::vector<std::uint8_t>, std::string> https_get(const std::string& url,
                                                                const UpdaterSettings& settings,
                                                                std::uint64_t limit,
                                                                const DownloadEvents& events) {
  // Checked before curl is touched; the protocol options below repeat the rule inside curl and
  // extend it to redirects.
  if (!is_https(url)) {
    return std::unexpected(fmt::format("Updates are fetched only over HTTPS; refusing {}.", url));
  }
  init_curl_once();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("Cannot start a download."));

  Transfer transfer;
  transfer.limit = limit;
  transfer.curl = curl.get();
  transfer.events = &events;
  const std::string agent = fmt::format("Velmora/{}", settings.current_version);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Without this a server could redirect the download to plain HTTP.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (settings.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file->c_str());
  // Turns HTTP statuses of 400 and above into errors; otherwise the server's error page would be
  // returned as the file.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps curl from using signals for its timeouts, which is unsafe in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  // Stops early when the server announces a length above the limit. on_body enforces the same
  // limit on the bytes that really arrive, for when no length is announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // curl leaves progress reports off by default, and on_progress, and with it cancelling, would
  // never run.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  const CURLcode code = curl_easy_perform(c);
  // Tested before the other codes because a refusal by on_body reaches curl as a plain write
  // error, which would hide the real cause.
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(
        fmt::format("The download from {} is larger than the {} bytes expected.", url, limit));
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(std::string("The download was cancelled."));
  if (code != CURLE_OK) {
    // The buffer holds the more exact message, but curl does not fill it for every error, hence
    // the general text as a fallback.
    return std::unexpected(
        fmt::format("Cannot download {}: {}", url, error[0] != '\0' ? error : curl_easy_strerror(code)));
  }
  announce_start(transfer);  // an empty body still starts and ends
  return std::move(transfer.body);
}

std::expected<std::optional<Release>, std::string> check_for_update(const UpdaterSettings& settings,
                                                                    const DownloadEvents& events) {
  if (settings.endpoint.empty() || settings.pubkey.empty()) {
    return std::unexpected(
        std::string("This build of Velmora has no update address or key; updates are turned off."));
  }
  // Passes on only the cancel check, so that fetching the manifest is not shown to the user as the
  // start and progress of an update.
  DownloadEvents quiet;
  quiet.cancelled = events.cancelled;
  auto body = https_get(settings.endpoint, settings, kMaxManifest, quiet);
  if (!body) return std::unexpected(body.error());
  const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
  return read_release_manifest(text, settings.current_version, settings.platform);
}

// ---- installing ------------------------------------------------------------------

std::filesystem::path running_program() {
  // The AppImage runtime puts the path of the image file here. /proc/self/exe would name the
  // program inside the temporary mount, which is not the file to replace. A relative value is
  // ignored.
  if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && appimage[0] == '/')
    return appimage;
  std::error_code ec;
  // On failure the path is empty, which self_contained_program refuses.
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

// Returns the path unchanged if the program may replace itself. Every refusal gives the same text,
// whether the file is missing, lies in a system folder or is not writable.
std::expected<std::filesystem::path, std::string> self_contained_program(
    const std::filesystem::path& program) {
  const std::string managed =
      "This copy of Velmora was installed by the system's package manager: get updates from there.";
  struct stat info {};
  if (program.empty() || ::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected(managed);
  }
  // Files under the system's own folders belong to a package manager, whoever runs them.
  for (const char* system : {"/usr/", "/bin/", "/sbin/", "/lib/", "/opt/", "/snap/", "/nix/", "/app/"}) {
    // The closing slash in each prefix matters: "/opt/app" is refused, "/optional/app" is not.
    if (program.string().starts_with(system)) return std::unexpected(managed);
  }
  const std::filesystem::path folder = program.parent_path();
  // The file must belong to the effective user, and both it and its folder must be writable; a
  // bare file name has no folder and is refused.
  if (info.st_uid != ::geteuid() || ::access(program.c_str(), W_OK) != 0 || folder.empty() ||
      ::access(folder.c_str(), W_OK) != 0) {
    return std::unexpected(managed);
  }
  return program;
}

namespace {

// Everything that can be checked before the download: the key, the signature's
// form and key id, and the address.
std::expected<std::pair<MinisignPublicKey, MinisignSignature>, std::string> read_trust(
    const Release& release, const UpdaterSettings& settings) {
  const auto refused = [](std::string_view why) {
    return std::unexpected(fmt::format("The update was refused and nothing was installed: {}.", why));
  };
  // The key is encoded twice: the setting is base64 of a whole minisign key file, whose key line
  // is base64 again and is decoded by read_minisign_public_key. The release's signature is wrapped
  // in the same way.
  auto key_file = velmora_utf::base64_decode(settings.pubkey);
  if (!key_file) return refused("the program's update key is not valid base64");
  auto key = read_minisign_public_key(
      std::string_view(reinterpret_cast<const char*>(key_file->data()), key_file->size()));
  if (!key) return refused(key.error());
  auto signature_file = velmora_utf::base64_decode(release.asset.signature);
  if (!signature_file) return refused("its signature is not valid base64");
  auto signature = read_minisign_signature(
      std::string_view(reinterpret_cast<const char*>(signature_file->data()), signature_file->size()));
  if (!signature) return refused(signature.error());
  // verify_minisign makes the same comparison later; doing it here refuses a wrong key before
  // anything is downloaded.
  if (signature->key_id != key->key_id) {
    return refused(fmt::format("it is signed with key {}, not with this program's key {}",
                               key_id_text(signature->key_id), key_id_text(key->key_id)));
  }
  return std::pair{*key, *signature};
}

// The version the signature's trusted comment names: its "version:" field
// (fields are separated by tabs or spaces, as in "timestamp:…\tfile:…\tversion:1.0.3").
std::optional<std::string> signed_version(const MinisignSignature& signature) {
  std::string_view rest = signature.trusted_comment;
  constexpr std::string_view field = "version:";
  while (!rest.empty()) {
    const auto end = rest.find_first_of(" \t");
    const std::string_view token = rest.substr(0, end);
    // Only a token that begins with the field name counts, and the first one wins:
    // "file:a\tversion:1.0.3" gives "1.0.3". A bare "version:" gives an empty string, which
    // compare_versions then refuses.
    if (token.starts_with(field)) return std::string(token.substr(field.size()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The release may be installed only as the version its signature names, and
// only when that is newer than the running program: a manifest cannot dress an
// older signed build up as a new one.
std::expected<void, std::string> check_signed_version(const Release& release,
                                                      const MinisignSignature& signature,
                                                      const UpdaterSettings& settings) {
  const auto refused = [](std::string_view why) {
    return std::unexpected(fmt::format("The update was refused and nothing was installed: {}.", why));
  };
  const auto named = signed_version(signature);
  if (!named) return refused("its signature does not name the version it signs");
  // Compared as versions and not as text, so a comment naming "v1.0.3" fits a release named
  // "1.0.3".
  auto same = compare_versions(*named, release.version);
  if (!same) return refused(fmt::format("its signature names {}", same.error()));
  if (*same != 0) {
    return refused(fmt::format("its signature is for version {}, not for version {} that the release names",
                               *named, release.version));
  }
  auto newer = compare_versions(*named, settings.current_version);
  if (!newer) return refused(newer.error());
  // An equal version is refused as well, so the running version is not installed over itself.
  if (*newer <= 0) {
    return refused(
        fmt::format("version {} is not newer than the running version {}", *named, settings.current_version));
  }
  return {};
}

}  // namespace

// The order of steps is the guarantee here: the download stays in memory, and target is not
// touched until every check has passed. An error from any check therefore leaves the installed
// program as it was.
std::expected<void, std::string> download_and_install(const Release& release, const UpdaterSettings& settings,
                                                      const std::filesystem::path& target,
                                                      const DownloadEvents& events) {
  auto trust = read_trust(release, settings);
  if (!trust) return std::unexpected(trust.error());
  // Checked here already to spare the download; the comment is trusted only
  // once verify_minisign below has checked its global signature.
  if (auto version = check_signed_version(release, trust->second, settings); !version)
    return std::unexpected(version.error());
  // The limit is ours: a size in the manifest may narrow it, never widen it.
  std::uint64_t limit = settings.max_download;
  if (release.asset.size) {
    if (*release.asset.size > settings.max_download) {
      return std::unexpected(fmt::format(
          "The update was refused and nothing was installed: the release says {} bytes, more than the {} "
          "bytes allowed.",
          *release.asset.size, settings.max_download));
    }
    // With max_download at 100 and a stated size of 60, at most 60 bytes are accepted; a stated
    // 120 was refused above without a download.
    limit = *release.asset.size;
  }
  auto bytes = https_get(release.asset.url, settings, limit, events);
  if (!bytes) return std::unexpected(bytes.error());
  // The limit only catches a download that is too long; this catches one that is too short and
  // names both sizes, before the signature check would fail with a vaguer message.
  if (release.asset.size && bytes->size() != *release.asset.size) {
    return std::unexpected(fmt::format(
        "The update was refused and nothing was installed: the download is {} bytes, the release says {}.",
        bytes->size(), *release.asset.size));
  }
  // Also confirms the trusted comment, and with it the version that check_signed_version accepted
  // before the download. Nothing may be written before this succeeds.
  if (auto verified = verify_minisign(trust->first, trust->second, *bytes); !verified) {
    return std::unexpected(
        fmt::format("The update was refused and nothing was installed: {}.", verified.error()));
  }
  velmora_session::ReplaceOptions options;
  options.mode = velmora_session::FileMode::KeepTarget;
  options.sync = true;
  options.follow_target_link = true;
  if (auto written =
          velmora_session::replace_file(target, velmora_session::short_temp_name(), *bytes, options);
      !written) {
    return std::unexpected(
        fmt::format("Cannot install the update into {}: {}", target.string(), written.error().message()));
  }
  return {};
}

}  // namespace velmora_shell
