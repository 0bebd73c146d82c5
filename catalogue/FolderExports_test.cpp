// The folder exports and the manager's folder building: what each request
// builds for each kind of path, who owns it, the switch between catalogues,
// ids, the log lines of GetFolderInfoEx, and the lifetime guarantees: a
// manager outlives the caller-owned folders built on it, and no thumbnail
// worker keeps a folder that is freed.
#include "catalogue/QDDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetCategoryKeyword.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "items/ItemFolderCategory.h"
#include "items/ItemFolderDisk.h"
#include "items/ItemFolderFtp.h"
#include "testsupport/HostWindow.h"
#include "testsupport/ExpectAdo.h"

namespace {

using qd::test::CatalogueTest;
using qd::test::HostWindow;

constexpr char kDocs[] = "C:\\Docs";        // served by the default catalogue
constexpr char kSharedA[] = "C:\\SharedA";  // each with a catalogue of its own
constexpr char kSharedB[] = "C:\\SharedB";
constexpr char kCategory[] = "C:\\Quilldesk\\Category\\Tax";
constexpr UINT kMsgItemAdded = 0x466;

class FolderExportTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    m_pWnd = std::make_unique<HostWindow>();
    ASSERT_TRUE(m_pWnd->IsWindow());
  }
  void TearDown() override {
    // Caller-owned folders go before their managers.
    for (CItemFolder*& pFolder : m_owned) QDDB_FreeFolder(pFolder);
    CatalogueTest::TearDown();
    m_pWnd.reset();
  }
  // A directory holding the named files (any bytes; only the name's format
  // counts for the load).
  void MakeFolder(const CString& strDir, std::initializer_list<const char*> names) {
    MakeDir(strDir);
    for (const char* pszName : names) Write(strDir + "\\" + pszName, "data");
  }
  void MakeSharedFolder(const CString& strDir, std::initializer_list<const char*> names) {
    MakeFolder(strDir, names);
    ASSERT_TRUE(CopyFile(Template(), strDir + "\\QD70.mdb", FALSE));
  }
  static CDBManager* Registered(const CString& strKey) {
    void* pValue = NULL;
    return g_mapDBManager.Lookup(strKey, pValue) ? static_cast<CDBManager*>(pValue) : NULL;
  }
  // Keeps a caller-owned folder for TearDown to free.
  CItemFolder*& Own(CItemFolder* pFolder = NULL) {
    m_owned.push_back(pFolder);
    return m_owned.back();
  }
  static std::vector<CString> Names(CItemFolder* pFolder) {
    std::vector<CString> names;
    for (long i = 0; i < pFolder->GetFileCount(); ++i) {
      CItemFile* pItem = pFolder->GetItemFile(i);
      names.push_back(pItem ? pItem->GetFileName() : CString("<none>"));
    }
    return names;
  }

  // Runs fn, which must throw CADOException with code 1 (read-only).
  static void ExpectReadOnlyThrowOf(const std::function<void()>& fn) { qd::testsupport::ExpectReadOnlyThrow(fn); }

  std::unique_ptr<HostWindow> m_pWnd;
  std::deque<CItemFolder*> m_owned;  // freed by TearDown; a deque keeps references stable
};

TEST_F(FolderExportTest, EmptyPathIsRefusedAndTheVariableKept) {
  CItemFolder* pSentinel = reinterpret_cast<CItemFolder*>(0x1234);
  CItemFolder* pFolder = pSentinel;
  CString strEmpty;
  EXPECT_FALSE(QDDB_GetFolderInfo(strEmpty, pFolder, m_pWnd.get(), FALSE));
  EXPECT_EQ(pSentinel, pFolder);
  EXPECT_EQ(0, g_mapDBManager.GetCount());
  EXPECT_EQ(NULL, g_pCurDBManager);
}

TEST_F(FolderExportTest, APathThatIsNoFolderGivesAnEmptyFolder) {
  CItemFolder* pFolder = NULL;
  CString strPath = "C:\\NoSuchDir";
  EXPECT_TRUE(QDDB_GetFolderInfo(strPath, pFolder, m_pWnd.get(), FALSE));
  ASSERT_NE(nullptr, pFolder);
  EXPECT_EQ(0, pFolder->GetFileCount());
  EXPECT_EQ(NULL, pFolder->GetDBManager());
  EXPECT_EQ(CString(""), pFolder->GetFolderPath());
  ASSERT_NE(nullptr, g_pCurDBManager);
  EXPECT_EQ(pFolder, g_pCurDBManager->m_pCurFolder);
  EXPECT_EQ(m_pWnd.get(), g_pCurDBManager->m_pNotifyWnd);
  // Freeing the manager's current folder makes the manager forget it.
  CDBManager* pManager = g_pCurDBManager;
  EXPECT_TRUE(QDDB_FreeFolder(pFolder));
  EXPECT_EQ(nullptr, pFolder);
  EXPECT_EQ(NULL, pManager->m_pCurFolder);
  EXPECT_FALSE(QDDB_FreeFolder(pFolder));
}

