// The disk side of the utility library on a temporary drive C: product
// directories and settings files, existence tests, the catalogue directory
// of shared folders, trees, lists and process start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/qdcommon/QDCommon.h"
#include "platform/mfc/List.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/NetShare.h"
#include "platform/win32/PathMap.h"
#include "platform/qdcommon/QDCommonTestFixture.h"
#include "testsupport/ReadOnlyPath.h"

namespace fs = std::filesystem;

namespace {

using QDDirectories = QDCommonDriveTest;

// GetNext returns the entry at pos and moves pos on, setting it null after the tail, so an empty
// list gives an empty vector. List order is kept, so comparing the result checks the order as well
// as the content.
std::vector<std::string> ToVector(const CStringList& list) {
  std::vector<std::string> out;
  for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos).str());
  return out;
}

TEST_F(QDDirectories, ProductDirectoriesAreCreatedBelowTheProductTree) {
  struct Case {
    int kind;
    const char* win;
    const char* host;
  } cases[] = {
      {0, "C:\\Quilldesk\\Data", "Quilldesk/Data"},
      {1, "C:\\Quilldesk\\Data\\Annotation", "Quilldesk/Data/Annotation"},
      {3, "C:\\Quilldesk\\Data\\Ocr", "Quilldesk/Data/Ocr"},
      {5, "C:\\Quilldesk\\Burn", "Quilldesk/Burn"},
      {8, "C:\\Quilldesk\\Category", "Quilldesk/Category"},
      {10, "C:\\Quilldesk\\Data\\ReadOnlyWork", "Quilldesk/Data/ReadOnlyWork"},
  };
  // The answer comes back in Windows form while the directory is looked for on the host, so a
  // correct path without the directory fails too.
  for (const Case& c : cases) {
    char buf[QD_MAX_PATH] = "sentinel";
    ASSERT_TRUE(GetQDFilePath(c.kind, buf)) << c.kind;
    EXPECT_STREQ(c.win, buf);
    EXPECT_TRUE(fs::is_directory(C(c.host))) << c.host;
  }
  // These kinds are the gaps between the valid ones and values on either side of them. Since buf
  // starts as "sentinel", the empty string expected below can only come from the call clearing it.
  for (int kind : {-1, 2, 4, 6, 7, 9, 11, 100}) {
    char buf[QD_MAX_PATH] = "sentinel";
    EXPECT_FALSE(GetQDFilePath(kind, buf)) << kind;
    EXPECT_STREQ("", buf);
  }
  EXPECT_FALSE(GetQDFilePath(0, (LPTSTR) nullptr));
}

// A setting may be a host path or a Windows path; the result is in Windows form either way. Kind 1
// has no setting here, yet moves to C:\Elsewhere\Data\Annotation because it is built on the data
// directory.
TEST_F(QDDirectories, SettingsMoveDirectoriesAndUnusableOnesFail) {
  // A host path setting, and the kinds that follow the data directory.
  qd::win32::SetEnvSettingOverride("QDDB_DATA_DIR", C("Elsewhere/Data"));
  CString path;
  ASSERT_TRUE(GetQDFilePath(0, path));
  EXPECT_EQ(CString("C:\\Elsewhere\\Data"), path);
  ASSERT_TRUE(GetQDFilePath(1, path));
  EXPECT_EQ(CString("C:\\Elsewhere\\Data\\Annotation"), path);
  qd::win32::SetEnvSettingOverride("QDDB_CATEGORY_DIR", "C:\\Cats\\");
  ASSERT_TRUE(GetQDFilePath(8, path));
  EXPECT_EQ(CString("C:\\Cats"), path);
  EXPECT_TRUE(fs::is_directory(C("Cats")));
  // An unmapped drive gives the failure value and creates nothing.
  qd::win32::SetEnvSettingOverride("QDDB_DATA_DIR", "Q:\\Data");
  // path still holds C:\Cats from the call above, so finding it empty afterwards shows that a
  // failing call clears its output.
  EXPECT_FALSE(GetQDFilePath(0, path));
  EXPECT_TRUE(path.IsEmpty());
  char ini[QD_MAX_PATH] = "sentinel";
  // The settings file lies in the data directory, so its name cannot be had either while that
  // directory is unusable.
  EXPECT_FALSE(GetQDINIFileName(0, ini));
  EXPECT_STREQ("", ini);
}

