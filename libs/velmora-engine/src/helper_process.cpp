#include "helper_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace velmora_engine::workers {

bool HelperProcess::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          std::span<const int> descriptors) {
  end();
  // Everything the child needs is made before it is forked: between fork and
  // exec it makes system calls only.
  const std::string path = program.string();
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int count = static_cast<int>(descriptors.size());
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::setpgid(0, 0);
    // Tied to the starting thread: if this program ended before the tie was
    // made, the helper ends at once.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Each descriptor first above all the targets, so that none is
    // overwritten before it is moved; then into place.
    int moved[16];
    if (count > 16) ::_exit(127);
    for (int i = 0; i < count; ++i) {
      const int from =
          descriptors[i] >= 0 ? descriptors[i] : ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
      moved[i] = from < 0 ? from : ::fcntl(from, F_DUPFD, count);
      if (moved[i] < 0) ::_exit(127);
    }
    for (int i = 0; i < count; ++i)
      if (::dup2(moved[i], i) < 0) ::_exit(127);
    ::close_range(static_cast<unsigned>(count), ~0u, 0);
    ::execve(path.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  // Also here, so that the group exists before it may be killed.
  ::setpgid(pid, pid);
  pid_ = pid;
  return true;
}

void HelperProcess::end() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace velmora_engine::workers
