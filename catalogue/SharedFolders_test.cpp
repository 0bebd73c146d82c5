// Tests of QDDB_ShareFolder: a folder tree's values, check marks and side
// files going into the folder's own catalogue and back, the sub-folders
// served by it meanwhile, the host's shown folder across the switch, a
// catalogue already in force or a stale one, and the paths and disk states
// that are refused with nothing changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "items/PropertyInfo.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/FileAttributes.h"
#include "testsupport/EngineFaults.h"
#include "testsupport/FolderLayout.h"
#include "testsupport/HostWindow.h"

namespace qd::test {
namespace {

namespace fs = std::filesystem;
constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

class SharedFolderTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    m_pWnd = std::make_unique<HostWindow>();
    ASSERT_TRUE(m_pWnd->IsWindow());
    // The folder: a key, a check mark, an annotation; a sub-folder with a
    // key and a voice note of its own.
    MakeFiles("C:\\Docs", {"a.tif", "b.tif", "c.tif"});
    MakeFiles("C:\\Docs\\Sub", {"s.tif"});
    Edit("C:\\Docs\\a.tif", [](CItemFile* p) { SetKey(p, "key a"); });
    Edit("C:\\Docs\\b.tif", [](CItemFile* p) { p->SetCheckState(1, TRUE); });
    Edit("C:\\Docs\\Sub\\s.tif", [](CItemFile* p) { SetKey(p, "key s"); });
    Write(SideFile("C:\\Docs\\a.tif", 0), "annotation of a");
    Write(SideFile("C:\\Docs\\Sub\\s.tif", 2), "voice of s");
  }
  void TearDown() override {
    CatalogueTest::TearDown();
    m_pWnd.reset();
  }

  void MakeFiles(const CString& strDir, std::initializer_list<const char*> names) {
    MakeDir(strDir);
    for (const char* pszName : names) Write(strDir + "\\" + pszName, "data");
  }
  static void SetKey(CItemFile* pItem, const char* pszKey) {
    pItem->GetPropertyInfo(1)->SetProperData(pszKey);
    pItem->UpdateProperty(FALSE);
  }
  // Runs fn on the file's item in a folder built from its catalogue, the
  // folder's rows made when missing.
  template <class Fn>
  void Edit(const CString& strFile, Fn fn) {
    CString strDir = _GetPathName(strFile);
    CItemFolder* pFolder = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strDir, pFolder, TRUE, TRUE));
    ASSERT_NE(nullptr, pFolder);
    CItemFile* pItem = pFolder->GetItemFile(_GetNoPathName(strFile), FALSE);
    EXPECT_NE(nullptr, pItem) << strFile.GetString();
    if (pItem != nullptr) fn(pItem);
    QDDB_FreeFolder(pFolder);
  }
  // "key|mark" of a file as the catalogue serving it holds them.
  std::string Values(const CString& strFile) {
    std::string seen = "<none>";
    Edit(strFile, [&](CItemFile* p) {
      seen = p->GetPropertyInfo(1)->GetProperData().str() + "|" + std::to_string(p->IsFileUnchecked());
    });
    return seen;
  }
  // The annotation (0), text (1) or voice (2) side file the serving
  // catalogue names for a file.
  CString SideFile(const CString& strFile, int nKind) {
    CString strPath = strFile, strAno, strOcr, strWav;
    EXPECT_TRUE(QDDB_GetAnnoWavFilePath(strPath, strAno, strOcr, strWav));
    return nKind == 0 ? strAno : nKind == 1 ? strOcr : strWav;
  }
  BOOL Share(const CString& strFolder, BOOL bShare) {
    CString strPath = strFolder;
    return QDDB_ShareFolder(strPath, bShare);
  }
  DWORD Attributes(const CString& strPath) { return GetFileAttributes(strPath) & kHiddenSystem; }
  // Every entry below a host directory, with its size, so that a refused
  // call can be shown to have changed nothing.
  std::string Tree(const CString& strDir) {
    std::string out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(Host(strDir), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      out += it->path().string().substr(m_root.size());
      if (it->is_regular_file()) out += ":" + std::to_string(it->file_size());
      out += "\n";
    }
    return out;
  }

  std::unique_ptr<HostWindow> m_pWnd;
};