TEST_F(QDDirectories, SettingsFileNames) {
  struct Case {
    int kind;
    const char* name;
  } cases[] = {{0, "C:\\Quilldesk\\Data\\qdset.ini"},
               {3, "C:\\Quilldesk\\Data\\qdset.ini"},
               {0x11, "C:\\Quilldesk\\Data\\QDMail.ini"},
               {0x12, "C:\\Quilldesk\\Data\\qdset.ini"}};
  for (const Case& c : cases) {
    char buf[QD_MAX_PATH] = "sentinel";
    ASSERT_TRUE(GetQDINIFileName(c.kind, buf)) << c.kind;
    EXPECT_STREQ(c.name, buf);
  }
  char buf[QD_MAX_PATH] = "sentinel";
  // Kind 1 is a valid directory kind but has no settings file: the two functions number their
  // kinds separately.
  EXPECT_FALSE(GetQDINIFileNameEx(1, buf, sizeof(buf)));
  EXPECT_STREQ("", buf);
  // The path has 27 characters, so a buffer of 27 is refused and cleared, and one of 28 just holds
  // the text with its NUL.
  size_t len = std::strlen("C:\\Quilldesk\\Data\\qdset.ini");
  EXPECT_FALSE(GetQDINIFileNameEx(0, buf, (int)len));  // no room for the NUL
  EXPECT_STREQ("", buf);
  EXPECT_TRUE(GetQDINIFileNameEx(0, buf, (int)len + 1));
}

TEST_F(QDDirectories, ExistenceAndKinds) {
  MakeFile(C("Docs/a.tif"), "12345");
  fs::create_directories(C("Docs/Sub"));
  fs::create_directories(C("Quilldesk/Category/Travel"));
  EXPECT_TRUE(_IsFileExist("C:\\Docs\\a.tif"));
  EXPECT_TRUE(_IsFileExist("C:\\DOCS\\A.TIF", 0));  // letter case is ignored
  // With 0 as second argument only files count; with 1 a directory of that name is accepted as
  // well.
  EXPECT_FALSE(_IsFileExist("C:\\Docs\\Sub", 0));
  EXPECT_TRUE(_IsFileExist("C:\\Docs\\Sub", 1));
  EXPECT_FALSE(_IsFileExist("C:\\Docs\\b.tif"));
  EXPECT_FALSE(_IsFileExist("Q:\\Docs\\a.tif"));  // unmapped drive
  EXPECT_FALSE(_IsFileExist("Docs\\a.tif"));      // relative
  EXPECT_FALSE(_IsFileExist(nullptr));
  // 603 characters, 600 of them in one name, where common Linux file systems allow a name 255
  // bytes. The answer must be a plain no, not a match on a shortened path.
  std::string overlong = "C:\\" + std::string(600, 'a');
  EXPECT_FALSE(_IsFileExist(overlong.c_str()));
  EXPECT_FALSE(_IsDirectory(overlong.c_str()));

  // The second argument 0 asks only whether the directory exists; 1 also asks whether it can be
  // written, as the read-only case of the next test shows.
  EXPECT_TRUE(_IsPathExist("C:\\Docs", 0));
  EXPECT_TRUE(_IsPathExist("C:\\Docs\\", 1));
  EXPECT_TRUE(_IsPathExist("C:", 0));
  EXPECT_FALSE(_IsPathExist("C:\\Docs\\a.tif", 0));
  EXPECT_FALSE(_IsPathExist("C:\\Nowhere", 0));
  EXPECT_TRUE(_IsDirectory("C:\\Docs\\Sub"));
  EXPECT_FALSE(_IsDirectory("C:\\Docs\\a.tif"));
  EXPECT_FALSE(_IsDirectory("C:\\Docs$QD$"));
  EXPECT_EQ(5, _GetFileSize("C:\\Docs\\a.tif"));
  // A directory and a missing name both give -1, so a caller cannot tell the two apart from the
  // size alone.
  EXPECT_EQ(-1, _GetFileSize("C:\\Docs\\Sub"));
  EXPECT_EQ(-1, _GetFileSize("C:\\Docs\\none"));

  EXPECT_TRUE(_IsCategoryFolder("C:\\Quilldesk\\Category\\Travel"));
  EXPECT_TRUE(_IsCategoryFolder("c:\\quilldesk\\category\\travel\\"));
  EXPECT_FALSE(_IsCategoryFolder("C:\\Quilldesk\\Category"));  // the root is no category
  EXPECT_FALSE(_IsCategoryFolder("C:\\Quilldesk\\CategoryX"));
  // Lying below the category directory by name is not enough; the folder must also exist on disk.
  EXPECT_FALSE(_IsCategoryFolder("C:\\Quilldesk\\Category\\Missing"));
  EXPECT_FALSE(_IsCategoryFolder("C:\\Docs"));
}

