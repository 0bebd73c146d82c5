// Utility library, part 5: starting a program. The parameters are split
// into arguments by the Windows command-line rules and handed to the program
// as its argument vector; no shell ever sees them, so a parameter holding
// ";", "|" or "$(...)" is only text.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "foundation/QDCommon.h"
#include "platform/qdcommon/QDCommonInternal.h"

extern char** environ;

namespace qd::common {

// The Windows rules: blanks separate, double quotes group, 2n backslashes
// before a quote give n backslashes and the quote acts, 2n+1 give n and a
// literal quote, "" inside quotes is a literal quote; other backslashes are
// literal.
std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> args;
  std::string cur;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
      ++i;
      continue;
    }
    inArg = true;
    if (c == '\\') {
      size_t n = 0;
      while (i < text.size() && text[i] == '\\') ++n, ++i;
      if (i < text.size() && text[i] == '"') {
        cur.append(n / 2, '\\');
        if (n % 2) {
          cur += '"';
          ++i;
        }
      } else {
        cur.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        cur += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    cur += c;
    ++i;
  }
  if (inArg) args.push_back(cur);
  return args;
}

}  // namespace qd::common

BOOL QDCreateProcess(LPCTSTR lpszProgram, LPCTSTR lpszParams, int nFlags) {
  std::string program;
  if (!qd::common::HostPath(lpszProgram, program)) return FALSE;
  if (access(program.c_str(), X_OK) != 0) return FALSE;
  std::vector<std::string> args = qd::common::SplitCommandLine(lpszParams ? lpszParams : "");
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return FALSE;
  if (nFlags & 1) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? TRUE : FALSE;
  }
  // Nobody waits for a program started without waiting; a reaper keeps it
  // from staying behind as a zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return TRUE;
}
