// The async run time: commands of one document one at a time and in order,
// other documents alongside them.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/dispatcher.hpp"
#include "velmora_desktop_lib/thread_pool.hpp"

namespace velmora_desktop_lib {
namespace {

// A guard against a hang, not a measure of speed.
constexpr auto kLongEnough = std::chrono::seconds(30);

// Collects entries from several pool threads at once, so both methods take the mutex.
struct Log {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
  // Returns a copy made under the lock, so the caller can search it while tasks go on adding.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return entries;
  }
};

// The order is forced with promises instead of sleeps, so the result doesn't depend on timing.
// What the tasks capture by reference is declared before the pool and outlives it.
TEST(ThreadPool, ADocumentWaitsForItsEarlierCommandsButNotForOthers) {
  Log log;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> other_done;
  {
    ThreadPool pool(4);
    // Holds one of the four workers until the test releases it, which keeps document 7 busy while
    // the others go on.
    pool.post(7, [&] {
      released.wait();
      log.add("7 first");
    });
    pool.post(7, [&] { log.add("7 second"); });
    pool.post(8, [&] {
      log.add("8");
      other_done.set_value();
    });
    // A task without a document has no place in any order, so the checks only count it.
    pool.post(std::nullopt, [&] { log.add("free"); });
    // Document 8 answers while document 7's first command still runs, and
    // 7's second has not started.
    ASSERT_EQ(other_done.get_future().wait_for(kLongEnough), std::future_status::ready);
    const auto so_far = log.taken();
    // Certain at this point, because the first command is still waiting for the release.
    EXPECT_EQ(std::count(so_far.begin(), so_far.end(), std::string("7 second")), 0);
    // Has to come before the end of the block: the pool's destructor waits for the queued tasks,
    // and the first of them waits for this value.
    release.set_value();
  }  // the pool finishes everything queued, then joins
  auto entries = log.taken();
  ASSERT_EQ(entries.size(), 4u);
  auto first = std::find(entries.begin(), entries.end(), "7 first");
  auto second = std::find(entries.begin(), entries.end(), "7 second");
  EXPECT_LT(first, second);
  // The release was given only after document 8 had answered, so this order is fixed too.
  EXPECT_LT(std::find(entries.begin(), entries.end(), "8"), first);
}

TEST(ThreadPool, ManyCommandsPerDocumentNeverOverlapAndKeepTheirOrder) {
  constexpr int kDocuments = 3;
  constexpr int kCommands = 200;
  // Sized before the pool starts, so tasks of different documents touch separate vectors and the
  // outer one never changes.
  std::vector<std::vector<int>> seen(kDocuments);
  std::atomic<int> running[kDocuments] = {};
  std::atomic<int> overlaps{0};
  {
    ThreadPool pool(4);
    // Interleaves the documents, so that four workers have 600 short tasks from three queues to
    // mix up.
    for (int i = 0; i < kCommands; ++i) {
      for (int d = 0; d < kDocuments; ++d) {
        // Writes without a lock of their own: only the pool's order keeps them apart.
        pool.post(static_cast<std::uint64_t>(d), [&, d, i] {
          // fetch_add returns the value from before the addition. Anything but 0 means another
          // command of this document is still running.
          if (running[d].fetch_add(1) != 0) ++overlaps;
          seen[d].push_back(i);
          running[d].fetch_sub(1);
        });
      }
    }
  }
  // Read after the pool's block has ended, when its destructor has joined the workers and nothing
  // writes any more.
  EXPECT_EQ(overlaps.load(), 0);
  for (int d = 0; d < kDocuments; ++d) {
    ASSERT_EQ(seen[d].size(), static_cast<std::size_t>(kCommands));
    for (int i = 0; i < kCommands; ++i) ASSERT_EQ(seen[d][i], i) << "document " << d;
  }
}

// The document can be named by "handle" at the top, or by "handle" or "openHandle" inside
// "request". A null, a string or a negative number names none and is no error.
TEST(Dispatcher, OrdersACommandByTheDocumentItNames) {
  const std::vector<std::pair<const char*, std::optional<std::uint64_t>>> cases = {
      {R"({"handle": 3})", 3},
      {R"({"request": {"handle": 4, "query": "x"}})", 4},
      {R"({"request": {"openHandle": 5, "sourcePaths": []}})", 5},
      {R"({"request": {"openHandle": null, "sourcePaths": ["a.pdf"]}})", std::nullopt},
      {R"({"path": "a.pdf"})", std::nullopt},
      {R"({"handle": "3"})", std::nullopt},
      {R"({"handle": -3})", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& [args, document] : cases) {
    EXPECT_EQ(command_document(*velmora_json::parse(args)), document) << args;
  }
}

// The runner here only stores what it is given, so the test decides when each task runs and can
// look at the answers in between.
TEST(Dispatcher, RunsAsynchronousCommandsThroughTheRunnerAndAnswersTheirFailures) {
  Dispatcher d;
  d.add("slow_cmd", [](AppContext&, const Json& args) -> Reply { return args["handle"]; });
  d.add("throwing_cmd", [](AppContext&, const Json&) -> Reply { throw std::runtime_error("out of luck"); });
  d.add(
      "now_cmd", [](AppContext&, const Json&) -> Reply { return Json(true); }, Dispatcher::Mode::Sync);
  AppContext context;
  std::vector<std::pair<std::optional<std::uint64_t>, std::function<void()>>> handed;
  TaskRunner runner = [&](std::optional<std::uint64_t> document, std::function<void()> task) {
    handed.emplace_back(document, std::move(task));
  };
  std::vector<Reply> answers;
  auto respond = [&](Reply r) { answers.push_back(std::move(r)); };

  ASSERT_TRUE(d.dispatch(context, "slow_cmd", *velmora_json::parse(R"({"handle": 9})"), respond, runner));
  ASSERT_TRUE(d.dispatch(context, "throwing_cmd", Json::object(), respond, runner));
  EXPECT_TRUE(answers.empty());  // nothing runs on the calling thread
  // A Sync command answers inside dispatch() and passes the runner by, so its answer comes first
  // although it was sent last.
  ASSERT_TRUE(d.dispatch(context, "now_cmd", Json::object(), respond, runner));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].value(), Json(true));

  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].first, std::optional<std::uint64_t>(9));
  EXPECT_EQ(handed[1].first, std::nullopt);
  // The tasks run by hand in the order they were handed over, which fixes answers 1 and 2.
  for (auto& [document, task] : handed) task();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1].value(), Json(9));
  // The exception does not leave the task. It turns into an error reply that carries the command's
  // name and the exception's text.
  EXPECT_EQ(answers[2].error(), Json("command throwing_cmd failed: out of luck"));
}

}  // namespace
}  // namespace velmora_desktop_lib
