// Recovery of a damaged catalogue beside its safety copies: the check that
// tells a good file from a damaged one (integrity, every table and column of
// the template, no special file), the recovery order (the catalogue,
// QD70.bak, QD70_bak.mdb, the template) that keeps the user's last change,
// each damaged file moved aside once, the shut-down that never replaces a
// good copy with less, and read-only catalogues that are still read.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/QDDB.h"
#include "foundation/ADODataBase.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/db/FoldSql.h"
#include "foundation/db/SafeCopy.h"
#include "items/ItemFolder.h"
#include "platform/win32/PathMap.h"

namespace {

namespace fs = std::filesystem;
using qd::test::CatalogueTest;

constexpr char kUserChange[] = "C:\\UserChange";

enum class Damage { ZeroBytes, RandomBytes, WrongSchema, MissingColumn, CorruptPages, Directory, DanglingLink };

struct DamageCase {
  const char* pszName;
  Damage eDamage;
  const char* pszFault;  // what the check says, after the file's name
};

const DamageCase kDamages[] = {
    {"ZeroBytes", Damage::ZeroBytes, "is empty (0 bytes)"},
    {"RandomBytes", Damage::RandomBytes, "is not a database"},
    {"WrongSchema", Damage::WrongSchema, "lacks table folder_info"},
    {"MissingColumn", Damage::MissingColumn, "lacks column file_info.image_width"},
    {"CorruptPages", Damage::CorruptPages, "fails the integrity check (Page "},
    {"Directory", Damage::Directory, "is a directory, not a database file"},
    {"DanglingLink", Damage::DanglingLink, "is a link to nothing"},
};

class RecoveryTest : public CatalogueTest {
 protected:
  CString DB() const { return DataFile("QD70.mdb"); }

  // Runs SQL on a database file with the catalogue's collation.
  void Exec(const CString& strFile, const char* pszSql) {
    sqlite3* pDb = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(Host(strFile).c_str(), &pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                         nullptr));
    ASSERT_EQ(SQLITE_OK, qd::db::RegisterFoldFunctions(pDb));
    char* pszError = nullptr;
    const int rc = sqlite3_exec(pDb, pszSql, nullptr, nullptr, &pszError);
    EXPECT_EQ(SQLITE_OK, rc) << (pszError ? pszError : "");
    sqlite3_free(pszError);
    sqlite3_close(pDb);
  }

  // A catalogue holding folder strMarker, made in a scratch directory and
  // copied to strFile (so that no manager ever runs on strFile itself).
  void MakeCopyWithFolder(const CString& strFile, const CString& strMarker) {
    const CString strScratch = "C:\\Scratch\\" + strMarker.Mid(3) + "\\QD70.mdb";
    MakeCatalogueWithFolder(strScratch, strMarker);
    MakeDir(_GetPathName(strFile));
    ASSERT_TRUE(CopyFile(strScratch, strFile, FALSE));
  }

