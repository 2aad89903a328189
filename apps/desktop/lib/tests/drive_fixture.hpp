#pragma once
// Runs JSON scripts through the command-script driver (the real session and
// engine, no window): one request per line in, one parsed answer per line out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

namespace velmora_drive_test {

using velmora_json::Json;

/// One driver process that stays up between requests, so a test can act on
/// it while it runs (kill it, limit it) and meet the files it holds.
class DriveProcess {
 public:
  DriveProcess() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* argv[] = {const_cast<char*>(VELMORA_DRIVE_PATH), nullptr};
    if (::posix_spawn(&pid_, VELMORA_DRIVE_PATH, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }
  // Ends the driver as its input ends; one that does not end in time is killed.
  ~DriveProcess() {
    if (to_child_ >= 0) ::close(to_child_);
    for (int waited = 0; pid_ > 0 && waited < 300; ++waited) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
        pid_ = -1;
      else
        ::usleep(100 * 1000);
    }
    kill_hard();
    if (from_child_ >= 0) ::close(from_child_);
  }
  DriveProcess(const DriveProcess&) = delete;
  DriveProcess& operator=(const DriveProcess&) = delete;

  pid_t pid() const { return pid_; }

  /// Sends one request and waits (at most `seconds`) for its answer; none when
  /// the driver answered nothing in time or ended.
  std::optional<Json> send(const std::string& line, int seconds = 60) {
    const std::string request = line + "\n";
    if (::write(to_child_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
      return std::nullopt;
    for (;;) {
      if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
        auto answer = velmora_json::parse(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        if (!answer) return std::nullopt;
        return *answer;
      }
      pollfd fd{from_child_, POLLIN, 0};
      if (::poll(&fd, 1, seconds * 1000) <= 0) return std::nullopt;
      char buf[4096];
      const ssize_t n = ::read(from_child_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

  /// Ends the driver as a crash would: no clean-up of its own runs.
  void kill_hard() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
};

class DriveFixture : public ::testing::Test {
 protected:
  // Every driver of a test keeps its working copies in the test's own folder.
  void SetUp() override {
    if (const char* old = ::getenv("XDG_RUNTIME_DIR")) old_runtime_dir_ = old;
    ::setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (old_runtime_dir_) {
      ::setenv("XDG_RUNTIME_DIR", old_runtime_dir_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  std::vector<Json> run(const std::vector<std::string>& lines) {
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    auto result = velmora_testing::run_program({VELMORA_DRIVE_PATH}, input);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<Json> answers;
    std::size_t start = 0;
    while (start < result.out.size()) {
      const std::size_t end = result.out.find('\n', start);
      const std::string line = result.out.substr(start, end - start);
      auto answer = velmora_json::parse(line);
      // An unreadable line stays in place as null, so the answers after it keep their positions.
      EXPECT_TRUE(answer.has_value()) << "answer " << answers.size() << " is no JSON: " << line;
      answers.push_back(answer ? std::move(*answer) : Json());
      start = end == std::string::npos ? result.out.size() : end + 1;
    }
    EXPECT_EQ(answers.size(), lines.size()) << result.out << result.err;
    answers.resize(lines.size());
    return answers;
  }

  static std::string cmd(std::string_view name, const Json& args) {
    return velmora_json::dump(Json{{"cmd", name}, {"args", args}});
  }
  static std::string open_cmd(const std::filesystem::path& path) {
    return cmd("open_document", {{"path", path.string()}});
  }
  // Sends one command and answers its JSON answer (null when none came).
  Json send(DriveProcess& drive, std::string_view name, const Json& args, int seconds = 60) {
    auto answer = drive.send(cmd(name, args), seconds);
    EXPECT_TRUE(answer.has_value()) << name << " gave no answer";
    return answer ? *answer : Json();
  }

  velmora_testing::TempDir dir;
  velmora_testing::TempDir runtime_dir;

 private:
  std::optional<std::string> old_runtime_dir_;
};

}  // namespace velmora_drive_test