TEST_F(QDDirectories, WriteableProbeLeavesNothingBehind) {
  fs::create_directories(C("RO"));
  fs::create_directories(C("RW"));
  EXPECT_TRUE(_IsPathWriteable("C:\\RW"));
  EXPECT_TRUE(fs::is_empty(C("RW")));
  EXPECT_FALSE(_IsPathWriteable("C:\\Missing"));
  EXPECT_FALSE(_IsPathWriteable(nullptr));
  // The directory is made read-only only after the checks that do not need it, so a machine that
  // cannot do this still runs those before the skip.
  qd::test::ReadOnlyPath ro(C("RO"));
  if (!ro.Ready()) GTEST_SKIP() << ro.Reason();
  EXPECT_FALSE(_IsPathWriteable("C:\\RO"));
  EXPECT_TRUE(fs::is_empty(C("RO")));
  EXPECT_TRUE(_IsPathExist("C:\\RO", 0));
  EXPECT_FALSE(_IsPathExist("C:\\RO", 1));
}

TEST_F(QDDirectories, CatalogueDirectoryOfSharedFolders) {
  fs::create_directories(C("Docs/Plain"));
  // The catalogue is QD70.MDB here and QD70.mdb in the next test, and both are found, so its name
  // must be matched without regard to letter case.
  MakeFile(C("Docs/Shared/QD70.MDB"));
  CString data;
  ASSERT_TRUE(GetQDFilePath(0, data));
  EXPECT_EQ(data, _GetDBPath("C:\\Docs\\Plain"));
  EXPECT_EQ(data, _GetDBPath(""));
  EXPECT_EQ(CString("C:\\Docs\\Shared"), _GetDBPath("C:\\Docs\\Shared\\"));
  // TRUE leaves the folder's own catalogue out of the search. No folder above Shared has one, so
  // the data directory is the answer.
  EXPECT_EQ(data, _GetDBPathEx("C:\\Docs\\Shared", TRUE));
  // While the folder is being unshared its own catalogue is not the one
  // that serves it; calls nest.
  _BeginFolderShareChange("C:\\docs\\shared");
  // Two changes are now open on one folder, spelled in different letter case. The first end leaves
  // one open, so the lookup still gives the data directory; the second, given with a trailing
  // backslash, closes it and the folder's own catalogue serves again.
  _BeginFolderShareChange("C:\\Docs\\Shared");
  EXPECT_EQ(data, _GetDBPath("C:\\Docs\\Shared"));
  _EndFolderShareChange("C:\\Docs\\Shared");
  EXPECT_EQ(data, _GetDBPath("C:\\Docs\\Shared"));
  _EndFolderShareChange("C:\\Docs\\Shared\\");
  EXPECT_EQ(CString("C:\\Docs\\Shared"), _GetDBPath("C:\\Docs\\Shared"));
  _EndFolderShareChange("C:\\Docs\\Shared");  // unbalanced: harmless
  EXPECT_EQ(CString("C:\\Docs\\Shared"), _GetDBPath("C:\\Docs\\Shared"));
}

