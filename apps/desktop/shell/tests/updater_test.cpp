// The updater against a real HTTPS server on the loopback address, with a
// certificate and a minisign key pair made here: what a correct release
// installs, and what every kind of tampering leaves untouched.
#include <velmora_shell/minisign.hpp>
#include <velmora_shell/plugins.hpp>
#include <velmora_shell/updater.hpp>
#include <velmora_testing/testing.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>

namespace {

using velmora_shell::Release;
using velmora_shell::UpdaterSettings;
using velmora_testing::TempDir;

// Base64 turns each started group of three bytes into four characters. The extra byte is for the
// zero that EVP_EncodeBlock writes at the end, which its return value doesn't count. For 74 bytes
// the buffer has 101 places and the result has 100 characters.
std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string as_text(std::span<const unsigned char> bytes) { return {bytes.begin(), bytes.end()}; }

// ---- a minisign key pair --------------------------------------------------------

class SigningKey {
 public:
  SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) { RAND_bytes(key_id_, sizeof key_id_); }
  ~SigningKey() { EVP_PKEY_free(key_); }

  // The Base64 text of the public-key file, as the build settings hold it.
  std::string pubkey_setting() const {
    unsigned char raw[32];
    size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &length);
    // The line encodes 42 bytes: the two-letter algorithm mark, the 8-byte key id and the 32-byte
    // key. The whole file text is then encoded once more, so a reader has to decode twice.
    const std::string line = base64("Ed" + as_text(key_id_) + as_text(raw));
    return base64("untrusted comment: minisign public key\n" + line + "\n");
  }

  std::string sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char signature[64];
    size_t length = sizeof signature;
    // The digest argument is null because Ed25519 does its own hashing and takes the whole message
    // in a single call.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(ctx);
    return as_text(signature);
  }

  // The Base64 text of a minisign signature file over `data`, as the manifest holds it.
  std::string signature_of(std::string_view data, bool prehashed = true,
                           std::string trusted = "timestamp:1765000000\tfile:velmora\tversion:1.0.3") const {
    std::string signed_over(data);
    // In the pre-hashed form the signature covers the 64-byte BLAKE2b digest of the file; in the
    // plain form it covers the file itself.
    if (prehashed) {
      unsigned char digest[64];
      unsigned int length = 0;
      EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr);
      signed_over = as_text(digest);
    }
    const std::string signature = sign(signed_over);
    // The second signature covers the first one followed by the trusted comment. This ties the
    // comment, and the version named in it, to this one signature.
    const std::string global = sign(signature + trusted);
    // The four lines are the untrusted comment, the marked signature with its key id, the trusted
    // comment and the global signature. "ED" marks the pre-hashed form and "Ed" the plain one, so
    // the mark must agree with the branch above.
    return base64("untrusted comment: signature from minisign secret key\n" +
                  base64((prehashed ? "ED" : "Ed") + as_text(key_id_) + signature) +
                  "\ntrusted comment: " + trusted + "\n" + base64(global) + "\n");
  }

  // Gives this key the id of another one. A check of the id alone then passes, and only the
  // signature itself can tell the two keys apart.
  void reuse_key_id_of(const SigningKey& other) { std::copy(other.key_id_, other.key_id_ + 8, key_id_); }

 private:
  // Owned by this object: made in the constructor and freed in the destructor, so a SigningKey is
  // used in place and not copied.
  EVP_PKEY* key_;
  unsigned char key_id_[8];
};

// ---- an HTTPS server on 127.0.0.1 ------------------------------------------------

class HttpsServer {
 public:
  explicit HttpsServer(const std::filesystem::path& ca_file) {
    // A client that hangs up mid-handshake (the untrusted-certificate case)
    // must not end the test process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // Versions are counted from zero, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until an hour from now, which leaves room for small clock
    // differences.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Subject and issuer are the same, which makes the certificate self-signed. The client can
    // then use this one certificate both as the server's and as its trusted authority.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // Clients reach the server by address, so the address must be listed as an IP entry among the
    // alternative names. The second extension marks the certificate as an authority.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert, extension, -1);
      X509_EXTENSION_free(extension);
    }
    // Signing comes after the extensions are added, because the signature covers them.
    X509_sign(cert, key, EVP_sha256());
    FILE* pem = std::fopen(ca_file.c_str(), "w");
    PEM_write_X509(pem, cert);
    std::fclose(pem);

