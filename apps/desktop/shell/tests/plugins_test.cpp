/*
 * Checks the rules behind the dialog, opener, process and drag-and-drop features without opening a
 * window. JSON arguments go in, and either a filled options struct or an exact error text naming
 * the command and key comes out. Other tests cover plain decisions on text: which addresses may be
 * opened, which dropped entries are local files, and where the data and cache folders lie.
 */
#include <gtest/gtest.h>
#include <velmora_shell/plugins.hpp>

namespace {

using velmora_json::Json;
namespace plugin = velmora_shell::plugin;

// A null key must act exactly like an absent one, so both texts run through the same checks.
TEST(FileDialogOptions, DefaultsWhenKeysAreAbsentOrNull) {
  for (auto text :
       {R"({})", R"({"multiple":null,"directory":null,"filters":null,"title":null,"defaultPath":null})"}) {
    auto options = velmora_shell::read_file_dialog_options(plugin::kDialogOpen, Json::parse(text));
    ASSERT_TRUE(options) << text;
    EXPECT_FALSE(options->multiple);
    EXPECT_FALSE(options->directory);
    EXPECT_TRUE(options->filters.empty());
    EXPECT_FALSE(options->title);
    EXPECT_FALSE(options->default_path);
  }
}

TEST(FileDialogOptions, ReadsEveryKey) {
  auto options = velmora_shell::read_file_dialog_options(
      plugin::kDialogOpen, Json::parse(R"({"multiple":true,"directory":false,"title":"Pick",
        "defaultPath":"/home/u/a.pdf",
        "filters":[{"name":"PDF","extensions":["pdf"]},{"name":"JPEG or PNG","extensions":["jpg","jpeg","png"]}]})"));
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->multiple);
  EXPECT_EQ(options->title, "Pick");
  EXPECT_EQ(options->default_path, "/home/u/a.pdf");
  ASSERT_EQ(options->filters.size(), 2u);
  EXPECT_EQ(options->filters[1].name, "JPEG or PNG");
  EXPECT_EQ(options->filters[1].extensions, (std::vector<std::string>{"jpg", "jpeg", "png"}));
}

// The command name passed in ends up in the message, so these cases use the save dialog while the
// tests above use the open dialog. Reading stops with an error even where just one filter in the
// list is incomplete.
TEST(FileDialogOptions, ReportsTheKeyThatDoesNotRead) {
  struct Case {
    std::string_view args;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"multiple":"yes"})",
       "invalid args `multiple` for command `plugin:dialog|save`: invalid type: string \"yes\", expected a "
       "boolean"},
      {R"({"filters":[{"extensions":["pdf"]}]})",
       "invalid args `filters` for command `plugin:dialog|save`: missing field `name`"},
      {R"({"filters":{"name":"PDF"}})",
       "invalid args `filters` for command `plugin:dialog|save`: invalid type: map, expected a sequence"},
      {R"({"defaultPath":5})",
       "invalid args `defaultPath` for command `plugin:dialog|save`: invalid type: integer `5`, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    auto options = velmora_shell::read_file_dialog_options(plugin::kDialogSave, Json::parse(c.args));
    ASSERT_FALSE(options) << c.args;
    EXPECT_EQ(options.error(), c.error);
  }
}

// Builds a glob in which each letter becomes a pair of its two cases, since glob matching normally
// respects case. Digits have no case and stay as they are, as the 2 in "woff2" does.
TEST(ExtensionPattern, MatchesAnyLetterCase) {
  EXPECT_EQ(velmora_shell::extension_pattern("pdf"), "*.[pP][dD][fF]");
  EXPECT_EQ(velmora_shell::extension_pattern("JPG"), "*.[jJ][pP][gG]");
  EXPECT_EQ(velmora_shell::extension_pattern("woff2"), "*.[wW][oO][fF][fF]2");
  // A lone star means every file and is passed through. Inside a longer extension a star is a
  // literal character, so it is put in brackets to lose its wildcard meaning.
  EXPECT_EQ(velmora_shell::extension_pattern("*"), "*");
  EXPECT_EQ(velmora_shell::extension_pattern("a*b"), "*.[aA][*][bB]");
}