// The nearest folder at or above the one asked for that holds a catalogue serves it. For A\B that
// is Shared, two levels up; for Nested\C it is Nested, which hides Shared. Docs lies above both
// and gets the data directory, because a catalogue serves downwards only.
TEST_F(QDDirectories, SharedFolderServesItsSubFolders) {
  fs::create_directories(C("Docs/Shared/A/B/Nested/C"));
  MakeFile(C("Docs/Shared/QD70.mdb"));
  MakeFile(C("Docs/Shared/A/B/Nested/QD70.mdb"));
  CString data;
  ASSERT_TRUE(GetQDFilePath(0, data));
  const CString shared("C:\\Docs\\Shared"), nested("C:\\Docs\\Shared\\A\\B\\Nested");
  struct Case {
    const char* folder;
    CString expected;
  } cases[] = {
      {"C:\\Docs\\Shared\\A", shared},
      {"C:\\Docs\\Shared\\A\\B\\", shared},
      {"C:\\Docs\\Shared\\A\\B\\Nested\\C", nested},
      {"C:\\Docs\\Shared\\A\\B\\Nested", nested},
      {"C:\\Docs", data},
      {"C:\\Docs\\SharedX", data},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, _GetDBPath(c.folder)) << c.folder;
  // The folder above counts when the folder's own is excluded.
  EXPECT_EQ(shared, _GetDBPathEx(nested, TRUE));
  // While the outer folder changes, its catalogue serves none of its tree;
  // the nested one keeps its own.
  _BeginFolderShareChange("C:\\DOCS\\shared");
  // With Shared passed over, no other folder above A\B has a catalogue, so the search ends at the
  // data directory.
  EXPECT_EQ(data, _GetDBPath("C:\\Docs\\Shared\\A\\B"));
  EXPECT_EQ(data, _GetDBPath(shared));
  EXPECT_EQ(nested, _GetDBPath("C:\\Docs\\Shared\\A\\B\\Nested\\C"));
  _EndFolderShareChange("C:\\Docs\\Shared");
  EXPECT_EQ(shared, _GetDBPath("C:\\Docs\\Shared\\A\\B"));
  // A directory named like the catalogue serves nothing.
  fs::create_directories(C("Docs/Odd/QD70.mdb"));
  EXPECT_EQ(data, _GetDBPath("C:\\Docs\\Odd"));
}

TEST_F(QDDirectories, DeletingATreeNeverFollowsALinkOut) {
  // keep.txt can be reached through two links in the tree, one to its directory and one to the
  // file itself. It must outlive each deletion below.
  MakeFile(m_root + "/outside/keep.txt");
  MakeFile(C("Tree/a.txt"));
  MakeFile(C("Tree/Sub/b.txt"));
  fs::create_symlink(m_root + "/outside", C("Tree/Sub/link"));
  fs::create_symlink(m_root + "/outside/keep.txt", C("Tree/filelink"));
  // Removing an entry needs write permission on the directory that holds it, which 0500 takes
  // away, so for an ordinary user the deletion has to give the permission back first.
  chmod(C("Tree/Sub").c_str(), 0500);  // read-only directories go too

  // The 1 empties the directory but keeps it; without it the directory goes as well.
  EXPECT_TRUE(DelWholeDir("C:\\Tree\\Sub", 1));
  EXPECT_TRUE(fs::is_directory(C("Tree/Sub")));
  EXPECT_TRUE(fs::is_empty(C("Tree/Sub")));
  EXPECT_TRUE(DelWholeDir("C:\\Tree"));
  EXPECT_FALSE(fs::exists(C("Tree")));
  EXPECT_TRUE(fs::exists(m_root + "/outside/keep.txt"));

  // The tree given is itself a link: only the link goes.
  fs::create_symlink(m_root + "/outside", C("Link"));
  EXPECT_TRUE(DelWholeDir("C:\\Link", 0));
  EXPECT_TRUE(fs::exists(m_root + "/outside/keep.txt"));
  // A missing tree counts as a failure, not as work already done.
  EXPECT_FALSE(DelWholeDir("C:\\Missing"));
  EXPECT_FALSE(DelWholeDir("Q:\\Tree"));
}

TEST_F(QDDirectories, MakeAndCopyTrees) {
  EXPECT_TRUE(MakeFullDirPath("C:\\A\\B\\C"));
  EXPECT_TRUE(fs::is_directory(C("A/B/C")));
  // A directory that already exists is a success, so callers can ask for a path without testing
  // for it first.
  EXPECT_TRUE(MakeFullDirPath("C:\\A\\B\\C\\"));
  EXPECT_FALSE(MakeFullDirPath("Q:\\A"));
  std::string bad = "C:\\A\\" + std::string(600, 'b');
  EXPECT_FALSE(MakeFullDirPath(bad.c_str()));

  MakeFile(C("Src/Work/ANNODB/1.ano"), "anno");
  MakeFile(C("Src/top.txt"), "new");
  fs::create_directories(C("Src/Empty"));
  fs::create_symlink(m_root + "/outside", C("Src/link"));
  // The target already exists and holds a file of the same name: the copy merges into the
  // directory and replaces the file.
  MakeFile(C("Dst/top.txt"), "old");
  EXPECT_TRUE(CopyWholeDir("C:\\Src", "C:\\Dst"));
  std::ifstream in(C("Dst/Work/ANNODB/1.ano"));
  std::string text;
  in >> text;
  EXPECT_EQ("anno", text);
  std::ifstream top(C("Dst/top.txt"));
  // If the file could not be opened, text would keep "anno" from the read above, so "new" can only
  // come from the copied file.
  top >> text;
  EXPECT_EQ("new", text);
  EXPECT_TRUE(fs::is_directory(C("Dst/Empty")));
  // symlink_status looks at the link itself. A plain exists would follow it and also answer no for
  // a copied link whose target is missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(C("Dst/link"))));
  // A target inside the source would feed the walk with its own output. The call is refused before
  // the target directory is made, which the next line checks.
  EXPECT_FALSE(CopyWholeDir("C:\\Src", "C:\\Src\\Inner"));  // into itself
  EXPECT_FALSE(fs::exists(C("Src/Inner")));
  EXPECT_FALSE(CopyWholeDir("C:\\Missing", "C:\\Dst2"));
}