    ssl_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ssl_, cert);
    SSL_CTX_use_PrivateKey(ssl_, key);
    // The TLS context holds its own references to the certificate and key, so the local ones can
    // be released here.
    X509_free(cert);
    EVP_PKEY_free(key);

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the system pick a free one. The chosen number is read back
    // with getsockname before any URL is built.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, when the listener and the TLS context that the thread reads are ready.
    thread_ = std::thread([this] { serve(); });
  }

  ~HttpsServer() {
    // The thread sees the flag after its current poll or client. It has to be joined before the
    // socket and the context it uses are released.
    stop_.store(true);
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(ssl_);
  }

  std::string url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  int port() const { return port_; }

  // Replaces what an earlier call stored under the same path, so each test case can publish its
  // own release at unchanged addresses.
  void put(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(body);
  }

 private:
  void serve() {
    while (!stop_.load()) {
      pollfd ready{listener_, POLLIN, 0};
      // Waits at most 50 milliseconds at a time, so that the stop flag is looked at again even
      // when no client comes.
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // A client that goes quiet must not hold up the ones after it.
      timeval limit{5, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      SSL* ssl = SSL_new(ssl_);
      SSL_set_fd(ssl, client);
      // A failed handshake, as with a client that doesn't trust the certificate, skips the answer
      // but still goes through the cleanup below.
      if (SSL_accept(ssl) == 1) answer(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(client);
    }
  }

  void answer(SSL* ssl) {
    std::string request;
    char buffer[4096];
    // A request may arrive in several pieces, so reading goes on until the blank line that ends
    // the headers. A closed connection or a timeout gives up without an answer.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // Takes the text between the first two spaces. In "GET /latest.json HTTP/1.1" the path starts
    // at position 4 and has 12 characters.
    const auto start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    std::string body;
    std::string status = "404 Not Found";
    {
      // The body is copied under the lock, which is released before the slower write to the
      // network.
      std::lock_guard lock(mutex_);
      if (auto it = files_.find(path); it != files_.end()) {
        body = it->second;
        status = "200 OK";
      }
    }
    const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body;
    SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
  }

  SSL_CTX* ssl_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::thread thread_;
};

// ---- the fixture -----------------------------------------------------------------

// A program that says which build it is, in the place an installed copy would be.
std::string program_text(std::string_view build, const std::filesystem::path& marker) {
  // A shell script stands in for the real program, because it can be started and its bytes are
  // easy to compare. Quotes around the marker path keep it one word even if it contains spaces.
  return "#!/bin/sh\necho " + std::string(build) + " > '" + marker.string() + "'\n";
}

// Sets up an installed program marked "old" in its own folder, a server, a key and settings that
// match them. A test publishes a release, checks for it, installs it, and then looks at the
// program file and its folder.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() : server_(dir_ / "ca.pem") {
    std::filesystem::create_directory(dir_ / "app");
    velmora_testing::write_file(program_, program_text("old", marker_));
    std::filesystem::permissions(program_, std::filesystem::perms(0755));
    settings_.endpoint = server_.url("/latest.json");
    settings_.pubkey = key_.pubkey_setting();
    settings_.current_version = "1.0.2";
    // Must equal the platform key that publish() writes into the manifest, or the release has no
    // entry for this machine.
    settings_.platform = "linux-x86_64";
    settings_.ca_file = dir_ / "ca.pem";
  }

  // Publishes `binary` as release 1.0.3 with the manifest fields given.
  void publish(const std::string& binary, const std::string& signature, std::optional<std::uint64_t> size,
               std::string version = "1.0.3", std::string url = {}) {
    server_.put("/velmora-1.0.3", binary);
    velmora_json::Json asset = {{"url", url.empty() ? server_.url("/velmora-1.0.3") : url},
                                {"signature", signature}};
    // The size field is left out entirely when none is given, so tests can cover manifests without
    // one.
    if (size) asset["size"] = *size;
    velmora_json::Json manifest = {{"version", version},
                                   {"notes", "Faster pages"},
                                   {"pub_date", "2026-12-01T00:00:00Z"},
                                   {"platforms", {{"linux-x86_64", asset}}}};
    server_.put("/latest.json", manifest.dump());
  }

  // Lists the folder of the program, so a test notices a partial download or a temporary file left
  // beside it.
  std::vector<std::string> app_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "app"))
      names.push_back(entry.path().filename());
    return names;
  }

  // Comes first because the server, the program path and the marker path are all initialized from
  // it. Being first, it is also destroyed last.
  TempDir dir_;
  HttpsServer server_;
  SigningKey key_;
  UpdaterSettings settings_;
  std::filesystem::path program_ = dir_ / "app" / "velmora";
  std::filesystem::path marker_ = dir_ / "started";
};

