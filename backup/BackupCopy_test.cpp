// CopyBackupTree in both directions over real trees (sub-folders, an empty
// folder, uncatalogued, hidden and linked files, link loops, names Windows
// forbids, letter-case twins, an existing set with and without the
// overwrite flag, a set made of links, the 520-byte limit, a full disk), and
// QDDB_CheckSize over a file system whose free space the test sets.
#include "backup/BackupCopy.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue/QDDB.h"
#include "platform/win32/Syscalls.h"
#include "platform/win32/Win32.h"
#include "testsupport/ScriptedUi.h"
#include "testsupport/TempDrive.h"

namespace {

namespace fs = std::filesystem;
using qd::test::TempDrive;

// Every entry below a host directory with its kind and content, links not
// followed: a listing to compare before and after.
std::map<std::string, std::string> Listing(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    const std::string rel = fs::relative(p, root).string();
    if (fs::is_symlink(it->symlink_status())) out[rel] = "link:" + fs::read_symlink(p).string();
    else if (fs::is_directory(it->symlink_status())) out[rel] = "dir";
    else if (fs::is_regular_file(it->symlink_status())) out[rel] = TempDrive::ReadHostFile(p.string());
    else out[rel] = "special";
  }
  return out;
}

class BackupCopyTest : public ::testing::Test {
 protected:
  BackupCopyTest() : m_drive("CD") {}
  void SetUp() override {
    SetBackupOverwrite(FALSE);
    fs::create_directories(Host("C:\\Src"));
  }
  void TearDown() override { SetBackupOverwrite(FALSE); }
  std::string Host(const std::string& win) const { return m_drive.Host(win); }
  void Write(const std::string& win, const std::string& bytes = "x") const {
    TempDrive::WriteHostFile(Host(win), bytes);
  }
  std::string Read(const std::string& win) const { return TempDrive::ReadHostFile(Host(win)); }
  bool Exists(const std::string& win) const { return fs::exists(fs::symlink_status(Host(win))); }
  static BOOL Backup(CBackupCopyResult* p = NULL) {
    return CopyBackupTree("C:\\Src", "C:\\Set\\SourceFiles", kCopyBackup, p);
  }

  TempDrive m_drive;
  CScriptedUi m_ui;
};

TEST_F(BackupCopyTest, TheBackupTakesCataloguedFilesAndEveryFolder) {
  Write("C:\\Src\\a.tif", "A");
  Write("C:\\Src\\Sub\\Deeper\\b.JPG", "B");
  fs::create_directories(Host("C:\\Src\\Empty"));
  Write("C:\\Src\\notes.xyz", "N");
  Write("C:\\Src\\.hidden.png", "H");
  Write("C:\\Outside\\pic.jpg", "O");
  fs::create_symlink(Host("C:\\Outside\\pic.jpg"), Host("C:\\Src\\link.jpg"));
  fs::create_directory_symlink("..", Host("C:\\Src\\Sub\\up"));
  fs::create_directory_symlink(Host("C:\\Outside"), Host("C:\\Src\\out"));

  CBackupCopyResult result;
  ASSERT_TRUE(Backup(&result));
  EXPECT_EQ(result.nCopied, 4);
  EXPECT_TRUE(m_ui->Messages().empty());
  EXPECT_EQ(Read("C:\\Set\\SourceFiles\\a.tif.bak"), "A");
  EXPECT_EQ(Read("C:\\Set\\SourceFiles\\Sub\\Deeper\\b.JPG.bak"), "B");
  EXPECT_EQ(Read("C:\\Set\\SourceFiles\\.hidden.png.bak"), "H") << "a dot-name is copied";
  EXPECT_TRUE(fs::is_directory(Host("C:\\Set\\SourceFiles\\Empty")));
  EXPECT_FALSE(Exists("C:\\Set\\SourceFiles\\notes.xyz.bak"));
  EXPECT_FALSE(Exists("C:\\Set\\SourceFiles\\notes.xyz"));
  // A file link by content, a directory link not at all (a loop included).
  EXPECT_FALSE(fs::is_symlink(Host("C:\\Set\\SourceFiles\\link.jpg.bak")));
  EXPECT_EQ(Read("C:\\Set\\SourceFiles\\link.jpg.bak"), "O");
  EXPECT_FALSE(Exists("C:\\Set\\SourceFiles\\Sub\\up"));
  EXPECT_FALSE(Exists("C:\\Set\\SourceFiles\\out"));
}