TEST_F(QDDirectories, FolderAndFileLists) {
  MakeFile(C("Root/b.tif"));
  MakeFile(C("Root/A.pdf"));
  MakeFile(C("Root/notes.exe"));
  MakeFile(C("Root/.hidden.tif"));
  MakeFile(C("Root/sub2/c.jpg"));
  MakeFile(C("Root/Sub1/deep/d.png"));
  fs::create_directories(C("Root/.secret"));
  // This link leads back to the root. It must be neither listed nor entered, or the recursive
  // lists below would not end.
  fs::create_symlink(C("Root"), C("Root/Sub1/loop"));

  CStringList folders;
  // With 1, 0, 0 the walk goes to every depth, takes in the dot folder and leaves out the root.
  // Each folder is followed directly by what lies below it, so Sub1\deep comes before sub2.
  ASSERT_TRUE(_MakeAllSubFolderToList("C:\\Root\\", folders, 1, 0, 0));
  EXPECT_EQ((std::vector<std::string>{"C:\\Root\\.secret", "C:\\Root\\Sub1", "C:\\Root\\Sub1\\deep",
                                      "C:\\Root\\sub2"}),
            ToVector(folders));
  CStringList visible;
  // With 0, 1, 1 the root itself heads the list, the walk stops at its direct subfolders, and
  // .secret is left out.
  ASSERT_TRUE(_MakeAllSubFolderToList("C:\\Root", visible, 0, 1, 1));
  EXPECT_EQ((std::vector<std::string>{"C:\\Root", "C:\\Root\\Sub1", "C:\\Root\\sub2"}), ToVector(visible));

  CStringList files;
  // With 0, 1, 1 only the root's own files are taken, without the dot file and without notes.exe.
  // With 1, 0, 0 further down both are listed, and a folder's files come before those of its
  // subfolders.
  ASSERT_TRUE(_MakeAllFileToList("C:\\Root", files, 0, 1, 1));
  EXPECT_EQ((std::vector<std::string>{"C:\\Root\\A.pdf", "C:\\Root\\b.tif"}), ToVector(files));
  CStringList all;
  ASSERT_TRUE(_MakeAllFileToList("C:\\Root", all, 1, 0, 0));
  EXPECT_EQ((std::vector<std::string>{"C:\\Root\\.hidden.tif", "C:\\Root\\A.pdf", "C:\\Root\\b.tif",
                                      "C:\\Root\\notes.exe", "C:\\Root\\Sub1\\deep\\d.png",
                                      "C:\\Root\\sub2\\c.jpg"}),
            ToVector(all));
  CStringList none;
  // The start must be a directory. Both failing calls share one list, and the count shows that
  // neither added to it.
  EXPECT_FALSE(_MakeAllFileToList("C:\\Root\\b.tif", none, 1, 1, 1));
  EXPECT_FALSE(_MakeAllSubFolderToList("C:\\Missing", none, 1, 0, 0));
  EXPECT_EQ(0, none.GetCount());
}