TEST_F(FolderExportTest, DiskFolderIsLoadedAndKeptByItsManager) {
  MakeFolder(kDocs, {"a.tif", "b.jpg", "notes.xyz"});
  CItemFolder* pFolder = NULL;
  CString strPath = CString(kDocs) + "\\";
  ASSERT_TRUE(QDDB_GetFolderInfo(strPath, pFolder, m_pWnd.get(), FALSE));
  ASSERT_NE(nullptr, dynamic_cast<CItemFolderDisk*>(pFolder));
  CDBManager* pDefault = GetDefaultDBManager();
  EXPECT_EQ(pDefault, pFolder->GetDBManager());
  EXPECT_EQ(pDefault, g_pCurDBManager);
  EXPECT_EQ(pFolder, pDefault->m_pCurFolder);
  EXPECT_EQ(CString(kDocs), pFolder->GetFolderPath());
  EXPECT_EQ((std::vector<CString>{"a.tif", "b.jpg"}), Names(pFolder));
  // The items notify the host's window: one 0x466 per item put in.
  m_pWnd->Pump();
  EXPECT_EQ(2u, m_pWnd->Count(kMsgItemAdded));
  EXPECT_EQ(pFolder->GetLocalFolderID(), QDDB_GetFolderID(strPath));

  // The next request with the same variable replaces the folder.
  MakeFolder("C:\\Docs2", {"c.png"});
  CString strNext = "C:\\Docs2";
  ASSERT_TRUE(QDDB_GetFolderInfo(strNext, pFolder, m_pWnd.get(), FALSE));
  EXPECT_EQ(pFolder, pDefault->m_pCurFolder);
  EXPECT_EQ((std::vector<CString>{"c.png"}), Names(pFolder));
  EXPECT_EQ(pDefault, Registered(m_strData));
}

TEST_F(FolderExportTest, SwitchingCataloguesLetsThePreviousManagerGo) {
  MakeSharedFolder(kSharedA, {"a1.tif", "a2.tif"});
  MakeSharedFolder(kSharedB, {"b1.tif"});
  CItemFolder* pFolder = NULL;
  CString strA = kSharedA, strB = kSharedB;
  ASSERT_TRUE(QDDB_GetFolderInfo(strA, pFolder, m_pWnd.get(), FALSE));
  CDBManager* pManagerA = Registered(kSharedA);
  ASSERT_NE(nullptr, pManagerA);
  EXPECT_EQ(pManagerA, pFolder->GetDBManager());
  ASSERT_EQ(2, pFolder->GetFileCount());
  pFolder->GetItemFile(1L)->SetZoomSize(150);

  ASSERT_TRUE(QDDB_GetFolderInfo(strB, pFolder, m_pWnd.get(), FALSE));
  EXPECT_EQ(nullptr, Registered(kSharedA));
  CDBManager* pManagerB = Registered(kSharedB);
  ASSERT_NE(nullptr, pManagerB);
  EXPECT_EQ(pManagerB, g_pCurDBManager);
  EXPECT_EQ((std::vector<CString>{"b1.tif"}), Names(pFolder));

  // The first catalogue opens anew and shows what was written to it.
  ASSERT_TRUE(QDDB_GetFolderInfo(strA, pFolder, m_pWnd.get(), FALSE));
  EXPECT_EQ(nullptr, Registered(kSharedB));
  ASSERT_EQ(2, pFolder->GetFileCount());
  EXPECT_EQ(150, pFolder->GetItemFile(1L)->GetZoomSize());

  // The default flag opens the folder through the default catalogue and
  // lets the folder's own catalogue go.
  ASSERT_TRUE(QDDB_GetFolderInfo(strA, pFolder, m_pWnd.get(), TRUE));
  EXPECT_EQ(nullptr, Registered(kSharedA));
  EXPECT_EQ(GetDefaultDBManager(), pFolder->GetDBManager());
}

