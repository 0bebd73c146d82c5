// CFile on a temporary drive Q: (and on a drive set in the environment),
// faults injected through the Win32 system-call table into every CFile
// operation and into an archive on a CFile, CMemFile's growth and fixed
// buffers, and an archive written to a real file and read back; special
// files refused.
#include "platform/mfc/File.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/mfc/Archive.h"
#include "platform/mfc/Map.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Syscalls.inc"
#include "testsupport/NonRegularFiles.h"
#include "testsupport/TempDrive.h"

namespace sys = qd::win32::sys;

namespace {

// Checks files on a temporary drive from two sides: operations go through Windows paths, while the
// results are also inspected on the host underneath. The fault tests walk tables whose rows name a
// host call to replace, the errno it fails with and the cause and code expected from the file
// operation. The replacements share a counter and an errno, which a test must set before it
// installs one, and they stay in place for a scope. Further tests cover archives on files, letter
// case in names and the memory file, which needs no drive.
class FileTest : public ::testing::Test {
 protected:
  // Gives the host path behind a name on Q:, so a test can prepare or inspect a file without using
  // CFile.
  std::string Host(const char* name) const { return m_drive.Root('Q') + "/" + name; }

  // The test framework builds a new fixture for each test, so files left by one test are not seen
  // by the next through this member.
  qd::test::TempDrive m_drive{"Q"};
};

// Each row gives a path, flags and the cause and Windows code they must produce. The rows for a
// missing file and a missing directory differ on purpose: the first expects code 2 and
// fileNotFound, the second code 3 and badPath, whether or not the file was to be created.
TEST_F(FileTest, OpenFailuresFillTheException) {
  mkdir(Host("dir").c_str(), 0755);
  qd::test::TempDrive::WriteHostFile(Host("locked.bin"), "x");
  chmod(Host("locked.bin").c_str(), 0444);
  struct Case { const char* path; UINT flags; int cause; LONG os; };
  const Case cases[] = {
      {"Q:\\locked.bin", CFile::modeWrite, CFileException::accessDenied, 5},  // also for its owner
      {"Q:\\bad|name.bin", CFile::modeCreate | CFile::modeWrite, CFileException::badPath, 123},
      {"Q:\\missing.bin", CFile::modeRead, CFileException::fileNotFound, 2},
      {"Q:\\nodir\\a.bin", CFile::modeCreate | CFile::modeWrite, CFileException::badPath, 3},
      {"Q:\\nodir\\a.bin", CFile::modeRead, CFileException::badPath, 3},
      {"Q:\\dir", CFile::modeRead, CFileException::accessDenied, 5},
      {"X:\\unmapped.bin", CFile::modeRead, CFileException::badPath, 3},
      {"", CFile::modeRead, CFileException::badPath, 3},
      {"Q:\\x.bin", CFile::modeCreate | 3, CFileException::generic, 87},
  };
  for (const Case& c : cases) {
    // A fresh file and exception for each row, so that no result can be left over from the row
    // before.
    CFile file;
    CFileException e;
    EXPECT_FALSE(file.Open(c.path, c.flags, &e)) << c.path;
    EXPECT_EQ(c.cause, e.m_cause) << c.path;
    EXPECT_EQ(c.os, e.m_lOsError) << c.path;
    // The name must come back exactly as it was passed, even when it is empty or its drive is not
    // mapped.
    EXPECT_EQ(c.path, e.m_strFileName);
    EXPECT_FALSE(file.IsOpen());
  }
  CFile file;
  EXPECT_FALSE(file.Open("Q:\\missing.bin", CFile::modeRead));  // no out value needed
  try {
    // The constructor has no out value, so the same failure must arrive as a thrown pointer, which
    // the handler has to release.
    CFile thrower("Q:\\missing.bin", CFile::modeRead);
    FAIL();
  } catch (CFileException* e) {
    EXPECT_EQ(CFileException::fileNotFound, e->m_cause);
    e->Delete();
  }
}

// A FIFO without a writer or reader, a socket, a device and links to them
// are refused as a directory is (access denied), without being opened or
// waited on, in every mode, and stay what they were.
TEST_F(FileTest, SpecialFilesAreRefusedAsDeniedWithoutBeingOpened) {
  qd::test::SpecialFiles specials(m_drive.Root('Q'), "bin");
  // Set up before the first Open, so that it can witness each attempt; it is asked at the end
  // whether one of the special paths was opened.
  qd::test::OpenRecorder opens;
  // Opening a FIFO that has no partner can block for ever, so the loop runs under a time limit and
  // a regression shows as a failure instead of a hang.
  qd::test::WithinSeconds(20, "CFile::Open on special files", [&] {
    for (const qd::test::SpecialFiles::Entry& e : specials.Entries()) {
      // The casts give the list a single element type. The last entry adds modeCreate, which must
      // neither replace nor empty a special file.
      for (UINT flags : {(UINT)CFile::modeRead, (UINT)CFile::modeWrite, (UINT)CFile::modeReadWrite,
                         (UINT)(CFile::modeCreate | CFile::modeWrite)}) {
        CFile file;
        CFileException ex;
        EXPECT_FALSE(file.Open(("Q:\\" + e.strName).c_str(), flags, &ex)) << e.pszKind << " " << flags;
        EXPECT_EQ(CFileException::accessDenied, ex.m_cause) << e.pszKind << " " << flags;
        EXPECT_EQ(5, ex.m_lOsError) << e.pszKind << " " << flags;
      }
    }
  });
  EXPECT_EQ(opens.FirstOpened(specials.Paths()), "");
  struct stat st;
  // lstat() does not follow links, so this sees the entry itself and proves that the create
  // attempts left the FIFO in place.
  ASSERT_EQ(0, lstat(Host("fifo.bin").c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Follows one file through three openings. The first writes 11 bytes and cuts them to 5, the
// second expects those 5 to survive modeNoTruncate, and the third expects plain modeCreate to
// empty the file. The blocks matter: each file is closed before the next opening.
TEST_F(FileTest, WriteSeekReadAndLength) {
  {
    CFile file("Q:\\data.bin", CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone);
    EXPECT_EQ("data.bin", file.GetFileName());
    EXPECT_EQ("data", file.GetFileTitle());
    EXPECT_EQ("Q:\\data.bin", file.GetFilePath());
    file.Write("hello world", 11);
    EXPECT_EQ(11u, file.GetLength());
    EXPECT_EQ(11u, file.GetPosition());
    EXPECT_EQ(6u, file.Seek(6, CFile::begin));
    // Zero-filled, so the 5 bytes read are followed by a terminator and can be compared as a
    // string.
    char buf[16] = {};
    EXPECT_EQ(5u, file.Read(buf, sizeof buf));  // short only at the end
    EXPECT_STREQ("world", buf);
    EXPECT_EQ(0u, file.Read(buf, sizeof buf));
    // The length is 11, so two before the end is 9, and one further is 10.
    EXPECT_EQ(9u, file.Seek(-2, CFile::end));
    EXPECT_EQ(10u, file.Seek(1, CFile::current));
    try {
      // From position 10 this would land at -90, before the start.
      file.Seek(-100, CFile::current);
      FAIL();
    } catch (CFileException* e) {
      EXPECT_EQ(CFileException::badSeek, e->m_cause);
      e->Delete();
    }
    // Shortens the file to "hello"; the next block relies on these 5 bytes.
    file.SetLength(5);
    EXPECT_EQ(5u, file.GetLength());
    file.Flush();
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    file.Close();  // closing twice is harmless
  }
  {
    // modeNoTruncate keeps the content; plain modeCreate empties it.
    CFile file("Q:\\data.bin", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeRead);
    EXPECT_EQ(5u, file.GetLength());
  }
  {
    CFile file("Q:\\data.bin", CFile::modeCreate | CFile::modeWrite);
    EXPECT_EQ(0u, file.GetLength());
    try {
      char c;
      // The test asks just for an exception here and does not check its cause.
      file.Read(&c, 1);  // opened for writing only
      FAIL();
    } catch (CFileException* e) {
      e->Delete();
    }
  }
}

// Runs as one sequence on two files of one byte each: a rename onto an existing name, a rename to
// a free one, a removal, a second removal of the same name and the removal of a read-only file.
// Later steps depend on the names that earlier ones leave.
TEST_F(FileTest, RenameNeverReplacesAndRemoveReportsMissing) {
  for (const char* name : {"a.txt", "b.txt"}) {
    CFile f(CString("Q:\\") + name, CFile::modeCreate | CFile::modeWrite);
    f.Write(name, 1);
  }
  try {
    CFile::Rename("Q:\\a.txt", "Q:\\b.txt");
    FAIL();
  } catch (CFileException* e) {
    EXPECT_EQ(CFileException::accessDenied, e->m_cause);  // ERROR_FILE_EXISTS
    e->Delete();
  }
  struct stat st;
  // The refused rename must leave the source where it was.
  EXPECT_EQ(0, stat(Host("a.txt").c_str(), &st));
  CFile::Rename("Q:\\a.txt", "Q:\\c.txt");
  EXPECT_NE(0, stat(Host("a.txt").c_str(), &st));
  EXPECT_EQ(0, stat(Host("c.txt").c_str(), &st));
  CFile::Remove("Q:\\c.txt");
  try {
    // The file went in the line before, so this must report the missing name together with its
    // Windows code.
    CFile::Remove("Q:\\c.txt");
    FAIL();
  } catch (CFileException* e) {
    EXPECT_EQ(CFileException::fileNotFound, e->m_cause);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, e->m_lOsError);
    EXPECT_EQ("Q:\\c.txt", e->m_strFileName);
    e->Delete();
  }
  // A read-only file resists removal, as on Windows, also for its owner.
  chmod(Host("b.txt").c_str(), 0444);
  try {
    // Spelled in upper case although the file was made as b.txt. The expected cause is
    // accessDenied, which shows that the name was found and the refusal came from its mode.
    CFile::Remove("Q:\\B.TXT");
    FAIL();
  } catch (CFileException* e) {
    EXPECT_EQ(CFileException::accessDenied, e->m_cause);
    e->Delete();
  }
  EXPECT_EQ(0, stat(Host("b.txt").c_str(), &st));
}

TEST_F(FileTest, ArchiveThroughARealFile) {
  CMapStringToString map;
  map.SetAt("a.tif", "x");
  {
    CFile file("Q:\\QDBackup.attr", CFile::modeCreate | CFile::modeWrite);
    char buffer[4096];
    // The archive works in the caller's buffer, so that array is declared first and outlives it.
    CArchive ar(&file, CArchive::store, sizeof buffer, buffer);
    map.Serialize(ar);
    // The archive is closed before the file, because closing it hands the buffered bytes to the
    // file.
    ar.Close();
    file.Close();
  }
  CFile file("Q:\\QDBackup.attr", CFile::modeRead);
  // Two bytes for the entry count, then one length byte and 5 characters for "a.tif", then one
  // length byte and 1 character for "x": 10 in all.
  EXPECT_EQ(2u + 6 + 2, file.GetLength());
  CArchive ar(&file, CArchive::load);
  EXPECT_EQ("Q:\\QDBackup.attr", ar.m_strFileName);
  CMapStringToString back;
  back.Serialize(ar);
  CString v;
  EXPECT_TRUE(back.Lookup("a.tif", v));
  EXPECT_EQ("x", v);
  try {
    DWORD more;
    // The map has used up the 10 bytes, so asking for another value must end in the archive's own
    // exception and not in a file exception.
    ar >> more;
    FAIL();
  } catch (CArchiveException* e) {
    EXPECT_EQ(CArchiveException::endOfFile, e->m_cause);
    EXPECT_EQ("Q:\\QDBackup.attr", e->m_strFileName);  // the exception names the file
    e->Delete();
  }
}

// ---- faults injected through the Win32 system-call table ---------------------

int g_nFaults = 0;       // calls that the fault functions below failed
// Must be set before a fault is installed, since the replacements read it at the moment they are
// called.
int g_nFaultErrno = 0;   // the errno they fail with

// Common body of the failing replacements: counts the call, sets errno and returns -1 in the type
// of the host call it stands in for. The count lets a test prove that its fault was really
// reached.
template <class T>
T Fail() {
  ++g_nFaults;
  errno = g_nFaultErrno;
  return (T)-1;
}
int FailOpen(const char*, int, unsigned) { return Fail<int>(); }
ssize_t FailRead(int, void*, size_t) { return Fail<ssize_t>(); }
ssize_t FailWrite(int, const void*, size_t) { return Fail<ssize_t>(); }
// Reports success with no bytes taken and leaves errno alone. A writer that just loops until it is
// done would hang on this.
ssize_t WriteNothing(int, const void*, size_t) {
  ++g_nFaults;
  return 0;
}
off_t FailLseek(int, off_t, int) { return Fail<off_t>(); }
int FailFtruncate(int, off_t) { return Fail<int>(); }
int FailFstat(int, struct stat*) { return Fail<int>(); }
int FailFsync(int) { return Fail<int>(); }
// The descriptor really goes, as close() takes it even when it fails.
int FailClose(int fd) {
  // Runs first, because the real close may change errno, which Fail() must set last.
  sys::DefaultClose()(fd);
  return Fail<int>();
}
int FailUnlink(const char*) { return Fail<int>(); }
int FailRenameat2(int, const char*, int, const char*, unsigned) { return Fail<int>(); }

// Names the operation a row exercises, so that the table can hold plain data and RunOp makes the
// call.
enum class Op { kOpenRead, kOpenCreate, kRead, kWrite, kSeek, kGetLength, kSetLength, kFlush, kClose, kRename, kRemove };

// One row: the fault to install, the errno it gives, the operation to run and the expected
// outcome. With nCause none the operation must succeed, and lOsError is not compared.
struct FaultCase {
  const char* pszWhat;
  qd::win32::ScopedSyscall (*pfnInject)();  // makes the host call fail
  int nErrno;                               // with this errno
  Op op;                                    // during this CFile operation
  int nCause;                               // none: the operation succeeds
  LONG lOsError;
};

// The plus sign turns the captureless lambda into a plain function pointer, as pfnInject requires.
// The replacement is installed when that pointer is called, not when the table is built.
#define QD_FAULT(Name, fn) +[]() { return sys::Override##Name(&fn); }

// Several errno values lead to one cause: ENOSPC, EDQUOT and EFBIG from a write are each expected
// as diskFull. The reverse also occurs: EINVAL is a badSeek when seeking but no error when
// flushing.
const FaultCase kFaultCases[] = {
    {"open denied", QD_FAULT(Open, FailOpen), EACCES, Op::kOpenRead, CFileException::accessDenied, ERROR_ACCESS_DENIED},
    {"open vanished", QD_FAULT(Open, FailOpen), ENOENT, Op::kOpenRead, CFileException::fileNotFound,
     ERROR_FILE_NOT_FOUND},
    // CreateFile's own code for a name that exists (the errno table's is
    // ERROR_ALREADY_EXISTS); both are accessDenied.
    {"open exists", QD_FAULT(Open, FailOpen), EEXIST, Op::kOpenCreate, CFileException::accessDenied, ERROR_FILE_EXISTS},
    {"open too many", QD_FAULT(Open, FailOpen), EMFILE, Op::kOpenCreate, CFileException::tooManyOpenFiles,
     ERROR_TOO_MANY_OPEN_FILES},
    {"open read-only disk", QD_FAULT(Open, FailOpen), EROFS, Op::kOpenCreate, CFileException::accessDenied,
     ERROR_WRITE_PROTECT},
    {"read I/O error", QD_FAULT(Read, FailRead), EIO, Op::kRead, CFileException::hardIO, ERROR_IO_DEVICE},
    {"read bad descriptor", QD_FAULT(Read, FailRead), EBADF, Op::kRead, CFileException::invalidFile,
     ERROR_INVALID_HANDLE},
    {"write disk full", QD_FAULT(Write, FailWrite), ENOSPC, Op::kWrite, CFileException::diskFull, ERROR_DISK_FULL},
    {"write quota", QD_FAULT(Write, FailWrite), EDQUOT, Op::kWrite, CFileException::diskFull, ERROR_DISK_FULL},
    {"write too large", QD_FAULT(Write, FailWrite), EFBIG, Op::kWrite, CFileException::diskFull, ERROR_DISK_FULL},
    {"write I/O error", QD_FAULT(Write, FailWrite), EIO, Op::kWrite, CFileException::hardIO, ERROR_IO_DEVICE},
    {"write makes no progress", QD_FAULT(Write, WriteNothing), 0, Op::kWrite, CFileException::diskFull,
     ERROR_DISK_FULL},
    {"seek I/O error", QD_FAULT(Lseek, FailLseek), EIO, Op::kSeek, CFileException::hardIO, ERROR_IO_DEVICE},
    {"seek refused", QD_FAULT(Lseek, FailLseek), EINVAL, Op::kSeek, CFileException::badSeek, ERROR_NEGATIVE_SEEK},
    {"length I/O error", QD_FAULT(Fstat, FailFstat), EIO, Op::kGetLength, CFileException::hardIO, ERROR_IO_DEVICE},
    {"extend disk full", QD_FAULT(Ftruncate, FailFtruncate), EFBIG, Op::kSetLength, CFileException::diskFull,
     ERROR_DISK_FULL},
    {"flush I/O error", QD_FAULT(Fsync, FailFsync), EIO, Op::kFlush, CFileException::hardIO, ERROR_IO_DEVICE},
    {"flush disk full", QD_FAULT(Fsync, FailFsync), ENOSPC, Op::kFlush, CFileException::diskFull, ERROR_DISK_FULL},
    // A file system that cannot sync at all: nothing more to commit.
    {"flush unsupported", QD_FAULT(Fsync, FailFsync), EINVAL, Op::kFlush, CFileException::none, 0},
    {"close I/O error", QD_FAULT(Close, FailClose), EIO, Op::kClose, CFileException::hardIO, ERROR_IO_DEVICE},
    {"close disk full", QD_FAULT(Close, FailClose), ENOSPC, Op::kClose, CFileException::diskFull, ERROR_DISK_FULL},
    // close() was interrupted after it took the descriptor: no error.
    {"close interrupted", QD_FAULT(Close, FailClose), EINTR, Op::kClose, CFileException::none, 0},
    {"rename denied", QD_FAULT(Renameat2, FailRenameat2), EACCES, Op::kRename, CFileException::accessDenied,
     ERROR_ACCESS_DENIED},
    {"remove busy", QD_FAULT(Unlink, FailUnlink), EBUSY, Op::kRemove, CFileException::sharingViolation, ERROR_BUSY},
};

// Runs one operation on `file` (open on Q:\data.bin, ten bytes) or on the
// file's name.
void RunOp(Op op, CFile& file, CFileException& openError) {
  // Four bytes are fewer than the ten in the file, so the read and the write can each be done with
  // one host call and the fault count stays at 1.
  char buf[4] = {};
  switch (op) {
    case Op::kOpenRead:
    case Op::kOpenCreate: {
      UINT nFlags = op == Op::kOpenRead ? CFile::modeRead : CFile::modeCreate | CFile::modeReadWrite;
      if (!file.Open("Q:\\data.bin", nFlags, &openError)) {
        // Open reports failure by its return value; throwing the same fields lets the caller treat
        // it like the other operations. The copy is made on the heap because the handler will
        // Delete() it.
        throw new CFileException(openError.m_cause, openError.m_lOsError, openError.m_strFileName);
      }
      break;
    }
    case Op::kRead: file.Read(buf, sizeof buf); break;
    case Op::kWrite: file.Write("abcd", 4); break;
    case Op::kSeek: file.Seek(2, CFile::begin); break;
    case Op::kGetLength: file.GetLength(); break;
    // Extends the ten-byte file, so a failure must leave it at 10.
    case Op::kSetLength: file.SetLength(1000); break;
    case Op::kFlush: file.Flush(); break;
    case Op::kClose: file.Close(); break;
    case Op::kRename: CFile::Rename("Q:\\data.bin", "Q:\\other.bin"); break;
    case Op::kRemove: CFile::Remove("Q:\\data.bin"); break;
  }
}

// These operations need a closed CFile to start with, while the others get one that is already
// open.
bool OpensTheFile(Op op) { return op == Op::kOpenRead || op == Op::kOpenCreate; }

// Runs each row in the same steps: write a fresh file, open it if the operation needs that,
// install the fault, run the operation, remove the fault and then check. Besides the exception it
// checks what remains: a closed object, untouched content or a file that still works, depending on
// the operation.
TEST_F(FileTest, InjectedFaultsBecomeTheCauseOfTheirWindowsCode) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.pszWhat);
    // Rewritten for each row, because earlier rows may have changed the first byte.
    qd::test::TempDrive::WriteHostFile(Host("data.bin"), "0123456789");
    CFile file;
    if (!OpensTheFile(c.op)) {
      ASSERT_TRUE(file.Open("Q:\\data.bin", CFile::modeReadWrite));
    }
    CFileException openError;
    // Reset after the preparing Open, so that just the calls made under the fault are counted.
    g_nFaults = 0;
    g_nFaultErrno = c.nErrno;
    // A marker that matches no expected code, so a stale last error cannot pass for the one the
    // operation should set.
    SetLastError(0xdeadbeef);
    CFileException* pError = nullptr;
    {
      // Lives in its own block, so the real host call is back before the checks below use the
      // file. The exception pointer is declared outside to survive that block.
      qd::win32::ScopedSyscall fault = c.pfnInject();
      try {
        RunOp(c.op, file, openError);
      } catch (CFileException* e) {
        pError = e;
      }
    }
    // Exactly one: zero would mean that the row tested nothing, and more would mean that the
    // failed call was tried again.
    EXPECT_EQ(1, g_nFaults) << "the injected fault never happened";
    if (c.nCause == CFileException::none) {
      EXPECT_EQ(nullptr, pError);
    } else if (pError == nullptr) {
      ADD_FAILURE() << "no CFileException";
    } else {
      EXPECT_EQ(c.nCause, pError->m_cause);
      EXPECT_EQ(c.lOsError, pError->m_lOsError);
      EXPECT_EQ((LONG)GetLastError(), pError->m_lOsError);  // the code of the failing call
      EXPECT_EQ("Q:\\data.bin", pError->m_strFileName);
      pError->Delete();
    }
    if (OpensTheFile(c.op)) {
      EXPECT_FALSE(file.IsOpen());  // a failed open leaves the object closed
    } else if (c.op == Op::kClose) {
      // Closed even when the close failed; closing again is harmless.
      EXPECT_FALSE(file.IsOpen());
      file.Close();
    } else if (c.op == Op::kRename || c.op == Op::kRemove) {
      // A failed rename or removal must leave the file under its old name with its content whole.
      EXPECT_EQ("0123456789", qd::test::TempDrive::ReadHostFile(Host("data.bin")));
    } else {
      // The file still works once the fault is gone.
      EXPECT_TRUE(file.IsOpen());
      if (c.op == Op::kSetLength) {
        // The extension to 1000 failed, so the ten bytes and the starting position must be as
        // before.
        EXPECT_EQ(10u, file.GetLength());
        EXPECT_EQ(0u, file.GetPosition());  // put back after the failure
      }
      file.SeekToBegin();
      file.Write("x", 1);
      file.Close();
      // Read on the host after Close(), which shows that the write really reached the file.
      EXPECT_EQ('x', qd::test::TempDrive::ReadHostFile(Host("data.bin"))[0]);
    }
  }
}

