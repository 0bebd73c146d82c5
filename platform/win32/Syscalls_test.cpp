// Tests of the host-call table itself: every entry is named and can be
// replaced and restored, scoped replacements nest, and an error the table
// does not know maps to a general failure.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <string>

#include "platform/win32/Files.h"
#include "platform/win32/Syscalls.inc"
#include "testsupport/TempDrive.h"

using namespace qd::win32;

namespace {
// Exercises the replaceable table of host calls from both ends. The first test walks the table by
// name and swaps entries in and out; the second puts failing mkdir functions in place and watches
// which Windows error CreateDirectory leaves behind. Both fakes count their calls in a shared
// counter, so a test can prove that the replacement was really reached.
std::atomic<int> g_calls{0};
int MkdirDenied(const char*, unsigned) {
  ++g_calls;
  errno = EACCES;
  return -1;
}
int MkdirOddError(const char*, unsigned) {
  ++g_calls;
  errno = EOWNERDEAD;  // no Windows meaning
  return -1;
}
}  // namespace

TEST(Syscalls, EveryEntryIsNamedReplaceableAndRestorable) {
  std::set<std::string> names;
  // A null name starts the walk, and each name then leads to the next until null ends it.
  for (const char* name = NextSyscall(nullptr); name != nullptr; name = NextSyscall(name)) {
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(GetSyscall(name), GetDefaultSyscall(name)) << name;
  }
  // Together with the duplicate check above, an equal count shows that the walk reaches as many
  // distinct names as the table has entries.
  EXPECT_EQ(names.size(), (size_t)sys::kSyscallCount);
  for (const char* expected : {"open", "stat", "statx", "rename", "unlink", "mkdir", "opendir", "readdir",
                               "getxattr", "setxattr", "dlopen", "posix_spawn"})
    EXPECT_EQ(names.count(expected), 1u) << expected;
  EXPECT_FALSE(SetSyscall("no_such_call", nullptr));
  EXPECT_EQ(GetSyscall("no_such_call"), nullptr);

  SyscallPtr replacement = reinterpret_cast<SyscallPtr>(&MkdirDenied);
  {
    ScopedSyscall outer("mkdir", replacement);
    {
      // The inner guard must end first, and what it puts back is the outer replacement, not the
      // default.
      auto inner = sys::OverrideMkdir(&MkdirOddError);
      EXPECT_EQ(GetSyscall("mkdir"), reinterpret_cast<SyscallPtr>(&MkdirOddError));
    }
    EXPECT_EQ(GetSyscall("mkdir"), replacement);
  }
  EXPECT_EQ(GetSyscall("mkdir"), GetDefaultSyscall("mkdir"));
  // Set without a guard, so RestoreSyscalls alone has to bring the default back.
  ASSERT_TRUE(SetSyscall("mkdir", replacement));
  RestoreSyscalls();
  EXPECT_EQ(GetSyscall("mkdir"), GetDefaultSyscall("mkdir"));
}

TEST(Syscalls, InjectedFailuresBecomeWindowsCodes) {
  qd::test::TempDrive drive;
  g_calls = 0;
  {
    auto fault = sys::OverrideMkdir(&MkdirDenied);
    // Clears the error so that a code left by an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(CreateDirectory("C:\\denied", nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  }
  {
    auto fault = sys::OverrideMkdir(&MkdirOddError);
    EXPECT_FALSE(CreateDirectory("C:\\odd", nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_GEN_FAILURE);
  }
  EXPECT_EQ(g_calls.load(), 2) << "the injected mkdir failures never happened";
  EXPECT_TRUE(CreateDirectory("C:\\fine", nullptr));
  struct Case {
    int err;
    DWORD code;
  } table[] = {{ENOENT, ERROR_FILE_NOT_FOUND}, {ENOTDIR, ERROR_PATH_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED},
               {EEXIST, ERROR_ALREADY_EXISTS}, {ENOSPC, ERROR_DISK_FULL},       {EDQUOT, ERROR_DISK_FULL},
               {ENOTEMPTY, ERROR_DIR_NOT_EMPTY}, {EXDEV, ERROR_NOT_SAME_DEVICE}, {EROFS, ERROR_WRITE_PROTECT},
               {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}};
  for (const Case& c : table) EXPECT_EQ(ErrorFromErrno(c.err), c.code) << c.err;
}
