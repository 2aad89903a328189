/*
 * Gives tests temporary directories, whole-file reading and writing, and a way to run outside
 * programs and capture what they print. The PDF helpers pass a file to qpdf or pdftotext through
 * run_program and turn the exit code and output into a verdict, plain text or word boxes. Programs
 * are started with this process's environment, so variables set by TextHelperProgram reach them
 * while that object lives.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "velmora_testing/testing.hpp"

extern char** environ;

namespace velmora_testing {

TextHelperProgram::TextHelperProgram(const char* program, const char* mode) {
  ::setenv("VELMORA_TEXT_WORKER", program, 1);
  // A null mode leaves the variable as it was rather than clearing it.
  if (mode) ::setenv("VELMORA_BROKEN_WORKER", mode, 1);
}

// Both variables are removed, not restored to earlier values, so the lifetimes of two such objects
// should not overlap.
TextHelperProgram::~TextHelperProgram() {
  ::unsetenv("VELMORA_TEXT_WORKER");
  ::unsetenv("VELMORA_BROKEN_WORKER");
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and the real name is
  // known only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  // For an empty file this sets the stream's fail bit, but str() still returns an empty string.
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Runs argv[0], looked up on PATH, feeds it the input and returns both outputs with the exit code.
// When the program cannot be started, exit_code keeps its initial value, which the tests expect to
// be -1.
ProgramResult run_program(const std::vector<std::string>& argv, std::string_view input) {
  ProgramResult result;
  if (argv.empty()) return result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on 0, 1 and 2 lose the close-on-exec flag while the original descriptors keep
  // it, so the program does not inherit the parent's pipe ends.
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the child's ends, or reading the outputs would never reach
  // end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = "could not start " + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  // Feed input and drain both outputs together so no side blocks on a full pipe.
  size_t written = 0;
  int in_fd = in_pipe[1];
  // With nothing to send, closing at once lets a program that reads its input see end of file.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // A writable pipe may have room for only part of the input, and a blocking write would then
    // stop the draining of the outputs.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  // Ends when both outputs are closed, even if some input was never taken.
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // A hang-up also sets revents, so the read below runs and returns 0, which marks that output
      // closed.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 && errno != EAGAIN) written = input.size();
        if (written >= input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == out_pipe[0] ? result.out : result.err).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        if (fds[i].fd == out_pipe[0])
          out_open = false;
        else
          err_open = false;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by a signal is reported as shells do it: signal 9 gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool have_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

::testing::AssertionResult installed(std::initializer_list<std::string_view> programs) {
  // Gathers every absent program first, so one failure names them all.
  std::string missing;
  for (std::string_view program : programs) {
    if (have_program(program)) continue;
    if (!missing.empty()) missing += ", ";
    missing += program;
  }
  if (missing.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "not installed: " << missing << " (scripts/setup installs the independent readers)";
}

// Returns an empty string on success. Any other exit code yields a report, including qpdf's code 3
// for warnings alone.
std::string qpdf_check(const std::filesystem::path& path) {
  ProgramResult r = run_program({"qpdf", "--check", path.string()});
  if (r.exit_code == 0) return {};
  return "qpdf --check exited " + std::to_string(r.exit_code) + ":\n" + r.out + r.err;
}

std::string pdftotext(const std::filesystem::path& path) {
  ProgramResult r = run_program({"pdftotext", "-layout", path.string(), "-"});
  // A failed run and a page without text both give an empty string.
  return r.exit_code == 0 ? r.out : std::string();
}

namespace {

// The space before the name stops a match inside a longer attribute name. strtod stops at the
// closing quote, so xMin="72.5" gives 72.5; a missing attribute gives 0.
double attribute(std::string_view tag, std::string_view name) {
  const std::string key = std::string(" ") + std::string(name) + "=\"";
  auto at = tag.find(key);
  if (at == std::string_view::npos) return 0;
  return std::strtod(std::string(tag.substr(at + key.size())).c_str(), nullptr);
}

std::string unescape_html(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}};
  std::string out;
  // One pass that never rescans its output: "&amp;lt;" becomes "&lt;", not "<".
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (auto [entity, ch] : kEntities) {
      if (text.substr(i).starts_with(entity)) {
        out += ch;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace

// Scans the bounding-box markup tag by tag, adding each word to the latest page. A failed run
// gives no pages, and markup cut off midway keeps the words read so far.
std::vector<BoxedPage> pdftotext_words(const std::filesystem::path& path) {
  ProgramResult r = run_program({"pdftotext", "-bbox", "-cropbox", path.string(), "-"});
  if (r.exit_code != 0) return {};
  std::vector<BoxedPage> pages;
  std::string_view html = r.out;
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    const std::size_t end = html.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view tag = html.substr(at, end - at);
    if (tag.starts_with("<page ")) {
      pages.push_back({attribute(tag, "width"), attribute(tag, "height"), {}});
    } else if (tag.starts_with("<word ") && !pages.empty()) {
      const std::size_t close = html.find("</word>", end);
      if (close == std::string_view::npos) break;
      pages.back().words.push_back({unescape_html(html.substr(end + 1, close - end - 1)),
                                    attribute(tag, "xMin"), attribute(tag, "yMin"), attribute(tag, "xMax"),
                                    attribute(tag, "yMax")});
    }
  }
  return pages;
}

std::filesystem::path resource_dir() { return VELMORA_RESOURCE_DIR; }

std::filesystem::path source_dir() { return VELMORA_SOURCE_DIR; }

std::string base64(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, data.size() - i);
    // Packs three bytes into 24 bits, with zeros for missing ones; the unsigned cast keeps bytes
    // above 127 from spreading their sign bit.
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = (group << 8) | (k < n ? static_cast<unsigned char>(data[i + k]) : 0u);
    // n bytes yield n + 1 characters and padding for the rest. "M" is 77, whose sextets 19 and 16
    // give "TQ==".
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

}  // namespace velmora_testing