TEST_F(QDDirectories, ServerPathsOfThisMachineBecomeLocal) {
  std::string shares = m_root + "/shares.ini";
  // Whole stands for a drive root, which already ends in a backslash: \\localhost\Whole\dir must
  // become D:\dir, with one separator and not two.
  std::ofstream(shares) << "[Shares]\nScans=C:\\Scans\nWhole=D:\\\n";
  qd::win32::SetEnvSettingOverride("QDDB_SHARES", shares);
  char host[MAX_COMPUTERNAME_LENGTH + 1];
  // The size goes in as the room in the buffer, including the NUL.
  DWORD size = sizeof(host);
  ASSERT_TRUE(GetComputerName(host, &size));
  struct Case {
    std::string server;
    BOOL ok;
    const char* local;
  } cases[] = {
      {"\\\\localhost\\Scans\\2024\\a.tif", TRUE, "C:\\Scans\\2024\\a.tif"},
      {"\\\\LOCALHOST\\scans", TRUE, "C:\\Scans"},
      {"\\\\localhost\\Scans\\", TRUE, "C:\\Scans"},
      {"\\\\" + std::string(host) + "\\Scans\\x", TRUE, "C:\\Scans\\x"},
      {"\\\\localhost\\Whole\\dir", TRUE, "D:\\dir"},
      {"C:\\Already\\Local", TRUE, "C:\\Already\\Local"},
      {"\\\\localhost\\Unknown\\x", FALSE, ""},
      {"\\\\otherserver\\Scans\\x", FALSE, ""},
      {"\\\\localhost", FALSE, ""},
      {"relative\\x", FALSE, ""},
      {"", FALSE, ""},
  };
  // The server may be localhost or this computer's name, and case is ignored for server and share.
  // A local path passes unchanged. An unknown share, another server, a server without a share, a
  // relative path and an empty one fail, and the sentinel must then be gone.
  for (const Case& c : cases) {
    CString local = "sentinel";
    EXPECT_EQ(c.ok, ServerPathToLocalPath(c.server.c_str(), local)) << c.server;
    EXPECT_EQ(CString(c.local), local) << c.server;
  }
}

TEST_F(QDDirectories, ProgramDirectoryAndVersion) {
  char buf[QD_MAX_PATH];
  ASSERT_TRUE(GetCurrentPath(buf));
  std::string dir(buf);
  ASSERT_FALSE(dir.empty());
  // The trailing backslash lets callers append a file name directly, as the next line does.
  EXPECT_EQ('\\', dir.back());
  EXPECT_TRUE(_IsFileExist((dir + "libQDCommon.so").c_str())) << dir;
  EXPECT_EQ(CString(buf), GetCurrentPath());
  EXPECT_GE(GetWindowsVersion(), 9);
}

TEST_F(QDDirectories, ProcessesGetTheirArgumentsWithoutAShell) {
  fs::create_directories(C("Out"));
  // Split by the Windows rules; the ';' and '$(...)' reach the program as text.
  std::string params = "\"" + C("Out/a b;echo $(id)") + "\" " + C("Out/second");
  // Z: leads to the host's root, so this runs /usr/bin/touch. The 1 waits for the program to end;
  // otherwise the files might not exist yet when they are checked.
  ASSERT_TRUE(QDCreateProcess("Z:\\usr\\bin\\touch", params.c_str(), 1));
  EXPECT_TRUE(fs::exists(C("Out/a b;echo $(id)")));
  EXPECT_TRUE(fs::exists(C("Out/second")));
  // Exactly two entries: splitting inside the quotes, or a shell acting on the text, would have
  // left other names here.
  EXPECT_EQ(2, std::distance(fs::directory_iterator(C("Out")), fs::directory_iterator()));
  // This program starts but exits with a failure status, so a waiting call reports the exit status
  // and not just the start.
  EXPECT_FALSE(QDCreateProcess("Z:\\usr\\bin\\false", "", 1));
  EXPECT_FALSE(QDCreateProcess("C:\\no\\such.exe", "", 0));
  EXPECT_FALSE(QDCreateProcess(nullptr, "", 0));
}

// Makes a directory unwritable for this process for the scope (permission
// bits, and the immutable flag for the super-user, whom bits do not bind);
// Ok() is false when this machine cannot.
class ReadOnlyDirectory {
 public:
  // Mode 0555 still allows listing and entering. The immutable flag is tried only if the probe can
  // still write afterwards, and m_bOk is taken from a last probe, not from the commands' results.
  explicit ReadOnlyDirectory(const std::string& strHost, LPCTSTR lpszWin) : m_strHost(strHost) {
    chmod(m_strHost.c_str(), 0555);
    if (_IsPathWriteable(lpszWin)) Run("chattr +i '" + m_strHost + "'");
    m_bOk = !_IsPathWriteable(lpszWin);
  }
  // The flag has to go first, because Linux refuses a mode change on an immutable directory. The
  // mode becomes 0700, not whatever it was before, so that the temporary tree can be removed.
  ~ReadOnlyDirectory() {
    Run("chattr -i '" + m_strHost + "'");
    chmod(m_strHost.c_str(), 0700);
  }
  bool Ok() const { return m_bOk; }