TEST_F(BackupCopyTest, ForbiddenNamesAndCaseTwinsAreToldAndPassedOver) {
  Write("C:\\Outside\\keep.txt", "K");
  TempDrive::WriteHostFile(Host("C:\\Src") + "/..\\..\\Outside\\x.tif", "climb");
  TempDrive::WriteHostFile(Host("C:\\Src") + "/dot.tif.", "dot");
  Write("C:\\Src\\Twin.tif", "1");
  // The drive map finds names ignoring case: the twins are made on the host.
  TempDrive::WriteHostFile(Host("C:\\Src") + "/twin.TIF", "2");
  Write("C:\\Src\\Dir\\a.tif", "3");
  TempDrive::WriteHostFile(Host("C:\\Src") + "/dir/b.tif", "4");
  const auto before = Listing(Host("C:\\Outside"));

  CBackupCopyResult result;
  ASSERT_TRUE(Backup(&result));
  EXPECT_EQ(m_ui->CountMessages("IDS_BACKUP_NAME_INVALID"), 4);
  EXPECT_EQ(result.listRefused.GetCount(), 4);
  EXPECT_EQ(result.nCopied, 2) << "one of each twin";
  bool bClimbTold = false;
  for (const QDMessageRecord& m : m_ui->Messages()) bClimbTold |= m.strText.Find("..\\..\\Outside\\x.tif") >= 0;
  EXPECT_TRUE(bClimbTold) << "the box names the file";
  EXPECT_EQ(Listing(Host("C:\\Outside")), before) << "nothing written outside the set";
  const auto set = Listing(Host("C:\\Set\\SourceFiles"));
  for (const auto& [path, what] : set) {
    EXPECT_EQ(path.find('\\'), std::string::npos) << path;
    EXPECT_EQ(path.find("dot.tif."), std::string::npos) << path;
  }
  EXPECT_EQ(set.size(), 3u) << "Dir, one file in it, one twin";
}

TEST_F(BackupCopyTest, AnExistingSetWithAndWithoutTheOverwriteFlag) {
  Write("C:\\Src\\a.tif", "new a");
  Write("C:\\Src\\Sub\\b.tif", "new b");
  Write("C:\\Set\\SourceFiles\\a.tif.bak", "old a");
  Write("C:\\Set\\SourceFiles\\gone.tif.bak", "old gone");
  // The set's Sub is a link elsewhere, its b a link to a file elsewhere.
  Write("C:\\Elsewhere\\b.tif.bak", "elsewhere b");
  fs::create_directory_symlink(Host("C:\\Elsewhere"), Host("C:\\Set\\SourceFiles\\Sub"));
  const auto elsewhere = Listing(Host("C:\\Elsewhere"));

  // Without the flag: one box per file that exists; nothing replaced.
  CBackupCopyResult kept;
  ASSERT_TRUE(Backup(&kept));
  EXPECT_EQ(m_ui->CountMessages("IDS_BACKUP_NAME_INVALID"), 1);
  EXPECT_EQ(Read("C:\\Set\\SourceFiles\\a.tif.bak"), "old a");
  EXPECT_EQ(Listing(Host("C:\\Elsewhere")), elsewhere) << "written through a linked directory";
  EXPECT_FALSE(fs::is_symlink(Host("C:\\Set\\SourceFiles\\Sub")));
  EXPECT_EQ(Read("C:\\Set\\SourceFiles\\Sub\\b.tif.bak"), "new b");

  // With it: replaced, the old set's other files stay, a file link is
  // replaced as a link.
  fs::remove(Host("C:\\Set\\SourceFiles\\Sub\\b.tif.bak"));
  fs::create_symlink(Host("C:\\Elsewhere\\b.tif.bak"), Host("C:\\Set\\SourceFiles\\Sub\\b.tif.bak"));
  m_ui->Clear();
  SetBackupOverwrite(TRUE);
  CBackupCopyResult replaced;
  ASSERT_TRUE(Backup(&replaced));
  EXPECT_TRUE(m_ui->Messages().empty());
  EXPECT_EQ(replaced.nCopied, 2);
  EXPECT_EQ(Read("C:\\Set\\SourceFiles\\a.tif.bak"), "new a");
  EXPECT_EQ(Read("C:\\Set\\SourceFiles\\gone.tif.bak"), "old gone");
  EXPECT_FALSE(fs::is_symlink(Host("C:\\Set\\SourceFiles\\Sub\\b.tif.bak")));
  EXPECT_EQ(Read("C:\\Set\\SourceFiles\\Sub\\b.tif.bak"), "new b");
  EXPECT_EQ(Listing(Host("C:\\Elsewhere")), elsewhere);
}

