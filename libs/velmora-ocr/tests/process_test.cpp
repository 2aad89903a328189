// The program runner's time limit, in every state a stuck program can be in:
// silent with its output open, its output closed while it goes on running,
// and gone while a program it started keeps the output open.

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include <velmora_testing/testing.hpp>

#include "../src/process.hpp"

namespace {

using namespace std::chrono_literals;

// Whether a process still runs (a zombie counts as ended).
bool alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno != ESRCH;
  const std::string stat = velmora_testing::read_file(fmt::format("/proc/{}/stat", pid));
  const auto close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) != "Z";
}

TEST(Process, StuckProgramsAndTheirChildrenEndAtTheLimit) {
  velmora_testing::TempDir dir;
  struct Case {
    std::string name;
    std::string script;
  };
  // Each writes the pid of a background sleeper it started, so that the test
  // can see that the whole group ended, not only the program itself.
  const std::vector<Case> cases = {
      {"silent", "sleep 300 & echo $! > \"$1\"; echo started; sleep 300"},
      {"closed", "sleep 300 >/dev/null 2>&1 & echo $! > \"$1\"; echo started; exec >&- 2>&-; sleep 300"},
      {"orphaned", "sleep 300 & echo $! > \"$1\"; echo started; exit 0"},
  };
  for (const Case& c : cases) {
    const auto pid_file = dir / (c.name + ".pid");
    const auto start = std::chrono::steady_clock::now();
    auto done = velmora_ocr::detail::run({"/bin/sh", "-c", c.script, "sh", pid_file.string()}, 700ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(done.has_value()) << c.name << ": " << done.error();
    EXPECT_TRUE(done->timed_out) << c.name;
    EXPECT_EQ(done->status, -1) << c.name;
    EXPECT_EQ(done->out, "started\n") << c.name;
    // Stopped, not left waiting: `timed_out` says the limit was reached.
    EXPECT_LT(took, 5s) << c.name;
    const pid_t sleeper = std::stoi(velmora_testing::read_file(pid_file));
    // The kill is sent before the runner answers; the sleeper's parent reaps it.
    for (int i = 0; i < 100 && alive(sleeper); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(alive(sleeper)) << c.name;
  }
}

TEST(Process, AProgramThatEndsInTimeAnswersItsStatusAndOutput) {
  auto done = velmora_ocr::detail::run({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, 10s);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_FALSE(done->timed_out);
  EXPECT_EQ(done->status, 3);
  EXPECT_EQ(done->out, "out\n");
  EXPECT_EQ(done->err, "err\n");
  EXPECT_FALSE(velmora_ocr::detail::run({"/nonexistent/program"}, 1s).has_value());
}

TEST(Process, SettingsJoinOrReplaceTheEnvironment) {
  ::setenv("VELMORA_PROCESS_TEST", "ours", 1);
  auto done = velmora_ocr::detail::run(
      {"/bin/sh", "-c", "echo \"$VELMORA_PROCESS_TEST $VELMORA_PROCESS_ADDED $HOME\""}, 10s,
      {"VELMORA_PROCESS_TEST=set", "VELMORA_PROCESS_ADDED=added"});
  ::unsetenv("VELMORA_PROCESS_TEST");
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->out, fmt::format("set added {}\n", ::getenv("HOME") ? ::getenv("HOME") : ""));
}

}  // namespace