TEST_F(FolderExportTest, FolderIds) {
  MakeDir("C:\\New");
  CString strNew = "C:\\New", strEmpty, strMissing = "C:\\Missing";
  const long lID = QDDB_GetFolderID(strNew);
  EXPECT_GT(lID, 0);
  EXPECT_TRUE(GetDefaultDBManager()->IsFolderCatalogued("C:\\New"));
  EXPECT_EQ(lID, QDDB_GetFolderID(strNew));
  EXPECT_EQ(0, QDDB_GetFolderID(strEmpty));
  EXPECT_EQ(-1, QDDB_GetFolderID(strMissing));

  // A folder of another catalogue: its id there, and a local id in the
  // default catalogue.
  MakeSharedFolder(kSharedA, {});
  CString strShared = kSharedA;
  const long lShared = QDDB_GetFolderID(strShared);
  EXPECT_GT(lShared, 0);
  CDBManager* pShared = Registered(kSharedA);
  ASSERT_NE(nullptr, pShared);
  EXPECT_TRUE(pShared->IsFolderCatalogued(kSharedA));
  const long lLocal = QDDB_GetLocalFolderID(strShared);
  EXPECT_GT(lLocal, 0);
  EXPECT_TRUE(GetDefaultDBManager()->IsFolderCatalogued(kSharedA));
  CString strSlash = CString(kSharedA) + "\\";
  EXPECT_EQ(lLocal, QDDB_GetLocalFolderID(strSlash));

  // An empty path adds nothing.
  const long lCount = GetDefaultDBManager()->CountFolders();
  CString strBackslash = "\\";
  EXPECT_EQ(-1, QDDB_GetLocalFolderID(strEmpty));
  EXPECT_EQ(-1, QDDB_GetLocalFolderID(strBackslash));
  EXPECT_EQ(lCount, GetDefaultDBManager()->CountFolders());
}

TEST_F(FolderExportTest, CreateFolderBuildsACallerOwnedFolderAndLogsEachStep) {
  MakeFolder(kDocs, {"a.tif", "b.tif"});
  CString strEmpty, strMissing = "C:\\Missing", strDocs = CString(kDocs) + "\\";
  CItemFolder*& pFolder = Own();
  EXPECT_FALSE(QDDB_CreateFolder(strEmpty, pFolder, TRUE, TRUE));
  EXPECT_TRUE(QDDB_CreateFolder(strMissing, pFolder, TRUE, TRUE));
  EXPECT_EQ(nullptr, pFolder);
  // Without create, a folder that has no row gets no folder item.
  EXPECT_TRUE(QDDB_CreateFolder(strDocs, pFolder, FALSE, TRUE));
  EXPECT_EQ(nullptr, pFolder);
  EXPECT_FALSE(GetDefaultDBManager()->IsFolderCatalogued(kDocs));

  ASSERT_TRUE(QDDB_CreateFolder(strDocs, pFolder, TRUE, TRUE));
  ASSERT_NE(nullptr, dynamic_cast<CItemFolderDisk*>(pFolder));
  EXPECT_EQ((std::vector<CString>{"a.tif", "b.tif"}), Names(pFolder));
  CDBManager* pDefault = GetDefaultDBManager();
  EXPECT_NE(pFolder, pDefault->m_pCurFolder);
  EXPECT_EQ(1, pDefault->GetLiveFolderCount());
  // Nobody is notified.
  m_pWnd->Pump();
  EXPECT_EQ(0u, m_pWnd->Count(kMsgItemAdded));

  const std::string strLog = ReadLog();
  const char* const expected[] = {
      // empty path
      "Begin: QDDB::QDDB_CreateFolder()", "strPath.IsEmpty() : QDDB::QDDB_CreateFolder()",
      // not a directory
      "Begin: QDDB::QDDB_CreateFolder()", "pDBManager : QDDB::QDDB_CreateFolder()",
      "Begin: CDBManager::GetFolderInfoEx()", "strPath=C:\\Missing : CDBManager::GetFolderInfoEx()",
      "!_IsDirectory(strPath) : CDBManager::GetFolderInfoEx()", "End: QDDB::QDDB_CreateFolder()\r\n",
      // no row, no create
      "Begin: QDDB::QDDB_CreateFolder()", "pDBManager : QDDB::QDDB_CreateFolder()",
      "Begin: CDBManager::GetFolderInfoEx()", "strPath=C:\\Docs\\ : CDBManager::GetFolderInfoEx()",
      "Not _IsCategoryFolder(strPath) : CDBManager::GetFolderInfoEx()",
      "lFolderID == -1 : CDBManager::GetFolderInfoEx()", "End: CDBManager::GetFolderInfoEx()\r\n",
      "End: QDDB::QDDB_CreateFolder()\r\n",
      // built and loaded
      "Begin: QDDB::QDDB_CreateFolder()", "pDBManager : QDDB::QDDB_CreateFolder()",
      "Begin: CDBManager::GetFolderInfoEx()", "strPath=C:\\Docs\\ : CDBManager::GetFolderInfoEx()",
      "Not _IsCategoryFolder(strPath) : CDBManager::GetFolderInfoEx()",
      "lFolderID != -1 : CDBManager::GetFolderInfoEx()", "bUpdate && pItemFolder : CDBManager::GetFolderInfoEx()",
      "End: CDBManager::GetFolderInfoEx()\r\n", "End: QDDB::QDDB_CreateFolder()\r\n"};
  size_t pos = 0;
  for (const char* pszLine : expected) {
    const size_t next = strLog.find(pszLine, pos);
    ASSERT_NE(std::string::npos, next) << "missing, or out of order: " << pszLine;
    pos = next + 1;
  }
}

