#pragma once
// Fixtures and independent-reader checks shared by the encryption tests.

#include <velmora_crypt/encrypt.hpp>
#include <velmora_testing/testing.hpp>

#include <pdfobj/graph.hpp>
#include <pdfobj/reader.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace crypt_test {

using velmora_crypt::Bytes;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// A file in a test folder holding `data`.
inline std::filesystem::path put(const velmora_testing::TempDir& dir, std::string_view name,
                                 std::string_view data) {
  const auto path = dir / name;
  velmora_testing::write_file(path, data);
  return path;
}

inline velmora_testing::ProgramResult qpdf(std::vector<std::string> args) {
  args.insert(args.begin(), "qpdf");
  return velmora_testing::run_program(args);
}

// qpdf's report of a file's encryption, read with `password`.
inline std::string show_encryption(const std::filesystem::path& file, const std::string& password) {
  return qpdf({"--show-encryption", "--password=" + password, file.string()}).out;
}

// The file decrypted by qpdf with `password`; empty when qpdf refuses it.
inline std::string qpdf_decrypt(const velmora_testing::TempDir& dir, const std::filesystem::path& file,
                                const std::string& password) {
  const auto out = dir / "qpdf-decrypted.pdf";
  std::filesystem::remove(out);
  const auto r = qpdf({"--password=" + password, "--decrypt", file.string(), out.string()});
  if (r.exit_code != 0 && r.exit_code != 3) return {};
  return velmora_testing::read_file(out);
}

// Encrypts `plain` with qpdf: `how` is what follows "--encrypt USER OWNER".
inline Bytes qpdf_encrypt(const velmora_testing::TempDir& dir, const std::string& plain,
                          const std::string& user, const std::string& owner,
                          const std::vector<std::string>& how) {
  const auto in = put(dir, "qpdf-in.pdf", plain);
  const auto out = dir / "qpdf-encrypted.pdf";
  std::vector<std::string> args = {"--allow-weak-crypto", "--object-streams=disable", "--encrypt", user,
                                   owner};
  args.insert(args.end(), how.begin(), how.end());
  args.insert(args.end(), {"--", in.string(), out.string()});
  const auto r = qpdf(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return bytes_of(velmora_testing::read_file(out));
}

// Our own graph of a file as stored (nothing decrypted).
inline pdfobj::Graph load_as_stored(const Bytes& pdf) {
  pdfobj::LoadOptions options;
  options.decrypt = false;
  auto g = pdfobj::load(std::span<const std::uint8_t>(pdf), options);
  EXPECT_TRUE(g.has_value()) << (g ? "" : g.error().message());
  return g ? std::move(*g) : pdfobj::Graph();
}

// The Encrypt dictionary of a file as stored.
inline pdfobj::Dictionary stored_encrypt_dict(const Bytes& pdf) {
  const pdfobj::Graph g = load_as_stored(pdf);
  const pdfobj::Object* e = g.trailer().get("Encrypt");
  if (!e) return {};
  const pdfobj::Dictionary* d = g.resolve(*e).if_dict();
  return d ? *d : pdfobj::Dictionary();
}

}  // namespace crypt_test
