#include "velmora_desktop_lib/script_driver.hpp"

#include <openssl/evp.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora_desktop_lib {
namespace {

constexpr std::string_view kHandleToken = "$handle";

std::string sha256_hex(const std::vector<std::uint8_t>& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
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

}  // namespace

std::string ScriptDriver::handle_line(std::string_view line) {
  auto request = velmora_json::parse(line);
  if (!request) return velmora_json::dump(error_line("unreadable script line: " + request.error().message()));
  if (request->is_object() && request->contains("tile") && (*request)["tile"].is_string()) {
    return velmora_json::dump(run_tile((*request)["tile"].get<std::string>()));
  }
  if (request->is_object() && request->contains("cmd") && (*request)["cmd"].is_string()) {
    return velmora_json::dump(run_command(*request));
  }
  return velmora_json::dump(error_line("a script line needs \"cmd\" or \"tile\""));
}

Json ScriptDriver::run_command(const Json& request) {
  std::string name = request["cmd"].get<std::string>();
  Json args = request.contains("args") ? request["args"] : Json::object();
  substitute(args);

  // Asynchronous commands answer from a worker thread; wait for that one answer.
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Reply> answer;
  std::vector<std::thread> workers;
  TaskRunner tasks = [&workers](std::function<void()> task) { workers.emplace_back(std::move(task)); };
  bool handled = dispatcher_.dispatch(context_, name, args, [&](Reply r) {
    std::lock_guard lock(mutex);
    answer = std::move(r);
    answered.notify_all();
  }, tasks);
  if (!handled) return error_line(command_not_found(name));
  {
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return answer.has_value(); });
  }
  for (std::thread& worker : workers) worker.join();
  if (!answer->has_value()) return Json::object({{"err", answer->error()}});
  remember_handle(answer->value());
  return Json::object({{"ok", answer->value()}});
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
  if (response.status != 200) out["body"] = std::string(response.body.begin(), response.body.end());
  return out;
}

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
  } else if (answer.is_object() && answer.contains("document") && is_opened_document_info(answer["document"])) {
    last_handle_ = answer["document"]["handle"].get<std::uint64_t>();
  }
}

}  // namespace velmora_desktop_lib
