// QDDB_InItDB and QDDB_UnInItDB: one thumbnail manager however often the
// library is started, and the safety copies of the shut-down, with and
// without a catalogue to copy, when a copy fails, and while a writer holds
// the catalogue.
#include "catalogue/QDDB.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>

#include "catalogue/CatalogueTestFixture.h"
#include "foundation/db/SafeCopy.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/db/FoldSql.h"
#include "platform/win32/PathMap.h"
#include "testsupport/EngineFaults.h"

namespace {

using qd::test::CatalogueTest;

constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

class LibraryTest : public CatalogueTest {
 protected:
  // TRUE when strFile is a sound catalogue holding a folder row strPath;
  // looked at through a manager on a copy, so the file itself is untouched.
  bool CatalogueHolds(const CString& strFile, const CString& strPath) {
    const CString strCopy = "C:\\Inspect\\QD70.mdb";
    MakeDir("C:\\Inspect");
    DeleteFile(strCopy);
    if (!CopyFile(strFile, strCopy, FALSE)) return false;
    if (CheckDatabaseFile(strCopy, nullptr) != DatabaseCheck::Sound) return false;
    CDBManager manager(strCopy, NULL);
    return manager.IsUsable() && manager.m_pFolderInfo->IsFolderCatalogued(strPath);
  }
  DWORD Attributes(const char* pszName) { return GetFileAttributes(DataFile(pszName)); }
};

TEST_F(LibraryTest, InItDBTwiceMakesOneThumbnailManager) {
  EXPECT_TRUE(QDDB_InItDB());
  CThumManager* pFirst = g_pThumManager;
  ASSERT_NE(nullptr, pFirst);
  EXPECT_TRUE(QDDB_InItDB());
  EXPECT_EQ(pFirst, g_pThumManager);

  const std::string strLog = ReadLog();
  EXPECT_EQ(2u, CountOf(strLog, "Begin: QDDB_InItDB()"));
  EXPECT_EQ(1u, CountOf(strLog, "g_pThumManager == NULL: QDDB_InItDB()"));
  EXPECT_EQ(2u, CountOf(strLog, "End: QDDB_InItDB()"));
  // The lines come in the order of the steps.
  EXPECT_LT(strLog.find("Begin: QDDB_InItDB()"), strLog.find("g_pThumManager == NULL: QDDB_InItDB()"));
  EXPECT_LT(strLog.find("g_pThumManager == NULL: QDDB_InItDB()"), strLog.find("End: QDDB_InItDB()"));
}

TEST_F(LibraryTest, UnInItDBRefreshesEverySafetyCopyOfALiveCatalogue) {
  ASSERT_TRUE(QDDB_InItDB());
  CDBManager* pDefault = GetDefaultDBManager();
  ASSERT_TRUE(pDefault->m_pFolderInfo->AddFolder("C:\\Session"));
  g_pCurDBManager = pDefault;
  ASSERT_TRUE(CopyFile(GetLibraryModuleDirectory() + "Thumbnail.mdb", DataFile("Thumbnail.mdb"), FALSE));
  for (const char* pszOld : {"QD70.bak", "Thumbnail.bak", "QD70_bak.mdb"}) Write(DataFile(pszOld), "stale");

  QDDB_UnInItDB();

  EXPECT_TRUE(CatalogueHolds(DataFile("QD70.bak"), "C:\\Session"));
  EXPECT_TRUE(CatalogueHolds(DataFile("QD70_bak.mdb"), "C:\\Session"));
  EXPECT_EQ(DatabaseCheck::Sound, CheckDatabaseFile(DataFile("Thumbnail.bak"), nullptr));
  EXPECT_EQ(kHiddenSystem, Attributes("QD70.bak") & kHiddenSystem);
  EXPECT_EQ(kHiddenSystem, Attributes("Thumbnail.bak") & kHiddenSystem);
  EXPECT_EQ(0u, Attributes("QD70_bak.mdb") & kHiddenSystem);
  // The live files stay, the library's state is gone.
  EXPECT_TRUE(Exists(DataFile("QD70.mdb")));
  EXPECT_TRUE(Exists(DataFile("Thumbnail.mdb")));
  EXPECT_EQ(NULL, g_pThumManager);
  EXPECT_EQ(NULL, g_pCurDBManager);
  EXPECT_EQ(0, g_mapDBManager.GetCount());
  for (const std::string& name : List(m_strData)) EXPECT_EQ(std::string::npos, name.find(".partial")) << name;

  // The library starts again afterwards, and the next shut-down replaces
  // the hidden copies of this one.
  EXPECT_TRUE(QDDB_InItDB());
  EXPECT_NE(nullptr, g_pThumManager);
  CDBManager* pAgain = GetDefaultDBManager();
  EXPECT_TRUE(pAgain->m_pFolderInfo->IsFolderCatalogued("C:\\Session"));
  ASSERT_TRUE(pAgain->m_pFolderInfo->AddFolder("C:\\SecondSession"));
  QDDB_UnInItDB();
  for (const char* pszCopy : {"QD70.bak", "QD70_bak.mdb"}) {
    SCOPED_TRACE(pszCopy);
    EXPECT_TRUE(CatalogueHolds(DataFile(pszCopy), "C:\\SecondSession"));
  }
  EXPECT_EQ(kHiddenSystem, Attributes("QD70.bak") & kHiddenSystem);
}

TEST_F(LibraryTest, UnInItDBWithoutACatalogueKeepsTheSafetyCopies) {
  ASSERT_TRUE(QDDB_InItDB());
  // No catalogue has been opened, so there is no QD70.mdb; the thumbnail
  // worker, though, made its cache from the template when it started.
  const char* const olds[] = {"QD70.bak", "QD70_bak.mdb"};
  for (const char* pszOld : olds) Write(DataFile(pszOld), std::string("old ") + pszOld);
  Write(DataFile("Thumbnail.bak"), "old Thumbnail.bak");

  QDDB_UnInItDB();

  // Nothing to copy: each copy keeps its content, the attributes are set
  // anyway, and QD70_bak.mdb, the only copy left, is not deleted.
  for (const char* pszOld : olds) EXPECT_EQ(std::string("old ") + pszOld, Read(DataFile(pszOld))) << pszOld;
  EXPECT_EQ(kHiddenSystem, Attributes("QD70.bak") & kHiddenSystem);
  EXPECT_FALSE(Exists(DataFile("QD70.mdb")));
  // The live cache did exist: its safety copy replaced the old one.
  EXPECT_EQ(0u, Read(DataFile("Thumbnail.bak")).rfind("SQLite format 3", 0));
  EXPECT_EQ(kHiddenSystem, Attributes("Thumbnail.bak") & kHiddenSystem);
  EXPECT_EQ(NULL, g_pThumManager);
}

TEST_F(LibraryTest, AFailedCopyLeavesTheOldSafetyCopy) {
  // A catalogue the engine cannot read (no manager has it open).
  Write(DataFile("QD70.mdb"), std::string(4096, 'G'));
  Write(DataFile("QD70.bak"), "good old copy");
  Write(DataFile("QD70_bak.mdb"), "good second copy");

  QDDB_UnInItDB();

  EXPECT_EQ("good old copy", Read(DataFile("QD70.bak")));
  EXPECT_EQ("good second copy", Read(DataFile("QD70_bak.mdb")));
  EXPECT_EQ(kHiddenSystem, Attributes("QD70.bak") & kHiddenSystem);
  for (const std::string& name : List(m_strData)) EXPECT_EQ(std::string::npos, name.find(".partial")) << name;
}

TEST_F(LibraryTest, ASafetyCopyThatCannotBeWrittenIsReportedToTheHost) {
  CDBManager* pDefault = GetDefaultDBManager();
  ASSERT_TRUE(pDefault->m_pFolderInfo->AddFolder("C:\\Kept"));
  CStringList stale;
  TakeStorageFaults(stale);
  {
    // The disk fills up just as the shut-down copies the catalogue.
    qd::testsupport::EngineWriteFault fault(ENOSPC, 100000);
    QDDB_UnInItDB();
    EXPECT_GE(fault.Fired(), 1) << "the injected fault never happened";
  }
  CStringList faults;
  ASSERT_GE(TakeStorageFaults(faults), 1);
  bool bNamed = false;
  for (POSITION pos = faults.GetHeadPosition(); pos != NULL;) {
    const std::string strFault = faults.GetNext(pos).str();
    bNamed = bNamed || (strFault.find("safety copy") != std::string::npos &&
                        strFault.find("QD70.bak") != std::string::npos);
  }
  EXPECT_TRUE(bNamed) << "no report names the safety copy";
}

TEST_F(LibraryTest, SafetyCopyIsConsistentWhileAnotherConnectionWrites) {
  CDBManager* pDefault = GetDefaultDBManager();
  ASSERT_TRUE(pDefault->m_pFolderInfo->AddFolder("C:\\Committed"));

  // Another connection is in the middle of a write transaction.
  std::string strHost;
  ASSERT_TRUE(qd::win32::ToHostPath(DataFile("QD70.mdb").str(), strHost));
  sqlite3* pWriter = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(strHost.c_str(), &pWriter, SQLITE_OPEN_READWRITE, nullptr));
  ASSERT_EQ(SQLITE_OK, qd::db::RegisterFoldFunctions(pWriter));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(pWriter,
                                    "BEGIN IMMEDIATE; INSERT INTO folder_info (path_name, file_count, sort_type) "
                                    "VALUES ('C:\\Uncommitted', 0, 0);",
                                    nullptr, nullptr, nullptr));

  QDDB_UnInItDB();

  ASSERT_EQ(SQLITE_OK, sqlite3_exec(pWriter, "COMMIT;", nullptr, nullptr, nullptr));
  sqlite3_close_v2(pWriter);
  // The copies hold what was committed when they were taken, and only that.
  for (const char* pszCopy : {"QD70.bak", "QD70_bak.mdb"}) {
    SCOPED_TRACE(pszCopy);
    EXPECT_TRUE(CatalogueHolds(DataFile(pszCopy), "C:\\Committed"));
    EXPECT_FALSE(CatalogueHolds(DataFile(pszCopy), "C:\\Uncommitted"));
  }
  EXPECT_TRUE(CatalogueHolds(DataFile("QD70.mdb"), "C:\\Uncommitted"));
}

}  // namespace
