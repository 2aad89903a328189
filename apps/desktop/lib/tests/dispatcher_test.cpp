#include <gtest/gtest.h>

#include <algorithm>

#include <velmora_testing/testing.hpp>

#include "app_session.hpp"
#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"
#include "velmora_desktop_lib/dispatcher.hpp"
#include "velmora_desktop_lib/startup.hpp"

namespace velmora_desktop_lib {
namespace {

TEST(CommandErrorJson, UsesTheExternallyTaggedForm) {
  EXPECT_EQ(velmora_json::dump(CommandError::password_required().to_json()), R"("PasswordRequired")");
  EXPECT_EQ(velmora_json::dump(CommandError::unknown_handle(12).to_json()), R"({"UnknownHandle":12})");
  EXPECT_EQ(velmora_json::dump(CommandError::engine("render failed: x").to_json()),
            R"({"Engine":"render failed: x"})");
  EXPECT_EQ(velmora_json::dump(CommandError::doc("nothing to undo").to_json()),
            R"({"Doc":"nothing to undo"})");
  EXPECT_EQ(velmora_json::dump(CommandError::annot("a").to_json()), R"({"Annot":"a"})");
  EXPECT_EQ(velmora_json::dump(CommandError::ocr("o").to_json()), R"({"Ocr":"o"})");
  EXPECT_EQ(velmora_json::dump(CommandError::io("No such file or directory (os error 2)").to_json()),
            R"j({"Io":"No such file or directory (os error 2)"})j");
}

// The page's typed calls are written from the manifest: a command served
// without its entry, or an entry without a row, would go unchecked.
TEST(Dispatcher, ServesExactlyTheCommandsOfTheManifest) {
  Dispatcher d;
  register_all_commands(d);
  for (std::string_view name : manifest::all_commands) EXPECT_TRUE(d.has(name)) << name;
  EXPECT_EQ(d.size(), manifest::all_commands.size());
}

TEST(Dispatcher, AnswersOnceAndReadsArgumentsByTheShellRules) {
  Dispatcher d;
  add_commands(d, {command("undo_cmd", {"handle", "password"},
                           [](AppContext&, std::uint64_t handle, const std::optional<std::string>&) -> Reply {
                             return Json(handle);
                           })});
  AppContext context;
  auto run = [&](std::string_view name, std::string_view args) {
    std::optional<Reply> answer;
    int answers = 0;
    bool handled = d.dispatch(context, name, *velmora_json::parse(args),
                              [&](Reply r) {
                                answer = std::move(r);
                                ++answers;
                              },
                              {});
    EXPECT_EQ(answers, handled ? 1 : 0);
    return answer;
  };
  EXPECT_EQ(run("undo_cmd", R"({"handle": 4})")->value(), Json(4));
  EXPECT_EQ(run("undo_cmd", R"({"handle": 4, "password": null})")->value(), Json(4));
  EXPECT_EQ(run("undo_cmd", "{}")->error(), Json("command undo_cmd missing required key handle"));
  EXPECT_EQ(run("undo_cmd", R"({"handle": "4"})")->error(),
            Json("invalid args `handle` for command `undo_cmd`: invalid type: string \"4\", expected u64"));
  EXPECT_EQ(
      run("undo_cmd", R"({"handle": 4, "password": 5})")->error(),
      Json("invalid args `password` for command `undo_cmd`: invalid type: integer `5`, expected a string"));
  // The keys are read in the row's order: the first that cannot be read answers.
  EXPECT_EQ(run("undo_cmd", R"({"password": 5})")->error(),
            Json("command undo_cmd missing required key handle"));
  EXPECT_FALSE(run("Undo_cmd", R"({"handle": 4})").has_value());
  EXPECT_EQ(command_not_found("Undo_cmd"), "Command Undo_cmd not found");
}

// The flow commands over one session shared by the flow tests (PDFium is
// bound once a process).
struct FlowApp {
  Dispatcher d;
  AppContext app;

