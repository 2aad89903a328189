/*
 * Runs a script of JSON lines against the command dispatcher and the tile function, and answers
 * each line with one line of JSON. A line is a tile request, a single command or a batch; commands
 * go through run_commands, which blocks until the dispatched ones have replied. The handle of the
 * last opened document is kept between lines, so that later lines can write $handle in its place.
 * Channel messages may arrive from worker threads, so they gather under a mutex of their own.
 */
#include "velmora_desktop_lib/script_driver.hpp"

#include "velmora_desktop_lib/app_context.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace velmora_desktop_lib {
namespace {

// In command arguments the token must be the whole string; in a tile path its first occurrence is
// replaced, wherever it stands.
constexpr std::string_view kHandleToken = "$handle";

std::string sha256_hex(const std::vector<std::uint8_t>& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so byte 0xa7 gives "a7".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

bool is_opened_document_info(const Json& value) {
  return value.is_object() && value.contains("handle") && value.contains("page_count") &&
         value["handle"].is_number_unsigned();
}

Json error_line(std::string text) { return Json::object({{"err", std::move(text)}}); }

bool is_command(const Json& request) {
  return request.is_object() && request.contains("cmd") && request["cmd"].is_string();
}

}  // namespace

// The callback captures this, so the driver must stay in place and alive for as long as the
// context may send on a channel.
ScriptDriver::ScriptDriver(const Dispatcher& dispatcher, AppContext& context, TileFn tiles)
    : dispatcher_(dispatcher), context_(context), tiles_(std::move(tiles)), pool_(4) {
  context_.send_channel = [this](std::uint64_t channel, const Json& message) {
    std::lock_guard lock(channel_mutex_);
    channel_messages_.push_back(Json::array({channel, message}));
  };
}

std::string ScriptDriver::handle_line(std::string_view line) {
  auto request = velmora_json::parse(line);
  if (!request) return velmora_json::dump(error_line("unreadable script line: " + request.error().message()));
  if (request->is_object() && request->contains("tile") && (*request)["tile"].is_string()) {
    return velmora_json::dump(run_tile((*request)["tile"].get<std::string>()));
  }
  if (is_command(*request)) {
    Json answer = run_commands({*request}).front().first;
    // Taken only after the commands have finished: send_channel locks the same mutex, so holding
    // it across run_commands would block a command that sends.
    std::lock_guard lock(channel_mutex_);
    if (!channel_messages_.empty()) answer["channel"] = std::exchange(channel_messages_, Json::array());
    return velmora_json::dump(answer);
  }
  if (request->is_object() && request->contains("batch") && (*request)["batch"].is_array()) {
    const Json& batch = (*request)["batch"];
    // Checked before anything runs, so one bad entry rejects the whole batch; run_commands reads
    // "cmd" without checking it again.
    if (!std::all_of(batch.begin(), batch.end(), is_command)) {
      return velmora_json::dump(error_line("every command of a batch needs \"cmd\""));
    }
    Json answers = Json::array();
    for (auto& [answer, arrived] : run_commands(std::vector<Json>(batch.begin(), batch.end()))) {
      if (arrived) answer["arrived"] = *arrived;
      answers.push_back(std::move(answer));
    }
    return velmora_json::dump(Json::object({{"batch", std::move(answers)}}));
  }
  return velmora_json::dump(error_line("a script line needs \"cmd\", \"tile\" or \"batch\""));
}

// Dispatches the requests, waits, and returns the answers in request order, each with its rank of
// arrival. If the second of two requests replies first, the ranks are 1 and 0. A command the
// dispatcher does not know gets an error and no rank.
std::vector<std::pair<Json, std::optional<std::size_t>>> ScriptDriver::run_commands(
    const std::vector<Json>& requests) {
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<std::optional<Reply>> replies(requests.size());
  std::vector<std::size_t> ranks(requests.size());
  std::size_t arrived = 0;
  std::size_t expected = 0;
  std::vector<std::pair<Json, std::optional<std::size_t>>> out(requests.size());

  for (std::size_t i = 0; i < requests.size(); ++i) {
    std::string name = requests[i]["cmd"].get<std::string>();
    Json args = requests[i].contains("args") ? requests[i]["args"] : Json::object();
    // A document opened by this same batch is not known yet, because remember_handle runs only
    // after the wait.
    substitute(args);
    auto respond = [&, i](Reply r) {
      std::lock_guard lock(mutex);
      replies[i] = std::move(r);
      ranks[i] = arrived++;
      // Notified while the lock is held: otherwise the waiter could see the last reply, return,
      // and destroy the condition variable before this call.
      answered.notify_all();
    };
    auto tasks = [this](std::optional<std::uint64_t> document, std::function<void()> task) {
      pool_.post(document, std::move(task));
    };
    // Counted before the dispatch and unlocked during it, because respond may run inside dispatch
    // on this thread and needs the same mutex.
    std::unique_lock lock(mutex);
    ++expected;
    lock.unlock();
    if (!dispatcher_.dispatch(context_, name, args, respond, tasks)) {
      lock.lock();
      // No reply is coming for this one, and the wait below would never end if it stayed counted.
      --expected;
      lock.unlock();
      out[i].first = error_line(command_not_found(name));
    }
  }
  {
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return arrived == expected; });
  }
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (!replies[i]) continue;
    out[i].second = ranks[i];
    if (!replies[i]->has_value()) {
      out[i].first = Json::object({{"err", replies[i]->error()}});
    } else {
      // Has to precede the move below, which empties the value. If several answers open documents,
      // the last in request order wins, whatever the order of arrival.
      remember_handle(replies[i]->value());
      out[i].first = Json::object({{"ok", std::move(replies[i]->value())}});
    }
  }
  return out;
}

Json ScriptDriver::run_tile(std::string path) {
  if (auto at = path.find(kHandleToken); at != std::string::npos && last_handle_) {
    path.replace(at, kHandleToken.size(), std::to_string(*last_handle_));
  }
  TileResponse response = tiles_(path);
  Json headers = Json::object();
  for (const auto& [name, value] : response.headers) headers[name] = value;
  Json out = Json::object();
  out["status"] = response.status;
  out["headers"] = headers;
  out["bodyLength"] = response.body.size();
  out["sha256"] = sha256_hex(response.body);
  // A 200 body is told only by its length and hash; other bodies are short of neither and appear
  // as text too.
  if (response.status != 200) out["body"] = std::string(response.body.begin(), response.body.end());
  return out;
}

// Walks arrays and objects to any depth and turns the token into a number. Object keys are left
// alone, and without a remembered handle nothing changes.
void ScriptDriver::substitute(Json& value) const {
  if (value.is_string()) {
    if (last_handle_ && value.get<std::string>() == kHandleToken) value = *last_handle_;
  } else if (value.is_array() || value.is_object()) {
    for (Json& item : value) substitute(item);
  }
}

void ScriptDriver::remember_handle(const Json& answer) {
  if (is_opened_document_info(answer)) {
    last_handle_ = answer["handle"].get<std::uint64_t>();
  } else if (answer.is_object() && answer.contains("document") &&
             is_opened_document_info(answer["document"])) {
    last_handle_ = answer["document"]["handle"].get<std::uint64_t>();
  }
}

}  // namespace velmora_desktop_lib