// Covers the complete errno table, where the previous test picks cases. For each entry a write and
// an open are made to fail, and the cause must agree with the one table that maps codes to causes.
TEST_F(FileTest, EveryMappedErrnoGivesTheCauseOfGetLastError) {
  qd::test::TempDrive::WriteHostFile(Host("data.bin"), "0123456789");
  for (const qd::win32::ErrnoMapping& m : qd::win32::ErrnoMappings()) {
    SCOPED_TRACE(testing::Message() << "errno " << m.nErrno);
    g_nFaultErrno = m.nErrno;
    g_nFaults = 0;
    {
      // Write reports the errno table's code unchanged.
      CFile file("Q:\\data.bin", CFile::modeReadWrite);
      // Declared after the file and therefore removed first, so the file's destructor runs without
      // the fault.
      auto fault = sys::OverrideWrite(&FailWrite);
      SetLastError(0xdeadbeef);
      try {
        file.Write("abcd", 4);
        // Records a failure without leaving the test, so the remaining errno values are still
        // tried.
        ADD_FAILURE() << "Write succeeded";
      } catch (CFileException* e) {
        EXPECT_EQ((LONG)m.dwCode, e->m_lOsError);
        EXPECT_EQ((LONG)GetLastError(), e->m_lOsError);
        EXPECT_EQ(CFileException::OsErrorToException((LONG)m.dwCode), e->m_cause);
        e->Delete();
      }
    }
    {
      // CreateFile may refine the code (a missing directory, an existing
      // name); the cause still follows the code it set.
      CFile file;
      CFileException error;
      auto fault = sys::OverrideOpen(&FailOpen);
      SetLastError(0xdeadbeef);
      EXPECT_FALSE(file.Open("Q:\\data.bin", CFile::modeRead, &error));
      // Compared with the last error and not with m.dwCode, since opening may choose a more
      // precise code than the table's.
      EXPECT_EQ((LONG)GetLastError(), error.m_lOsError);
      EXPECT_EQ(CFileException::OsErrorToException(error.m_lOsError), error.m_cause);
    }
    // One failed write and one failed open for each errno; a retry or a skipped call would change
    // the sum.
    EXPECT_EQ(2, g_nFaults) << "the injected faults never happened";
  }
}