TEST_F(FolderExportTest, FolderInfoExVariants) {
  MakeSharedFolder(kSharedA, {"a.tif"});
  MakeDir(kCategory);
  CDBManager* pDefault = GetDefaultDBManager();
  // The wrapper catalogue's folder is folder 1 without any lookup.
  CDBManager* pShared = GetDBManagerByPath(kSharedA, FALSE);
  CItemFolder*& pWrapper = Own();
  ASSERT_TRUE(pShared->GetFolderInfoEx(kSharedA, pWrapper, FALSE, FALSE, 0, TRUE));
  ASSERT_NE(nullptr, pWrapper);
  EXPECT_FALSE(pShared->IsFolderCatalogued(kSharedA));
  EXPECT_EQ(0, pWrapper->GetFileCount());  // not loaded
  EXPECT_NE(std::string::npos, ReadLog().find("bWrapperDB : CDBManager::GetFolderInfoEx()"));

  // A category folder, with and without its row.
  CItemFolder*& pCategory = Own();
  ASSERT_TRUE(pDefault->GetFolderInfoEx(kCategory, pCategory, FALSE, TRUE, 0, FALSE));
  EXPECT_EQ(nullptr, pCategory);
  ASSERT_TRUE(pDefault->GetFolderInfoEx(kCategory, pCategory, TRUE, TRUE, 0, FALSE));
  CItemFolderCategory* pCat = dynamic_cast<CItemFolderCategory*>(pCategory);
  ASSERT_NE(nullptr, pCat);
  EXPECT_EQ(CString(kCategory), pCat->GetCategoryPath());
  EXPECT_GT(pCat->GetCategoryID(), 0);
  EXPECT_EQ(CString(""), pCat->GetFolderPath());
  EXPECT_EQ(0, pCat->GetLocalFolderID());
  const std::string strLog = ReadLog();
  EXPECT_NE(std::string::npos, strLog.find("_IsCategoryFolder(strPath) : CDBManager::GetFolderInfoEx()"));
  EXPECT_NE(std::string::npos, strLog.find("lCategoryID == -1 : CDBManager::GetFolderInfoEx()"));
  EXPECT_NE(std::string::npos, strLog.find("lCategoryID != -1 : CDBManager::GetFolderInfoEx()"));
  EXPECT_EQ(1, pDefault->GetLiveFolderCount());
  EXPECT_EQ(1, pShared->GetLiveFolderCount());
}

TEST_F(FolderExportTest, FtpFolderIsBuiltEmptyWithItsLocalPath) {
  qd::test::TempDrive::WriteHostFile(m_drive->SharesFile(), "[Shares]\ndocs=C:\\Docs\n");
  MakeDir(kDocs);
  CString strFtp = "C:\\Remote$QD$\\\\localhost\\docs\\scans";
  CItemFolder* pFolder = NULL;
  ASSERT_TRUE(QDDB_GetFolderInfo(strFtp, pFolder, m_pWnd.get(), FALSE));
  CItemFolderFtp* pFtp = dynamic_cast<CItemFolderFtp*>(pFolder);
  ASSERT_NE(nullptr, pFtp);
  EXPECT_EQ(0, pFtp->GetFileCount());
  EXPECT_EQ(CString(""), pFtp->GetFolderPath());
  EXPECT_EQ(CString("C:\\Docs\\scans"), pFtp->GetLocalPath());
  short nSort = 0;
  const long lID = GetDefaultDBManager()->m_pFolderInfo->FindOrAddFolder(strFtp, nSort, FALSE);
  EXPECT_GT(lID, 0);
  EXPECT_EQ(lID, pFtp->GetLocalFolderID());
  // Without the marker the whole path is converted; an unknown share gives none.
  EXPECT_EQ(CString("C:\\Docs"), CItemFolderFtp::MakeLocalPath("\\\\localhost\\docs"));
  EXPECT_EQ(CString(""), CItemFolderFtp::MakeLocalPath("x$QD$\\\\localhost\\nosuch"));
}