TEST_F(BackupCopyTest, StopsAtTheLimitAtAFullDiskAndPassesAFileThatCannotBeRead) {
  // A path that fits the source but not the set.
  Write("C:\\Src\\a.tif");
  const std::string deep = "C:\\" + std::string(200, 'd') + "\\" + std::string(200, 'e');
  const std::string name(120, 'n');
  Write("C:\\Src\\" + name + ".tif");
  CBackupCopyResult longer;
  EXPECT_FALSE(CopyBackupTree("C:\\Src", deep.c_str(), kCopyBackup, &longer));
  EXPECT_TRUE(longer.bTooLong);
  EXPECT_GT(longer.strStopPath.GetLength(), 520);
  EXPECT_FALSE(Exists(deep + "\\" + name + ".tif.bak"));

  // A FIFO where a file should be fails alone; the walk goes on.
  ASSERT_EQ(mkfifo((Host("C:\\Src") + "/fifo.jpg").c_str(), 0600), 0);
  CBackupCopyResult fifo;
  EXPECT_TRUE(Backup(&fifo));
  EXPECT_EQ(fifo.listFailed.GetCount(), 1);
  EXPECT_EQ(m_ui->CountMessages("IDS_BACKUP_NAME_INVALID"), 1);
  EXPECT_EQ(fifo.nCopied, 2);

  // A full disk: one stop, no box per file.
  fs::remove_all(Host("C:\\Set"));
  m_ui->Clear();
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  WriteFn full = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  using RangeFn = ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned);
  RangeFn fullRange = [](int, loff_t*, int, loff_t*, size_t, unsigned) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  CBackupCopyResult stopped;
  {
    // The kernel's copy is tried first; both roads meet the full disk.
    qd::win32::ScopedSyscall range("copy_file_range", reinterpret_cast<qd::win32::SyscallPtr>(fullRange));
    qd::win32::ScopedSyscall write("write", reinterpret_cast<qd::win32::SyscallPtr>(full));
    EXPECT_FALSE(Backup(&stopped));
  }
  EXPECT_TRUE(stopped.bStopped);
  EXPECT_EQ(stopped.dwStopError, (DWORD)ERROR_DISK_FULL);
  EXPECT_EQ(m_ui->CountMessages("IDS_BACKUP_NAME_INVALID"), 0);
  EXPECT_EQ(stopped.nCopied, 0);
}

// A folder large enough to be copied by several threads: each file comes
// back with its own content, and what fails alone is told once, in the
// walk's order, in either direction; a full disk is one stop.
TEST_F(BackupCopyTest, AFolderOfManyFilesIsCopiedWholeAndItsFailuresToldInOrder) {
  constexpr int kFiles = 120;
  for (int i = 0; i < kFiles; ++i) Write("C:\\Src\\f" + std::to_string(i) + ".tif", "content " + std::to_string(i));
  Write("C:\\Src\\Sub\\s.tif", "sub");
  for (const char* name : {"p10.tif", "p70.tif"}) ASSERT_EQ(mkfifo((Host("C:\\Src") + "/" + name).c_str(), 0600), 0);
  CBackupCopyResult backup;
  EXPECT_TRUE(Backup(&backup));
  EXPECT_EQ(backup.nCopied, kFiles + 1);
  EXPECT_EQ(m_ui->CountMessages("IDS_BACKUP_NAME_INVALID"), 2);
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(Read("C:\\Set\\SourceFiles\\f" + std::to_string(i) + ".tif.bak"), "content " + std::to_string(i));
  EXPECT_EQ(Read("C:\\Set\\SourceFiles\\Sub\\s.tif.bak"), "sub");

  // The same set back, where two of its files already stand, which a
  // restore never writes onto; the walk meets them as the directory search
  // lists them.
  m_ui->Clear();
  for (const char* name : {"f20.tif", "f90.tif"}) Write(std::string("C:\\Dest\\Src\\") + name, "kept");
  std::vector<std::string> walked;
  WIN32_FIND_DATA fd;
  HANDLE hFind = FindFirstFile("C:\\Set\\SourceFiles\\*.*", &fd);
  ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
  do {
    const std::string name = fd.cFileName;
    if (name == "f20.tif.bak" || name == "f90.tif.bak") walked.push_back("C:\\Set\\SourceFiles\\" + name);
  } while (FindNextFile(hFind, &fd));
  FindClose(hFind);
  ASSERT_EQ(walked.size(), 2u);
  CBackupCopyResult restore;
  EXPECT_FALSE(CopyBackupTree("C:\\Set\\SourceFiles", "C:\\Dest\\Src", kCopyRestore, &restore));
  EXPECT_EQ(restore.nCopied, kFiles - 1);
  ASSERT_EQ(restore.listFailed.GetCount(), 2);
  EXPECT_EQ(std::string(restore.listFailed.GetHead()), walked[0]);
  EXPECT_EQ(std::string(restore.listFailed.GetTail()), walked[1]);
  EXPECT_TRUE(m_ui->Messages().empty());
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(Read("C:\\Dest\\Src\\f" + std::to_string(i) + ".tif"),
              i == 20 || i == 90 ? std::string("kept") : "content " + std::to_string(i));
  EXPECT_EQ(Read("C:\\Dest\\Src\\Sub\\s.tif"), "sub");

  // A full disk: one stop for the whole folder, no file left copied.
  fs::remove_all(Host("C:\\Dest"));
  using RangeFn = ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned);
  RangeFn fullRange = [](int, loff_t*, int, loff_t*, size_t, unsigned) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  WriteFn full = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  CBackupCopyResult stopped;
  {
    qd::win32::ScopedSyscall range("copy_file_range", reinterpret_cast<qd::win32::SyscallPtr>(fullRange));
    qd::win32::ScopedSyscall write("write", reinterpret_cast<qd::win32::SyscallPtr>(full));
    EXPECT_FALSE(CopyBackupTree("C:\\Set\\SourceFiles", "C:\\Dest\\Src", kCopyRestore, &stopped));
  }
  EXPECT_TRUE(stopped.bStopped);
  EXPECT_EQ(stopped.dwStopError, (DWORD)ERROR_DISK_FULL);
  EXPECT_EQ(stopped.nCopied, 0);
  EXPECT_TRUE(stopped.listFailed.IsEmpty());
}