// The Part's round trip: the tree's values and side files go into the
// folder's own catalogue, which serves the sub-folder too; an edit made
// while shared comes back; nothing of the share is left afterwards.
TEST_F(SharedFolderTest, ShareAndUnshareCarryTheTreeDataOverAndBack) {
  ASSERT_TRUE(Share("C:\\Docs", TRUE));
  for (const char* psz : {"C:\\Docs\\QD70.mdb", "C:\\Docs\\WORK", "C:\\Docs\\WORK\\ANNODB", "C:\\Docs\\WORK\\WAVEDB",
                          "C:\\Docs\\WORK\\DATDB"})
    EXPECT_EQ(kHiddenSystem, Attributes(psz)) << psz;
  EXPECT_EQ(CString("C:\\Docs"), _GetDBPath("C:\\Docs\\Sub"));
  EXPECT_EQ("key a|0", Values("C:\\Docs\\a.tif"));
  EXPECT_EQ("|1", Values("C:\\Docs\\b.tif"));
  EXPECT_EQ("key s|0", Values("C:\\Docs\\Sub\\s.tif"));
  const CString strAnno = SideFile("C:\\Docs\\a.tif", 0);
  CString strUpper = strAnno;
  strUpper.MakeUpper();
  EXPECT_EQ(0, strUpper.Find("C:\\DOCS\\WORK\\ANNODB\\")) << strAnno.GetString();
  EXPECT_EQ("annotation of a", Read(strAnno));
  EXPECT_EQ("voice of s", Read(SideFile("C:\\Docs\\Sub\\s.tif", 2)));

  // Edits while shared land in the folder's catalogue and come back.
  Edit("C:\\Docs\\Sub\\s.tif", [](CItemFile* p) { SetKey(p, "edited while shared"); });
  Edit("C:\\Docs\\c.tif", [](CItemFile* p) { p->SetCheckState(1, TRUE); });
  ASSERT_TRUE(Share("C:\\Docs", FALSE));
  EXPECT_FALSE(Exists("C:\\Docs\\QD70.mdb"));
  EXPECT_FALSE(Exists("C:\\Docs\\WORK"));
  EXPECT_EQ(m_strData, _GetDBPath("C:\\Docs\\Sub"));
  EXPECT_EQ("edited while shared|0", Values("C:\\Docs\\Sub\\s.tif"));
  EXPECT_EQ("|1", Values("C:\\Docs\\c.tif"));
  EXPECT_EQ("key a|0", Values("C:\\Docs\\a.tif"));
  EXPECT_EQ("annotation of a", Read(SideFile("C:\\Docs\\a.tif", 0)));
  EXPECT_EQ("voice of s", Read(SideFile("C:\\Docs\\Sub\\s.tif", 2)));
}