TEST_F(FolderExportTest, MakeFolderAndNextFolderForTheConversions) {
  MakeFolder(kDocs, {"a.tif"});
  MakeDir(kCategory);
  CDBManager* pDefault = GetDefaultDBManager();
  CItemFolder*& pMade = Own();
  EXPECT_FALSE(pDefault->MakeFolder("C:\\Missing", pMade));
  EXPECT_EQ(nullptr, pMade);
  ASSERT_TRUE(pDefault->MakeFolder(kDocs, pMade));
  EXPECT_NE(nullptr, dynamic_cast<CItemFolderDisk*>(pMade));
  EXPECT_TRUE(pDefault->IsFolderCatalogued(kDocs));
  EXPECT_EQ(0, pMade->GetFileCount());
  CItemFolder*& pMadeCategory = Own();
  ASSERT_TRUE(pDefault->MakeFolder(kCategory, pMadeCategory));
  EXPECT_NE(nullptr, dynamic_cast<CItemFolderCategory*>(pMadeCategory));

  short nSort = 0;
  const long lID = pDefault->GetFolderID(kDocs, nSort, FALSE);
  CString strPath = "stale";
  CItemFolder* pNext = NULL;
  ASSERT_TRUE(pDefault->GetNextFolder(strPath, pNext, lID));
  EXPECT_EQ(CString(kDocs), strPath);
  EXPECT_EQ(pNext, pDefault->m_pCurFolder);
  EXPECT_EQ(CString(kDocs), pNext->GetFolderPath());
  EXPECT_EQ(0, pNext->GetFileCount());
  for (long lBad : {0L, -1L, 9999L}) {
    EXPECT_FALSE(pDefault->GetNextFolder(strPath, pNext, lBad)) << lBad;
    EXPECT_EQ(nullptr, pNext);
    EXPECT_EQ(CString(""), strPath);
    EXPECT_EQ(NULL, pDefault->m_pCurFolder);
  }
  // A deleted folder is no next folder.
  ASSERT_TRUE(pDefault->MarkFolderDeleted(kDocs));
  EXPECT_FALSE(pDefault->GetNextFolder(strPath, pNext, lID));
}

TEST_F(FolderExportTest, ACallerOwnedFolderKeepsItsCatalogueOpen) {
  // A folder built with QDDB_CreateFolder on catalogue A outlives the switch
  // of the host to catalogue B, which lets A's manager go.
  MakeSharedFolder(kSharedA, {"a1.tif", "a2.tif"});
  MakeSharedFolder(kSharedB, {"b1.tif"});
  CString strA = kSharedA, strB = kSharedB;
  CItemFolder* pHost = NULL;
  ASSERT_TRUE(QDDB_GetFolderInfo(strA, pHost, m_pWnd.get(), FALSE));
  CItemFolder*& pOwned = Own();
  ASSERT_TRUE(QDDB_CreateFolder(strA, pOwned, TRUE, TRUE));
  ASSERT_NE(nullptr, pOwned);
  CDBManager* pManagerA = pOwned->GetDBManager();
  EXPECT_EQ(Registered(kSharedA), pManagerA);

  ASSERT_TRUE(QDDB_GetFolderInfo(strB, pHost, m_pWnd.get(), FALSE));
  EXPECT_EQ(nullptr, Registered(kSharedA));
  EXPECT_NE(std::string::npos, ReadLog().find("deletion deferred : CDBManager::Release()"));

  // The folder and its items still work on their catalogue.
  EXPECT_EQ(pManagerA, pOwned->GetDBManager());
  CItemFile* pItem = pOwned->GetItemFile(CString("a2.tif"), FALSE);
  ASSERT_NE(nullptr, pItem);
  pItem->SetZoomSize(75);
  pItem->SetBackupLabel("Weekly");
  EXPECT_TRUE(pManagerA->IsFolderCatalogued(kSharedA));

  // Its release closes the catalogue, and what it wrote is there.
  EXPECT_TRUE(QDDB_FreeFolder(pOwned));
  EXPECT_NE(std::string::npos, ReadLog().find("Last folder of a released manager deleted"));
  ASSERT_TRUE(QDDB_GetFolderInfo(strA, pHost, m_pWnd.get(), FALSE));
  CItemFile* pAgain = pHost->GetItemFile(CString("a2.tif"), FALSE);
  ASSERT_NE(nullptr, pAgain);
  EXPECT_EQ(75, pAgain->GetZoomSize());
  EXPECT_EQ(CString("$$Weekly$$"), pAgain->GetBackupLabel());
}

