/*
 * Pins down the text formats between the page and the native side: command messages coming in, and
 * answers, events and channel messages going out as JSON or script text. Parsing returns either a
 * message or an exact error text, so most checks compare whole strings. The reply tests hand a
 * Reply a sink that writes into a Sent, then count what arrives. They show that one command gives
 * exactly one answer, whether it is answered, dropped, moved or replaced. Argument reading is
 * checked last, with its error texts for missing and mistyped keys.
 */
#include <gtest/gtest.h>
#include <velmora_shell/bridge.hpp>

#include <optional>
#include <vector>

namespace {

using velmora_shell::Json;
using velmora_shell::Reply;

TEST(CommandMessage, ReadsNameAndArguments) {
  auto message =
      velmora_shell::parse_command_message(R"({"cmd":"rotate_page_cmd","args":{"handle":3,"pageIndex":0}})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->cmd, "rotate_page_cmd");
  EXPECT_EQ(message->args, Json::parse(R"({"handle":3,"pageIndex":0})"));

  // Absent and null arguments both come out as an empty object, so a command handler can look up
  // keys without first testing for null.
  for (auto text : {R"({"cmd":"close_window"})", R"({"cmd":"close_window","args":null})"}) {
    auto bare = velmora_shell::parse_command_message(text);
    ASSERT_TRUE(bare) << text;
    EXPECT_TRUE(bare->args.is_object() && bare->args.empty()) << text;
  }
}

TEST(CommandMessage, RefusesMalformedMessages) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Each text breaks one rule. The last one matters because many JSON parsers silently keep one of
  // two equal keys; here `a` given twice is an error.
  const Case cases[] = {
      {R"(["cmd"])", "invalid command message: expected an object"},
      {R"({"args":{}})", "invalid command message: `cmd` must be a command name"},
      {R"({"cmd":7})", "invalid command message: `cmd` must be a command name"},
      {R"({"cmd":"x","args":[1]})", "invalid command message: the arguments of x must be an object"},
      {R"({"cmd":"x","args":{"a":1,"a":2}})", "invalid command message: duplicate field `a`"},
  };
  for (const auto& c : cases) {
    auto message = velmora_shell::parse_command_message(c.text);
    ASSERT_FALSE(message) << c.text;
    EXPECT_EQ(message.error(), c.error) << c.text;
  }
  // The text ends in the middle of the object. Only the prefix is compared, as the rest of the
  // message is the parser's own wording.
  auto broken = velmora_shell::parse_command_message("{\"cmd\":");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("invalid command message: "));
}

TEST(Answers, AreTaggedJsonTexts) {
  EXPECT_EQ(velmora_shell::ok_reply(nullptr), R"({"ok":null})");
  EXPECT_EQ(velmora_shell::ok_reply(Json::parse(R"({"handle":4,"page_count":2})")),
            R"({"ok":{"handle":4,"page_count":2}})");
  // An error payload may be a bare string or an object, and both are nested under `err` unchanged.
  EXPECT_EQ(velmora_shell::err_reply(Json("PasswordRequired")), R"({"err":"PasswordRequired"})");
  EXPECT_EQ(velmora_shell::err_reply(Json::parse(R"({"UnknownHandle":12})")),
            R"({"err":{"UnknownHandle":12}})");
  EXPECT_EQ(velmora_shell::command_not_found("nope"), "Command nope not found");
}

TEST(Scripts, PassNamesAndPayloadsAsLiterals) {
  EXPECT_EQ(velmora_shell::event_script("close-requested", nullptr),
            R"(window.__velmoraEvent && window.__velmoraEvent("close-requested", null);)");
  // The id is the largest 64-bit unsigned value, so a signed or floating-point conversion on the
  // way to the script would change its digits.
  EXPECT_EQ(
      velmora_shell::channel_script(18446744073709551615u, Json::parse(R"({"kind":"merging"})")),
      R"(window.__velmoraChannel && window.__velmoraChannel(18446744073709551615, {"kind":"merging"});)");
  // Quotes, a closing script tag and line separators stay inside the string.
  const auto script = velmora_shell::event_script("e", Json("a\"b</script>\n\xE2\x80\xA8\xE2\x80\xA9"));
  EXPECT_EQ(script,
            "window.__velmoraEvent && window.__velmoraEvent(\"e\", \"a\\\"b</script>\\n\\u2028\\u2029\");");
}