TEST_F(BackupCopyTest, TheRestoreTakesWhatABackupWroteAndOnlyThat) {
  Write("C:\\Set\\SourceFiles\\a.tif.bak", "A");
  Write("C:\\Set\\SourceFiles\\Sub\\b.JPG.BAK", "B");
  fs::create_directories(Host("C:\\Set\\SourceFiles\\Empty"));
  ASSERT_TRUE(SetFileAttributes("C:\\Set\\SourceFiles\\Sub\\b.JPG.BAK", FILE_ATTRIBUTE_READONLY));
  struct Refused {
    const char* name;
  } refused[] = {{"plain.tif"}, {"QD70.mdb.bak"}, {"thumbnail.MDB.bak"}, {"trail..bak"}, {".bak"}};
  for (const Refused& r : refused) Write(std::string("C:\\Set\\SourceFiles\\") + r.name, "R");
  Write("C:\\Outside\\o.tif", "O");
  fs::create_symlink(Host("C:\\Outside\\o.tif"), Host("C:\\Set\\SourceFiles\\o.tif.bak"));
  fs::create_directory_symlink(Host("C:\\Outside"), Host("C:\\Set\\SourceFiles\\Linked"));
  // A twin of a.tif that the restore must not put onto it.
  TempDrive::WriteHostFile(Host("C:\\Set\\SourceFiles") + "/A.TIF.bak", "twin");

  CBackupCopyResult result;
  EXPECT_TRUE(CopyBackupTree("C:\\Set\\SourceFiles", "C:\\Dest\\Scans", kCopyRestore, &result));
  EXPECT_TRUE(m_ui->Messages().empty()) << "the restore tells its user itself";
  EXPECT_EQ(result.nCopied, 2);
  EXPECT_EQ(result.listRefused.GetCount(), 8);
  const auto restored = Listing(Host("C:\\Dest\\Scans"));
  // The listing gives A.TIF.bak before a.tif.bak: the first of the twins
  // comes back, the second is refused.
  const std::map<std::string, std::string> expected = {
      {"A.TIF", "twin"}, {"Empty", "dir"}, {"Sub", "dir"}, {"Sub/b.JPG", "B"}};
  EXPECT_EQ(restored, expected);
  EXPECT_EQ(GetFileAttributes("C:\\Dest\\Scans\\Sub\\b.JPG") & FILE_ATTRIBUTE_READONLY, 0u)
      << "normal attributes after a restore";

  // Onto a file that exists: refused whatever the flag, the rest copied,
  // FALSE at the end.
  SetBackupOverwrite(TRUE);
  ASSERT_TRUE(SetFileAttributes("C:\\Dest\\Scans\\Sub\\b.JPG", FILE_ATTRIBUTE_NORMAL));
  fs::remove_all(Host("C:\\Dest\\Scans\\Sub"));
  CBackupCopyResult again;
  EXPECT_FALSE(CopyBackupTree("C:\\Set\\SourceFiles", "C:\\Dest\\Scans", kCopyRestore, &again));
  EXPECT_EQ(again.listFailed.GetCount(), 1);
  EXPECT_EQ(Read("C:\\Dest\\Scans\\Sub\\b.JPG"), "B");
}