TEST_F(FolderExportTest, ShutDownWaitsForCallerOwnedFolders) {
  MakeFolder(kDocs, {"a.tif"});
  CString strDocs = kDocs;
  CItemFolder*& pOwned = Own();
  ASSERT_TRUE(QDDB_CreateFolder(strDocs, pOwned, TRUE, TRUE));
  RemoveAllDBManagers();
  EXPECT_EQ(0, g_mapDBManager.GetCount());
  ASSERT_NE(nullptr, pOwned->GetItemFile(0L));
  pOwned->GetItemFile(0L)->SetZoomSize(5);  // the catalogue is still open
  EXPECT_TRUE(QDDB_FreeFolder(pOwned));
}

TEST_F(FolderExportTest, HandingTheVariableBackReleasesACallerOwnedFolder) {
  // A variable that holds a caller-owned folder gives it up to the request.
  MakeFolder(kDocs, {"a.tif"});
  CString strDocs = kDocs;
  CItemFolder* pFolder = NULL;
  ASSERT_TRUE(QDDB_CreateFolder(strDocs, pFolder, TRUE, FALSE));
  CDBManager* pDefault = GetDefaultDBManager();
  EXPECT_EQ(1, pDefault->GetLiveFolderCount());
  ASSERT_TRUE(QDDB_GetFolderInfo(strDocs, pFolder, m_pWnd.get(), FALSE));
  EXPECT_EQ(0, pDefault->GetLiveFolderCount());
  EXPECT_EQ(pFolder, pDefault->m_pCurFolder);
}

TEST_F(FolderExportTest, AReadOnlyCatalogueRefusesOnlyWhatWouldWrite) {
  // A folder catalogued before its medium became read-only, with one file
  // added since: its rows load; the row the new file would get is refused
  // with the read-only code, and no half-built folder is left behind.
  MakeSharedFolder(kSharedA, {"a.tif"});
  MakeFolder(CString(kSharedA) + "\\Sub", {"s.tif"});
  {
    CDBManager writable(CString(kSharedA) + "\\QD70.mdb", NULL);
    ASSERT_TRUE(writable.IsUsable());
    CItemFolder* pFolder = NULL;
    ASSERT_TRUE(writable.GetFolderInfoEx(kSharedA, pFolder, TRUE, TRUE, 0, FALSE));
    ASSERT_EQ(1, pFolder->GetFileCount());
    CDBManager::DeleteFolderItem(pFolder);
  }
  Write(CString(kSharedA) + "\\new.tif", "data");
  if (!MakeReadOnlyDir(kSharedA)) GTEST_SKIP() << "this machine cannot make a directory read-only";

  CString strA = kSharedA;
  CItemFolder*& pOwned = Own();
  ASSERT_TRUE(QDDB_CreateFolder(strA, pOwned, FALSE, TRUE));
  ASSERT_NE(nullptr, pOwned);
  EXPECT_EQ((std::vector<CString>{"a.tif"}), Names(pOwned));
  CDBManager* pManager = pOwned->GetDBManager();
  ASSERT_NE(nullptr, pManager);
  EXPECT_TRUE(pManager->m_bReadOnly);
  ASSERT_TRUE(QDDB_FreeFolder(pOwned));

  CItemFolder* pFolder = NULL;
  ExpectReadOnlyThrowOf([&] { QDDB_CreateFolder(strA, pFolder, TRUE, TRUE); });
  EXPECT_EQ(nullptr, pFolder);
  EXPECT_EQ(0, pManager->GetLiveFolderCount());
  // The host's request builds and keeps the folder; the refusal reaches the
  // host, which reports it.
  ExpectReadOnlyThrowOf([&] { QDDB_GetFolderInfo(strA, pFolder, m_pWnd.get(), FALSE); });
  ASSERT_NE(nullptr, pManager->m_pCurFolder);
  EXPECT_EQ(CString(kSharedA), pManager->m_pCurFolder->GetFolderPath());

  // A folder without a row: no id, no caller-owned folder, but the host's
  // folder is built with id -1.
  const CString strSub = CString(kSharedA) + "\\Sub";
  short nSort = 0;
  EXPECT_EQ(-1, pManager->GetFolderID(strSub, nSort, TRUE));
  CItemFolder* pNone = reinterpret_cast<CItemFolder*>(0x1);
  EXPECT_TRUE(pManager->GetFolderInfoEx(strSub, pNone, TRUE, TRUE, 0, FALSE));
  EXPECT_EQ(nullptr, pNone);
  ExpectReadOnlyThrowOf([&] { pManager->GetFolder(strSub, pFolder); });
  ASSERT_NE(nullptr, pManager->m_pCurFolder);
  EXPECT_EQ(strSub, pManager->m_pCurFolder->GetFolderPath());
}

