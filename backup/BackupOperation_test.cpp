// QDDB_BackUp end to end with a host window and the scripted user: a full
// set (sub-folders, an empty folder, uncatalogued, side and hidden files, a
// link loop), BackupInfo.ini in order with its attributes, the set's
// catalogue and side file, record and marks in the live catalogue; overwrite
// Yes; cancel in the scan; a drive root; both long-path stops; the faults the
// build mends (an unchecked catalogue copy, a set made of links, a disk
// that fills up, a read-only catalogue); and a disc backup on a crafted
// recorder, burnt for real by Kilnset with xorriso and read back with
// osirrox.
#include "backup/BackupOperation.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "backup/BackupDialogs.h"
#include "backup/BackupPassword.h"
#include "backup/BackupScan.h"
#include "catalogue/QDDB.h"
#include "platform/win32/Syscalls.h"
#include "testsupport/ItemFixture.h"
#include "platform/win32/Win32.h"
#include "testsupport/RawDatabase.h"
#include "testsupport/TempDrive.h"

namespace {

namespace fs = std::filesystem;
using A = QDDialogAction;
using qd::testsupport::RawDatabase;
using qd::test::TempDrive;

constexpr char kSet[] = "C:\\Backups\\Set1";

// The lines of a text file without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class BackupOperationTest : public qd::test::ItemTest {
 protected:
  const char* DriveLetters() const override { return "CDR"; }
  void SetUp() override {
    ItemTest::SetUp();
    if (HasFatalFailure()) return;
    MakeDir("C:\\Backups");
    WriteGeneralSetting("Backup Destination Default Path", "C:\\Backups");
  }
  void TearDown() override {
    unsetenv("QDDB_CDROM_INFO");
    unsetenv("QDDB_RECORDERS");
    ItemTest::TearDown();
  }

  // The Backup Setting dialog answered as a user would, the scan waited for.
  void Script(const char* pszLabel, const char* pszSet = "Set1", const char* pszMemo = "",
              const char* pszPassword = nullptr) {
    std::vector<QDDialogAction> actions = {A::Text(1008, pszLabel), A::Text(1010, pszSet), A::Text(1012, pszMemo)};
    if (pszPassword != nullptr) {
      actions.push_back(A::Press(1044));
      m_driver.QueueDialog(IDD_PASSWORD, {A::Text(1045, pszPassword), A::Text(1046, pszPassword), A::Press(IDOK)});
    }
    actions.push_back(A::Press(IDOK));
    m_driver.QueueDialog(IDD_BACKUP_SETTING, actions);
    m_driver.QueueDialog(IDD_BACKUP_WAIT, {A::Wait()});
  }
  static void BackUp(const char* pszFolder = kFolder) {
    CString strFolder = pszFolder;
    EXPECT_EQ(0, QDDB_BackUp(strFolder));
  }
  std::map<std::string, std::string> Info(const CString& strSet = kSet) {
    std::map<std::string, std::string> keys;
    for (const std::string& line : Lines(Read(strSet + "\\BackupInfo.ini"))) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
  }
  int Boxes() const { return (int)m_driver.Messages().size(); }

  // The tree of the full-set case.
  void FullTree() {
    AddRow("a.tif", 0);
    Write("C:\\Docs\\a.tif", std::string(3000, 'a'));
    MakeDir("C:\\Docs\\Sub");
    Write("C:\\Docs\\Sub\\b.jpg", std::string(2000, 'b'));
    // Sub has been shown once, so its file has a row.
    WithFolder("C:\\Docs\\Sub", [](CItemFolder*) {});
    MakeDir("C:\\Docs\\Empty");
    Write("C:\\Docs\\notes.xyz", "not catalogued");
    Write("C:\\Docs\\.hidden.png", std::string(500, 'h'));
    fs::create_directory_symlink("..", Host("C:\\Docs\\Sub\\up"));
    // The annotation of a.tif, a side file in the catalogue's Work tree.
    CString strAnno, strOcr, strWave;
    CString strPath = "C:\\Docs\\a.tif";
    ASSERT_TRUE(QDDB_GetAnnoWavFilePath(strPath, strAnno, strOcr, strWave));
    Write(strAnno, std::string(700, 'n'));
    m_strAnno = strAnno;
  }
  CString m_strAnno;
};

