// Tests of copy, move, delete and directories, with host calls made to fail
// through the syscall table: a full disk on rename, a permission lost on
// open, a failing unlink after a move across file systems. Each fault test
// counts the injected failures and fails if the fault never happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/win32/Files.h"
#include "platform/win32/Syscalls.inc"
#include "testsupport/TempDrive.h"

using qd::test::TempDrive;
namespace sys = qd::win32::sys;

namespace {

// Counts the calls that the fault functions below fail or cut short. A test sets it to 0, installs
// one or more of these functions through the sys::Override calls, runs the file API and then reads
// the count, which shows that the fault was really met. The count carries over from test to test,
// so a test that reads it must reset it first. The functions are plain pointers without state of
// their own, so what they share lies in globals.
std::atomic<int> g_faults{0};

// Fails the way the host call does, with -1 and the reason in errno, since the API derives its
// Windows error code from errno: ENOSPC has to come out as ERROR_DISK_FULL.
int RenameDiskFull(const char*, const char*) {
  ++g_faults;
  errno = ENOSPC;
  return -1;
}
ssize_t WriteDiskFull(int, const void*, size_t) {
  ++g_faults;
  errno = ENOSPC;
  return -1;
}
// Used together with WriteDiskFull: a copy can move its data by either call, and with one of them
// still working the disk would not look full.
ssize_t CopyRangeDiskFull(int, off_t*, int, off_t*, size_t, unsigned) {
  ++g_faults;
  errno = ENOSPC;
  return -1;
}
// The kernel's copy as other file systems and kernels answer it: refused
// outright, or ending after part of the file as if at its end.
int g_copyRangeErrno = 0;
// The test picks the errno through g_copyRangeErrno before the call, so one function serves each
// kind of refusal.
ssize_t CopyRangeRefused(int, off_t*, int, off_t*, size_t, unsigned) {
  ++g_faults;
  errno = g_copyRangeErrno;
  return -1;
}
ssize_t CopyRangeStopsShort(int in, off_t* offIn, int out, off_t* offOut, size_t count, unsigned flags) {
  ++g_faults;
  // Asks for the read position without moving it. The position advances when the caller passes a
  // null offIn; with an explicit offset it would stay at 0 and the copy would not be cut short. At
  // 777 bytes a call the position goes 0, 777, 1554, so the third call reports the end of the file
  // and the rest has to be copied another way.
  if (lseek(in, 0, SEEK_CUR) >= 1000) return 0;
  return sys::DefaultCopyFileRange()(in, offIn, out, offOut, std::min<size_t>(count, 777), flags);
}
int OpenDeniedForWrite(const char* path, int flags, unsigned mode) {
  // O_RDONLY has no bit of its own, so a read is known by the absence of both write flags. Reads
  // go through, so that a copy can still open its source and meets the fault at its target.
  if ((flags & (O_WRONLY | O_RDWR)) != 0) {
    ++g_faults;
    errno = EACCES;
    return -1;
  }
  return sys::DefaultOpen()(path, flags, mode);
}
// Renames of the moved file cross devices; the copy's own temporary file,
// which lies beside its target, renames as usual.
bool IsTemporary(const char* path) { return std::strstr(path, "/.") != nullptr; }
int RenameAcrossDevices(const char* from, const char* to) {
  // Testing the source name is enough, as the temporary file is the source when the copy is
  // renamed into place.
  if (IsTemporary(from)) return sys::DefaultRename()(from, to);
  ++g_faults;
  errno = EXDEV;
  return -1;
}
// The same fault for the rename that takes flags. Both forms are replaced in the move test, so a
// move meets EXDEV whichever one it uses.
int Renameat2AcrossDevices(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (IsTemporary(from)) return sys::DefaultRenameat2()(fromDir, from, toDir, to, flags);
  ++g_faults;
  errno = EXDEV;
  return -1;
}
// EINVAL is the kernel's answer when a file system does not support the flags of renameat2.
int Renameat2Unsupported(int, const char*, int, const char*, unsigned) {
  ++g_faults;
  errno = EINVAL;
  return -1;
}

// close() takes the descriptor even when it reports an error.
int CloseIoError(int fd) {
  // The real close runs first, so no descriptor leaks, and errno is set after it, so the real call
  // cannot overwrite the injected value.
  sys::DefaultClose()(fd);
  ++g_faults;
  errno = EIO;
  return -1;
}
// Neither an error nor progress: a loop that retries until all bytes are written would spin
// forever on this answer.
ssize_t WriteNoProgress(int, const void*, size_t) {
  ++g_faults;
  return 0;
}

std::string Read(const std::string& host) { return TempDrive::ReadHostFile(host); }

}  // namespace