TEST(MessageDialogOptions, NeedsAMessageAndAKnownKind) {
  auto plain = velmora_shell::read_message_dialog_options(plugin::kDialogMessage,
                                                          Json::parse(R"({"message":"Saved"})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->message, "Saved");
  // Without a `kind`, the dialog is an information message.
  EXPECT_EQ(plain->kind, velmora_shell::MessageKind::Info);
  EXPECT_FALSE(plain->title);

  auto warning = velmora_shell::read_message_dialog_options(
      plugin::kDialogAsk, Json::parse(R"({"message":"Discard?","title":"Velmora","kind":"warning"})"));
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->kind, velmora_shell::MessageKind::Warning);
  EXPECT_EQ(warning->title, "Velmora");
  EXPECT_EQ(velmora_shell::read_message_dialog_options(plugin::kDialogAsk,
                                                       Json::parse(R"({"message":"x","kind":"error"})"))
                ->kind,
            velmora_shell::MessageKind::Error);

  // The message is the one required key; title and kind may be left out. A kind outside the three
  // known names is an error and doesn't fall back to information.
  EXPECT_EQ(velmora_shell::read_message_dialog_options(plugin::kDialogConfirm, Json::parse(R"({})")).error(),
            "command plugin:dialog|confirm missing required key message");
  EXPECT_EQ(velmora_shell::read_message_dialog_options(plugin::kDialogConfirm,
                                                       Json::parse(R"({"message":"x","kind":"loud"})"))
                .error(),
            "invalid args `kind` for command `plugin:dialog|confirm`: unknown variant `loud`, expected one "
            "of `info`, "
            "`warning`, `error`");
}

TEST(OpenUrl, OnlyTheOpenersSchemes) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/help", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:someone@example.com", true},
      {"tel:+4912345", true},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"https:example.com", false},
      {"https://", false},
      {"velmora://localhost/", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--flag", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto checked = velmora_shell::check_open_url(c.url);
    EXPECT_EQ(checked.has_value(), c.allowed) << c.url;
  }
  EXPECT_EQ(velmora_shell::check_open_url("file:///x").error(), "not allowed to open url file:///x");
}

TEST(ExitCode, ZeroUnlessGiven) {
  EXPECT_EQ(*velmora_shell::read_exit_code(Json::parse("{}")), 0);
  EXPECT_EQ(*velmora_shell::read_exit_code(Json::parse(R"({"code":null})")), 0);
  EXPECT_EQ(*velmora_shell::read_exit_code(Json::parse(R"({"code":3})")), 3);
  // A fraction isn't rounded. The next value is 2 to the power of 32, which would turn into 0 if
  // it were cut to 32 bits, so it has to be refused as well.
  EXPECT_FALSE(velmora_shell::read_exit_code(Json::parse(R"({"code":1.5})")));
  EXPECT_FALSE(velmora_shell::read_exit_code(Json::parse(R"({"code":4294967296})")));
}

// The first argument stands for the folder from the environment and the second for the home
// folder. The XDG rules accept only absolute paths, so an unset, empty or relative value leads to
// the default below the home folder.
TEST(DataFolders, FollowTheXdgRules) {
  EXPECT_EQ(velmora_shell::app_data_dir("/data", "/home/u"), "/data/velmora");
  EXPECT_EQ(velmora_shell::app_data_dir(std::nullopt, "/home/u"), "/home/u/.local/share/velmora");
  EXPECT_EQ(velmora_shell::app_data_dir("", "/home/u"), "/home/u/.local/share/velmora");
  EXPECT_EQ(velmora_shell::app_data_dir("relative/dir", "/home/u"), "/home/u/.local/share/velmora");
  EXPECT_EQ(velmora_shell::app_cache_dir("/c", "/home/u"), "/c/velmora");
  EXPECT_EQ(velmora_shell::app_cache_dir(std::nullopt, "/home/u"), "/home/u/.cache/velmora");
}

}  // namespace

TEST(DroppedUriList, KeepsOnlyLocalFilesInOrder) {
  // Three of the eight lines survive. The comment, the web address, the file on another host, the
  // name with an encoded zero byte and the blank line are dropped. An empty host and "localhost"
  // both mean this machine, the scheme may be in capitals, and a line may end in a bare line feed.
  const std::string list =
      "# dragged from the file manager\r\n"
      "file:///home/ann/Report%20final.pdf\r\n"
      "https://example.com/remote.pdf\r\n"
      "file://otherhost/share/x.pdf\r\n"
      "file://localhost/tmp/photo.PNG\r\n"
      "file:///tmp/bad%00name.pdf\r\n"
      "FILE:///tmp/notes.txt\n"
      "\r\n";
  EXPECT_EQ(velmora_shell::local_paths_from_uri_list(list),
            (std::vector<std::string>{"/home/ann/Report final.pdf", "/tmp/photo.PNG", "/tmp/notes.txt"}));
  EXPECT_TRUE(velmora_shell::local_paths_from_uri_list("").empty());
}

// An empty path, a relative one and an absolute one that doesn't exist are each refused; a folder
// is accepted as well as a file.
TEST(RevealItem, NeedsAnAbsolutePathThatExists) {
  EXPECT_TRUE(velmora_shell::check_reveal_path("/tmp"));
  for (const char* bad : {"", "relative/file.pdf", "/no/such/file.pdf"})
    EXPECT_FALSE(velmora_shell::check_reveal_path(bad)) << bad;
}
