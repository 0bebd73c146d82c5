// ChildProcess: runs a program of the build as a user runs it, for the end
// to end tests of every layer: its own arguments, standard input from
// /dev/null (never a terminal), the test's environment without the
// library's settings (QDDB_*) plus the ones the test gives, and its output
// and error streams captured through files in a directory of the test's.
//
//   qd::test::ChildProcess run(scratchDir);
//   run.Env("QDDB_DRIVES=C=" + drive.Root('C'));
//   ChildResult r = run.Run({QDHOST_EXE, "search", dir});
//
// Start() and Wait() split a run for a test that signals the program while
// it works. Header only: it needs the host system alone.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace qd::test {

struct ChildResult {
  int rc = -1;  // exit status; 128 + signal when killed; -1 when it never ran
  std::string out, err;
};

class ChildProcess {
 public:
  explicit ChildProcess(std::string scratchDir) : m_strDir(std::move(scratchDir)) {}
  ~ChildProcess() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      int status = 0;
      waitpid(m_pid, &status, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Adds "NAME=value" to the program's environment.
  void Env(const std::string& strAssignment) { m_extra.push_back(strAssignment); }

  // Starts the program; false when it could not be started.
  bool Start(std::vector<std::string> args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "QDDB_", 5) != 0) env.push_back(*e);
    env.insert(env.end(), m_extra.begin(), m_extra.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, OutFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, ErrFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool bStarted = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&fa);
    if (!bStarted) m_pid = -1;
    return bStarted;
  }
  // Whether the started program is still running.
  bool Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == 0) return true;
    m_nStatus = status;
    m_pid = -1;
    return false;
  }
  void Signal(int nSignal) {
    if (m_pid > 0) kill(m_pid, nSignal);
  }
  // Waits for the started program and collects what it wrote.
  ChildResult Wait() {
    if (m_pid > 0) {
      int status = 0;
      waitpid(m_pid, &status, 0);
      m_nStatus = status;
      m_pid = -1;
    }
    ChildResult r;
    if (m_nStatus >= 0) r.rc = WIFEXITED(m_nStatus) ? WEXITSTATUS(m_nStatus) : 128 + WTERMSIG(m_nStatus);
    r.out = Slurp(OutFile());
    r.err = Slurp(ErrFile());
    return r;
  }
  ChildResult Run(std::vector<std::string> args) {
    if (!Start(std::move(args))) return ChildResult();
    return Wait();
  }

  // The stderr written so far.
  std::string ErrSoFar() const { return Slurp(ErrFile()); }

 private:
  std::string OutFile() const { return m_strDir + "/child.stdout"; }
  std::string ErrFile() const { return m_strDir + "/child.stderr"; }
  static std::string Slurp(const std::string& strPath) {
    std::ifstream f(strPath, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  std::string m_strDir;
  std::vector<std::string> m_extra;
  pid_t m_pid = -1;
  int m_nStatus = -1;
};

}  // namespace qd::test