// ---- Category folders ---------------------------------------------------------

class CategoryFolderTest : public FolderExportTest {
 protected:
  void SetUp() override {
    FolderExportTest::SetUp();
    if (HasFatalFailure()) return;
    MakeFolder(kDocs, {"a.tif", "b.tif", "c.tif"});
    MakeDir(kCategory);
    CString strCategory = kCategory;
    m_lCategoryID = QDDB_GetFolderID(strCategory);
    ASSERT_GT(m_lCategoryID, 0);
    // Members are added through the items of their own folder.
    CString strDocs = kDocs;
    CItemFolder* pDocs = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strDocs, pDocs, TRUE, TRUE));
    ASSERT_NE(nullptr, pDocs);
    for (const char* pszName : {"c.tif", "a.tif"})
      ASSERT_TRUE(pDocs->GetItemFile(CString(pszName), FALSE)->SetCategoryType(m_lCategoryID));
    QDDB_FreeFolder(pDocs);
  }
  long m_lCategoryID = -1;
};

TEST_F(CategoryFolderTest, ShowsItsMembersInCategoryOrder) {
  CString strCategory = CString(kCategory) + "\\";
  CItemFolder*& pFolder = Own();
  ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strCategory, pFolder, m_pWnd.get()));
  CItemFolderCategory* pCategory = dynamic_cast<CItemFolderCategory*>(pFolder);
  ASSERT_NE(nullptr, pCategory);
  EXPECT_EQ(m_lCategoryID, pCategory->GetCategoryID());
  EXPECT_EQ((std::vector<CString>{"c.tif", "a.tif"}), Names(pFolder));
  // Each member knows its own folder.
  EXPECT_EQ(CString("C:\\Docs\\c.tif"), pFolder->GetItemFile(0L)->GetFullPathFileName());
  m_pWnd->Pump();
  EXPECT_EQ(2u, m_pWnd->Count(kMsgItemAdded));
  // The category folder is the caller's and on the category worker.
  CDBManager* pDefault = GetDefaultDBManager();
  EXPECT_NE(pFolder, pDefault->m_pCurFolder);
  ASSERT_NE(nullptr, pDefault->m_pCategoryThumManager);
  EXPECT_EQ(pFolder, pDefault->m_pCategoryThumManager->m_pItemFolder);
}

TEST_F(CategoryFolderTest, AMemberWhoseFileIsGoneLeavesTheOrder) {
  ASSERT_TRUE(DeleteFile(CString(kDocs) + "\\c.tif"));
  CString strCategory = kCategory;
  CItemFolder*& pFolder = Own();
  ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strCategory, pFolder, m_pWnd.get()));
  // The others keep their places: the category's order has a gap now.
  EXPECT_EQ(1, pFolder->GetFileCount());
  EXPECT_EQ(nullptr, pFolder->GetItemFile(0L));
  ASSERT_NE(nullptr, pFolder->GetItemFile(1L));
  EXPECT_EQ(CString("a.tif"), pFolder->GetItemFile(1L)->GetFileName());
  CDBManager* pDefault = GetDefaultDBManager();
  CADORecordsetCategoryInfo rs(pDefault->m_pDB, FALSE);
  rs.FilterCategory(m_lCategoryID);
  std::vector<long> indexes;
  for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) indexes.push_back(rs.current_index);
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ((std::vector<long>{-1, 1}), indexes);
}

