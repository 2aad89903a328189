// A text helper that fails on purpose, in the way VELMORA_BROKEN_WORKER
// names, for the tests of how the engine meets a failing helper: "exit" ends
// at once, "crash" aborts after reading the request, "garbage" answers noise,
// "wrong-page" answers a page it was not asked for, "bad-match" a match past
// the page's characters, "truncated" half a record, "early-end" the end mark
// before any page. "bad-finder" answers every page with a match whose finder
// is of no known kind, "finders-mismatch" with a match without its finder for
// a scan and with one for any other request. "silent" reads the request and
// then answers nothing and never ends; "silent-unread" does not even read it.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "text_worker_protocol.hpp"

using namespace velmora_engine::workers;

namespace {

void send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(0, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

int main() {
  const char* named = std::getenv("VELMORA_BROKEN_WORKER");
  const std::string_view mode = named ? named : "exit";
  if (mode == "exit") return 1;
  if (mode == "silent-unread")
    while (true) ::pause();
  std::string input;
  if (receive_request(0, input) != Received::Request) return 2;
  const auto request =
      decode_request(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
  if (!request) return 2;
  if (mode == "crash") std::abort();
  if (mode == "silent")
    while (true) ::pause();
  Writer out;
  PageRead read;
  read.page = request->first;
  read.chars = {U'a', U'b', U'c'};
  if (mode == "garbage") {
    std::string noise(4096, '\0');
    unsigned state = 7;
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    send_all(noise);
    return 0;
  }
  if (mode == "wrong-page") read.page += 1;
  if (mode == "bad-match") read.matches = {{0, 5}};
  if (mode == "bad-area") read.shown = {kMaxAreas - 1};
  if (mode == "bad-finder" || mode == "finders-mismatch") {
    // Every page asked for, each with the one fault, and the end mark.
    read.matches = {{0, 1}};
    if (mode == "bad-finder") read.finders = {kTermFinder + 1};
    if (mode == "finders-mismatch" && !request->scan) read.finders = {kTermFinder};
    for (std::uint32_t page = request->first; page < request->first + request->count; ++page) {
      read.page = page;
      encode_page(out, read);
    }
    out.u32(kEndMark);
    send_all(out.bytes());
    return 0;
  }
  if (mode != "early-end") encode_page(out, read);
  if (mode == "truncated") {
    send_all(std::string_view(out.bytes()).substr(0, out.bytes().size() / 2));
    return 0;
  }
  out.u32(kEndMark);
  send_all(out.bytes());
  return 0;
}