TEST(Files, CopyFileHonoursFailIfExistsAndKeepsAttributes) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/src.txt", "source");
  TempDrive::WriteHostFile(drive.Root() + "/Dst.txt", "old");
  ASSERT_TRUE(SetFileAttributes("C:\\src.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

  // A value that none of the expected codes equals, so a call that fails without setting the last
  // error is noticed.
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(CopyFile("C:\\src.txt", "C:\\DST.TXT", TRUE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_EQ(Read(drive.Root() + "/Dst.txt"), "old");

  EXPECT_TRUE(CopyFile("C:\\src.txt", "C:\\DST.TXT", FALSE));
  EXPECT_EQ(Read(drive.Root() + "/Dst.txt"), "source");  // the existing name, not a second file
  // This check needs a host file system that tells letter case apart; on one that does not, both
  // names would exist.
  EXPECT_FALSE(std::filesystem::exists(drive.Root() + "/DST.TXT"));
  EXPECT_EQ(GetFileAttributes("C:\\Dst.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

  WIN32_FIND_DATA a, b;
  // The search handle can be closed at once, because the find data has already been filled in and
  // is the part that is compared.
  FindClose(FindFirstFile("C:\\src.txt", &a));
  FindClose(FindFirstFile("C:\\Dst.txt", &b));
  EXPECT_EQ(CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime), 0);

  struct Case {
    const char* from;
    const char* to;
    DWORD code;
  } failures[] = {
      {"C:\\missing.txt", "C:\\x.txt", ERROR_FILE_NOT_FOUND},
      {"C:\\nodir\\missing.txt", "C:\\x.txt", ERROR_PATH_NOT_FOUND},
      {"C:\\src.txt", "C:\\nodir\\x.txt", ERROR_PATH_NOT_FOUND},
      {"C:\\src.txt", "C:\\src.txt", ERROR_SHARING_VIOLATION},
      {"C:\\src.txt", "Q:\\x.txt", ERROR_PATH_NOT_FOUND},
  };
  // The table separates a missing file in an existing directory (ERROR_FILE_NOT_FOUND) from a
  // missing directory on either side (ERROR_PATH_NOT_FOUND). A file copied onto itself is a
  // sharing violation, and an unmapped drive counts as a missing path.
  for (const Case& c : failures) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CopyFile(c.from, c.to, FALSE));
    EXPECT_EQ(GetLastError(), c.code);
  }
  // A read-only target is not overwritten.
  ASSERT_TRUE(SetFileAttributes("C:\\Dst.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(CopyFile("C:\\src.txt", "C:\\Dst.txt", FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

TEST(Files, CopyFileOnAFullDiskLeavesTheOldTargetWholeAndNoLeftovers) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/src.txt", std::string(200000, 's'));
  TempDrive::WriteHostFile(drive.Root() + "/dst.txt", "precious");
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "write fails" : "rename fails");
    g_faults = 0;
    {
      // Both branches of each choice must have the same type, hence the override with nullptr,
      // which leaves the real call in use. The second round depends on that: its data must be
      // written in full before the rename can fail. Replacing the plain rename is enough here,
      // because a copy that may replace its target goes through it.
      auto writeFault = which == 0 ? sys::OverrideWrite(&WriteDiskFull) : sys::OverrideWrite(nullptr);
      auto copyFault = which == 0 ? sys::OverrideCopyFileRange(&CopyRangeDiskFull) : sys::OverrideCopyFileRange(nullptr);
      auto renameFault = which == 1 ? sys::OverrideRename(&RenameDiskFull) : sys::OverrideRename(nullptr);
      SetLastError(0);
      EXPECT_FALSE(CopyFile("C:\\src.txt", "C:\\dst.txt", FALSE));
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
    }
    EXPECT_GT(g_faults.load(), 0) << "the disk-full fault never happened";
    EXPECT_EQ(Read(drive.Root() + "/dst.txt"), "precious");
    int entries = 0;
    // The iterator also lists names that start with a dot, so a leftover temporary file would
    // raise the count above the two files src.txt and dst.txt.
    for (auto& e : std::filesystem::directory_iterator(drive.Root())) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 2) << "a temporary file was left behind";
  }
}

TEST(Files, CopyFileCopiesWholeWhereTheKernelsCopyIsRefusedOrStopsShort) {
  TempDrive drive;
  std::string strData(300000, '\0');
  // The bytes of i * 7 alone repeat every 256 positions. The term i / 251 shifts them: byte 0 is
  // 0, byte 256 is 1792 + 1, which is 1 after the cast. A block copied twice or left out therefore
  // shows in the comparison.
  for (size_t i = 0; i < strData.size(); ++i) strData[i] = (char)(i * 7 + i / 251);
  TempDrive::WriteHostFile(drive.Root() + "/src.bin", strData);
  struct Case {
    const char* name;
    int nErrno;  // 0: the copy stops short instead
  } cases[] = {{"no such call", ENOSYS}, {"another file system", EXDEV}, {"not for this file", EINVAL},
               {"stops short", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_faults = 0;
    g_copyRangeErrno = c.nErrno;
    {
      // dst.bin stays from one round to the next, so from the second round on the copy also
      // replaces an existing target.
      auto fault = sys::OverrideCopyFileRange(c.nErrno != 0 ? &CopyRangeRefused : &CopyRangeStopsShort);
      EXPECT_TRUE(CopyFile("C:\\src.bin", "C:\\dst.bin", FALSE));
    }
    EXPECT_GT(g_faults.load(), 0) << "the kernel's copy was never asked";
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 300000 bytes.
    EXPECT_TRUE(Read(drive.Root() + "/dst.bin") == strData) << "the copy is not the file";
  }
}

TEST(Files, CopyFileWithFailIfExistsWorksWhereNoReplaceRenameIsMissing) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/src.txt", "s");
  TempDrive::WriteHostFile(drive.Root() + "/taken.txt", "t");
  g_faults = 0;
  auto fault = sys::OverrideRenameat2(&Renameat2Unsupported);
  // With failIfExists the last step is a rename that must not replace. When the kernel refuses
  // that form, the copy has to finish another way and still put the file in place.
  EXPECT_TRUE(CopyFile("C:\\src.txt", "C:\\new.txt", TRUE));
  EXPECT_FALSE(CopyFile("C:\\src.txt", "C:\\taken.txt", TRUE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  // The second copy stops at the existing target before any rename.
  EXPECT_EQ(g_faults.load(), 1) << "the no-replace rename was never tried";
  EXPECT_EQ(Read(drive.Root() + "/new.txt"), "s");
  EXPECT_EQ(Read(drive.Root() + "/taken.txt"), "t");
}

TEST(Files, PermissionLostOnOpenIsAccessDenied) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/src.txt", "s");
  g_faults = 0;
  auto fault = sys::OverrideOpen(&OpenDeniedForWrite);
  SetLastError(0);
  EXPECT_FALSE(CopyFile("C:\\src.txt", "C:\\dst.txt", FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateFile("C:\\src.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // At least one refusal comes from the copy opening its target for writing and one from
  // CreateFile.
  EXPECT_GE(g_faults.load(), 2) << "the permission fault never happened";
  EXPECT_FALSE(std::filesystem::exists(drive.Root() + "/dst.txt"));
}

TEST(Files, HandleCallsReportCloseErrorsAndAWriteWithoutProgress) {
  TempDrive drive;
  g_faults = 0;
  // Opened before any fault is installed, so the handle is a real one and the faults strike just
  // the calls under test.
  HANDLE h = CreateFile("C:\\h.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  {
    auto fault = sys::OverrideWrite(&WriteNoProgress);
    // A start value other than 0 shows that the failing WriteFile sets the count itself.
    DWORD written = 77;
    SetLastError(0);
    EXPECT_FALSE(WriteFile(h, "abc", 3, &written, nullptr));  // fails instead of spinning
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
    EXPECT_EQ(written, 0u);
  }
  {
    auto fault = sys::OverrideClose(&CloseIoError);
    SetLastError(0);
    // The handle is gone although the call returns FALSE, so the test must not close it again.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_IO_DEVICE);
  }
  // Exactly one write and one close: a retry of either after its fault would raise the count.
  EXPECT_EQ(g_faults.load(), 2) << "the injected faults never happened";
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST(Files, MoveFileRefusesAnExistingTargetButRenamesLetterCase) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/a.txt", "a");
  TempDrive::WriteHostFile(drive.Root() + "/b.txt", "b");
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(MoveFile("C:\\a.txt", "C:\\B.TXT"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Read(drive.Root() + "/b.txt"), "b");

  // Ignoring case, the target name finds the source itself. This must not count as an existing
  // target, unlike B.TXT above, which finds another file.
  EXPECT_TRUE(MoveFile("C:\\a.txt", "C:\\A.TXT"));
  EXPECT_TRUE(std::filesystem::exists(drive.Root() + "/A.TXT"));
  EXPECT_FALSE(std::filesystem::exists(drive.Root() + "/a.txt"));

  EXPECT_TRUE(MoveFileEx("C:\\A.TXT", "C:\\b.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read(drive.Root() + "/b.txt"), "a");

  ASSERT_TRUE(CreateDirectory("C:\\Dir", nullptr));
  EXPECT_TRUE(MoveFile("C:\\dir", "C:\\Moved"));
  EXPECT_NE(GetFileAttributes("C:\\Moved") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_FALSE(MoveFile("C:\\nothing", "C:\\x"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST(Files, MoveAcrossFileSystemsCopiesThenDeletes) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/file.txt", "payload");
  ASSERT_TRUE(CreateDirectory("C:\\dir", nullptr));
  g_faults = 0;
  {
    auto fault1 = sys::OverrideRename(&RenameAcrossDevices);
    auto fault2 = sys::OverrideRenameat2(&Renameat2AcrossDevices);
    // Without MOVEFILE_COPY_ALLOWED the move stops at the device border and must leave the source
    // in place, since the next call moves the same file.
    EXPECT_FALSE(MoveFileEx("C:\\file.txt", "C:\\other.txt", 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(MoveFile("C:\\file.txt", "C:\\other.txt"));
    EXPECT_FALSE(MoveFile("C:\\dir", "C:\\dir2"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SAME_DEVICE);
  }
  // Each of the three moves meets the fault at least once; the rename of the copy's temporary file
  // is passed on and not counted.
  EXPECT_GE(g_faults.load(), 3) << "the cross-device fault never happened";
  EXPECT_FALSE(std::filesystem::exists(drive.Root() + "/file.txt"));
  EXPECT_EQ(Read(drive.Root() + "/other.txt"), "payload");
}

TEST(Files, DeleteAndDirectoriesFollowWindowsRules) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/Dir/file.txt", "x");
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(CreateDirectory("C:\\DIR", nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectory("C:\\no\\such", nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  // The order of the steps matters: the directory still holds file.txt here, and it can be removed
  // at the end because the file has been deleted by then.
  EXPECT_FALSE(RemoveDirectory("C:\\dir"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectory("C:\\dir\\file.txt"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIRECTORY);
  EXPECT_FALSE(DeleteFile("C:\\dir"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  ASSERT_TRUE(SetFileAttributes("C:\\dir\\FILE.TXT", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(DeleteFile("C:\\dir\\file.txt"));  // read-only files resist deletion, as on Windows
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // Clears the read-only attribute, without which the next deletion would fail as the last one
  // did.
  ASSERT_TRUE(SetFileAttributes("C:\\dir\\FILE.TXT", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFile("C:\\DIR\\FILE.TXT"));
  EXPECT_FALSE(DeleteFile("C:\\dir\\file.txt"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(RemoveDirectory("C:\\Dir"));
  EXPECT_EQ(GetFileAttributes("C:\\Dir"), INVALID_FILE_ATTRIBUTES);
}

TEST(Files, ShortAndFullPathNamesFollowTheBufferRules) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/Long Name Folder/document.pdf", "pdf");
  const char* path = "C:\\long name folder\\DOCUMENT.pdf";
  // The path has 32 characters. A buffer of 33 bytes takes it with its NUL and the result is 32; a
  // buffer of 32 is one short and the result is 33.
  const DWORD length = (DWORD)std::strlen(path);
  char buffer[520];
  // The filler shows two things: a result that fits brings its own NUL, and a buffer that is too
  // small keeps its first byte.
  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_EQ(GetShortPathName(path, buffer, sizeof(buffer)), length);  // roomy
  EXPECT_STREQ(buffer, path);
  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_EQ(GetShortPathName(path, buffer, length + 1), length);  // exact
  EXPECT_STREQ(buffer, path);
  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_EQ(GetShortPathName(path, buffer, length), length + 1);  // one byte short
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(GetShortPathName(path, nullptr, 0), length + 1);
  SetLastError(0);
  EXPECT_EQ(GetShortPathName("C:\\long name folder\\missing.pdf", buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  std::string overlong = "C:\\" + std::string(600, 'n');
  // The result is 0 and not a needed size of 604, because a path that cannot be resolved fails
  // before the buffer rule applies.
  EXPECT_EQ(GetShortPathName(overlong.c_str(), buffer, sizeof(buffer)), 0u);

  char* part = nullptr;
  // Nothing under C:\a exists on this drive: the full path is worked out from the text alone, and
  // "b/.." cancels out.
  EXPECT_EQ(GetFullPathName("C:/a/./b/../c.txt", sizeof(buffer), buffer, &part), 10u);
  EXPECT_STREQ(buffer, "C:\\a\\c.txt");
  EXPECT_STREQ(part, "c.txt");
  // part still points at "c.txt" from the call before, so the NULL below proves that the call sets
  // it.
  EXPECT_GT(GetFullPathName("C:\\a\\dir\\", sizeof(buffer), buffer, &part), 0u);
  EXPECT_STREQ(buffer, "C:\\a\\dir\\");
  EXPECT_EQ(part, nullptr);
}

TEST(Files, TempPathIsPrivateAndTempFileNamesAreUnique) {
  TempDrive drive;
  char temp[MAX_PATH];
  DWORD length = GetTempPath(sizeof(temp), temp);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, sizeof(temp));
  EXPECT_EQ(temp[length - 1], '\\');
  EXPECT_EQ(drive.Host(temp), drive.TempDir());
  auto perms = std::filesystem::status(drive.TempDir()).permissions();
  // Masked to the nine permission bits, the mode must be exactly 0700, with nothing for group or
  // others.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  // A size equal to the length has no room for the NUL. The buffer is left alone in that case, so
  // temp can still be used below.
  EXPECT_EQ(GetTempPath(length, temp), length + 1);

  char first[MAX_PATH], second[MAX_PATH];
  UINT a = GetTempFileName(temp, "QDTX", 0, first);
  // The first call has created its file, so the same prefix must now give another number.
  UINT b = GetTempFileName(temp, "QDTX", 0, second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_STRNE(first, second);
  EXPECT_NE(GetFileAttributes(first), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(std::string(first).find("\\QDT"), std::string::npos);
  EXPECT_NE(std::string(first).find(".TMP"), std::string::npos);
  EXPECT_EQ(GetTempFileName("C:\\no such dir", "x", 0, first), 0u);
}

TEST(Files, FreeSpaceOfAVolume) {
  TempDrive drive;
  ULARGE_INTEGER avail{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceEx("C:\\", &avail, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  // A file system may hold back blocks for the superuser, so the space open to the caller can be
  // smaller than the free space, but not larger.
  EXPECT_LE(avail.QuadPart, free.QuadPart);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceEx("C:\\missing\\", &avail, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

TEST(Files, ALockedRangeRefusesEveryOtherHandleUntilItIsFreed) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/lock", "x");
  // Both share flags are given so that the second open is not refused and the conflict arises from
  // the lock alone.
  auto open = [] {
    return CreateFile("C:\\lock", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
  };
  HANDLE first = open();
  HANDLE second = open();
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(LockFile(first, 0, 0, 1, 0));
  // Both handles belong to one process, yet they must exclude each other. Classic POSIX record
  // locks belong to the process and would let this second lock succeed.
  EXPECT_FALSE(LockFile(second, 0, 0, 1, 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_LOCK_VIOLATION);
  // The file is one byte long, so this range lies past its end; a lock there is valid and does not
  // touch byte 0.
  EXPECT_TRUE(LockFile(second, 1, 0, 1, 0)) << "another range is free";
  ASSERT_TRUE(UnlockFile(first, 0, 0, 1, 0));
  EXPECT_TRUE(LockFile(second, 0, 0, 1, 0));
  // second holds bytes 0 and 1 at this point and is closed without unlocking them.
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(LockFile(first, 0, 0, 1, 0)) << "closing a handle frees its locks";
  // The last two arguments are the low and high halves of the length; a length of 0 is refused as
  // a bad parameter and not as a conflict.
  EXPECT_FALSE(LockFile(first, 0, 0, 0, 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(CloseHandle(first));
}