// Like FaultCase, but the operation follows from bStore: closing a storing archive or reading a
// map back.
struct ArchiveFaultCase {
  const char* pszWhat;
  bool bStore;                              // the fault hits storing, else loading
  qd::win32::ScopedSyscall (*pfnInject)();  // makes the host call fail
  int nErrno;
  int nCause;
  LONG lOsError;
};

const ArchiveFaultCase kArchiveFaultCases[] = {
    {"store disk full", true, QD_FAULT(Write, FailWrite), ENOSPC, CFileException::diskFull, ERROR_DISK_FULL},
    {"store quota", true, QD_FAULT(Write, FailWrite), EDQUOT, CFileException::diskFull, ERROR_DISK_FULL},
    {"store I/O error", true, QD_FAULT(Write, FailWrite), EIO, CFileException::hardIO, ERROR_IO_DEVICE},
    {"load I/O error", false, QD_FAULT(Read, FailRead), EIO, CFileException::hardIO, ERROR_IO_DEVICE},
    {"load bad descriptor", false, QD_FAULT(Read, FailRead), EBADF, CFileException::invalidFile,
     ERROR_INVALID_HANDLE},
};

// A file fault that strikes beneath an archive must come out as the CFileException itself, with
// cause, code and file name intact, and not as an archive exception.
TEST_F(FileTest, ArchiveOnAFileReportsTheFileFault) {
  CMapStringToString map;
  map.SetAt("a.tif", "x");
  map.SetAt("b.tif", "y");
  for (const ArchiveFaultCase& c : kArchiveFaultCases) {
    SCOPED_TRACE(c.pszWhat);
    {
      CFile file("Q:\\QDBackup.attr", CFile::modeCreate | CFile::modeWrite);
      CArchive ar(&file, CArchive::store);
      // Runs before the fault is installed: the few bytes of this map wait in the archive's
      // buffer, so the host write is expected in Close() below.
      map.Serialize(ar);
      g_nFaults = 0;
      g_nFaultErrno = c.nErrno;
      // A loading row needs a complete file to read later, so its storing half must succeed; just
      // storing rows install their fault here.
      qd::win32::ScopedSyscall fault = c.bStore ? c.pfnInject() : qd::win32::ScopedSyscall("write", nullptr);
      try {
        ar.Close();  // the archive's buffer goes to the file here
        // Reached when Close() did not throw, which is right for loading rows alone.
        EXPECT_FALSE(c.bStore) << "storing succeeded";
      } catch (CFileException* e) {
        EXPECT_TRUE(c.bStore);
        EXPECT_EQ(c.nCause, e->m_cause);
        EXPECT_EQ(c.lOsError, e->m_lOsError);
        EXPECT_EQ("Q:\\QDBackup.attr", e->m_strFileName);
        e->Delete();
      }
      if (c.bStore) {
        EXPECT_EQ(1, g_nFaults) << "the injected fault never happened";
      }
    }
    // Storing rows end here, because their file did not receive its data.
    if (c.bStore) continue;
    CFile file("Q:\\QDBackup.attr", CFile::modeRead);
    CArchive ar(&file, CArchive::load);
    CMapStringToString back;
    g_nFaults = 0;
    // Installed once the file is open, so it strikes the archive's first read. g_nFaultErrno still
    // holds this row's value, set before storing.
    qd::win32::ScopedSyscall fault = c.pfnInject();
    try {
      back.Serialize(ar);
      ADD_FAILURE() << "loading succeeded";
    } catch (CFileException* e) {
      EXPECT_EQ(c.nCause, e->m_cause);
      EXPECT_EQ(c.lOsError, e->m_lOsError);
      EXPECT_EQ("Q:\\QDBackup.attr", e->m_strFileName);
      e->Delete();
    }
    EXPECT_EQ(1, g_nFaults) << "the injected fault never happened";
  }
}