TEST_F(UpdaterTest, SignedReleaseInstallsWithProgressAndTheNewProgramStarts) {
  // Both signature forms must be accepted. The program is set back to the old one each time, so
  // the second round can't pass on the result of the first.
  for (const bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "pre-hashed signature" : "plain signature");
    velmora_testing::write_file(program_, program_text("old", marker_));
    const std::string binary = program_text(prehashed ? "new-hashed" : "new-plain", marker_);
    publish(binary, key_.signature_of(binary, prehashed), binary.size());

    auto found = velmora_shell::check_for_update(settings_);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version, "1.0.3");
    EXPECT_EQ(
        velmora_shell::release_json(**found, "1.0.2").dump(),
        R"({"version":"1.0.3","currentVersion":"1.0.2","notes":"Faster pages","date":"2026-12-01T00:00:00Z"})");

    // Starts without a value, so the comparison below also fails if the started event never comes.
    // The chunks reported by the progress event must add up to the same length.
    std::optional<std::uint64_t> total;
    std::uint64_t received = 0;
    velmora_shell::DownloadEvents events;
    events.started = [&](std::optional<std::uint64_t> length) { total = length; };
    events.progress = [&](std::uint64_t chunk) { received += chunk; };
    auto installed = velmora_shell::download_and_install(**found, settings_, program_, events);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(total, binary.size());
    EXPECT_EQ(received, binary.size());
    EXPECT_EQ(velmora_testing::read_file(program_), binary);
    // A replaced program that lost its execute permission couldn't be started again.
    EXPECT_EQ(std::filesystem::status(program_).permissions(), std::filesystem::perms(0755));
    EXPECT_EQ(app_folder(), std::vector<std::string>{"velmora"});

    // The relaunch starts the file that now stands in the program's place.
    std::filesystem::remove(marker_);
    ASSERT_TRUE(velmora_shell::start_program(program_, {"velmora"}));
    // The shell creates the marker before it writes the line: wait for the whole line.
    const auto line_written = [&] {
      return std::filesystem::exists(marker_) && velmora_testing::read_file(marker_).ends_with('\n');
    };
    // Waits up to 10 seconds, as 200 rounds of 50 milliseconds, and stops as soon as the line is
    // complete.
    for (int i = 0; i < 200 && !line_written(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(velmora_testing::read_file(marker_), (prehashed ? "new-hashed\n" : "new-plain\n"));
  }
}