  FlowApp() {
    register_flow_commands(d);
    const auto& session = app_session();
    EXPECT_TRUE(session) << session.error().message();
    if (session) app.session = *session;
  }
};

// The tasks of asynchronous commands wait here until the test runs them, so
// the order of dispatch and run is the test's, not the machine's.
TEST(FlowCommands, ACancelAfterARunIsDispatchedIsNeverLostAndASecondRunIsRefused) {
  FlowApp flows;
  ASSERT_TRUE(flows.app.session);
  auto& [d, app] = flows;
  velmora_testing::TempDir out;
  std::vector<std::function<void()>> waiting;
  const TaskRunner later = [&](std::optional<std::uint64_t>, std::function<void()> task) {
    waiting.push_back(std::move(task));
  };
  std::vector<Reply> answers;
  const auto send = [&](std::string_view name, const Json& args) {
    d.dispatch(
        app, name, args, [&](Reply r) { answers.push_back(std::move(r)); }, later);
  };
  // A merge flow without inputs reaches its merge stage, where it looks at the flag.
  const Json run = {{"request",
                     {{"flow", {{"steps", Json::array({{{"op", "merge"}}})}}},
                      {"inputs", Json::array()},
                      {"outputDir", out.path().string()}}}};

  send("cancel_flow_cmd", Json::object());  // left over from before: forgotten by the next run
  send("run_flow_cmd", run);
  send("run_flow_cmd", run);
  send("cancel_flow_cmd", Json::object());  // sent before the run's task starts
  ASSERT_EQ(waiting.size(), 1u);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1].error(),
            Json({{"Doc", "A flow is already running. Wait for it to finish, or stop it first."}}));
  waiting[0]();
  ASSERT_EQ(answers.size(), 4u);
  ASSERT_TRUE(answers[3]) << answers[3].error().dump();
  EXPECT_EQ((*answers[3])["cancelled"], true);

  // Once it has ended, a new run may start, and it starts without the old cancel.
  send("run_flow_cmd", run);
  ASSERT_EQ(waiting.size(), 2u);
  waiting[1]();
  ASSERT_TRUE(answers.back()) << answers.back().error().dump();
  EXPECT_EQ((*answers.back())["cancelled"], false);
}

// The page sends a cancel when it sees the first file finish: that file is
// kept, no other starts, and the summary says the run stopped early.
TEST(FlowCommands, ACancelAfterTheFirstFileStopsBeforeTheSecond) {
  FlowApp flows;
  ASSERT_TRUE(flows.app.session);
  auto& [d, app] = flows;
  velmora_testing::TempDir out;
  std::vector<Reply> answers;
  const auto send = [&](std::string_view name, const Json& args) {
    d.dispatch(
        app, name, args, [&](Reply r) { answers.push_back(std::move(r)); },
        [](std::optional<std::uint64_t>, std::function<void()> task) { task(); });
  };
  std::vector<std::string> progress;
  app.send_channel = [&](std::uint64_t channel, const Json& message) {
    EXPECT_EQ(channel, 3u);
    progress.push_back(message["kind"].get<std::string>());
    if (message["kind"] == "fileFinished") send("cancel_flow_cmd", Json::object());
  };
  Json inputs = Json::array();
  for (const char* name : {"libreoffice-writer.pdf", "ghostscript-ps2pdf.pdf", "chromium-print.pdf"})
    inputs.push_back((velmora_testing::source_dir() / "tests/corpus" / name).string());
  const Json flow = {
      {"name", "Share"},
      {"steps", {{{"op", "rotate"}, {"degrees", 90}}, {{"op", "redact"}, {"terms", {"the"}}}}}};
  send("run_flow_cmd", {{"request", {{"flow", flow}, {"inputs", inputs}, {"outputDir", out.path().string()}}},
                        {"onProgress", 3u}});

  ASSERT_EQ(answers.size(), 2u) << answers[0].error().dump();  // the cancel's, then the run's
  ASSERT_TRUE(answers[1]) << answers[1].error().dump();
  const Json& report = *answers[1];
  EXPECT_EQ(report["cancelled"], true);
  ASSERT_EQ(report["results"].size(), 1u);
  EXPECT_EQ(report["results"][0]["ok"], true);
  EXPECT_EQ(progress, (std::vector<std::string>{"fileStarted", "fileFinished"}));
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(out.path()))
    written.push_back(entry.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"libreoffice-writer-processed.pdf", "redaction-summary.txt"}));
  const std::string summary = velmora_testing::read_file(out / "redaction-summary.txt");
  EXPECT_TRUE(
      summary.starts_with("Flow: Share\nSteps: Rotate pages \u2192 Find & redact\n"
                          "Outputs: 1 written, 0 failed (stopped before the end)\n\n"
                          "libreoffice-writer.pdf \u2192 "))
      << summary;
  EXPECT_EQ(summary.find("ghostscript"), std::string::npos) << summary;
}

}  // namespace
}  // namespace velmora_desktop_lib
