#pragma once
// Self-update: the release manifest read from the configured HTTPS address,
// the download with progress, its minisign check, and the replacement of the
// program file where this copy may replace itself.
//
// The manifest ("latest.json"):
//   {"version": "1.0.3", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": BASE64,
//                                   "size": BYTES}}}
// `signature` is the Base64 text of the minisign signature file of the
// program file at `url`, whose trusted comment names the release's version
// in a "version:" field (minisign -t "version:1.0.3"); `size` (optional) is
// its exact length. Nothing is written before the size, the key id, the
// signature, the trusted comment and the version it names have been checked.

#include <velmora_json/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_shell {

struct UpdaterSettings {
  /// The manifest's address; only https:// is fetched.
  std::string endpoint;
  /// The Base64 text of the minisign public-key file that signs releases.
  std::string pubkey;
  /// The running program's version.
  std::string current_version;
  /// The manifest's key for this system ("linux-x86_64").
  std::string platform;
  /// Certificates to trust instead of the system's; the check itself stays on.
  std::optional<std::filesystem::path> ca_file;
  /// The largest download accepted, whatever size the manifest gives.
  std::uint64_t max_download = std::uint64_t{512} << 20;
};

struct ReleaseAsset {
  std::string url;
  std::string signature;
  std::optional<std::uint64_t> size;
};

struct Release {
  std::string version;
  std::string notes;
  std::optional<std::string> date;
  ReleaseAsset asset;
};

/// The update record the page gets: {version, currentVersion, notes, date}.
velmora_json::Json release_json(const Release& release, std::string_view current_version);

/// The platform key of the system the program was built for ("linux-x86_64").
std::string current_platform();

/// Compares two semantic versions ("1.0.2", "v1.2.0-beta.1"); negative, zero
/// or positive as `a` is older than, equal to or newer than `b`.
std::expected<int, std::string> compare_versions(std::string_view a, std::string_view b);

/// Reads a manifest. None when it offers no version newer than `current_version`.
std::expected<std::optional<Release>, std::string> read_release_manifest(std::string_view text,
                                                                         std::string_view current_version,
                                                                         std::string_view platform);

struct DownloadEvents {
  /// Once, before the first chunk: the total length when known.
  std::function<void(std::optional<std::uint64_t> total)> started;
  /// After each chunk received.
  std::function<void(std::uint64_t chunk)> progress;
  /// Polled while downloading; true stops the download.
  std::function<bool()> cancelled;
};

/// Fetches `url` whole over HTTPS with the certificate checked; refuses other
/// schemes (also for redirects) and bodies over `limit` bytes.
std::expected<std::vector<std::uint8_t>, std::string> https_get(const std::string& url,
                                                                const UpdaterSettings& settings,
                                                                std::uint64_t limit,
                                                                const DownloadEvents& events = {});

/// Asks the endpoint for a newer release (`events.cancelled` stops it).
std::expected<std::optional<Release>, std::string> check_for_update(const UpdaterSettings& settings,
                                                                    const DownloadEvents& events = {});

/// The file a self-update replaces: the AppImage when running as one, else
/// the program file itself.
std::filesystem::path running_program();

/// `program` when this copy may replace itself: a regular file owned by the
/// user, writable, in a folder the user can write. Otherwise the text that
/// says the update comes from the system's package manager.
std::expected<std::filesystem::path, std::string> self_contained_program(
    const std::filesystem::path& program);

/// Downloads the release's program file (never more than
/// `settings.max_download` bytes), checks its size and signature against the
/// manifest and `settings.pubkey`, and that the signed version is the
/// release's and newer than `settings.current_version`; only then replaces
/// `target` with it (atomically, keeping its permissions).
std::expected<void, std::string> download_and_install(const Release& release, const UpdaterSettings& settings,
                                                      const std::filesystem::path& target,
                                                      const DownloadEvents& events = {});

}  // namespace velmora_shell