// The Part's edges, as mended: a catalogue already serving the folder is
// kept (edits made through it survive a second share); one that does not
// hold the folder is replaced; unsharing removes the side-file directories
// with every file in them, yet a user's own file in WORK keeps WORK.
TEST_F(SharedFolderTest, ASecondShareKeepsTheCatalogueAStaleOneIsReplaced) {
  ASSERT_TRUE(Share("C:\\Docs", TRUE));
  Edit("C:\\Docs\\a.tif", [](CItemFile* p) { SetKey(p, "only in the share"); });
  struct stat before {};
  ASSERT_EQ(0, stat(Host("C:\\Docs\\QD70.mdb").c_str(), &before));
  ASSERT_TRUE(Share("C:\\Docs", TRUE));
  struct stat after {};
  ASSERT_EQ(0, stat(Host("C:\\Docs\\QD70.mdb").c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ("only in the share", Values("C:\\Docs\\a.tif").substr(0, 17));

  // A catalogue that holds some other folder only is no share of this one.
  ASSERT_TRUE(Share("C:\\Docs", FALSE));
  MakeCatalogueWithFolder("C:\\Docs\\QD70.mdb", "C:\\Elsewhere");
  ASSERT_TRUE(Share("C:\\Docs", TRUE));
  EXPECT_EQ("only in the share|0", Values("C:\\Docs\\a.tif"));
  EXPECT_FALSE(Exists("C:\\Docs\\QD70.mdb.replaced"));

  Write("C:\\Docs\\WORK\\ANNODB\\extra.ano", "x");
  Write("C:\\Docs\\WORK\\notes.txt", "the user's");
  ASSERT_TRUE(Share("C:\\Docs", FALSE));
  EXPECT_FALSE(Exists("C:\\Docs\\WORK\\ANNODB"));
  EXPECT_FALSE(Exists("C:\\Docs\\QD70.mdb"));
  EXPECT_EQ("the user's", Read("C:\\Docs\\WORK\\notes.txt"));
  // Unsharing a folder that is not shared touches nothing of it.
  const std::string tree = Tree("C:\\Docs");
  EXPECT_TRUE(Share("C:\\Docs", FALSE));
  EXPECT_EQ(tree, Tree("C:\\Docs"));
}

// The host keeps the folder it shows across the switch (its pointer stays
// valid, under ASan too); its next request is served by the catalogue now
// in force, and no manager open on a removed catalogue is handed out.
TEST_F(SharedFolderTest, TheHostsFolderStaysValidAndItsReopenUsesTheNewCatalogue) {
  CString strDocs("C:\\Docs");
  CItemFolder* pShown = NULL;
  ASSERT_TRUE(QDDB_GetFolderInfo(strDocs, pShown, m_pWnd.get(), FALSE));
  ASSERT_NE(nullptr, pShown);
  QDDB_ExitThumbnailThread();
  const std::string layout = FolderLayout(pShown);
  ASSERT_TRUE(Share("C:\\Docs", TRUE));
  EXPECT_EQ(layout, FolderLayout(pShown));
  ASSERT_TRUE(QDDB_GetFolderInfo(strDocs, pShown, m_pWnd.get(), FALSE));
  QDDB_ExitThumbnailThread();
  ASSERT_NE(nullptr, pShown);
  EXPECT_EQ(layout, FolderLayout(pShown));
  CDBManager* pShared = pShown->GetDBManager();
  ASSERT_NE(nullptr, pShared);
  EXPECT_EQ(pShared, GetDBManagerByPath("C:\\Docs\\Sub"));

  ASSERT_TRUE(Share("C:\\Docs", FALSE));
  EXPECT_EQ(layout, FolderLayout(pShown));
  CDBManager* pNow = GetDBManagerByPath("C:\\Docs");
  EXPECT_EQ(GetDefaultDBManager(), pNow);
  ASSERT_TRUE(QDDB_GetFolderInfo(strDocs, pShown, m_pWnd.get(), FALSE));
  QDDB_ExitThumbnailThread();
  ASSERT_NE(nullptr, pShown);
  EXPECT_EQ(GetDefaultDBManager(), pShown->GetDBManager());
  EXPECT_EQ(layout, FolderLayout(pShown));
}

// A copy that fails (a full disk) undoes the share: no catalogue, no WORK,
// the data served from where it was; an unshare whose copy back fails keeps
// the folder's catalogue, which goes on serving it.
TEST_F(SharedFolderTest, AFailedCopyLeavesTheFolderServedAsBefore) {
  {
    qd::testsupport::EngineWriteFault fault(ENOSPC, 1000000);
    EXPECT_FALSE(Share("C:\\Docs", TRUE));
    EXPECT_GT(fault.Fired(), 0);
  }
  EXPECT_FALSE(Exists("C:\\Docs\\QD70.mdb"));
  EXPECT_FALSE(Exists("C:\\Docs\\WORK"));
  EXPECT_EQ("key a|0", Values("C:\\Docs\\a.tif"));

  ASSERT_TRUE(Share("C:\\Docs", TRUE));
  Edit("C:\\Docs\\a.tif", [](CItemFile* p) { SetKey(p, "only in the share"); });
  {
    qd::testsupport::EngineWriteFault fault(ENOSPC, 1000000);
    EXPECT_FALSE(Share("C:\\Docs", FALSE));
    EXPECT_GT(fault.Fired(), 0);
  }
  EXPECT_TRUE(Exists("C:\\Docs\\QD70.mdb"));
  EXPECT_EQ(CString("C:\\Docs"), _GetDBPath("C:\\Docs"));
  EXPECT_EQ("only in the share|0", Values("C:\\Docs\\a.tif"));
  ASSERT_TRUE(Share("C:\\Docs", FALSE));
  EXPECT_EQ("only in the share|0", Values("C:\\Docs\\a.tif"));
}

// A nested shared folder keeps its own catalogue through the outer share
// and unshare, and goes on serving its tree.
TEST_F(SharedFolderTest, ANestedSharedFolderKeepsItsOwnCatalogue) {
  ASSERT_TRUE(Share("C:\\Docs\\Sub", TRUE));
  Edit("C:\\Docs\\Sub\\s.tif", [](CItemFile* p) { SetKey(p, "nested"); });
  ASSERT_TRUE(Share("C:\\Docs", TRUE));
  EXPECT_EQ(CString("C:\\Docs\\Sub"), _GetDBPath("C:\\Docs\\Sub"));
  EXPECT_EQ("nested|0", Values("C:\\Docs\\Sub\\s.tif"));
  ASSERT_TRUE(Share("C:\\Docs", FALSE));
  EXPECT_TRUE(Exists("C:\\Docs\\Sub\\QD70.mdb"));
  EXPECT_EQ("nested|0", Values("C:\\Docs\\Sub\\s.tif"));
  EXPECT_EQ("key a|0", Values("C:\\Docs\\a.tif"));
}

// Paths that name no folder that may be shared: FALSE, nothing made
// anywhere; a path naming nothing: TRUE, nothing made.
TEST_F(SharedFolderTest, BadPathsAreRefusedWithNothingMade) {
  CString strCategory, strBurn;
  ASSERT_TRUE(GetQDFilePath(8, strCategory));
  ASSERT_TRUE(GetQDFilePath(5, strBurn));
  MakeDir(strCategory + "\\Cat");
  const std::string longPath = "C:\\Docs\\" + std::string(520, 'x');
  const std::string before = Tree("C:");
  const CString refused[] = {"",
                             "Docs",
                             "C:\\Docs\\..\\Docs",
                             "C:\\Docs\\.",
                             "C:",
                             "C:\\",
                             longPath.c_str(),
                             m_strData,
                             "C:\\Quilldesk",
                             strCategory,
                             strCategory + "\\Cat",
                             strBurn,
                             "C:\\Docs\\a.tif",
                             "\\\\otherhost\\share\\Docs",
                             "C:\\Docs\\$QD$ftp"};
  for (const CString& strPath : refused) {
    for (BOOL bShare : {TRUE, FALSE}) {
      EXPECT_FALSE(Share(strPath, bShare)) << strPath.GetString() << " " << bShare;
    }
  }
  EXPECT_TRUE(Share("C:\\Nothing\\Here", TRUE));
  EXPECT_TRUE(Share("C:\\Nothing\\Here", FALSE));
  EXPECT_EQ(before, Tree("C:"));
}

// A catalogue or WORK that is a link is never written through (a share
// replaces the link itself; an unshare refuses); a directory where the
// catalogue belongs, a file where WORK belongs, a read-only folder: FALSE,
// unchanged.
TEST_F(SharedFolderTest, LinksAndWrongKindsAreNeverFollowed) {
  MakeDir("C:\\Outside");
  Write("C:\\Outside\\victim.mdb", "not a catalogue");
  fs::create_symlink(Host("C:\\Outside\\victim.mdb"), Host("C:\\Docs\\QD70.mdb"));
  fs::create_directory_symlink(Host("C:\\Outside"), Host("C:\\Docs\\WORK"));
  ASSERT_TRUE(Share("C:\\Docs", TRUE));
  EXPECT_EQ("not a catalogue", Read("C:\\Outside\\victim.mdb"));
  EXPECT_EQ(std::vector<std::string>{"victim.mdb"}, List("C:\\Outside"));
  EXPECT_FALSE(fs::is_symlink(Host("C:\\Docs\\QD70.mdb")));
  EXPECT_FALSE(fs::is_symlink(Host("C:\\Docs\\WORK")));
  EXPECT_EQ("key a|0", Values("C:\\Docs\\a.tif"));

  // Unsharing through a linked WORK is refused, the catalogue kept.
  fs::remove_all(Host("C:\\Docs\\WORK"));
  fs::create_directory_symlink(Host("C:\\Outside"), Host("C:\\Docs\\WORK"));
  EXPECT_FALSE(Share("C:\\Docs", FALSE));
  EXPECT_TRUE(Exists("C:\\Docs\\QD70.mdb"));
  EXPECT_EQ(std::vector<std::string>{"victim.mdb"}, List("C:\\Outside"));
  fs::remove(Host("C:\\Docs\\WORK"));

  MakeFiles("C:\\Odd", {"o.tif"});
  MakeDir("C:\\Odd\\QD70.mdb");
  const std::string odd = Tree("C:\\Odd");
  EXPECT_FALSE(Share("C:\\Odd", TRUE));
  EXPECT_FALSE(Share("C:\\Odd", FALSE));
  EXPECT_EQ(odd, Tree("C:\\Odd"));
  fs::remove(Host("C:\\Odd\\QD70.mdb"));
  Write("C:\\Odd\\WORK", "a file");
  EXPECT_FALSE(Share("C:\\Odd", TRUE));
  EXPECT_FALSE(Exists("C:\\Odd\\QD70.mdb"));
  ASSERT_EQ(0, mkfifo(Host("C:\\Odd\\QD70.mdb").c_str(), 0600));
  fs::remove(Host("C:\\Odd\\WORK"));
  EXPECT_FALSE(Share("C:\\Odd", TRUE));
  EXPECT_FALSE(Exists("C:\\Odd\\WORK"));

  MakeFiles("C:\\Ro", {"r.tif"});
  if (!MakeReadOnlyDir("C:\\Ro")) GTEST_SKIP() << "this machine cannot make a directory read-only";
  EXPECT_FALSE(Share("C:\\Ro", TRUE));
  EXPECT_FALSE(Exists("C:\\Ro\\QD70.mdb"));
  EXPECT_EQ(m_strData, _GetDBPath("C:\\Ro"));
}

}  // namespace
}  // namespace qd::test
