// Processes and the shell: CreateProcess, ShellExecuteEx, GetExitCodeProcess,
// TerminateProcess, and qd::win32::SpawnProcess for callers that already
// have their arguments one by one (the utility library's QDCreateProcess).
//
// A program starts through posix_spawn with an argument vector, never
// through a shell, so no argument can change what runs. A command line is
// split with the Windows rules (quotes, backslashes before quotes). The
// program must be given by absolute Windows path; "X.exe" runs the host
// file X.exe, else X. The child gets this process's environment with the
// platform settings in force (QDDB_DRIVES and the others of EnvSettings.h),
// so it sees the same drives.
//
// A process handle is a waitable kernel object: WaitForSingleObject
// (Events.h) returns WAIT_OBJECT_0 once the program has ended. A watcher
// thread reaps each child, so no zombie outlives it.
//
// ShellExecuteEx: the verbs NULL, "", "open" and "runas" (the same user:
// there is no elevation here). An executable file runs with lpParameters as
// its command line; any other file or a directory opens with xdg-open when
// it is installed (in /usr/local/bin, /usr/bin or /bin), else fails with
// SE_ERR_NOASSOC.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"

#define STILL_ACTIVE 259u
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOW 5
#define SEE_MASK_DEFAULT        0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI     0x00000400u
#define SEE_MASK_NOASYNC        0x00000100u
#define SE_ERR_FNF          2
#define SE_ERR_PNF          3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM          8
#define SE_ERR_NOASSOC      31
#define CREATE_NO_WINDOW    0x08000000u
#define CREATE_NEW_CONSOLE  0x00000010u

typedef struct _STARTUPINFO {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFO, *LPSTARTUPINFO;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;     // waitable; close with CloseHandle
  HANDLE hThread;      // always NULL: there is no thread handle of another process
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

typedef struct _SHELLEXECUTEINFO {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;              // owner; not used
  LPCSTR lpVerb;
  LPCSTR lpFile;          // Windows path
  LPCSTR lpParameters;    // command line for an executable
  LPCSTR lpDirectory;     // Windows path of the working directory, or NULL
  int nShow;
  HINSTANCE hInstApp;     // > 32 on success, else an SE_ERR_ code
  void* lpIDList;
  LPCSTR lpClass;
  void* hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;        // with SEE_MASK_NOCLOSEPROCESS: the process, or NULL
} SHELLEXECUTEINFO, *LPSHELLEXECUTEINFO;
typedef SHELLEXECUTEINFO SHELLEXECUTEINFOA;

// Starts a program. applicationName (when given) names it, else the first
// token of commandLine; the rest of commandLine gives the arguments.
BOOL CreateProcess(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                   LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                   LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFO startupInfo,
                   LPPROCESS_INFORMATION processInformation);
BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info);
#define ShellExecuteExA ShellExecuteEx
// STILL_ACTIVE while the program runs, then its exit status (128 + the
// signal number for a program ended by a signal).
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetCurrentProcessId();

namespace qd::win32 {

// Starts `program` (an absolute Windows path) with `arguments` (argv[1..]),
// in `directory` (a Windows path; NULL keeps this process's). Returns the
// process handle, or NULL with GetLastError.
HANDLE SpawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                    const char* directory = nullptr, DWORD* processId = nullptr);

// WaitForSingleObject on a process handle.
DWORD WaitProcess(HANDLE process, DWORD milliseconds);

// Splits a command line into arguments with the Windows rules.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

}  // namespace qd::win32