TEST_F(UpdaterTest, TamperedOrMisdirectedReleasesAreRefusedAndNothingChanges) {
  const std::string binary = program_text("new", marker_);
  const std::string good = key_.signature_of(binary);
  // A key with an id of its own, so its signatures are refused by the id before the signature
  // matters.
  SigningKey stranger;
  SigningKey impostor;  // another key that claims this program's key id
  impostor.reuse_key_id_of(key_);
  const std::string plain_http = "http://127.0.0.1:" + std::to_string(server_.port()) + "/velmora-1.0.3";

  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    std::optional<std::uint64_t> size;
    std::string url;
    // A fragment that the error must contain. It shows that the release was refused for the
    // intended reason and not by some other check.
    const char* expected;
  };
  // "bad" and "new" have the same number of letters, so that tampered script matches the announced
  // size and only the signature can reveal it. The two cases with a wrong size use the genuine
  // file and a good signature, so there it is the size check that refuses.
  const std::vector<Case> cases = {
      {"tampered binary", binary + "rm -rf ~\n", good, std::nullopt, {}, "signature does not match"},
      {"tampered binary of the same size",
       program_text("bad", marker_),
       good,
       binary.size(),
       {},
       "signature does not match"},
      {"manifest size differs from the download", binary, good, binary.size() + 1, {}, "the download is"},
      {"manifest size smaller than the download", binary, good, binary.size() - 1, {}, "larger than"},
      {"manifest signature of another file",
       binary,
       key_.signature_of("something else"),
       std::nullopt,
       {},
       "signature does not match"},
      {"manifest signature that is no signature",
       binary,
       base64("not a signature"),
       std::nullopt,
       {},
       "not a minisign signature"},
      {"wrong key id", binary, stranger.signature_of(binary), std::nullopt, {}, "signed with key"},
      {"right key id, wrong key",
       binary,
       impostor.signature_of(binary),
       std::nullopt,
       {},
       "signature does not match"},
      {"plain-HTTP download", binary, good, std::nullopt, plain_http, "only over HTTPS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.served, c.signature, c.size, "1.0.3", c.url);
    auto found = velmora_shell::check_for_update(settings_);
    // The check alone still offers each of these releases. They are refused only at the download
    // and install step.
    ASSERT_TRUE(found && found->has_value());
    auto installed = velmora_shell::download_and_install(**found, settings_, program_);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find(c.expected), std::string::npos) << installed.error();
    // Refusal has to leave the old program byte for byte as it was, with nothing else in its
    // folder.
    EXPECT_EQ(velmora_testing::read_file(program_), program_text("old", marker_));
    EXPECT_EQ(app_folder(), std::vector<std::string>{"velmora"});
  }
}

TEST_F(UpdaterTest, TrustedCommentIsCoveredByTheSignature) {
  const std::string binary = program_text("new", marker_);
  // Swap in the trusted comment of another signature: the global signature no longer matches.
  const std::string honest = key_.signature_of(binary, true, "timestamp:1\tfile:velmora\tversion:1.0.3");
  // Ed25519 gives the same signature for the same key and data, so the two texts differ only in
  // the trusted comment and the global signature over it.
  const std::string other = key_.signature_of(binary, true, "timestamp:2\tfile:velmora\tversion:1.0.3");
  // Keep the honest signature lines, take the other's trusted comment line.
  auto lines = [](const std::string& b64) {
    std::string text(b64.size(), '\0');
    // EVP_DecodeBlock counts the padding as zero bytes, so these are removed before the text is
    // split into lines.
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    text.resize(static_cast<std::size_t>(n));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
      out.push_back(text.substr(from, at - from));
    return out;
  };
  const auto a = lines(honest);
  const auto b = lines(other);
  // Three lines come from the first signature and the comment from the second. The file signature
  // still fits the binary, so only the global signature can expose the exchange.
  const std::string mixed = base64(a[0] + "\n" + a[1] + "\n" + b[2] + "\n" + a[3] + "\n");
  publish(binary, mixed, std::nullopt);
  auto found = velmora_shell::check_for_update(settings_);
  ASSERT_TRUE(found && found->has_value());
  auto installed = velmora_shell::download_and_install(**found, settings_, program_);
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("trusted comment"), std::string::npos) << installed.error();
  EXPECT_EQ(velmora_testing::read_file(program_), program_text("old", marker_));
}

