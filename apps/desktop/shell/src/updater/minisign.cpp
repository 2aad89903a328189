/*
 * Reads minisign public keys and signature files and checks data against them with OpenSSL's
 * Ed25519. The two readers check the form and sizes of the decoded bytes before cutting them into
 * fixed arrays, and verify_minisign works on the results. It accepts data only if the key ids
 * agree, the signature fits the contents and the global signature fits the trusted comment. Errors
 * are returned as text without a final full stop, so that callers can set them into a sentence.
 */
#include "velmora_shell/minisign.hpp"

#include <velmora_utf/base64.hpp>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace velmora_shell {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits into lines, taking "\r\n" as well as "\n"; a final newline ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into text, which must outlive them. "a\nb\n" gives two lines, but "a\n\n"
  // gives "a" and an empty one, which counts towards the line totals the readers check.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Does no bounds check: the caller must already know that bytes holds at least from + N elements,
// which is why the readers compare exact sizes first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& bytes, std::size_t from) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), N, out.begin());
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Returns false when OpenSSL cannot set up the key or context as well as when the signature does
// not match, so a failure inside the library never passes as verified.
bool ed25519_verifies(const MinisignPublicKey& key, std::span<const std::uint8_t> signature,
                      std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a
  // separate digest here.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::expected<std::array<std::uint8_t, 64>, std::string> blake2b512(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 64> digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1 ||
      length != digest.size()) {
    return std::unexpected(std::string("cannot compute the BLAKE2b-512 digest"));
  }
  return digest;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view text) {
  auto lines = lines_of(text);
  // The comment line is optional, so a bare base64 line is accepted too. Exactly one line must
  // remain after it is dropped.
  if (!lines.empty() && lines.front().starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return std::unexpected(std::string("the public key is not a minisign public key"));
  auto bytes = velmora_utf::base64_decode(lines.front());
  if (!bytes) return std::unexpected(fmt::format("the public key is not valid base64: {}", bytes.error()));
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2 and
  // 10 below.
  if (bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::unexpected(std::string("the public key is not an Ed25519 minisign key"));
  }
  MinisignPublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view text) {
  const auto lines = lines_of(text);
  // The order is fixed: untrusted comment, signature, trusted comment, global signature. An extra
  // blank line at the end makes five lines and is refused.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string("the signature is not a minisign signature"));
  }
  auto signature = velmora_utf::base64_decode(lines[1]);
  if (!signature)
    return std::unexpected(fmt::format("the signature is not valid base64: {}", signature.error()));
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. "Ed" signs the
  // data itself, "ED" its BLAKE2b-512 digest.
  if (signature->size() != 74 || (*signature)[0] != 'E' ||
      ((*signature)[1] != 'd' && (*signature)[1] != 'D')) {
    return std::unexpected(std::string("the signature is not an Ed25519 minisign signature"));
  }
  auto global = velmora_utf::base64_decode(lines[3]);
  if (!global || global->size() != 64) {
    return std::unexpected(std::string("the signature's trusted comment has no valid signature"));
  }
  MinisignSignature out;
  out.prehashed = (*signature)[1] == 'D';
  copy_into(out.key_id, *signature, 2);
  copy_into(out.signature, *signature, 10);
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(out.global_signature, *global, 0);
  return out;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data) {
  // Comparing ids first gives a clear message for a wrong key; the id by itself proves nothing,
  // and the signature checks still follow.
  if (signature.key_id != key.key_id) {
    return std::unexpected(fmt::format("the update is signed with key {}, not with this program's key {}",
                                       key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  bool verified = false;
  if (signature.prehashed) {
    auto digest = blake2b512(data);
    if (!digest) return std::unexpected(digest.error());
    verified = ed25519_verifies(key, signature.signature, *digest);
  } else {
    verified = ed25519_verifies(key, signature.signature, data);
  }
  if (!verified) return std::unexpected(std::string("the update's signature does not match its contents"));

  // The global signature covers the 64 signature bytes followed by the comment text without its
  // "trusted comment: " prefix. This ties the comment to this one signature, so it cannot be moved
  // to another.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (!ed25519_verifies(key, signature.global_signature, global_message)) {
    return std::unexpected(std::string("the update's trusted comment does not match its signature"));
  }
  return {};
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  std::string text;
  // The id is a little-endian number, so its bytes are printed last to first: 01 02 03 04 05 06 07
  // 08 becomes "0807060504030201".
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) text += fmt::format("{:02X}", *it);
  return text;
}

}  // namespace velmora_shell
