// Tests of process start: argument vectors that reach the program unchanged
// (no shell), command-line splitting, waits and exit codes, and the shell's
// verbs.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win32/Events.h"
#include "platform/win32/Files.h"
#include "platform/win32/KernelObject.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Process.h"
#include "testsupport/TempDrive.h"

using qd::test::TempDrive;
using namespace qd::win32;

namespace {
// A script that writes its arguments, one a line, to args.txt beside it.
std::string MakeEcho(const TempDrive& drive, int exitCode) {
  std::string path = drive.Root() + "/bin/echoargs";
  // The quoted "$@" keeps an argument with blanks on one line, and the output path comes from $0,
  // so it does not depend on the working directory.
  TempDrive::WriteHostFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\nexit " +
                                     std::to_string(exitCode) + "\n");
  // Without the execute bit ResolveProgram would refuse the script with ERROR_ACCESS_DENIED.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}
}  // namespace

// Passes text that a shell would expand or split and expects it back byte for byte, then checks
// the errors for a missing and for a non-executable file.
TEST(Process, ArgumentsReachTheProgramUnchangedAndTheHandleWaits) {
  TempDrive drive;
  MakeEcho(drive, 3);
  // "Kilnset.exe"-style names run the file without the extension.
  HANDLE process = SpawnProcess("C:\\bin\\echoargs.exe", {"/DC", "a b", "$(touch pwned)", ";", "`x`"});
  ASSERT_NE(process, nullptr);
  // The wait must come before args.txt is read, as the script may still be writing; the limit of
  // ten seconds keeps a hang from blocking the run.
  EXPECT_EQ(WaitProcess(process, 10000), (DWORD)WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(process);
  EXPECT_EQ(TempDrive::ReadHostFile(drive.Root() + "/bin/args.txt"), "/DC\na b\n$(touch pwned)\n;\n`x`\n");
  EXPECT_FALSE(std::filesystem::exists(drive.Root() + "/bin/pwned"));

  EXPECT_EQ(SpawnProcess("C:\\bin\\missing.exe", {}), nullptr);
  // Neither missing.exe nor missing exists, so the fallback without the extension must still
  // report the file as not found.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  TempDrive::WriteHostFile(drive.Root() + "/bin/plain.txt", "not a program");
  EXPECT_EQ(SpawnProcess("C:\\bin\\plain.txt", {}), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

// First checks the splitter on its own, then the same rules through a real CreateProcess call.
TEST(Process, CreateProcessSplitsWithWindowsRules) {
  // The lines are C literals, so each backslash is doubled: the third case is a, three
  // backslashes, a quote, then b c, and gives a\"b and c.
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  \"C:\\Program Files\\x.exe\"  /F=\"C:\\a b\\List.ini\" ", {"C:\\Program Files\\x.exe", "/F=C:\\a b\\List.ini"}},
      {"a\\\\\\\"b c", {"a\\\"b", "c"}},
      {"\"a\\\\\" b", {"a\\", "b"}},
      {"a\\b\\c", {"a\\b\\c"}},
      {"\"x\"\"y\"", {"x\"y"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitCommandLine(c.line), c.args);
  }
  TempDrive drive;
  MakeEcho(drive, 0);
  // A writable array, because CreateProcess takes the command line as a non-const LPSTR.
  char line[] = "C:\\bin\\echoargs \"/F=C:\\x y\\List.ini\" /S";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcess(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), (DWORD)WAIT_OBJECT_0);
  EXPECT_GT(info.dwProcessId, 0u);
  CloseHandle(info.hProcess);
  // The program name is argv[0] and not part of "$@", so only the two arguments appear.
  EXPECT_EQ(TempDrive::ReadHostFile(drive.Root() + "/bin/args.txt"), "/F=C:\\x y\\List.ini\n/S\n");
}

// Runs the same script under each accepted verb, then checks the codes left in hInstApp by calls
// that fail.
TEST(Process, ShellExecuteRunsProgramsForOpenAndRunas) {
  TempDrive drive;
  MakeEcho(drive, 0);
  for (const char* verb : {"runas", "open", (const char*)nullptr}) {
    SCOPED_TRACE(verb ? verb : "(null)");
    // Removes the output of the round before, so that each verb must produce its own.
    std::filesystem::remove(drive.Root() + "/bin/args.txt");
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = verb;
    // "Kilnset.exe"-style names run the file without the extension.
    info.lpFile = verb != nullptr && verb[0] == 'r' ? "C:\\BIN\\EchoArgs.exe" : "C:\\BIN\\EchoArgs";
    info.lpParameters = "/DC /S /F=C:\\List.ini";
    info.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteEx(&info));
    EXPECT_GT((DWORD_PTR)info.hInstApp, 32u);
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), (DWORD)WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    EXPECT_EQ(TempDrive::ReadHostFile(drive.Root() + "/bin/args.txt"), "/DC\n/S\n/F=C:\\List.ini\n");
  }
  // Zeroed, so lpVerb is NULL and the default verb applies to the missing files.
  SHELLEXECUTEINFO info{};
  info.cbSize = sizeof(info);
  for (const char* missing : {"C:\\bin\\missing", "C:\\bin\\missing.exe"}) {
    info.lpFile = missing;
    EXPECT_FALSE(ShellExecuteEx(&info));
    EXPECT_EQ((DWORD_PTR)info.hInstApp, (DWORD_PTR)SE_ERR_FNF);
  }
  // This file exists and can run, so the failure below can come only from the verb.
  info.lpFile = "C:\\bin\\echoargs";
  info.lpVerb = "print";
  EXPECT_FALSE(ShellExecuteEx(&info));
  EXPECT_EQ((DWORD_PTR)info.hInstApp, (DWORD_PTR)SE_ERR_NOASSOC);
  EXPECT_FALSE(ShellExecuteEx(nullptr));
}
