/*
 * Forks a child that gives up root, runs the check and sends its text back through a pipe, which
 * the parent reads to the end before it reaps the child. That order matters: a text larger than
 * the pipe's buffer would otherwise block both.
 */
#include "tests/support/ordinary_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr uid_t kOrdinaryUser = 65534;
constexpr gid_t kOrdinaryGroup = 65534;

bool DropToOrdinaryUser(const std::string& folder) {
  if (geteuid() != 0) return true;
  // The user is changed last, because afterwards the process may no longer change owners or
  // groups.
  return chown(folder.c_str(), kOrdinaryUser, kOrdinaryGroup) == 0 && setgroups(0, nullptr) == 0 &&
         setgid(kOrdinaryGroup) == 0 && setuid(kOrdinaryUser) == 0 && getuid() == kOrdinaryUser;
}

}  // namespace

std::string RunAsOrdinaryUser(const std::string& folder, const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe for the child";
  const pid_t pid = fork();
  if (pid < 0) return "no child";
  if (pid == 0) {
    close(fds[0]);
    const std::string result = DropToOrdinaryUser(folder) ? body() : "could not drop to an ordinary user";
    size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = write(fds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    _exit(0);
  }
  // While the parent held this end open, its read would never see the end of the pipe.
  close(fds[1]);
  std::string result;
  char buffer[512];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.append(buffer, size_t(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (the child did not end normally)";
  return result;
}
