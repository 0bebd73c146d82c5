// Processes over posix_spawn and the shell's open; see Process.h. A process
// handle is a waitable object of the wait machinery (SyncState.h): a
// detached watcher thread per child blocks in waitpid and signals the
// handle when the child ends.
#include "platform/win32/Process.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/base/CaseFold.h"
#include "platform/win32/DriveMap.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/Events.h"
#include "platform/win32/LastError.h"
#include "platform/win32/SyncState.h"
#include "platform/win32/Syscalls.inc"

// Turns Windows-style requests to start a program into posix_spawn calls and hands the child back
// as a waitable handle. SpawnProcess and CreateProcess resolve the program to a host file and pass
// it with an argument vector to SpawnHost; ShellExecuteEx does the same for executables and gives
// other files to xdg-open. SpawnHost creates a QdProcessObject and a watcher thread, which share
// it by reference count. The watcher stores the exit code and the ended flag under SyncLock, and
// GetExitCodeProcess and TerminateProcess read them under that same lock.
extern char** environ;

namespace qd::win32 {
namespace {

// The state behind a process handle. The pid is const and so needs no lock; the flag and the code
// change once, together, when the watcher sees the child end.
class QdProcessObject : public detail::QdWaitable {
 public:
  explicit QdProcessObject(pid_t pid) : m_nPid(pid) {}
  bool IsSignalledLocked() const override { return m_bExited; }