// The version installed is the one the signature names, newer than the
// running one; and the download limit is the program's, whatever the manifest says.
TEST_F(UpdaterTest, OlderSignedBuildsAndOversizedReleasesAreRefused) {
  const std::string binary = program_text("older build", marker_);
  struct Case {
    const char* name;
    std::string manifest_version;
    // The trusted comment to sign. The updater takes the version from here, since the manifest
    // beside it isn't signed.
    std::string trusted;
    std::optional<std::uint64_t> size;
    std::uint64_t limit;
    std::string expected;
  };
  // The limit of 1 << 20 bytes is far above the script's size and plays no part in the first three
  // cases, while 16 is below it. With a size in the manifest the release is refused by that
  // number, and without one by the bytes that arrive.
  const std::vector<Case> cases = {
      {"older signed build served as a newer one", "99.0.0", "timestamp:1\tfile:velmora\tversion:1.0.1",
       std::nullopt, 1 << 20, "signature is for version 1.0.1, not for version 99.0.0"},
      {"signature that names no version", "1.0.3", "timestamp:1\tfile:velmora", std::nullopt, 1 << 20,
       "does not name the version"},
      {"signature that names no version number", "1.0.3", "version:latest", std::nullopt, 1 << 20,
       "\"latest\" is not a version number"},
      {"manifest size above the limit", "1.0.3", "version:1.0.3", binary.size(), 16,
       "the release says " + std::to_string(binary.size()) + " bytes, more than the 16 bytes allowed"},
      {"no manifest size, download above the limit", "1.0.3", "version:1.0.3", std::nullopt, 16,
       "larger than the 16 bytes expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish(binary, key_.signature_of(binary, true, c.trusted), c.size, c.manifest_version);
    UpdaterSettings settings = settings_;
    settings.max_download = c.limit;
    auto found = velmora_shell::check_for_update(settings);
    ASSERT_TRUE(found && found->has_value());
    auto installed = velmora_shell::download_and_install(**found, settings, program_);
    // An unexpected install is recorded and the old program put back, so the remaining cases still
    // start from the right state.
    if (installed) {
      ADD_FAILURE() << "installed";
      velmora_testing::write_file(program_, program_text("old", marker_));
      continue;
    }
    EXPECT_NE(installed.error().find(c.expected), std::string::npos) << installed.error();
    EXPECT_EQ(velmora_testing::read_file(program_), program_text("old", marker_));
    EXPECT_EQ(app_folder(), std::vector<std::string>{"velmora"});
  }

  // A release handed in directly, signed as the running version: not newer.
  publish(binary, key_.signature_of(binary, true, "version:1.0.2"), std::nullopt, "1.0.3");
  auto found = velmora_shell::check_for_update(settings_);
  ASSERT_TRUE(found && found->has_value());
  // check_for_update wouldn't offer version 1.0.2 to a program that already runs it. Changing the
  // release by hand reaches the installer's own comparison, with the manifest and signature
  // versions in agreement.
  Release same = **found;
  same.version = "1.0.2";
  auto installed = velmora_shell::download_and_install(same, settings_, program_);
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("version 1.0.2 is not newer than the running version 1.0.2"),
            std::string::npos)
      << installed.error();

  // Within the limit and signed as what it is, the same file installs.
  publish(binary, key_.signature_of(binary, true, "timestamp:1 version:v1.0.3"), binary.size(), "1.0.3");
  UpdaterSettings exact = settings_;
  // The limit equals the file size, which shows that the bound is inclusive. The comment signed
  // here also separates its fields with a space and writes the version with a leading "v", and
  // both are accepted.
  exact.max_download = binary.size();
  found = velmora_shell::check_for_update(exact);
  ASSERT_TRUE(found && found->has_value());
  installed = velmora_shell::download_and_install(**found, exact, program_);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(velmora_testing::read_file(program_), binary);
}