  // Puts a damaged catalogue at strFile. Each one but the directory and the
  // link holds the folder C:\Lost, which no recovery may bring back.
  void MakeDamaged(const CString& strFile, Damage eDamage) {
    MakeDir(_GetPathName(strFile));
    const std::string strHost = Host(strFile);
    switch (eDamage) {
      case Damage::ZeroBytes:
        Write(strFile, std::string());
        break;
      case Damage::RandomBytes: {
        std::mt19937 random(16);
        std::string strBytes(16384, '\0');
        for (char& c : strBytes) c = (char)(random() & 0xff);
        Write(strFile, strBytes);
        break;
      }
      case Damage::WrongSchema:
        Exec(strFile, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('C:\\Lost');");
        break;
      case Damage::MissingColumn:
        MakeCopyWithFolder(strFile, "C:\\Lost");
        Exec(strFile, "ALTER TABLE file_info DROP COLUMN image_width;");
        break;
      case Damage::CorruptPages: {
        MakeCopyWithFolder(strFile, "C:\\Lost");
        // The first page (header and schema) is kept, every later one is
        // garbage: the engine opens it, the integrity check does not pass.
        std::string strBytes = Read(strFile);
        const size_t nPage = ((unsigned char)strBytes[16] << 8) | (unsigned char)strBytes[17];
        for (size_t i = nPage == 1 ? 65536 : nPage; i < strBytes.size(); ++i) strBytes[i] = (char)0xA5;
        Write(strFile, strBytes);
        break;
      }
      case Damage::Directory:
        fs::create_directories(strHost);
        Write(strFile + "\\inside.txt", "a directory named like the catalogue");
        break;
      case Damage::DanglingLink:
        fs::create_symlink(m_root + "/nowhere/QD70.mdb", strHost);
        break;
    }
  }

  // TRUE when strFile is a database whose folder_info has the row strPath;
  // read only, so the file is not touched.
  bool Holds(const CString& strFile, const CString& strPath) {
    std::string strHost;
    if (!qd::win32::ToHostPath(strFile.str(), strHost) || !fs::is_regular_file(strHost)) return false;
    sqlite3* pDb = nullptr;
    bool bFound = false;
    if (sqlite3_open_v2(strHost.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        qd::db::RegisterFoldFunctions(pDb) == SQLITE_OK) {
      sqlite3_stmt* pStmt = nullptr;
      if (sqlite3_prepare_v2(pDb, "SELECT count(*) FROM folder_info WHERE path_name = ?1", -1, &pStmt, nullptr) ==
          SQLITE_OK) {
        sqlite3_bind_text(pStmt, 1, strPath.GetString(), -1, SQLITE_TRANSIENT);
        bFound = sqlite3_step(pStmt) == SQLITE_ROW && sqlite3_column_int(pStmt, 0) > 0;
      }
      sqlite3_finalize(pStmt);
    }
    sqlite3_close(pDb);
    return bFound;
  }

  // Names in the data directory (or strDir) that begin with strPrefix.
  std::vector<std::string> NamesStartingWith(const std::string& strPrefix, const CString& strDir = CString()) {
    std::vector<std::string> found;
    for (const std::string& name : List(strDir.IsEmpty() ? m_strData : strDir))
      if (name.compare(0, strPrefix.size(), strPrefix) == 0) found.push_back(name);
    return found;
  }

  // The kind of entry that was put aside: what MakeDamaged left.
  static bool IsTheDamagedThing(const std::string& strHost, Damage eDamage) {
    std::error_code ec;
    if (eDamage == Damage::Directory) return fs::is_directory(fs::symlink_status(strHost, ec));
    if (eDamage == Damage::DanglingLink) return fs::is_symlink(fs::symlink_status(strHost, ec));
    return fs::is_regular_file(fs::symlink_status(strHost, ec));
  }
};

// ---- The check --------------------------------------------------------------------

TEST_F(RecoveryTest, CheckNamesEveryFaultAndPassesOnlyAGoodCatalogue) {
  for (const DamageCase& c : kDamages) {
    SCOPED_TRACE(c.pszName);
    const CString strFile = CString("C:\\Check\\") + c.pszName + ".mdb";
    MakeDamaged(strFile, c.eDamage);
    const std::string strBefore = fs::is_regular_file(Host(strFile)) ? Read(strFile) : std::string();
    const DatabaseVerdict verdict = ExamineDatabaseFile(strFile, Template(), nullptr);
    EXPECT_EQ(DatabaseCheck::Damaged, verdict.eCheck);
    EXPECT_FALSE(verdict.bMissing);
    EXPECT_EQ(0u, verdict.strFault.str().find(c.pszFault)) << verdict.strFault.GetString();
    // Looked at, never changed.
    if (!strBefore.empty()) {
      EXPECT_EQ(strBefore, Read(strFile));
    }
  }

  // A FIFO is never opened: opening it would wait for a writer.
  MakeDir("C:\\Check");
  ASSERT_EQ(0, mkfifo(Host("C:\\Check\\fifo.mdb").c_str(), 0600));
  DatabaseVerdict fifo = ExamineDatabaseFile("C:\\Check\\fifo.mdb", Template(), nullptr);
  EXPECT_EQ(DatabaseCheck::Damaged, fifo.eCheck);
  EXPECT_EQ(CString("is not a regular file (a FIFO, socket or device)"), fifo.strFault);

  // Nothing there: not damage, but said so.
  const DatabaseVerdict missing = ExamineDatabaseFile("C:\\Check\\none.mdb", Template(), nullptr);
  EXPECT_EQ(DatabaseCheck::Unknown, missing.eCheck);
  EXPECT_TRUE(missing.bMissing);

  // A good catalogue passes, also with a table and a column of its own.
  MakeCopyWithFolder("C:\\Check\\good.mdb", "C:\\Good");
  EXPECT_EQ(DatabaseCheck::Sound, ExamineDatabaseFile("C:\\Check\\good.mdb", Template(), nullptr).eCheck);
  Exec("C:\\Check\\good.mdb", "CREATE TABLE extra (x); ALTER TABLE folder_info ADD COLUMN note TEXT;");
  const DatabaseVerdict extra = ExamineDatabaseFile("C:\\Check\\good.mdb", Template(), nullptr);
  EXPECT_EQ(DatabaseCheck::Sound, extra.eCheck) << extra.strFault.GetString();
  EXPECT_FALSE(extra.bReadOnly);

  // Without a schema file only the tables asked for are looked at: the
  // missing column is not seen, a missing table is.
  const char* const tables[] = {"folder_info", "file_info", nullptr};
  EXPECT_EQ(DatabaseCheck::Sound, CheckDatabaseFile("C:\\Check\\MissingColumn.mdb", tables));
  EXPECT_EQ(DatabaseCheck::Damaged, CheckDatabaseFile("C:\\Check\\WrongSchema.mdb", tables));
  // A schema file that cannot be read falls back to those tables too.
  EXPECT_EQ(DatabaseCheck::Sound,
            ExamineDatabaseFile("C:\\Check\\MissingColumn.mdb", "C:\\Check\\no-template.mdb", tables).eCheck);
}

TEST_F(RecoveryTest, CheckTellsAFileThatCannotBeWritten) {
  MakeCopyWithFolder("C:\\Check\\good.mdb", "C:\\Good");
  if (!MakeReadOnlyFile("C:\\Check\\good.mdb")) GTEST_SKIP() << "this machine cannot make a file read-only";
  const DatabaseVerdict verdict = ExamineDatabaseFile("C:\\Check\\good.mdb", Template(), nullptr);
  EXPECT_EQ(DatabaseCheck::Sound, verdict.eCheck);
  EXPECT_TRUE(verdict.bReadOnly);
}

// ---- The recovery order ----------------------------------------------------------------

// Which safety copy holds the user's last change: QD70.bak (QD70_bak.mdb
// then holds an older state), or QD70_bak.mdb alone.
enum class Holder { Bak, BakMdb };

class DamagedWithSafetyCopyTest : public RecoveryTest,
                                  public ::testing::WithParamInterface<std::tuple<DamageCase, Holder>> {};

TEST_P(DamagedWithSafetyCopyTest, KeepsTheUserLastChangeAndMovesTheDamageAsideOnce) {
  const DamageCase& c = std::get<0>(GetParam());
  const Holder eHolder = std::get<1>(GetParam());
  const CString strHolder = DataFile(eHolder == Holder::Bak ? "QD70.bak" : "QD70_bak.mdb");
  MakeCopyWithFolder(strHolder, kUserChange);
  if (eHolder == Holder::Bak) MakeCopyWithFolder(DataFile("QD70_bak.mdb"), "C:\\Older");
  MakeDamaged(DB(), c.eDamage);
  const std::string strDamaged = c.eDamage == Damage::Directory || c.eDamage == Damage::DanglingLink ? "" : Read(DB());

  CDBManager* pManager = GetDefaultDBManager();

  ASSERT_TRUE(pManager->IsUsable());
  EXPECT_FALSE(pManager->m_bReadOnly);
  ASSERT_TRUE(pManager->m_pDB->IsOpen());
  EXPECT_TRUE(pManager->m_pFolderInfo->IsFolderCatalogued(kUserChange));
  EXPECT_FALSE(pManager->m_pFolderInfo->IsFolderCatalogued("C:\\Lost"));
  EXPECT_FALSE(CDBManager::IsMadeFromTemplate(DB()));
  // The copy that was used took the catalogue's place.
  EXPECT_FALSE(Exists(strHolder));

  // Moved aside once, whole, under a dated name, and the log says which
  // file, why, and where it went.
  const std::vector<std::string> aside = NamesStartingWith("QD70.mdb.damaged-");
  ASSERT_EQ(1u, aside.size());
  const CString strAside = m_strData + "\\" + aside[0].c_str();
  EXPECT_TRUE(IsTheDamagedThing(Host(strAside), c.eDamage));
  if (!strDamaged.empty()) {
    EXPECT_EQ(strDamaged, Read(strAside));
  }
  const std::string strLog = ReadLog();
  EXPECT_NE(std::string::npos, strLog.find("Catalogue " + DB().str() + " " + c.pszFault)) << strLog;
  EXPECT_EQ(1u, CountOf(strLog, "moved aside as " + strAside.str()));
  EXPECT_NE(std::string::npos, strLog.find("restored from " + strHolder.str()));

  // The next change, and the shut-down: both safety copies hold both.
  ASSERT_TRUE(pManager->m_pFolderInfo->AddFolder("C:\\NextChange"));
  QDDB_UnInItDB();
  for (const char* pszCopy : {"QD70.mdb", "QD70.bak", "QD70_bak.mdb"}) {
    SCOPED_TRACE(pszCopy);
    EXPECT_TRUE(Holds(DataFile(pszCopy), kUserChange));
    EXPECT_TRUE(Holds(DataFile(pszCopy), "C:\\NextChange"));
  }

  // The next run finds a good catalogue: nothing more is moved aside.
  CDBManager* pAgain = GetDefaultDBManager();
  EXPECT_TRUE(pAgain->m_pFolderInfo->IsFolderCatalogued(kUserChange));
  EXPECT_EQ(1u, NamesStartingWith("QD70.mdb.damaged-").size());
  EXPECT_EQ(1u, CountOf(ReadLog(), "moved aside as "));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedWithSafetyCopyTest,
                         ::testing::Combine(::testing::ValuesIn(kDamages),
                                            ::testing::Values(Holder::Bak, Holder::BakMdb)),
                         [](const ::testing::TestParamInfo<std::tuple<DamageCase, Holder>>& info) {
                           return std::string(std::get<0>(info.param).pszName) +
                                  (std::get<1>(info.param) == Holder::Bak ? "_InQD70Bak" : "_InQD70BakMdb");
                         });

TEST_F(RecoveryTest, EveryDamagedCopyIsMovedAsideUnderItsOwnNameAndTheTemplateServes) {
  MakeDamaged(DB(), Damage::RandomBytes);
  MakeDamaged(DataFile("QD70.bak"), Damage::ZeroBytes);
  MakeDamaged(DataFile("QD70_bak.mdb"), Damage::MissingColumn);
  const std::string strBakMdb = Read(DataFile("QD70_bak.mdb"));

  CDBManager* pManager = GetDefaultDBManager();

  ASSERT_TRUE(pManager->m_pDB->IsOpen());
  EXPECT_FALSE(pManager->m_pFolderInfo->IsFolderCatalogued("C:\\Lost"));
  EXPECT_TRUE(pManager->m_pFolderInfo->AddFolder("C:\\Docs"));
  EXPECT_TRUE(CDBManager::IsMadeFromTemplate(DB()));
  for (const char* pszName : {"QD70.mdb", "QD70.bak", "QD70_bak.mdb"}) {
    SCOPED_TRACE(pszName);
    EXPECT_EQ(1u, NamesStartingWith(std::string(pszName) + ".damaged-").size());
  }
  EXPECT_EQ(strBakMdb, Read(m_strData + "\\" + NamesStartingWith("QD70_bak.mdb.damaged-")[0].c_str()));
  const std::string strLog = ReadLog();
  EXPECT_NE(std::string::npos, strLog.find("Safety copy " + DataFile("QD70.bak").str() + " is empty (0 bytes)"));
  EXPECT_NE(std::string::npos,
            strLog.find("Safety copy " + DataFile("QD70_bak.mdb").str() + " lacks column file_info.image_width"));
  EXPECT_NE(std::string::npos, strLog.find("Catalogue " + DB().str() + " made from the template"));
}

TEST_F(RecoveryTest, MissingCatalogueTakesQD70BakMdbWhenQD70BakIsGone) {
  MakeCopyWithFolder(DataFile("QD70_bak.mdb"), kUserChange);
  CDBManager* pManager = GetDefaultDBManager();
  EXPECT_TRUE(pManager->m_pFolderInfo->IsFolderCatalogued(kUserChange));
  EXPECT_FALSE(CDBManager::IsMadeFromTemplate(DB()));
  EXPECT_EQ(std::vector<std::string>{"QD70.mdb"}, NamesStartingWith("QD70"));  // nothing moved aside
}

// The side files of a damaged catalogue belong to it: a journal left
// behind would be played into the safety copy that takes its place.
TEST_F(RecoveryTest, TheJournalOfADamagedCatalogueGoesAsideWithIt) {
  MakeCopyWithFolder(DataFile("QD70.bak"), kUserChange);
  MakeDamaged(DB(), Damage::Directory);
  Write(DataFile("QD70.mdb-journal"), std::string(1024, 'J'));

  CDBManager* pManager = GetDefaultDBManager();

  EXPECT_TRUE(pManager->m_pFolderInfo->IsFolderCatalogued(kUserChange));
  EXPECT_FALSE(Exists(DataFile("QD70.mdb-journal")));
  // The catalogue and its journal, under one dated name.
  const std::vector<std::string> aside = NamesStartingWith("QD70.mdb.damaged-");
  ASSERT_EQ(2u, aside.size());
  EXPECT_EQ(aside[0] + "-journal", aside[1]);
  EXPECT_EQ(std::string(1024, 'J'), Read(m_strData + "\\" + aside[1].c_str()));
}

TEST_F(RecoveryTest, MovingAsideTakesEverySideFileAndNeverMeetsAnEarlierName) {
  const CString strFile = "C:\\Aside\\QD70.mdb";
  const COleDateTime dtStamp(2024, 2, 3, 4, 5, 6);
  for (int nRound = 0; nRound < 3; ++nRound) {
    SCOPED_TRACE(nRound);
    Write(strFile, "round " + std::to_string(nRound));
    for (const char* pszSide : {"-journal", "-wal", "-shm"}) Write(strFile + pszSide, pszSide);
    const CString strAside = MoveDatabaseAside(strFile, "damaged", dtStamp);
    const CString strExpect = nRound == 0 ? CString("C:\\Aside\\QD70.mdb.damaged-20240203-040506")
                                          : CString("C:\\Aside\\QD70.mdb.damaged-20240203-040506-") +
                                                std::to_string(nRound + 1).c_str();
    EXPECT_EQ(strExpect, strAside);
    EXPECT_EQ("round " + std::to_string(nRound), Read(strAside));
    for (const char* pszSide : {"-journal", "-wal", "-shm"}) {
      EXPECT_FALSE(Exists(strFile + pszSide)) << pszSide;
      EXPECT_EQ(pszSide, Read(strAside + pszSide));
    }
  }
  // Nothing to move: empty, and nothing made.
  SetLastError(0);
  EXPECT_TRUE(MoveDatabaseAside(strFile, "damaged", dtStamp).IsEmpty());
  EXPECT_NE(0u, GetLastError());
}

// ---- The shut-down ----------------------------------------------------------------------

// Sets a file's last-write time to a local date and time.
void SetLocalWriteTime(const std::string& strHost, int nYear, int nMonth, int nDay, int nHour, int nMinute,
                       int nSecond) {
  std::tm tmLocal = {};
  tmLocal.tm_year = nYear - 1900;
  tmLocal.tm_mon = nMonth - 1;
  tmLocal.tm_mday = nDay;
  tmLocal.tm_hour = nHour;
  tmLocal.tm_min = nMinute;
  tmLocal.tm_sec = nSecond;
  tmLocal.tm_isdst = -1;
  const time_t t = std::mktime(&tmLocal);
  utimbuf times = {t, t};
  ASSERT_EQ(0, utime(strHost.c_str(), &times));
}

TEST_F(RecoveryTest, ShutDownKeepsAGoodCopyAsideBeforeATemplateMadeCatalogueReplacesIt) {
  // The catalogue was made from the template (no good copy could be had
  // when it was opened); the good copies turn up afterwards.
  CDBManager* pManager = GetDefaultDBManager();
  ASSERT_TRUE(CDBManager::IsMadeFromTemplate(DB()));
  ASSERT_TRUE(pManager->m_pFolderInfo->AddFolder("C:\\Session"));
  MakeCopyWithFolder(DataFile("QD70.bak"), kUserChange);
  MakeCopyWithFolder(DataFile("QD70_bak.mdb"), kUserChange);
  SetLocalWriteTime(Host(DataFile("QD70.bak")), 2023, 4, 5, 6, 7, 8);
  SetLocalWriteTime(Host(DataFile("QD70_bak.mdb")), 2023, 4, 5, 6, 7, 9);

  QDDB_UnInItDB();

  // Each good copy is kept under its own date; the new copies hold the
  // session.
  EXPECT_TRUE(Holds(DataFile("QD70.bak.kept-20230405-060708"), kUserChange));
  EXPECT_TRUE(Holds(DataFile("QD70_bak.mdb.kept-20230405-060709"), kUserChange));
  for (const char* pszCopy : {"QD70.bak", "QD70_bak.mdb"}) {
    SCOPED_TRACE(pszCopy);
    EXPECT_TRUE(Holds(DataFile(pszCopy), "C:\\Session"));
    EXPECT_FALSE(Holds(DataFile(pszCopy), kUserChange));
  }
  EXPECT_NE(std::string::npos, ReadLog().find("the safety copy " + DataFile("QD70.bak").str() + " is kept as " +
                                              DataFile("QD70.bak.kept-20230405-060708").str()));
  EXPECT_FALSE(CDBManager::IsMadeFromTemplate(DB()));

  // The next shut-down copies a catalogue that the copies already hold:
  // nothing more is kept.
  CDBManager* pAgain = GetDefaultDBManager();
  ASSERT_TRUE(pAgain->m_pFolderInfo->AddFolder("C:\\SecondSession"));
  QDDB_UnInItDB();
  size_t nKept = 0;
  for (const std::string& name : List(m_strData)) nKept += name.find(".kept-") != std::string::npos;
  EXPECT_EQ(2u, nKept);
  EXPECT_TRUE(Holds(DataFile("QD70.bak"), "C:\\SecondSession"));
}

TEST_F(RecoveryTest, ShutDownNeverCopiesACatalogueThatIsNotGood) {
  for (const DamageCase& c : kDamages) {
    SCOPED_TRACE(c.pszName);
    // No manager opened the catalogue in this run: it is as the damage left it.
    MakeCopyWithFolder(DataFile("QD70.bak"), kUserChange);
    MakeCopyWithFolder(DataFile("QD70_bak.mdb"), kUserChange);
    const std::string strBak = Read(DataFile("QD70.bak")), strBakMdb = Read(DataFile("QD70_bak.mdb"));
    MakeDamaged(DB(), c.eDamage);

    QDDB_UnInItDB();

    EXPECT_EQ(strBak, Read(DataFile("QD70.bak")));
    EXPECT_EQ(strBakMdb, Read(DataFile("QD70_bak.mdb")));
    EXPECT_NE(std::string::npos,
              ReadLog().find(DB().str() + " " + c.pszFault))
        << "the log says why the copies were kept";
    fs::remove_all(Host(DB()));
  }
}

// ---- Read-only catalogues ------------------------------------------------------------------

TEST_F(RecoveryTest, CatalogueFileThatCannotBeWrittenIsReadThroughItsWorkingCopy) {
  MakeCopyWithFolder(DB(), kUserChange);
  const std::string strBefore = Read(DB());
  if (!MakeReadOnlyFile(DB())) GTEST_SKIP() << "this machine cannot make a file read-only";

  CDBManager* pManager = GetDefaultDBManager();

  ASSERT_TRUE(pManager->m_pDB->IsOpen());
  EXPECT_TRUE(pManager->m_bReadOnly);
  EXPECT_TRUE(pManager->m_pFolderInfo->IsFolderCatalogued(kUserChange));
  EXPECT_FALSE(pManager->m_pFolderInfo->AddFolder("C:\\New"));
  CString strWork;
  ASSERT_TRUE(GetQDFilePath(10, strWork));
  EXPECT_NE(std::string::npos, pManager->m_pDB->GetConnectionString().str().find(strWork.str()));
  EXPECT_NE(std::string::npos, ReadLog().find("Catalogue " + DB().str() + " cannot be written, used read-only"));
  QDDB_UnInItDB();
  EXPECT_EQ(strBefore, Read(DB()));
}

TEST_F(RecoveryTest, DamagedCatalogueInAReadOnlyDirectoryIsReadFromItsSafetyCopy) {
  MakeDir(m_strData + "\\Disc");
  const CString strDisc = m_strData + "\\Disc";
  MakeDamaged(strDisc + "\\QD70.mdb", Damage::RandomBytes);
  MakeCopyWithFolder(strDisc + "\\QD70.bak", kUserChange);
  const std::vector<std::string> before = List(strDisc);
  if (!MakeReadOnlyDir(strDisc)) GTEST_SKIP() << "this machine cannot make a directory read-only";

  CDBManager manager(strDisc + "\\QD70.mdb", NULL);

  ASSERT_TRUE(manager.m_pDB->IsOpen());
  EXPECT_TRUE(manager.m_bReadOnly);
  EXPECT_TRUE(manager.m_pFolderInfo->IsFolderCatalogued(kUserChange));
  EXPECT_EQ(before, List(strDisc));  // nothing could be moved, and nothing was
  const std::string strLog = ReadLog();
  EXPECT_NE(std::string::npos, strLog.find("is not a database, cannot be moved aside in a read-only directory"));
  EXPECT_NE(std::string::npos, strLog.find("read from its safety copy " + (strDisc + "\\QD70.bak").str()));
}

TEST_F(RecoveryTest, ReadOnlyDataDirectoryWorksThroughThePerUserWorkingDirectory) {
  MakeCopyWithFolder(DB(), kUserChange);
  if (!MakeReadOnlyDir(m_strData)) GTEST_SKIP() << "this machine cannot make a directory read-only";

  CDBManager* pManager = GetDefaultDBManager();

  ASSERT_TRUE(pManager->m_pDB->IsOpen()) << ReadLog();
  EXPECT_TRUE(pManager->m_bReadOnly);
  EXPECT_TRUE(pManager->m_pFolderInfo->IsFolderCatalogued(kUserChange));
  std::string strWorkWin;
  ASSERT_TRUE(qd::win32::ToWindowsPath(m_drive->CacheHome() + "/quilldesk/ReadOnlyWork", strWorkWin));
  EXPECT_NE(std::string::npos, pManager->m_pDB->GetConnectionString().str().find(strWorkWin + "\\QD70.mdb"));
  EXPECT_TRUE(fs::is_regular_file(m_drive->CacheHome() + "/quilldesk/ReadOnlyWork/QD70.mdb"));
  EXPECT_NE(std::string::npos, ReadLog().find("working copies go to " + strWorkWin));
}

TEST_F(RecoveryTest, CatalogueThatCannotBeOpenedSaysWhichAndWhy) {
  // A read-only medium with a damaged catalogue, no copies, and no
  // directory where a working copy could be made.
  const CString strDisc = "C:\\Disc";
  MakeDamaged(strDisc + "\\QD70.mdb", Damage::ZeroBytes);
  MakeDir("C:\\Locked");
  if (!MakeReadOnlyDir(strDisc) || !MakeReadOnlyDir("C:\\Locked"))
    GTEST_SKIP() << "this machine cannot make a directory read-only";
  qd::win32::SetEnvSettingOverride("QDDB_READONLY_DIR", Host("C:\\Locked") + "/Work");
  qd::win32::SetEnvSettingOverride("XDG_CACHE_HOME", Host("C:\\Locked") + "/cache");
  qd::win32::SetEnvSettingOverride("HOME", Host("C:\\Locked") + "/home");
  MakeDir("C:\\Docs");

  CDBManager* pManager = GetDBManagerByPath(strDisc, TRUE);
  ASSERT_TRUE(pManager->IsUsable());
  EXPECT_FALSE(pManager->m_pDB->IsOpen());
  CItemFolder* pFolder = reinterpret_cast<CItemFolder*>(0x1);
  bool bThrown = false;
  try {
    pManager->GetFolder("C:\\Docs", pFolder);
  } catch (CADOException* e) {
    bThrown = true;
    char szText[512] = {};
    ASSERT_TRUE(e->GetErrorMessage(szText, sizeof(szText)));
    EXPECT_NE(nullptr, std::strstr(szText, "catalogue C:\\Disc\\QD70.mdb (read-only) cannot be opened")) << szText;
    e->Delete();
  }
  EXPECT_TRUE(bThrown);
  EXPECT_EQ(nullptr, pFolder);
  EXPECT_NE(std::string::npos, ReadLog().find("is empty (0 bytes), cannot be moved aside in a read-only directory"));
}

}  // namespace
