/*
 * Checks base64_decode on input it must accept and on input it must refuse, down to the exact
 * error text.
 */
#include <gtest/gtest.h>

#include <string>

#include <velmora_utf/base64.hpp>

namespace {

// Folds both outcomes into one string, so a single comparison covers bytes and errors.
std::string decoded(std::string_view text) {
  auto r = velmora_utf::base64_decode(text);
  return r ? std::string(r->begin(), r->end()) : "error: " + r.error();
}

TEST(Base64, DecodesCanonicalStandardBase64) {
  EXPECT_EQ(decoded(""), "");
  EXPECT_EQ(decoded("Zg=="), "f");
  EXPECT_EQ(decoded("Zm8="), "fo");
  EXPECT_EQ(decoded("Zm9v"), "foo");
  EXPECT_EQ(decoded("+/+/"), "\xfb\xff\xbf");
  EXPECT_EQ(decoded("AAAA"), std::string(3, '\0'));
}

TEST(Base64, RefusesEverythingElse) {
  // A bad length is reported before a bad byte, as the trailing newline shows. In "Zh==" the h is
  // 33, binary 100001, and its low four bits belong to no byte, so they must be zero.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zg", "error: length 2 is not a multiple of 4"},
      {"Zg=", "error: length 3 is not a multiple of 4"},
      {"Zm9v\n", "error: length 5 is not a multiple of 4"},
      {"Zm 9", "error: invalid byte 0x20 at offset 2"},
      {"Zm-_", "error: invalid '-' at offset 2"},
      {"Z===", "error: invalid '=' at offset 1"},
      {"Zg=a", "error: invalid '=' at offset 2"},
      {"Zh==", "error: the last symbol has bits set beyond the data"},
      {"Zm9=", "error: the last symbol has bits set beyond the data"},
      {"Zg==Zg==", "error: invalid '=' at offset 2"},
  };
  for (auto [text, error] : cases) EXPECT_EQ(decoded(text), error) << text;
}

}  // namespace
