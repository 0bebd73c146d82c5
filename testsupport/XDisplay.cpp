// The test's own X server and the xdotool runs on it.
#include "testsupport/XDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// Starts a private Xvfb server in a child process, learns its display number through a pipe and
// puts it into this process's environment. Every later xdotool run inherits that environment, so
// the constructor must succeed before Xdo or WaitForWindow is of use. WaitForWindow polls by
// calling Xdo repeatedly, and the destructor ends the server.
extern char** environ;

namespace qd::test {

namespace {

// The pointers lead into the strings of `words`, so `words` must outlive the result and stay
// unchanged; exec needs the closing null.
std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

XDisplay::XDisplay() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    m_strError = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  std::vector<std::string> words = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                    "-noreset"};
  std::vector<char*> argv = Argv(words);
  // Forked by hand, not spawned: the server is told to end with the test
  // (PR_SET_PDEATHSIG), so a test killed by its time-out leaves no server
  // behind. Only calls safe between fork and exec run in the child.
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // dup2 clears close-on-exec on the copy, but does nothing when both numbers are equal.
    if (fds[1] == 3)
      fcntl(3, F_SETFD, 0);  // already in place: only its close-on-exec goes
    else
      dup2(fds[1], 3);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // With the parent's write end closed, a server that dies early ends the read at once instead of
  // using up the poll's time-out.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    m_strError = std::string("cannot start Xvfb: ") + std::strerror(errno);
    return;
  }
  m_pid = pid;
  // The server writes the display number once it accepts clients.
  std::string number;
  // The number may come in pieces, so reading goes on to the newline; the 20 seconds apply to each
  // wait, not to the whole loop.
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, (size_t)n);
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    m_strError = "Xvfb reported no display";
    return;
  }
  m_strDisplay = ":" + number;
  setenv("DISPLAY", m_strDisplay.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
}

XDisplay::~XDisplay() {
  // Also true when the server started but reported no display; waitpid then reaps it, leaving no
  // zombie.
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
}

int XDisplay::Xdo(const std::vector<std::string>& args, std::string* pOut) const {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> words = {"xdotool"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(words);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::string out;
  char buf[4096];
  // Drained before waitpid, since xdotool would block on a full pipe and never exit.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, (size_t)n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (pOut) *pOut = out;
  // Death by signal follows the shell's rule: SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string XDisplay::WaitForWindow(const std::string& name, int nTimeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  for (;;) {
    std::string out;
    if (Xdo({"search", "--onlyvisible", "--name", name}, &out) == 0 && !out.empty())
      return out.substr(0, out.find('\n'));
    // Checked after the search, so even a time-out of 0 searches once.
    if (std::chrono::steady_clock::now() >= end) return std::string();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace qd::test
