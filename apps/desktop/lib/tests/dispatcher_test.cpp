#include <gtest/gtest.h>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/dispatcher.hpp"

namespace velmora_desktop_lib {
namespace {

TEST(CommandErrorJson, UsesTheExternallyTaggedForm) {
  EXPECT_EQ(velmora_json::dump(CommandError::password_required().to_json()), R"("PasswordRequired")");
  EXPECT_EQ(velmora_json::dump(CommandError::unknown_handle(12).to_json()), R"({"UnknownHandle":12})");
  EXPECT_EQ(velmora_json::dump(CommandError::engine("render failed: x").to_json()),
            R"({"Engine":"render failed: x"})");
  EXPECT_EQ(velmora_json::dump(CommandError::doc("nothing to undo").to_json()), R"({"Doc":"nothing to undo"})");
  EXPECT_EQ(velmora_json::dump(CommandError::annot("a").to_json()), R"({"Annot":"a"})");
  EXPECT_EQ(velmora_json::dump(CommandError::ocr("o").to_json()), R"({"Ocr":"o"})");
  EXPECT_EQ(velmora_json::dump(CommandError::io("No such file or directory (os error 2)").to_json()),
            R"j({"Io":"No such file or directory (os error 2)"})j");
}

TEST(Dispatcher, AnswersOnceAndReadsArgumentsByTheShellRules) {
  Dispatcher d;
  d.add("undo_cmd", [](AppContext&, const Json& args) -> Reply {
    auto handle = arg<std::uint64_t>(args, "undo_cmd", "handle");
    if (!handle) return std::unexpected(handle.error());
    auto password = arg<std::optional<std::string>>(args, "undo_cmd", "password");
    if (!password) return std::unexpected(password.error());
    return Json(*handle);
  });
  AppContext context;
  auto run = [&](std::string_view name, std::string_view args) {
    std::optional<Reply> answer;
    int answers = 0;
    bool handled = d.dispatch(context, name, *velmora_json::parse(args), [&](Reply r) {
      answer = std::move(r);
      ++answers;
    }, {});
    EXPECT_EQ(answers, handled ? 1 : 0);
    return answer;
  };
  EXPECT_EQ(run("undo_cmd", R"({"handle": 4})")->value(), Json(4));
  EXPECT_EQ(run("undo_cmd", R"({"handle": 4, "password": null})")->value(), Json(4));
  EXPECT_EQ(run("undo_cmd", "{}")->error(), Json("command undo_cmd missing required key handle"));
  EXPECT_EQ(run("undo_cmd", R"({"handle": "4"})")->error(),
            Json("invalid args `handle` for command `undo_cmd`: invalid type: string \"4\", expected u64"));
  EXPECT_EQ(run("undo_cmd", R"({"handle": 4, "password": 5})")->error(),
            Json("invalid args `password` for command `undo_cmd`: invalid type: integer `5`, expected a string"));
  EXPECT_FALSE(run("Undo_cmd", R"({"handle": 4})").has_value());
  EXPECT_EQ(command_not_found("Undo_cmd"), "Command Undo_cmd not found");
}

}  // namespace
}  // namespace velmora_desktop_lib
