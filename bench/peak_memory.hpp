#pragma once
// The peak resident size of one program run in a process of its own, so that a
// command's memory is measured without what the benchmark itself holds. A
// child's peak counts the memory of whoever started it (the system keeps the
// highest of the parent's memory it was started from and its own), so the
// program is started by a small python3 process, not by the benchmark.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace velmora_bench {

/// Runs `argv` with `input` on its standard input, its standard output into
/// the file `output` and its errors thrown away; its peak resident size in MiB,
/// or a negative number when it could not be started or did not end with status 0.
inline double peak_mib_of(const std::vector<std::string>& argv, std::string_view input = {},
                          const std::string& output = "/dev/null") {
  static constexpr const char* kStarter =
      "import os, subprocess, sys\n"
      "with open(sys.argv[1], 'wb') as out:\n"
      "    p = subprocess.Popen(sys.argv[2:], stdout=out, stderr=subprocess.DEVNULL)\n"
      "    _, status, usage = os.wait4(p.pid, 0)\n"
      "print(usage.ru_maxrss if os.waitstatus_to_exitcode(status) == 0 else -1)\n";
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> full{"python3", "-c", kStarter, output};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (std::string& a : full) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "python3", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return -1;
  }
  for (std::size_t done = 0; done < input.size();) {
    const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  std::string answer;
  char buf[64];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) return -1;
  return std::strtod(answer.c_str(), nullptr) / 1024.0;
}

}  // namespace velmora_bench