TEST_F(BackupOperationTest, AFullSetWithItsRecordsAndMarks) {
  FullTree();
  Script("L1", "Set1", "first line\r\nsecond\nthird", "secret");
  BackUp();
  EXPECT_EQ(1, m_driver.CountMessages("IDS_BACKUP_COMPLETE"));
  EXPECT_EQ(1, Boxes()) << m_driver.Messages()[0].strText.GetString();

  // SourceFiles: catalogued files at every depth, the hidden one too; no
  // uncatalogued file, no link.
  EXPECT_EQ(Read(CString(kSet) + "\\SourceFiles\\a.tif.bak"), std::string(3000, 'a'));
  EXPECT_EQ(Read(CString(kSet) + "\\SourceFiles\\Sub\\b.jpg.bak"), std::string(2000, 'b'));
  EXPECT_TRUE(Exists(CString(kSet) + "\\SourceFiles\\.hidden.png.bak"));
  EXPECT_TRUE(fs::is_directory(Host(CString(kSet) + "\\SourceFiles\\Empty")));
  EXPECT_FALSE(Exists(CString(kSet) + "\\SourceFiles\\notes.xyz.bak"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host(CString(kSet) + "\\SourceFiles\\Sub") + "/up")));
  for (const char* dir : {"", "\\Sub", "\\Empty"})
    EXPECT_TRUE(Exists(CString(kSet) + "\\AttributeFiles" + dir + "\\QDBackup.attr")) << dir;
  for (const char* dir : {"ANNODB", "WAVEDB", "DATDB"})
    EXPECT_TRUE(fs::is_directory(Host(CString(kSet) + "\\DBfiles\\Work\\" + dir))) << dir;

  // BackupInfo.ini: the keys in order; the scan counted the two visible
  // catalogued files and the side file, not the hidden one.
  const std::vector<std::string> lines = Lines(Read(CString(kSet) + "\\BackupInfo.ini"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "[BACKUPINFO]");
  const char* order[] = {"PATH=", "LABEL=", "TotalSize=", "bSetPswd=", "PassWord=", "Memo="};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(lines[i + 1].rfind(order[i], 0), 0u) << lines[i + 1];
  auto info = Info();
  EXPECT_EQ(info["PATH"], "C:\\Docs");
  EXPECT_EQ(info["LABEL"], "L1");
  EXPECT_EQ(info["TotalSize"], std::to_string(3000 + 2000 + 700));
  EXPECT_EQ(info["bSetPswd"], "1");
  EXPECT_TRUE(CheckBackupPassword(info["PassWord"].c_str(), "secret"));
  EXPECT_EQ(info["Memo"], "first line second third");
  const DWORD dwInfo = GetFileAttributes(CString(kSet) + "\\BackupInfo.ini");
  EXPECT_EQ(dwInfo & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), (DWORD)(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

  // The scan dialog's texts and its last display.
  bool bScan = false;
  for (const QDDialogRecord& d : m_driver.Dialogs()) {
    if (d.nIDTemplate != IDD_BACKUP_WAIT) continue;
    bScan = true;
    EXPECT_EQ(d.nResult, IDOK);
    EXPECT_EQ(d.strTitle, LoadStringFromFile("QDDB", "IDS_WAITDLG_TITLE"));
    for (const QDControlState& c : d.controls) {
      if (c.nID == 1023) {
        EXPECT_EQ(c.strText, "5") << "5,700 bytes are 5 KB";
      }
      if (c.nID == 1033) {
        EXPECT_EQ(c.strText, LoadStringFromFile("ComClass", "IDS_BYTES"));
      }
      if (c.nID == 1032) {
        EXPECT_EQ(c.strText, LoadStringFromFile("QDDB", "IDS_WAIT"));
      }
    }
  }
  EXPECT_TRUE(bScan);

  // The set's catalogue holds the rows, its Work tree the side file; the
  // live catalogue the record and the marks.
  {
    RawDatabase set(Host(CString(kSet) + "\\DBfiles\\QD70.mdb"));
    EXPECT_EQ(set.Text("SELECT count(*) FROM file_info WHERE file_name IN ('a.tif', 'b.jpg')"), "2");
    const std::string strID = set.Text("SELECT file_id FROM file_info WHERE file_name = 'a.tif'");
    EXPECT_EQ(Read(CString(kSet) + "\\DBfiles\\Work\\ANNODB\\" + strID.c_str() + ".ano"), std::string(700, 'n'));
  }
  RawDatabase live(Host(DataFile("QD70.mdb")));
  EXPECT_EQ(live.Text("SELECT backup_name FROM backup_info WHERE backup_lable = 'L1'"), "Set1");
  EXPECT_EQ(live.Text("SELECT backup_label FROM file_info WHERE file_name = 'a.tif'"), "$$L1$$");
  EXPECT_EQ(live.Text("SELECT backup_label FROM file_info WHERE file_name = 'b.jpg'"), "$$L1$$");
}

TEST_F(BackupOperationTest, OverwriteYesReplacesFilesAndKeepsTheOldOnes) {
  AddRow("a.tif", 0);
  Write("C:\\Docs\\a.tif", "new");
  Write(CString(kSet) + "\\SourceFiles\\a.tif.bak", "old");
  Write(CString(kSet) + "\\SourceFiles\\gone.tif.bak", "gone");
  m_driver.QueueMessageAnswer("IDS_ERR_FILEEXIST", IDYES);
  Script("L1");
  BackUp();
  EXPECT_EQ(1, m_driver.CountMessages("IDS_BACKUP_COMPLETE"));
  EXPECT_EQ(Read(CString(kSet) + "\\SourceFiles\\a.tif.bak"), "new");
  EXPECT_EQ(Read(CString(kSet) + "\\SourceFiles\\gone.tif.bak"), "gone");
  EXPECT_EQ(Info()["LABEL"], "L1");
  m_driver.Clear();
  fs::remove_all(Host(kSet));
  Write(CString(kSet) + "\\SourceFiles\\a.tif.bak", "old");
  Write(CString(kSet) + "\\SourceFiles\\gone.tif.bak", "gone");
  // An earlier set whose SourceFiles and DBfiles lead elsewhere.
  Write("C:\\Elsewhere\\keep.txt", "keep");
  fs::rename(Host(CString(kSet) + "\\SourceFiles"), Host("C:\\Elsewhere") + "/SourceFiles");
  fs::create_directory_symlink(Host("C:\\Elsewhere") + "/SourceFiles", Host(CString(kSet) + "\\SourceFiles"));
  fs::create_directory_symlink(Host("C:\\Elsewhere"), Host(CString(kSet) + "\\DBfiles"));
  Write(CString(kSet) + "\\BackupInfo.ini", "[BACKUPINFO]\r\nLABEL=old\r\n");
  m_driver.QueueMessageAnswer("IDS_ERR_FILEEXIST", IDYES);
  Script("L2");
  BackUp();
  EXPECT_EQ(1, m_driver.CountMessages("IDS_BACKUP_COMPLETE"));
  EXPECT_EQ(Read(CString(kSet) + "\\SourceFiles\\a.tif.bak"), "new");
  EXPECT_FALSE(fs::is_symlink(Host(CString(kSet) + "\\SourceFiles")));
  EXPECT_EQ(Info()["LABEL"], "L2");
  // Nothing written through the links; the old set's files were outside it.
  EXPECT_EQ(Read("C:\\Elsewhere\\SourceFiles\\a.tif.bak"), "old");
  EXPECT_EQ(Read("C:\\Elsewhere\\SourceFiles\\gone.tif.bak"), "gone");
  EXPECT_FALSE(Exists("C:\\Elsewhere\\QD70.mdb"));
}

TEST_F(BackupOperationTest, AnOverwrittenSetWhosePartsCannotBeWrittenIsNotComplete) {
  AddRow("a.tif", 0);
  // A file where a directory of the set should be: that step fails.
  struct Case {
    const char* part;
    const char* message;
  } cases[] = {{"DBfiles", "IDS_ERR_SAVE_CATALOGUE"}, {"AttributeFiles", "IDS_ERR_SAVE_ATTRIBUTE"}};
  int n = 0;
  for (const Case& c : cases) {
    m_driver.Clear();
    fs::remove_all(Host(kSet));
    Write(CString(kSet) + "\\" + c.part, "a file");
    Write(CString(kSet) + "\\BackupInfo.ini", "[BACKUPINFO]\r\nLABEL=old\r\n");
    m_driver.QueueMessageAnswer("IDS_ERR_FILEEXIST", IDYES);
    Script(("L3" + std::to_string(n++)).c_str());
    BackUp();
    EXPECT_EQ(0, m_driver.CountMessages("IDS_BACKUP_COMPLETE")) << c.part;
    EXPECT_EQ(1, m_driver.CountMessages(c.message)) << c.part;
    EXPECT_FALSE(Exists(CString(kSet) + "\\BackupInfo.ini")) << "the old description passes for complete";
  }
}

TEST_F(BackupOperationTest, CancelInTheScanLeavesNoSet) {
  for (int d = 0; d < 40; ++d)
    for (int f = 0; f < 25; ++f) Write("C:\\Docs\\D" + CString(std::to_string(d).c_str()) + "\\f" +
                                           CString(std::to_string(f).c_str()) + ".tif", "x");
  m_driver.QueueDialog(IDD_BACKUP_SETTING, {A::Text(1008, "L4"), A::Text(1010, "Set1"), A::Press(IDOK)});
  m_driver.QueueDialog(IDD_BACKUP_WAIT, {A::Press(IDCANCEL)});
  BackUp();
  EXPECT_EQ(0, Boxes());
  EXPECT_FALSE(Exists(kSet));
  RawDatabase live(Host(DataFile("QD70.mdb")));
  EXPECT_EQ(live.Text("SELECT count(*) FROM backup_info"), "0");
}

TEST(BackupScanDisplay, KilobytesLowBitsAndCommas) {
  struct Case {
    ULONGLONG total;
    const char* shown;
  } cases[] = {
      {0, "0"},           {1023, "0"},           {1048576, "1,024"}, {1234567890, "1,205,632"},
      {1024ull * 999, "999"}, {1024ull * 1000, "1,000"},
      {1024ull << 32, "0"},  // the low 32 bits of the KB
      {~0ull, "4,294,967,295"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatScanTotal(c.total), c.shown) << c.total;
}

TEST_F(BackupOperationTest, ADriveRootAndAMissingFolder) {
  Write("D:\\top.tif", "top");
  Write("D:\\Deep\\x.png", "x");
  Script("ROOT");
  BackUp("D:\\");
  EXPECT_EQ(1, m_driver.CountMessages("IDS_BACKUP_COMPLETE"));
  EXPECT_EQ(Info()["PATH"], "D:\\");
  EXPECT_EQ(Read(CString(kSet) + "\\SourceFiles\\top.tif.bak"), "top");
  EXPECT_EQ(Read(CString(kSet) + "\\SourceFiles\\Deep\\x.png.bak"), "x");

  m_driver.Clear();
  BackUp("C:\\Missing");
  EXPECT_EQ(1, m_driver.CountMessages("IDS_ERROR_PATH_NOT_EXIST"));
  BackUp("");
  EXPECT_EQ(1, Boxes());
}

TEST_F(BackupOperationTest, BothLongPathStops) {
  // A path the set cannot hold although the source can: the copy stops
  // before AttributeFiles; no record, no marks.
  AddRow("a.tif", 0);
  const CString strLongDest = "C:\\" + CString(std::string(250, 'd').c_str()) + "\\" +
                              CString(std::string(250, 'e').c_str());
  MakeDir(strLongDest);
  WriteGeneralSetting("Backup Destination Default Path", strLongDest);
  Script("LONG1", "S");
  BackUp();
  EXPECT_EQ(1, m_driver.CountMessages("IDS_BACKUP_NAME_TOO_LONG"));
  EXPECT_EQ(0, m_driver.CountMessages("IDS_BACKUP_COMPLETE"));
  EXPECT_FALSE(fs::exists(Host(strLongDest) + "/S/AttributeFiles"));
  {
    RawDatabase live(Host(DataFile("QD70.mdb")));
    EXPECT_EQ(live.Text("SELECT count(*) FROM backup_info"), "0");
    EXPECT_EQ(live.Text("SELECT count(*) FROM file_info WHERE backup_label LIKE '%LONG1%'"), "0");
  }

  // A path beyond the limit met by the scan: it reports itself, no set.
  m_driver.Clear();
  WriteGeneralSetting("Backup Destination Default Path", "C:\\Backups");
  const CString strDeep = CString(kFolder) + "\\" + CString(std::string(250, 'x').c_str()) + "\\" +
                          CString(std::string(250, 'y').c_str());
  MakeDir(strDeep);
  TempDrive::WriteHostFile(Host(strDeep) + "/" + std::string(60, 'z') + ".tif", "z");
  Script("LONG2");
  BackUp();
  EXPECT_EQ(1, m_driver.CountMessages("IDS_ERR_BACKUP_LONGPATH"));
  EXPECT_EQ(0, m_driver.CountMessages("IDS_BACKUP_COMPLETE"));
  EXPECT_FALSE(Exists(kSet));
}

// Fails every write to a file below a SourceFiles directory: a disk that
// fills up while the files are copied.
bool IsInSourceFiles(int fd) {
  char link[64];
  char target[4096] = {0};
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 && std::string(target).find("/SourceFiles/") != std::string::npos;
}

ssize_t FullSourceFilesRange(int in, loff_t* inOff, int out, loff_t* outOff, size_t count, unsigned flags) {
  if (IsInSourceFiles(out)) {
    errno = ENOSPC;
    return -1;
  }
  return ::copy_file_range(in, inOff, out, outOff, count, flags);
}

ssize_t FullSourceFiles(int fd, const void* buf, size_t count) {
  if (IsInSourceFiles(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, buf, count);
}

TEST_F(BackupOperationTest, ADiskThatFillsUpEndsTheBuildWithOneMessage) {
  for (const char* name : {"a.tif", "b.tif", "c.tif", "d.tif"}) Write(CString("C:\\Docs\\") + name, "data");
  Script("FULL");
  {
    qd::win32::ScopedSyscall range("copy_file_range", reinterpret_cast<qd::win32::SyscallPtr>(&FullSourceFilesRange));
    qd::win32::ScopedSyscall write("write", reinterpret_cast<qd::win32::SyscallPtr>(&FullSourceFiles));
    BackUp();
  }
  EXPECT_EQ(1, m_driver.CountMessages("IDS_ERR_BACKUP_STOPPED"));
  EXPECT_EQ(0, m_driver.CountMessages("IDS_BACKUP_NAME_INVALID"));
  EXPECT_EQ(1, Boxes());
  EXPECT_FALSE(Exists(CString(kSet) + "\\BackupInfo.ini"));
}

TEST_F(BackupOperationTest, AReadOnlyCatalogueGivesTheSetWithoutMarks) {
  AddRow("a.tif", 0);
  RemoveAllDBManagers();
  g_pCurDBManager = NULL;
  if (!MakeReadOnlyDir(m_strData)) GTEST_SKIP() << "this machine cannot make a read-only directory";
  Script("RO");
  BackUp();
  EXPECT_EQ(1, m_driver.CountMessages("IDS_ERROR_READLY"));
  EXPECT_EQ(1, m_driver.CountMessages("IDS_BACKUP_COMPLETE"));
  EXPECT_TRUE(Exists(CString(kSet) + "\\SourceFiles\\a.tif.bak"));
  RawDatabase set(Host(CString(kSet) + "\\DBfiles\\QD70.mdb"));
  EXPECT_EQ(set.Text("SELECT count(*) FROM file_info WHERE file_name = 'a.tif'"), "1");
  RawDatabase live(Host(DataFile("QD70.mdb")));
  EXPECT_EQ(live.Text("SELECT count(*) FROM backup_info"), "0");
  EXPECT_EQ(live.Text("SELECT count(*) FROM file_info WHERE backup_label LIKE '%RO%'"), "0");
}

// ---- a disc recorder ----------------------------------------------------------

class DiscBackupTest : public BackupOperationTest {
 protected:
  void SetUp() override {
    BackupOperationTest::SetUp();
    if (HasFatalFailure()) return;
    if (access("/usr/bin/xorriso", X_OK) != 0) GTEST_SKIP() << "xorriso is not installed";
    // vtCDVD names a stdio: recorder after the file's last component.
    m_strImage = m_root + "/sr0";
    TempDrive::WriteHostFile(m_root + "/cdrom-info", "drive name:\tsr0\nCan write DVD-R:\t1\n");
    setenv("QDDB_CDROM_INFO", (m_root + "/cdrom-info").c_str(), 1);
    setenv("QDDB_RECORDERS", ("R=stdio:" + m_strImage).c_str(), 1);
    char szIni[QD_MAX_PATH] = {0};
    ASSERT_TRUE(GetQDINIFileNameEx(0x12, szIni, sizeof szIni));
    ASSERT_TRUE(WritePrivateProfileString("AddtionalSetting", "SupportBurning", "1", szIni));
    ASSERT_TRUE(GetQDFilePath(5, m_strStaging));
    AddRow("a.tif", 0);
    Write("C:\\Docs\\a.tif", "disc data");
  }
  void ScriptDisc(const char* pszLabel) {
    m_driver.QueueFolder({{"R:\\"}, TRUE});
    m_driver.QueueDialog(IDD_BACKUP_SETTING,
                         {A::Press(1022), A::Text(1008, pszLabel), A::Text(1010, "Disc1"), A::Press(IDOK)});
    m_driver.QueueDialog(IDD_BACKUP_WAIT, {A::Wait()});
  }
  // Kilnset's log: the fixture's log setting is an override of this
  // process, which a child does not see, so the child logs in the data
  // directory's Log, as a product without the setting does.
  std::string KilnsetLog() { return TempDrive::ReadHostFile(Host(m_strData + "\\Log\\Kilnset.log")); }
  // Waits until Kilnset has ended (its last log line) n times.
  bool WaitForBurns(size_t n) {
    for (int i = 0; i < 600; ++i) {
      std::string log = KilnsetLog();
      if (CountOf(log, "the burner ended with status") >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string ImageListing() {
    const std::string cmd = "osirrox -indev '" + m_strImage + "' -find / 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }

  std::string m_strImage;
  CString m_strStaging;
};

TEST_F(DiscBackupTest, StagedHandedToKilnsetAndBurnt) {
  // A list a crashed burn left, naming another set.
  Write(m_strStaging + "\\List.ini", "[Param]\r\nItemCount=2\r\n1=C:\\Old\r\n2=C:\\Older\r\n");
  ScriptDisc("DISC1");
  const auto start = std::chrono::steady_clock::now();
  BackUp();
  EXPECT_EQ(1, m_driver.CountMessages("IDS_BACKUP_COMPLETE")) << (Boxes() ? m_driver.Messages()[0].strText.GetString() : "");
  const CString strStaged = m_strStaging + "\\Disc1";
  EXPECT_TRUE(Exists(strStaged + "\\BackupInfo.ini"));
  EXPECT_EQ(Read(strStaged + "\\SourceFiles\\a.tif.bak"), "disc data");
  std::vector<std::string> list = Lines(Read(m_strStaging + "\\List.ini"));
  list.erase(std::remove(list.begin(), list.end(), std::string()), list.end());
  EXPECT_EQ(list,
            (std::vector<std::string>{"[Param]", "ItemCount=1", "1=" + strStaged.str(), "[DEVICE]", "Recorder=R"}));
  (void)start;
  ASSERT_TRUE(WaitForBurns(1)) << KilnsetLog();
  const std::string image = ImageListing();
  EXPECT_NE(image.find("'/Disc1/BackupInfo.ini'"), std::string::npos) << image;
  EXPECT_NE(image.find("'/Disc1/SourceFiles/a.tif.bak'"), std::string::npos) << image;
  EXPECT_NE(KilnsetLog().find("ended with status 0"), std::string::npos);
  EXPECT_TRUE(Exists(strStaged + "\\SourceFiles\\a.tif.bak")) << "the staged set stays";

  // A second disc backup of that name: the stale staged set is replaced.
  Write(strStaged + "\\SourceFiles\\stale.tif.bak", "stale");
  m_driver.Clear();
  ScriptDisc("DISC2");
  BackUp();
  EXPECT_EQ(1, m_driver.CountMessages("IDS_BACKUP_COMPLETE"));
  EXPECT_FALSE(Exists(strStaged + "\\SourceFiles\\stale.tif.bak"));
  EXPECT_EQ(Info(strStaged)["LABEL"], "DISC2");
  ASSERT_TRUE(WaitForBurns(2));

  // While a burn holds the staged set, a third is refused.
  HANDLE h = CreateFile(strStaged + "\\BackupInfo.ini", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(LockFile(h, 0, 0, 1, 0));
  m_driver.Clear();
  ScriptDisc("DISC3");
  BackUp();
  CloseHandle(h);
  EXPECT_EQ(1, m_driver.CountMessages("IDS_ERR_BURN_BUSY"));
  EXPECT_EQ(0, m_driver.CountMessages("IDS_BACKUP_COMPLETE"));
  EXPECT_EQ(Info(strStaged)["LABEL"], "DISC2");
}

}  // namespace

namespace {

TEST_F(DiscBackupTest, ADriveRootHoldingTheBurnDirectoryIsRefused) {
  // C:\ holds the staging directory the set would be built in.
  m_driver.QueueFolder({{"R:\\"}, TRUE});
  m_driver.QueueDialog(IDD_BACKUP_SETTING,
                       {A::Press(1022), A::Text(1008, "ROOTDISC"), A::Text(1010, "Disc1"), A::Press(IDOK)});
  m_driver.QueueDialog(IDD_BACKUP_WAIT, {A::Wait()});
  BackUp("C:\\");
  EXPECT_EQ(1, m_driver.CountMessages("IDS_BACKUP_INSAMEFOLDER"));
  EXPECT_EQ(0, m_driver.CountMessages("IDS_BACKUP_COMPLETE"));
  EXPECT_FALSE(Exists(m_strStaging + "\\Disc1"));
}

TEST_F(DiscBackupTest, GrowisofsBySettingAndTheBackupDoesNotWait) {
  // A stand-in growisofs that records its arguments after a pause.
  const std::string bin = m_root + "/bin";
  TempDrive::WriteHostFile(bin + "/growisofs",
                           "#!/bin/sh\nsleep 2\nfor a in \"$@\"; do echo \"$a\"; done > '" + m_root + "/args'\n");
  fs::permissions(bin + "/growisofs", fs::perms::owner_all);
  const char* pszPath = getenv("PATH");
  const std::string oldPath = pszPath ? pszPath : "";
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  setenv("QDDB_BURNER", "growisofs", 1);
  ScriptDisc("GROW");
  const auto start = std::chrono::steady_clock::now();
  BackUp();
  const auto took = std::chrono::steady_clock::now() - start;
  setenv("PATH", oldPath.c_str(), 1);
  unsetenv("QDDB_BURNER");
  EXPECT_EQ(1, m_driver.CountMessages("IDS_BACKUP_COMPLETE"));
  EXPECT_LT(took, std::chrono::milliseconds(1900)) << "the backup waited for the burner";
  EXPECT_FALSE(fs::exists(m_root + "/args"));
  ASSERT_TRUE(WaitForBurns(1)) << KilnsetLog();
  const std::string staged = Host(m_strStaging + "\\Disc1");
  EXPECT_EQ(Lines(TempDrive::ReadHostFile(m_root + "/args")),
            (std::vector<std::string>{"-Z", m_strImage, "-V", "Disc1", "-J", "-R", "-graft-points",
                                      "/Disc1=" + staged}));
}

}  // namespace
