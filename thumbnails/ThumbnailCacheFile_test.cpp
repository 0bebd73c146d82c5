// The thumbnail cache's file as a worker finds it: a damaged Thumbnail.mdb
// is moved aside once (so it can be reported) and the cache rebuilt, from a
// good Thumbnail.bak when there is one; a cache that cannot be written still
// serves its thumbnails and the items still get theirs.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>

#include "foundation/db/FoldSql.h"
#include "foundation/db/SafeCopy.h"
#include "platform/win32/Files.h"
#include "thumbnails/ThumbTestFixture.h"
#include "thumbnails/ThumbnailCacheFile.h"

namespace qd::test {
namespace {

namespace fs = std::filesystem;

enum class CacheDamage { GarbagePages, ZeroBytes, RandomBytes, MissingColumn, Directory, DanglingLink };

struct CacheDamageCase {
  const char* pszName;
  CacheDamage eDamage;
  const char* pszFault;  // what the log says after the file's name
};

const CacheDamageCase kCacheDamages[] = {
    {"GarbagePages", CacheDamage::GarbagePages, "fails the integrity check"},
    {"ZeroBytes", CacheDamage::ZeroBytes, "is empty (0 bytes)"},
    {"RandomBytes", CacheDamage::RandomBytes, "is not a database"},
    {"MissingColumn", CacheDamage::MissingColumn, "lacks column ThumbnailInfo.modify_data"},
    {"Directory", CacheDamage::Directory, "is a directory, not a database file"},
    {"DanglingLink", CacheDamage::DanglingLink, "is a link to nothing"},
};

class CacheFileTest : public ThumbTest {
 protected:
  CString CacheTemplate() const { return GetLibraryModuleDirectory() + "Thumbnail.mdb"; }