  const pid_t m_nPid;       // the child; reaped by the watcher
  bool m_bExited = false;   // guarded by detail::SyncLock()
  DWORD m_nExitCode = 0;    // guarded by detail::SyncLock()
};

// Blocks until the child ends, records its status and wakes the waiters.
void WatchProcess(QdProcessObject* process) {
  int status = 0;
  pid_t rc;
  // An interrupted wait is repeated. Without the loop a signal to this process would be recorded
  // as the end of a child that still runs.
  do {
    rc = sys::Waitpid(process->m_nPid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  // An exit status passes as it is, so exit 3 gives 3; death by a signal gives 128 plus its
  // number, so SIGKILL gives 128 + 9 = 137. A failed wait counts as 1, so that waiters are still
  // released.
  DWORD code = rc < 0 ? 1u : WIFEXITED(status) ? (DWORD)WEXITSTATUS(status)
                                                : WIFSIGNALED(status) ? 128u + (DWORD)WTERMSIG(status) : 1u;
  {
    // Code, flag and wake-up belong in one locked step: a woken waiter that asks for the exit code
    // must find it already stored.
    std::lock_guard<std::mutex> lock(detail::SyncLock());
    process->m_nExitCode = code;
    process->m_bExited = true;
    process->WakeWaitersLocked();
  }
  // Gives up the reference taken in SpawnHost. The object may be gone after this, so nothing may
  // touch it below.
  process->Release();
}

// This process's environment with the platform settings in force, so that
// an override made through EnvSettings reaches the child too.
std::vector<std::string> ChildEnvironment() {
  static const char* const kSettings[] = {"QDDB_DRIVES", "QDDB_SHARES", "QDDB_PLUGIN_PATH", "QDDB_TEMP",
                                          "XDG_CACHE_HOME"};
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    bool replaced = false;
    // The '=' test keeps a longer name from matching: QDDB_TEMPX=1 has 'X' at index 9, where
    // QDDB_TEMP=1 has '=', so it is copied as it stands.
    for (const char* name : kSettings) {
      size_t n = std::strlen(name);
      if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') replaced = true;
    }
    if (!replaced) env.emplace_back(*e);
  }
  // Added after the old entries were left out, so that no name occurs twice. A setting for which
  // GetEnvSetting has no value is absent from the child, even if environ holds one.
  for (const char* name : kSettings) {
    if (std::optional<std::string> value = GetEnvSetting(name)) env.push_back(std::string(name) + "=" + *value);
  }
  return env;
}

bool IsExecutableFile(const std::string& host) {
  struct stat st;
  return sys::Stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && sys::Access(host.c_str(), X_OK) == 0;
}

// The host file of a program path: as resolved, else without ".exe".
bool ResolveProgram(const std::string& program, std::string& host) {
  HostPathInfo info;
  if (!ResolvePath(program, info)) return false;
  struct stat st;
  // Only a name that does not exist as written loses its extension, in any case of letters. The
  // size test leaves a bare ".exe" alone.
  if (sys::Stat(info.strHost.c_str(), &st) != 0 && program.size() > 4 &&
      EqualFolded(std::string_view(program).substr(program.size() - 4), ".exe")) {
    HostPathInfo bare;
    // If the short name does not exist either, info keeps the full name, and the error below is
    // about the path the caller gave.
    if (ResolvePath(program.substr(0, program.size() - 4), bare) && sys::Stat(bare.strHost.c_str(), &st) == 0)
      info = bare;
  }
  // Asked again because info may have changed, and because errno must belong to the path that is
  // reported.
  if (sys::Stat(info.strHost.c_str(), &st) != 0) {
    SetErrorForPath(errno, info);
    return false;
  }
  if (!S_ISREG(st.st_mode) || sys::Access(info.strHost.c_str(), X_OK) != 0) {
    // A regular file without execute permission gives ERROR_ACCESS_DENIED; a directory or other
    // non-file gives ERROR_BAD_EXE_FORMAT.
    SetLastError(S_ISREG(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_BAD_EXE_FORMAT);
    return false;
  }
  host = info.strHost;
  return true;
}

// Starts a host program with a full argv (argv[0] included).
HANDLE SpawnHost(const std::string& host, const std::vector<std::string>& argv, const char* directory,
                 DWORD* processId) {
  std::string hostDir;
  // NULL and "" both leave hostDir empty, which means the child stays in this process's directory.
  if (directory != nullptr && directory[0] != '\0') {
    HostPathInfo dirInfo;
    if (!ResolvePath(directory, dirInfo)) return nullptr;
    struct stat st;
    if (sys::Stat(dirInfo.strHost.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return nullptr;
    }
    hostDir = dirInfo.strHost;
  }
  std::vector<char*> args;
  // The pointers lead into the caller's strings, and those of envp into env, so both vectors must
  // stay unchanged until the spawn call has returned.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env = ChildEnvironment();
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The change of directory happens in the child alone; a chdir here would move every thread of
  // this process.
  if (!hostDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, hostDir.c_str());
  pid_t pid = 0;
  int rc = sys::PosixSpawn(&pid, host.c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno, hence the conversion of rc.
  if (rc != 0) {
    SetLastError(ErrorFromErrno(rc));
    return nullptr;
  }
  auto* process = new QdProcessObject(pid);
  // Must come before the thread starts: a child that ends at once lets the watcher release its
  // reference before this function has made the handle. The first reference goes to the caller,
  // who gives it up with CloseHandle.
  process->AddRef();  // the watcher's reference
  std::thread(WatchProcess, process).detach();
  if (processId) *processId = (DWORD)pid;
  return process->AsHandle();
}

// Looks in fixed places, first match wins, and does not consult PATH. The result points to a
// static string, so nobody frees it.
const char* FindXdgOpen() {
  static const char* const kCandidates[] = {"/usr/local/bin/xdg-open", "/usr/bin/xdg-open", "/bin/xdg-open"};
  for (const char* candidate : kCandidates) {
    if (IsExecutableFile(candidate)) return candidate;
  }
  return nullptr;
}

void SetInstApp(LPSHELLEXECUTEINFO info, int code) {
  info->hInstApp = reinterpret_cast<HINSTANCE>((DWORD_PTR)code);
}

}  // namespace

// Scans once from left to right. Quotes toggle a state in which blanks belong to the argument, and
// may open in the middle of one: /F="a b" gives /F=a b. An unclosed quote runs to the end of the
// line.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        size_t slashes = 0;
        while (i < line.size() && line[i] == '\\') ++slashes, ++i;
        // Backslashes count as escapes only before a quote. Three and a quote give one backslash
        // and a literal quote; two and a quote give one backslash, and the quote stays at i to
        // toggle the state in the next round.
        if (i < line.size() && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';  // "" inside quotes is one quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    // Also reached with an empty arg, so "" on the command line gives one empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

HANDLE SpawnProcess(const std::string& program, const std::vector<std::string>& arguments, const char* directory,
                    DWORD* processId) {
  std::string host;
  if (!ResolveProgram(program, host)) return nullptr;
  std::vector<std::string> argv;
  // argv[0] is the Windows path as the caller wrote it, even where the host file lacks the ".exe".
  argv.push_back(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return SpawnHost(host, argv, directory, processId);
}

DWORD WaitProcess(HANDLE process, DWORD milliseconds) { return WaitForSingleObject(process, milliseconds); }

}  // namespace qd::win32

using namespace qd::win32;

BOOL CreateProcess(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                   DWORD, LPVOID, LPCSTR currentDirectory, LPSTARTUPINFO, LPPROCESS_INFORMATION processInformation) {
  std::vector<std::string> argv = commandLine ? SplitCommandLine(commandLine) : std::vector<std::string>();
  // With an applicationName the first token of commandLine does not choose the program, but it is
  // still passed as argv[0].
  std::string program = applicationName ? applicationName : (argv.empty() ? std::string() : argv[0]);
  if (program.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A missing or blank command line would otherwise start the program without an argv[0].
  if (argv.empty()) argv.push_back(program);
  std::string host;
  if (!ResolveProgram(program, host)) return FALSE;
  DWORD pid = 0;
  HANDLE process = SpawnHost(host, argv, currentDirectory, &pid);
  if (process == nullptr) return FALSE;
  if (processInformation != nullptr) {
    processInformation->hProcess = process;
    processInformation->hThread = nullptr;
    processInformation->dwProcessId = pid;
    processInformation->dwThreadId = 0;
  } else {
    // The watcher holds its own reference, so the child is still reaped after the handle is closed
    // here.
    CloseHandle(process);
  }
  return TRUE;
}

BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info) {
  if (info == nullptr || info->cbSize < sizeof(SHELLEXECUTEINFO) || info->lpFile == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Cleared before the other checks, so that a failure further down leaves no stale handle in the
  // structure.
  info->hProcess = nullptr;
  std::string verb = info->lpVerb ? qd::FoldCase(info->lpVerb) : std::string();
  if (!verb.empty() && verb != "open" && verb != "runas") {
    SetInstApp(info, SE_ERR_NOASSOC);
    SetLastError(ERROR_NO_ASSOCIATION);
    return FALSE;
  }
  HostPathInfo file;
  struct stat st;
  const bool bResolved = ResolvePath(info->lpFile, file);
  // "X.exe" runs X when there is no X.exe, as CreateProcess does.
  std::string program;
  if (bResolved && sys::Stat(file.strHost.c_str(), &st) != 0 && ResolveProgram(info->lpFile, program))
    file.strHost = program;
  if (!bResolved || sys::Stat(file.strHost.c_str(), &st) != 0) {
    if (file.strHost.size() > 0) SetErrorForPath(errno, file);
    SetInstApp(info, GetLastError() == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF : SE_ERR_FNF);
    return FALSE;
  }
  HANDLE process = nullptr;
  // The file type is tested as well because directories usually carry execute bits; they go to the
  // opener.
  if (S_ISREG(st.st_mode) && sys::Access(file.strHost.c_str(), X_OK) == 0) {
    std::vector<std::string> argv{info->lpFile};
    if (info->lpParameters != nullptr) {
      std::vector<std::string> rest = SplitCommandLine(info->lpParameters);
      argv.insert(argv.end(), rest.begin(), rest.end());
    }
    process = SpawnHost(file.strHost, argv, info->lpDirectory, nullptr);
  } else {
    const char* opener = FindXdgOpen();
    if (opener == nullptr) {
      SetInstApp(info, SE_ERR_NOASSOC);
      SetLastError(ERROR_NO_ASSOCIATION);
      return FALSE;
    }
    // The opener gets the host path: it is a host program. The path is
    // absolute, so it cannot be taken for an option.
    process = SpawnHost(opener, {opener, file.strHost}, info->lpDirectory, nullptr);
  }
  if (process == nullptr) {
    // hInstApp tells only lack of memory from the rest; GetLastError keeps the exact reason.
    SetInstApp(info, GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? SE_ERR_OOM : SE_ERR_ACCESSDENIED);
    return FALSE;
  }
  // 33 is the smallest value above 32, the limit over which callers read hInstApp as success.
  SetInstApp(info, 33);
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
    info->hProcess = process;
  } else {
    CloseHandle(process);
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
  QdProcessObject* process = QdKernelObject::Cast<QdProcessObject>(handle);
  if (process == nullptr || exitCode == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The lock keeps flag and code in step. STILL_ACTIVE (259) cannot be mistaken for a result, as
  // an exit status is at most 255.
  std::lock_guard<std::mutex> lock(detail::SyncLock());
  *exitCode = process->m_bExited ? process->m_nExitCode : STILL_ACTIVE;
  return TRUE;
}

// The child ends by SIGKILL, so its recorded exit code becomes 137 whatever code the caller
// passes. The call does not wait for the end; the handle is signalled once the watcher has seen
// it.
BOOL TerminateProcess(HANDLE handle, UINT) {
  QdProcessObject* process = QdKernelObject::Cast<QdProcessObject>(handle);
  if (process == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(detail::SyncLock());
    if (process->m_bExited) {
      SetLastError(ERROR_ACCESS_DENIED);  // as Windows answers for an ended process
      return FALSE;
    }
  }
  // The watcher has not reaped the child yet, so the pid is still its own.
  if (sys::Kill(process->m_nPid, SIGKILL) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

DWORD GetCurrentProcessId() { return (DWORD)getpid(); }