// Collects what a reply sends.
struct Sent {
  std::vector<std::string> texts;
  // The sink keeps a pointer to this object. A Sent must therefore stay in place and outlive the
  // Reply that uses it, which is why the tests declare it first.
  Reply::Sink sink() {
    return [this](std::string text) { texts.push_back(std::move(text)); };
  }
};

TEST(ReplyTest, AnswersOnceThenStaysQuiet) {
  Sent sent;
  {
    Reply reply("open_document", sent.sink());
    EXPECT_TRUE(reply.pending());
    reply.err(Json("PasswordRequired"));
    EXPECT_FALSE(reply.pending());
    // The second answer is ignored without an error, and the list below still holds just the
    // first.
    reply.ok(nullptr);
  }
  EXPECT_EQ(sent.texts, std::vector<std::string>{R"({"err":"PasswordRequired"})"});
}

TEST(ReplyTest, DroppedUnansweredItStillAnswers) {
  Sent sent;
  { Reply reply("run_flow_cmd", sent.sink()); }
  EXPECT_EQ(sent.texts,
            std::vector<std::string>{R"({"err":"command run_flow_cmd ended without an answer"})"});
}

// A move carries the duty to answer with it. The moved-from reply is no longer pending, so its
// destructor at the end of the block sends nothing, as the empty list after the block shows.
TEST(ReplyTest, MovingHandsOverTheOneAnswer) {
  Sent sent;
  std::optional<Reply> later;
  {
    Reply reply("export_page_images_cmd", sent.sink());
    later.emplace(std::move(reply));
    EXPECT_FALSE(reply.pending());
  }
  EXPECT_TRUE(sent.texts.empty());
  later->ok(Json(3));
  EXPECT_EQ(sent.texts, std::vector<std::string>{R"({"ok":3})"});

  Sent first;
  Sent second;
  Reply a("a", first.sink());
  a = Reply("b", second.sink());  // the replaced, unanswered reply answers
  EXPECT_EQ(first.texts, std::vector<std::string>{R"({"err":"command a ended without an answer"})"});
  // One text in `second` also proves that the temporary "b", emptied by the move assignment,
  // stayed silent when it was destroyed.
  a.ok(true);
  EXPECT_EQ(second.texts, std::vector<std::string>{R"({"ok":true})"});
}

TEST(ReadArg, GivesThePromisedTexts) {
  const Json args = Json::parse(R"({"handle":3,"path":null,"pageIndex":-1,"name":"x"})");
  EXPECT_EQ(*velmora_shell::read_arg<std::uint64_t>("save_document", args, "handle"), 3u);
  EXPECT_EQ(velmora_shell::read_arg<std::uint64_t>("save_document", args, "missing").error(),
            "command save_document missing required key missing");
  EXPECT_EQ(
      velmora_shell::read_arg<std::uint32_t>("rotate_page_cmd", args, "pageIndex").error(),
      "invalid args `pageIndex` for command `rotate_page_cmd`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(velmora_shell::read_arg<std::string>("save_document_as", args, "path").error(),
            "invalid args `path` for command `save_document_as`: invalid type: null, expected a string");
  // For an optional type, a null value and an absent key both read as no value, where the plain
  // string above reports an error.
  EXPECT_EQ(*velmora_shell::read_arg<std::optional<std::string>>("open_document", args, "path"),
            std::nullopt);
  EXPECT_EQ(*velmora_shell::read_arg<std::optional<std::string>>("open_document", args, "password"),
            std::nullopt);
  EXPECT_EQ(*velmora_shell::read_arg<std::optional<std::string>>("open_document", args, "name"), "x");
}

}  // namespace
