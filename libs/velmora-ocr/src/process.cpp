/*
 * Runs a child program and collects its output and exit status under one deadline. `run` makes two
 * pipes, spawns the child in its own process group, drains both pipes through `poll` until they
 * reach end of file, then polls for the exit. A timeout or an unexpected system error ends in a
 * kill of the whole group. The child is reaped last, after any kill.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

extern char** environ;

namespace velmora_ocr::detail {
namespace {

// Owns both ends of a pipe, with -1 marking an end that is not open, so each early return in `run`
// releases whatever is still held.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd) {
      if (f >= 0) ::close(f);
    }
  }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    // Without this reset the destructor would close the same number again, which by then may
    // belong to another descriptor.
    fd[i] = -1;
  }
};

// Our environment with `settings` in place of the variables they name.
std::vector<char*> environment(const std::vector<std::string>& settings) {
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const std::string& s) {
      const auto eq = s.find('=');
      // Comparing up to and including the '=' keeps longer names apart: "PATH=/x" has its '=' at
      // 4, so five characters are compared and "PATHEXT=..." stays. A setting without '=' replaces
      // nothing.
      return eq != std::string::npos && entry.size() > eq && entry.compare(0, eq + 1, s, 0, eq + 1) == 0;
    });
    if (!replaced) env.push_back(*e);
  }
  // The pointers borrow from `settings`, which must outlive the returned vector.
  for (const auto& s : settings) env.push_back(const_cast<char*>(s.c_str()));
  env.push_back(nullptr);
  return env;
}

}  // namespace

std::expected<Finished, std::string> run(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds limit,
                                         const std::vector<std::string>& settings) {
  if (argv.empty()) return std::unexpected(std::string("no program given"));
  Pipe out, err;
  // Close-on-exec keeps the original descriptors out of spawned programs; the copies made by dup2
  // lose the flag and survive as 1 and 2.
  if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  // A group of its own, so that whatever it starts ends with it at the limit.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  std::vector<char*> env;
  if (!settings.empty()) env = environment(settings);
  const int rc =
      ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), settings.empty() ? environ : env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno.
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  // While the parent held a write end, read would never report end of file.
  out.close_end(1);
  err.close_end(1);

  Finished done;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
        .count();
  };
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  std::string* sinks[2] = {&done.out, &done.err};
  char buffer[65536];
  int open_pipes = 2;
  bool stop = false;
  while (open_pipes > 0 && !stop) {
    const long long wait = left();
    if (wait <= 0) {
      done.timed_out = true;
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(wait, 1000)));
    if (ready < 0 && errno != EINTR) {
      stop = true;
      break;
    }
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  // Both pipes closed is not the end: a program may close them and go on
  // running. It is waited for within the same limit, without reaping it, so
  // that its process group cannot be taken by another before it is killed.
  while (!done.timed_out && !stop) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      stop = errno != ECHILD;  // ECHILD: already reaped by someone else, nothing left to end
      break;
    }
    // With WNOHANG, a child still running leaves si_pid at the zero set above.
    if (info.si_pid == pid) break;
    const long long wait = left();
    if (wait <= 0) {
      done.timed_out = true;
      break;
    }
    // At most 20 ms, and less near the deadline: 5 ms left gives 5,000,000 ns.
    const timespec nap{0, static_cast<long>(std::min<long long>(wait, 20)) * 1000000L};
    ::nanosleep(&nap, nullptr);
  }
  if (done.timed_out || stop) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  done.status = !done.timed_out && !stop && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return done;
}

}  // namespace velmora_ocr::detail
