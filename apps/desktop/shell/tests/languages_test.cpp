#include <gtest/gtest.h>
#include <velmora_shell/languages.hpp>

namespace {

using Names = std::vector<std::string>;

TEST(LanguageTags, FollowTheUsersLocaleNamesInOrder) {
  struct Case {
    Names names;
    Names tags;
  };
  const Case cases[] = {
      // LANGUAGE=de with LANG=C.UTF-8: the language list wins over the C locale.
      {{"de", "C"}, {"de"}},
      // LANGUAGE=pt_BR:ja
      {{"pt_BR", "pt", "ja", "C"}, {"pt-BR", "pt", "ja"}},
      // LANG=de_DE.UTF-8@euro and its reduced forms.
      {{"de_DE.UTF-8@euro", "de_DE@euro", "de_DE.UTF-8", "de_DE", "de.UTF-8@euro", "de@euro", "de.UTF-8",
        "de", "C"},
       {"de-DE", "de"}},
      {{"zh_TW", "zh", "zh_TW", "C"}, {"zh-TW", "zh"}},
      // Nothing but the C locale leaves the web view's own default.
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX", "C"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velmora_shell::language_tags(c.names), c.tags) << testing::PrintToString(c.names);
  }
}

}  // namespace