 private:
  static void Run(const std::string& strCommand) {
    // The status is dropped on purpose: chattr may be missing or unsupported, and the
    // constructor's probe decides whether the directory is read-only.
    if (std::system((strCommand + " >/dev/null 2>&1").c_str()) != 0) return;
  }
  std::string m_strHost;
  bool m_bOk = false;
};

// Log lines wait in memory for up to a second, so they are flushed before reading. A log that does
// not exist reads as an empty string.
std::string ReadLogFile(const std::string& strDir) {
  FlushQDLogs();
  std::ifstream in(strDir + "/QDDB.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(QDDirectories, WorkingDirectoryOfAReadOnlyDataDirectoryIsThePerUserOne) {
  // The log gets a directory of its own, since by default it would go below the data directory
  // that is about to become read-only.
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", m_root + "/log");
  CString strData;
  // This call creates the data directory, so it must come before the directory is made read-only.
  ASSERT_TRUE(GetQDFilePath(0, strData));
  // A read-only data directory without its working directory yet, as on a
  // read-only medium.
  ReadOnlyDirectory dataDir(C("Quilldesk/Data"), strData);
  if (!dataDir.Ok()) GTEST_SKIP() << "this machine cannot make a directory read-only";

  struct Case {
    const char* pszName;
    std::optional<std::string> cache;  // XDG_CACHE_HOME; unset: $HOME/.cache
    std::string strExpectHost;
  } cases[] = {
      {"XdgCacheHome", m_root + "/xdg", m_root + "/xdg/quilldesk/ReadOnlyWork"},
      {"HomeCache", std::string(), m_root + "/home/.cache/quilldesk/ReadOnlyWork"},
  };
  // HOME is set for both cases, so the first also shows that XDG_CACHE_HOME wins over it. In the
  // second the cache setting is empty, which counts as not set.
  qd::win32::SetEnvSettingOverride("HOME", m_root + "/home");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    qd::win32::SetEnvSettingOverride("XDG_CACHE_HOME", c.cache);
    char szWork[QD_MAX_PATH] = "sentinel";
    ASSERT_TRUE(GetQDFilePath(10, szWork));
    std::string strExpectWin;
    // The expected directory is a host path while the call answers in Windows form, so it goes
    // through the drive map before the comparison.
    ASSERT_TRUE(qd::win32::ToWindowsPath(c.strExpectHost, strExpectWin));
    EXPECT_STREQ(strExpectWin.c_str(), szWork);
    EXPECT_TRUE(fs::is_directory(c.strExpectHost));
    EXPECT_TRUE(_IsPathWriteable(szWork));
    // The log still holds the lines of the earlier case. The text searched for ends in this case's
    // own target, so an older line cannot satisfy it.
    const std::string strLog = ReadLogFile(m_root + "/log");
    EXPECT_NE(std::string::npos, strLog.find("The working directory C:\\Quilldesk\\Data\\ReadOnlyWork cannot be written; "
                                             "working copies go to " + strExpectWin))
        << strLog;
  }

  // Without any per-user directory there is nothing to give, and the log
  // says which directory failed.
  qd::win32::SetEnvSettingOverride("XDG_CACHE_HOME", std::string());
  // Both settings have to be empty, as either one alone would still give a directory. The log
  // stays readable because QDDB_LOG_DIR does not depend on them.
  qd::win32::SetEnvSettingOverride("HOME", std::string());
  char szWork[QD_MAX_PATH] = "sentinel";
  EXPECT_FALSE(GetQDFilePath(10, szWork));
  EXPECT_STREQ("", szWork);
  EXPECT_NE(std::string::npos, ReadLogFile(m_root + "/log").find("and no per-user one can be had"));
  // The other kinds are not redirected.
  EXPECT_TRUE(GetQDFilePath(0, szWork));
  // Kind 0 still gives the data directory although it cannot be written; only the working
  // directory moves.
  EXPECT_STREQ("C:\\Quilldesk\\Data", szWork);
}

}  // namespace