// Uses its own drive T: without the fixture, and sets no resolver, so the path goes through the
// default one.
TEST(FileDriveMap, DefaultResolverUsesTheDriveMap) {
  qd::test::TempDrive drive("T");
  const std::string root = drive.Root('T');
  {
    CFile file("T:\\Mixed.Bin", CFile::modeCreate | CFile::modeWrite);
    file.Write("z", 1);
  }
  struct stat st;
  // The host name must keep the letter case given at creation, which the host's case-sensitive
  // lookup confirms.
  EXPECT_EQ(0, stat((root + "/Mixed.Bin").c_str(), &st));
  {
    // Lookup ignores letter case, as on Windows.
    CFile file("T:\\MIXED.BIN", CFile::modeRead);
    EXPECT_EQ(1u, file.GetLength());
  }
}

// With a growth step of 4, the first 3 bytes fit a buffer of 4. Writing one byte at position 6
// ends at 7, so the buffer grows to 8, and bytes 3 to 5 must read as zeros.
TEST(MemFile, GrowsAndFillsGapsWithZeros) {
  CMemFile file(4);
  file.Write("abc", 3);
  file.Seek(6, CFile::begin);
  file.Write("z", 1);
  ASSERT_EQ(7u, file.GetLength());
  // Compared by length, because a string comparison would stop at the first zero of the gap.
  EXPECT_EQ(0, std::memcmp("abc\0\0\0z", file.GetBufferPtr(), 7));
  file.SeekToBegin();
  char buf[10] = {};
  EXPECT_EQ(7u, file.Read(buf, sizeof buf));
  EXPECT_EQ(0u, file.Read(buf, sizeof buf));
  file.SetLength(2);
  // Reading left the position at 7; cutting the file to 2 must pull it back to the new end.
  EXPECT_EQ(2u, file.GetPosition());
  try {
    // Two minus three is -1, before the start.
    file.Seek(-3, CFile::current);
    FAIL();
  } catch (CFileException* e) {
    EXPECT_EQ(CFileException::badSeek, e->m_cause);
    e->Delete();
  }
  try {
    // A memory file has no path to open, so this throws instead of returning FALSE.
    file.Open("Q:\\x", CFile::modeRead);
    FAIL();
  } catch (CNotSupportedException* e) {
    e->Delete();
  }
}