  void Exec(const CString& strFile, const char* pszSql) {
    sqlite3* pDb = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(Host(strFile).c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr));
    ASSERT_EQ(SQLITE_OK, qd::db::RegisterFoldFunctions(pDb));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(pDb, pszSql, nullptr, nullptr, nullptr)) << sqlite3_errmsg(pDb);
    sqlite3_close(pDb);
  }
  // Rows of the cache, read without touching it; -1 when it cannot be read.
  int CountRows(const CString& strFile) {
    sqlite3* pDb = nullptr;
    int nRows = -1;
    if (sqlite3_open_v2(Host(strFile).c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        qd::db::RegisterFoldFunctions(pDb) == SQLITE_OK) {
      sqlite3_stmt* pStmt = nullptr;
      if (sqlite3_prepare_v2(pDb, "SELECT count(*) FROM ThumbnailInfo", -1, &pStmt, nullptr) == SQLITE_OK &&
          sqlite3_step(pStmt) == SQLITE_ROW)
        nRows = sqlite3_column_int(pStmt, 0);
      sqlite3_finalize(pStmt);
    }
    sqlite3_close(pDb);
    return nRows;
  }

  void MakeDamagedCache(CacheDamage eDamage) {
    const std::string strHost = Host(CachePath());
    switch (eDamage) {
      case CacheDamage::GarbagePages: {
        ASSERT_TRUE(CopyFile(CacheTemplate(), CachePath(), FALSE));
        std::string strBytes = Read(CachePath());
        const size_t nPage = ((unsigned char)strBytes[16] << 8) | (unsigned char)strBytes[17];
        for (size_t i = nPage; i < strBytes.size(); ++i) strBytes[i] = (char)0x5A;
        Write(CachePath(), strBytes);
        break;
      }
      case CacheDamage::ZeroBytes:
        Write(CachePath(), std::string());
        break;
      case CacheDamage::RandomBytes: {
        std::mt19937 random(5);
        std::string strBytes(8192, '\0');
        for (char& c : strBytes) c = (char)(random() & 0xff);
        Write(CachePath(), strBytes);
        break;
      }
      case CacheDamage::MissingColumn:
        ASSERT_TRUE(CopyFile(CacheTemplate(), CachePath(), FALSE));
        Exec(CachePath(), "ALTER TABLE ThumbnailInfo DROP COLUMN modify_data;");
        break;
      case CacheDamage::Directory:
        fs::create_directories(strHost);
        break;
      case CacheDamage::DanglingLink:
        fs::create_symlink(m_root + "/nowhere/Thumbnail.mdb", strHost);
        break;
    }
  }

  std::vector<std::string> AsideNames(const std::string& strPrefix) {
    std::vector<std::string> found;
    for (const std::string& name : List(m_strData))
      if (name.compare(0, strPrefix.size(), strPrefix) == 0) found.push_back(name);
    return found;
  }

  CThumThreadWnd* Worker(CThumManager* pManager) { return static_cast<CThumThreadWnd*>(pManager->GetThumbWnd()); }
};

class DamagedCacheTest : public CacheFileTest, public ::testing::WithParamInterface<CacheDamageCase> {};

TEST_P(DamagedCacheTest, IsMovedAsideOnceAndRebuilt) {
  const CacheDamageCase& c = GetParam();
  CItemFile* pItem = AddPicture("a.jpg", 0, 640, 480);
  MakeDamagedCache(c.eDamage);
  const bool bFile = fs::is_regular_file(fs::symlink_status(Host(CachePath())));
  const std::string strDamaged = bFile ? Read(CachePath()) : std::string();

  CThumManager* pManager = MakeManager();

  ASSERT_TRUE(Worker(pManager)->HasCache());
  const std::vector<std::string> aside = AsideNames("Thumbnail.mdb.damaged-");
  ASSERT_EQ(1u, aside.size());
  const CString strAside = m_strData + "\\" + aside[0].c_str();
  if (bFile) {
    EXPECT_EQ(strDamaged, Read(strAside));
  } else {
    EXPECT_TRUE(fs::exists(fs::symlink_status(Host(strAside))));
  }
  const std::string strLog = ReadThumbLog();
  EXPECT_NE(std::string::npos, strLog.find("Thumbnail cache " + CachePath().str() + " " + c.pszFault)) << strLog;
  EXPECT_NE(std::string::npos, strLog.find("moved aside as " + strAside.str()));

  // The rebuilt cache is good and takes the new thumbnail.
  RunPass(pManager);
  EXPECT_NE(nullptr, pItem->GetThumbnail());
  EXPECT_EQ(1, CountRows(CachePath()));
  EXPECT_EQ(DatabaseCheck::Sound,
            ExamineDatabaseFile(CachePath(), CacheTemplate(), nullptr).eCheck);

  // A second worker finds a good cache: nothing more is moved.
  CThumManager* pSecond = MakeManager();
  EXPECT_TRUE(Worker(pSecond)->HasCache());
  EXPECT_EQ(1u, AsideNames("Thumbnail.mdb.damaged-").size());
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedCacheTest, ::testing::ValuesIn(kCacheDamages),
                         [](const ::testing::TestParamInfo<CacheDamageCase>& info) {
                           return std::string(info.param.pszName);
                         });

TEST_F(CacheFileTest, DamagedCacheIsRebuiltFromAGoodSafetyCopy) {
  AddPicture("a.jpg", 0, 640, 480);
  RunPass(MakeManager());
  m_managers.clear();
  ASSERT_EQ(1, CountRows(CachePath()));
  ASSERT_TRUE(CopyFile(CachePath(), DataFile("Thumbnail.bak"), FALSE));
  MakeDamagedCache(CacheDamage::RandomBytes);

  CThumManager* pManager = MakeManager();

  ASSERT_TRUE(Worker(pManager)->HasCache());
  EXPECT_EQ(1, CountRows(CachePath())) << "the safety copy's thumbnail is back";
  EXPECT_FALSE(Exists(DataFile("Thumbnail.bak")));
  EXPECT_EQ(1u, AsideNames("Thumbnail.mdb.damaged-").size());
}

TEST_F(CacheFileTest, TheCachesJournalIsKeptWhileAWorkerHasItOpenAndGoesWithTheWorker) {
  // Each stored thumbnail commits; the journal is emptied, not made and
  // deleted each time, and no side file stays once the worker is gone.
  AddPicture("a.jpg", 0, 640, 480);
  AddPicture("b.jpg", 1, 640, 480);
  CThumManager* pManager = MakeManager();
  RunPass(pManager);
  const CString strJournal = CachePath() + "-journal";
  EXPECT_TRUE(Exists(strJournal));
  DeleteManager(pManager);
  EXPECT_FALSE(Exists(strJournal));
  EXPECT_EQ(2, CountRows(CachePath())) << "both commits are in the cache";
}

TEST_F(CacheFileTest, CacheThatCannotBeWrittenStillGivesEveryItemItsThumbnail) {
  CItemFile* pOld = AddPicture("old.jpg", 0, 640, 480);
  RunPass(MakeManager());
  m_managers.clear();
  ASSERT_EQ(1, CountRows(CachePath()));
  if (!MakeReadOnlyFile(CachePath())) GTEST_SKIP() << "this machine cannot make a file read-only";
  const std::string strBefore = Read(CachePath());
  ImgoImage* pShown = pOld->GetThumbnail();
  pOld->SetThumbnail(NULL, FALSE);
  delete pShown;
  CItemFile* pNew = AddPicture("new.jpg", 1, 800, 600, 7);

  CThumManager* pManager = MakeManager();
  ASSERT_TRUE(Worker(pManager)->HasCache());
  RunPass(pManager);

  // The cached one comes from the cache, the new one is rendered; neither
  // is stored, and the pass reaches its end.
  EXPECT_NE(nullptr, pOld->GetThumbnail());
  EXPECT_NE(nullptr, pNew->GetThumbnail());
  // Rendered: old.jpg in the first pass, new.jpg alone in the second.
  EXPECT_EQ(2u, CountOf(ReadThumbLog(), "pThumbnail =OpenImage(). : CThumThreadWnd::CreateThum()"));
  EXPECT_EQ(strBefore, Read(CachePath()));
  EXPECT_NE(std::string::npos, ReadThumbLog().find("Thumbnail cache " + CachePath().str() +
                                                   " cannot be written: thumbnails are shown but not stored"));
  EXPECT_EQ(0u, CountOf(ReadThumbLog(), "catch (CException * pEx) : CThumThreadWnd::CreateThumFun()"));
}

TEST_F(CacheFileTest, PreparationSaysWhenThereIsNoCacheToOpen) {
  // The cache is damaged and cannot be moved aside: its directory refuses
  // every change. The worker runs without a cache, and the log says why.
  MakeDir("C:\\Frozen");
  const CString strCache = "C:\\Frozen\\Thumbnail.mdb";
  Write(strCache, std::string(4096, 'G'));
  if (!MakeReadOnlyDir("C:\\Frozen")) GTEST_SKIP() << "this machine cannot make a directory read-only";
  BOOL bReadOnly = TRUE;
  EXPECT_FALSE(PrepareThumbnailCache(strCache, bReadOnly));
  EXPECT_EQ(std::string(4096, 'G'), Read(strCache));
  const std::string strLog = ReadThumbLog();
  EXPECT_NE(std::string::npos, strLog.find("Thumbnail cache " + strCache.str() + " is not a database; MoveFile(" +
                                           strCache.str() + ") failed (access denied"))
      << strLog;
}

}  // namespace
}  // namespace qd::test