TEST_F(BackupCopyTest, EmptyPathsAreFalse) {
  EXPECT_FALSE(CopyBackupTree("", "C:\\Set", kCopyBackup));
  EXPECT_FALSE(CopyBackupTree("C:\\Src", "", kCopyRestore));
  Write("C:\\Src\\f.tif");
  Write("C:\\Set", "a file where the set should be");
  CBackupCopyResult result;
  EXPECT_FALSE(CopyBackupTree("C:\\Src", "C:\\Set\\SourceFiles", kCopyBackup, &result));
  EXPECT_TRUE(result.bTooLong) << "a target that cannot be made ends the walk as a long path does";
}

// ---- QDDB_CheckSize ---------------------------------------------------------

unsigned long long g_freeBlocks = 0;  // blocks of 1 byte free to the caller

int FixedStatvfs(const char*, struct statvfs* st) {
  *st = {};
  st->f_bsize = st->f_frsize = 1;
  st->f_blocks = 1ull << 40;
  st->f_bavail = g_freeBlocks;
  st->f_bfree = g_freeBlocks + 1000;  // more in all than for the caller
  return 0;
}

class CheckSizeTest : public BackupCopyTest {
 protected:
  BOOL Check(const char* path, ULONGLONG needed, BOOL quiet, unsigned long long free) {
    g_freeBlocks = free;
    qd::win32::ScopedSyscall fixed("statvfs", reinterpret_cast<qd::win32::SyscallPtr>(&FixedStatvfs));
    CString strPath = path;
    return QDDB_CheckSize(strPath, &needed, quiet);
  }
};

TEST_F(CheckSizeTest, FreeBytesQuietStrictAndTheFifthOnTheStagingDrive) {
  fs::create_directories(Host("D:\\Sets"));
  struct Case {
    const char* path;
    ULONGLONG needed;
    BOOL quiet;
    unsigned long long free;
    bool bRoom;
  } cases[] = {
      {"D:\\Sets\\New", 100, TRUE, 100, false},   // equal is no room, quiet
      {"D:\\Sets\\New", 100, TRUE, 101, true},
      {"C:\\Set", 100, TRUE, 101, true},          // quiet: no fifth
      {"D:\\Sets\\New", 100, FALSE, 101, true},   // not the staging drive
      {"C:\\Set", 100, FALSE, 120, false},        // staging drive C: needs more than 120
      {"C:\\Set", 100, FALSE, 121, true},
      {"c:\\Set", 100, FALSE, 101, true},         // the staging root compared as written
      {"C:", 100, FALSE, 121, true},              // a bare drive
      {"D:\\Sets\\Missing\\Deeper\\Set", 5, FALSE, 6, true},  // nearest existing directory
      {"C:\\Set", ~0ull, FALSE, ~0ull, false},    // no overflow
  };
  for (const Case& c : cases) {
    m_ui->Clear();
    EXPECT_EQ(c.bRoom, (bool)Check(c.path, c.needed, c.quiet, c.free)) << c.path << " " << c.free;
    const int nExpected = (!c.bRoom && !c.quiet) ? 1 : 0;
    EXPECT_EQ(m_ui->CountMessages("IDS_ERR_DISKSPACE"), nExpected) << c.path << " " << c.free;
    EXPECT_EQ((int)m_ui->Messages().size(), nExpected);
  }
}

TEST_F(CheckSizeTest, AVolumeThatCannotBeAskedIsToldEvenQuiet) {
  for (BOOL quiet : {FALSE, TRUE}) {
    m_ui->Clear();
    CString strPath = "Q:\\Sets";  // no such drive
    ULONGLONG needed = 1;
    EXPECT_FALSE(QDDB_CheckSize(strPath, &needed, quiet));
    EXPECT_EQ(m_ui->CountMessages("IDS_ERR_GETDISKSPACE"), 1);
  }
  CString strPath = "D:\\";
  EXPECT_FALSE(QDDB_CheckSize(strPath, NULL, TRUE));
}

}  // namespace
