// Utility library, part 5: starting a program. The parameters are split
// into arguments by the Windows command-line rules and handed to the
// platform's process start as an argument vector; no shell ever sees them,
// so a parameter holding ";", "|" or "$(...)" is only text.
#include <string>
#include <vector>

#include "platform/qdcommon/QDCommon.h"
#include "platform/qdcommon/QDCommonInternal.h"
#include "platform/win32/KernelObject.h"
#include "platform/win32/Process.h"

BOOL QDCreateProcess(LPCTSTR lpszProgram, LPCTSTR lpszParams, int nFlags) {
  // The host path is resolved here only to refuse, before anything starts,
  // what cannot be a program: no mapped path, an overlong one.
  std::string host;
  if (!qd::common::HostPath(lpszProgram, host)) return FALSE;
  std::vector<std::string> args = qd::win32::SplitCommandLine(lpszParams ? lpszParams : "");
  HANDLE process = qd::win32::SpawnProcess(lpszProgram, args);
  if (!process) return FALSE;
  BOOL ok = TRUE;
  if (nFlags & 1) {
    DWORD code = 1;
    qd::win32::WaitProcess(process, INFINITE);
    ok = GetExitCodeProcess(process, &code) && code == 0;
  }
  CloseHandle(process);
  return ok;
}