TEST_F(CategoryFolderTest, OnlyCategoryFoldersAreBuilt) {
  CItemFolder*& pFolder = Own();
  CString strDocs = kDocs, strMissing = "C:\\Quilldesk\\Category\\Missing";
  EXPECT_FALSE(QDDB_GetCategoryFolderInfo(strDocs, pFolder, m_pWnd.get()));
  EXPECT_EQ(nullptr, pFolder);
  EXPECT_FALSE(QDDB_GetCategoryFolderInfo(strMissing, pFolder, m_pWnd.get()));
  EXPECT_EQ(nullptr, pFolder);

  // The variable's folder is released by the next request.
  CString strCategory = kCategory;
  ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strCategory, pFolder, m_pWnd.get()));
  CDBManager* pDefault = GetDefaultDBManager();
  EXPECT_EQ(1, pDefault->GetLiveFolderCount());
  ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strCategory, pFolder, m_pWnd.get()));
  EXPECT_EQ(1, pDefault->GetLiveFolderCount());
  EXPECT_FALSE(QDDB_GetCategoryFolderInfo(strDocs, pFolder, m_pWnd.get()));
  EXPECT_EQ(0, pDefault->GetLiveFolderCount());
}

TEST_F(CategoryFolderTest, ItsEndRecordsTheFoldersOfChangedMembersAsUpToDate) {
  CDBManager* pDefault = GetDefaultDBManager();
  short nSort = 0;
  const long lDocs = pDefault->m_pFolderInfo->FindOrAddFolder(kDocs, nSort, FALSE);
  ASSERT_GT(lDocs, 0);
  pDefault->StoreFolderCatalogueTime(kDocs, FALSE);
  ASSERT_EQ(0.0, (DATE)pDefault->m_pFolderInfo->GetFolderModifyTime(lDocs));

  CString strCategory = kCategory;
  CItemFolder* pFolder = NULL;
  ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strCategory, pFolder, m_pWnd.get()));
  ASSERT_NE(nullptr, pFolder->GetItemFile(0L));
  // Unchanged members leave the time alone.
  CItemFolder* pUnchanged = NULL;
  ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strCategory, pUnchanged, m_pWnd.get()));
  ASSERT_TRUE(QDDB_FreeFolder(pUnchanged));
  EXPECT_EQ(0.0, (DATE)pDefault->m_pFolderInfo->GetFolderModifyTime(lDocs));

  pFolder->GetItemFile(0L)->SetHaveAnnotation(TRUE);
  ASSERT_TRUE(QDDB_FreeFolder(pFolder));
  EXPECT_NE(0.0, (DATE)pDefault->m_pFolderInfo->GetFolderModifyTime(lDocs));
}

TEST_F(CategoryFolderTest, AFolderFreedAfterShutDownOpensNoNewCatalogue) {
  CString strCategory = kCategory;
  CItemFolder* pFolder = NULL;
  ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strCategory, pFolder, m_pWnd.get()));
  pFolder->GetItemFile(0L)->SetHaveAnnotation(TRUE);
  RemoveAllDBManagers();
  ASSERT_EQ(0, g_mapDBManager.GetCount());
  ASSERT_TRUE(QDDB_FreeFolder(pFolder));
  EXPECT_EQ(0, g_mapDBManager.GetCount());
  // The time went to the default catalogue all the same.
  CDBManager* pDefault = GetDefaultDBManager();
  short nSort = 0;
  const long lDocs = pDefault->m_pFolderInfo->FindOrAddFolder(kDocs, nSort, FALSE);
  EXPECT_NE(0.0, (DATE)pDefault->m_pFolderInfo->GetFolderModifyTime(lDocs));
}

TEST_F(CategoryFolderTest, FreeingTheFolderTakesItFromTheCategoryWorker) {
  CString strCategory = kCategory;
  CItemFolder* pFolder = NULL;
  ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strCategory, pFolder, m_pWnd.get()));
  CDBManager* pDefault = GetDefaultDBManager();
  CThumManager* pWorker = pDefault->m_pCategoryThumManager;
  ASSERT_NE(nullptr, pWorker);
  ASSERT_EQ(pFolder, pWorker->m_pItemFolder);
  // Freed while the pass the request started may still run.
  EXPECT_TRUE(QDDB_FreeFolder(pFolder));
  EXPECT_EQ(nullptr, pWorker->m_pItemFolder);
  // A later pass of that worker reaches no folder.
  pWorker->Start();
  pWorker->Stop();
  EXPECT_TRUE(pWorker->IsIdle());
}

}  // namespace
