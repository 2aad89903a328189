#pragma once
// Runs JSON scripts through the command-script driver (the real session and
// engine, no window): one request per line in, one parsed answer per line out.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

namespace velmora_drive_test {

using velmora_json::Json;

class DriveFixture : public ::testing::Test {
 protected:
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

  velmora_testing::TempDir dir;
};

}  // namespace velmora_drive_test