TEST_F(UpdaterTest, ChecksAnswerOnlyForNewerVersionsFromATrustedHttpsEndpoint) {
  const std::string binary = program_text("new", marker_);
  // Equal and older versions aren't errors: the check succeeds and holds no release. "1.0.2-rc.1"
  // counts as older because a pre-release comes before its final version.
  for (const char* version : {"1.0.2", "1.0.1", "v1.0.2", "1.0.2-rc.1"}) {
    SCOPED_TRACE(version);
    publish(binary, key_.signature_of(binary), std::nullopt, version);
    auto found = velmora_shell::check_for_update(settings_);
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(found->has_value());
  }
  // With two numbers instead of three the version can't be compared, so this is reported as an
  // error and not as "no update".
  publish(binary, key_.signature_of(binary), std::nullopt, "1.0");
  auto malformed = velmora_shell::check_for_update(settings_);
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().find("not a version number"), std::string::npos);

  publish(binary, key_.signature_of(binary), std::nullopt);
  UpdaterSettings plain = settings_;
  // The port is right but the scheme isn't, and the message shows that the address is refused for
  // its scheme.
  plain.endpoint = "http://127.0.0.1:" + std::to_string(server_.port()) + "/latest.json";
  auto refused = velmora_shell::check_for_update(plain);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("only over HTTPS"), std::string::npos);

  // The certificate is checked: without the test's trust, the server is a stranger.
  UpdaterSettings untrusted = settings_;
  untrusted.ca_file = dir_ / "app" / "velmora";  // holds no certificate
  EXPECT_FALSE(velmora_shell::check_for_update(untrusted));

  UpdaterSettings unconfigured = settings_;
  // An empty public key turns the updater off, since no signature could be checked without one.
  unconfigured.pubkey.clear();
  auto off = velmora_shell::check_for_update(unconfigured);
  ASSERT_FALSE(off);
  EXPECT_NE(off.error().find("updates are turned off"), std::string::npos);
}

TEST(VersionOrder, FollowsSemanticVersioning) {
  // The number is the expected sign for the first version against the second. Parts compare as
  // numbers, so 10 is above 9. Build data after "+" is ignored, a number in a pre-release ranks
  // below a word, and a longer pre-release ranks above its own beginning.
  const std::vector<std::tuple<const char*, const char*, int>> cases = {
      {"1.0.3", "1.0.2", 1},
      {"1.0.10", "1.0.9", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.0.2", "v1.0.2", 0},
      {"1.0.2+build.5", "1.0.2", 0},
      {"1.0.2-rc.1", "1.0.2", -1},
      {"1.0.2-alpha", "1.0.2-alpha.1", -1},
      {"1.0.2-alpha.2", "1.0.2-alpha.10", -1},
      {"1.0.2-alpha.9", "1.0.2-beta", -1},
      {"1.0.2-1", "1.0.2-alpha", -1},
  };
  for (const auto& [a, b, order] : cases) {
    SCOPED_TRACE(std::string(a) + " vs " + b);
    auto result = velmora_shell::compare_versions(a, b);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, order);
  }
  // The last one has a major number too large for 64 bits, which must be refused and not wrap
  // around. The others have missing or empty parts, or a letter where a number belongs.
  for (const char* bad : {"", "1.0", "1.0.x", "1..2", "1.0.2-", "1.0.2-a..b", "99999999999999999999.0.0"})
    EXPECT_FALSE(velmora_shell::compare_versions(bad, "1.0.0")) << bad;
}

TEST(SelfContainedProgram, OnlyAUserOwnedWritableCopyMayReplaceItself) {
  TempDir dir;
  velmora_testing::write_file(dir / "velmora", "program");
  EXPECT_TRUE(velmora_shell::self_contained_program(dir / "velmora"));

  // A system program, a path with no file and a folder all get the same kind of refusal, which
  // points to the package manager.
  for (const std::filesystem::path& managed :
       {std::filesystem::path("/usr/bin/env"), dir / "missing", dir.path()}) {
    auto refused = velmora_shell::self_contained_program(managed);
    ASSERT_FALSE(refused) << managed;
    EXPECT_NE(refused.error().find("package manager"), std::string::npos);
  }
}

}  // namespace