TEST(MemFile, AttachedBuffers) {
  BYTE fixed[4] = {'1', '2', '3', '4'};
  {
    CMemFile file(fixed, sizeof fixed);  // cannot grow
    file.Seek(2, CFile::begin);
    // Ends exactly at byte 4, the size of the buffer, so no growth is needed and the bytes land in
    // the caller's array.
    file.Write("xy", 2);
    EXPECT_EQ(0, std::memcmp("12xy", fixed, 4));
    try {
      // Needs a fifth byte, which a growth step of 0 forbids.
      file.Write("!", 1);
      FAIL();
    } catch (CMemoryException* e) {
      e->Delete();
    }
  }
  BYTE caller[2] = {'a', 'b'};
  // With a step of 16 the same kind of buffer may grow: the write needs 4 bytes, so 2 becomes 18
  // and the data moves to memory that the file owns.
  CMemFile file(caller, sizeof caller, 16);
  file.SeekToEnd();
  file.Write("cd", 2);  // moves to a buffer of its own
  // The caller's array keeps its old content and is no longer connected to the file.
  EXPECT_EQ(0, std::memcmp("ab", caller, 2));
  EXPECT_EQ(4u, file.GetLength());
  BYTE* p = file.Detach();
  ASSERT_NE(nullptr, p);
  EXPECT_NE(caller, p);
  EXPECT_EQ(0, std::memcmp("abcd", p, 4));
  // The detached block came from malloc, so the test must release it with free; the file has
  // forgotten it and reports length 0.
  free(p);
  EXPECT_EQ(0u, file.GetLength());
}

}  // namespace
