// CDBManager: finding, restoring, creating, opening through a working copy,
// recovering and destroying a catalogue, and the manager that construction
// left without a catalogue.
#include "catalogue/DBManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <regex>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/QDDB.h"
#include "foundation/db/SafeCopy.h"
#include "foundation/ADODataBase.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetCategoryKeyword.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/ADORecordsetPropertyInfo.h"
#include "foundation/ADORecordsetPropertyKeyword.h"
#include "items/ItemFolder.h"
#include "platform/win32/Syscalls.h"
#include "testsupport/RawDatabase.h"

namespace {

using qd::test::CatalogueTest;

const char kShared[] = "C:\\Shared";
const char kSharedDB[] = "C:\\Shared\\QD70.mdb";

// Records its own deletion, to see the manager delete what it owns.
class CountedFolder : public CItemFolder {
 public:
  explicit CountedFolder(int& nDeleted) : m_nDeleted(nDeleted) {}
  ~CountedFolder() override { ++m_nDeleted; }
  int& m_nDeleted;
};
class CountedThumManager : public CThumManager {
 public:
  explicit CountedThumManager(int& nDeleted) : CThumManager(CString()), m_nDeleted(nDeleted) {}
  ~CountedThumManager() override { ++m_nDeleted; }
  int& m_nDeleted;
};

// Names in strDir that a catalogue or a safety copy moved aside carries.
std::vector<std::string> DamagedNames(const std::vector<std::string>& names) {
  static const std::regex kAside(R"((QD70\.mdb|QD70\.bak|QD70_bak\.mdb)\.damaged-\d{8}-\d{6}(-\d+)?)");
  std::vector<std::string> found;
  for (const std::string& name : names)
    if (std::regex_match(name, kAside)) found.push_back(name);
  return found;
}

// A catalogue that the engine opens but whose table pages are garbage: the
// first page (header and schema) is kept, every later one overwritten.
std::string CorruptTablePages(const std::string& strSound) {
  const size_t nPageSize = ((unsigned char)strSound[16] << 8) | (unsigned char)strSound[17];
  std::string strBad = strSound;
  for (size_t i = nPageSize == 1 ? 65536 : nPageSize; i < strBad.size(); ++i) strBad[i] = (char)0xA5;
  return strBad;
}

TEST_F(CatalogueTest, MissingCatalogueIsCreatedFromTheTemplateAndOpened) {
  MakeDir(kShared);
  CThumManager* pThumbs = new CThumManager(CString());
  g_pThumManager = pThumbs;
  int nWnd = 0;  // any address: the manager only stores the window
  CWnd* pWnd = reinterpret_cast<CWnd*>(&nWnd);

  CDBManager manager(kSharedDB, pWnd);

  EXPECT_TRUE(manager.IsUsable());
  EXPECT_FALSE(manager.m_bReadOnly);
  EXPECT_EQ(NULL, manager.m_pCurFolder);
  EXPECT_EQ(pWnd, manager.m_pNotifyWnd);
  EXPECT_EQ(pThumbs, manager.m_pThumManager);
  EXPECT_EQ(NULL, manager.m_pCategoryThumManager);
  EXPECT_EQ(CString(kSharedDB), manager.m_strDBFile);
  EXPECT_TRUE(manager.m_pDB->IsOpen());
  EXPECT_EQ(Read(Template()), Read(kSharedDB));
  EXPECT_EQ(0, manager.m_pFolderInfo->CountFolders());
  EXPECT_TRUE(manager.m_pFolderInfo->AddFolder("C:\\Docs"));
  EXPECT_TRUE(manager.m_pFolderInfo->IsFolderCatalogued("C:\\Docs"));
}

TEST_F(CatalogueTest, EmptyPathMeansTheDefaultCatalogue) {
  CDBManager manager(CString(), NULL);
  EXPECT_EQ(DataFile("QD70.mdb"), manager.m_strDBFile);
  EXPECT_TRUE(manager.IsUsable());
  EXPECT_TRUE(Exists(DataFile("QD70.mdb")));
  EXPECT_EQ(NULL, manager.m_pThumManager);  // made before the library started
}

TEST_F(CatalogueTest, MissingCatalogueIsRestoredFromQD70Bak) {
  MakeCatalogueWithFolder("C:\\Shared\\QD70.bak", "C:\\Restored");

  CDBManager manager(kSharedDB, NULL);

  ASSERT_TRUE(manager.IsUsable());
  EXPECT_FALSE(Exists("C:\\Shared\\QD70.bak"));
  EXPECT_TRUE(Exists(kSharedDB));
  EXPECT_TRUE(manager.m_pFolderInfo->IsFolderCatalogued("C:\\Restored"));
}

std::atomic<int> g_nRenamesRefused{0};
int RefuseRename(const char*, const char*) {
  ++g_nRenamesRefused;
  errno = EACCES;
  return -1;
}
int RefuseRenameat2(int, const char*, int, const char*, unsigned) {
  ++g_nRenamesRefused;
  errno = EACCES;
  return -1;
}
int RefuseLink(const char*, const char*) {
  ++g_nRenamesRefused;
  errno = EACCES;
  return -1;
}

TEST_F(CatalogueTest, FailedRestoreLeavesAManagerThatRefusesEverything) {
  MakeCatalogueWithFolder("C:\\Shared\\QD70.bak", "C:\\Restored");
  const std::string strBak = Read("C:\\Shared\\QD70.bak");
  g_nRenamesRefused = 0;
  {
    qd::win32::ScopedSyscall rename("rename", reinterpret_cast<qd::win32::SyscallPtr>(&RefuseRename));
    qd::win32::ScopedSyscall renameat2("renameat2", reinterpret_cast<qd::win32::SyscallPtr>(&RefuseRenameat2));
    qd::win32::ScopedSyscall link("link", reinterpret_cast<qd::win32::SyscallPtr>(&RefuseLink));
    ASSERT_TRUE(rename.IsValid() && renameat2.IsValid() && link.IsValid());

    CDBManager* pManager = GetDBManagerByPath(kShared, TRUE);
    ASSERT_NE(nullptr, pManager);
    ASSERT_GT(g_nRenamesRefused.load(), 0) << "the rename of QD70.bak was never attempted";

    EXPECT_FALSE(pManager->IsUsable());
    EXPECT_EQ(NULL, pManager->m_pDB);
    EXPECT_EQ(NULL, pManager->m_pFileInfo);
    EXPECT_EQ(NULL, pManager->m_pFolderInfo);
    EXPECT_EQ(NULL, pManager->m_pCategoryInfo);
    EXPECT_EQ(NULL, pManager->m_pCategoryKeyword);
    EXPECT_EQ(NULL, pManager->m_pPropertyInfo);
    EXPECT_EQ(NULL, pManager->m_pPropertyKeyword);
    // Nothing was made in place of the safety copy, and it is untouched.
    EXPECT_FALSE(Exists(kSharedDB));
    EXPECT_EQ(strBak, Read("C:\\Shared\\QD70.bak"));
    EXPECT_NE(std::string::npos, ReadLog().find("CDBManager::CDBManager()"));

    // It stays registered and goes away like any other.
    EXPECT_EQ(pManager, GetDBManagerByPath(kShared, TRUE));
    RemoveDBManager(pManager);
    EXPECT_EQ(0, g_mapDBManager.GetCount());
  }
}

TEST_F(CatalogueTest, ReadOnlyCatalogueOpensThroughItsWorkingCopy) {
  MakeCatalogueWithFolder(kSharedDB, "C:\\OnDisc");
  const std::string strOriginal = Read(kSharedDB);
  if (!MakeReadOnlyDir(kShared)) GTEST_SKIP() << "this machine cannot make a directory read-only";
  CString strWorkDir;
  ASSERT_TRUE(GetQDFilePath(10, strWorkDir));
  const CString strWorkCopy = strWorkDir + "\\QD70.mdb";

  {
    CDBManager manager(kSharedDB, NULL);
    ASSERT_TRUE(manager.IsUsable());
    EXPECT_TRUE(manager.m_bReadOnly);
    EXPECT_TRUE(Exists(strWorkCopy));
    EXPECT_TRUE(manager.m_pDB->IsOpen());
    EXPECT_NE(std::string::npos, manager.m_pDB->GetConnectionString().str().find(strWorkCopy.str()));

    // Reading works.
    EXPECT_TRUE(manager.m_pFolderInfo->IsFolderCatalogued("C:\\OnDisc"));
    EXPECT_EQ(1, manager.m_pFolderInfo->CountFolders());

    // The table operations refuse quietly...
    EXPECT_FALSE(manager.m_pFolderInfo->AddFolder("C:\\New"));
    EXPECT_EQ(0, m_driver.CountMessages("IDS_ERROR_READLY"));

    // ...and every direct write, on every table, is refused with the
    // read-only message.
    CADORecordset* recordsets[] = {manager.m_pFileInfo,        manager.m_pFolderInfo,
                                   manager.m_pCategoryInfo,    manager.m_pCategoryKeyword,
                                   manager.m_pPropertyInfo,    manager.m_pPropertyKeyword};
    for (CADORecordset* pRecordset : recordsets) {
      SCOPED_TRACE(pRecordset->GetDefaultSQL().GetString());
      for (int nWrite = 0; nWrite < 2; ++nWrite) {
        bool bThrown = false;
        try {
          if (nWrite == 0)
            pRecordset->AddNew();
          else
            pRecordset->Edit();
        } catch (CADOException* e) {
          bThrown = true;
          EXPECT_EQ(CADOException::kReadOnly, e->GetErrorCode());
          e->ReportError();
          e->Delete();
        }
        EXPECT_TRUE(bThrown);
      }
    }
    EXPECT_EQ(12, m_driver.CountMessages("IDS_ERROR_READLY"));
    EXPECT_FALSE(manager.m_pFolderInfo->IsFolderCatalogued("C:\\New"));
  }
  EXPECT_EQ(strOriginal, Read(kSharedDB));

  // The working copy is made afresh by every construction.
  Write(strWorkCopy, "left over from an earlier session");
  CDBManager again(kSharedDB, NULL);
  ASSERT_TRUE(again.IsUsable());
  EXPECT_TRUE(again.m_bReadOnly);
  EXPECT_TRUE(again.m_pFolderInfo->IsFolderCatalogued("C:\\OnDisc"));
  EXPECT_EQ(DatabaseCheck::Sound, CheckDatabaseFile(strWorkCopy, nullptr));
}

// A catalogue that cannot be opened is moved aside and replaced, by the
// second safety copy when there is a sound one, else by the template; a
// damaged safety copy is moved aside under its own name.
struct DamageCase {
  const char* pszName;
  enum { Garbage, CorruptPages, NoTables } eMain;
  enum { NoBak, SoundBak, GarbageBak } eBak;
  bool bExpectBakContent;   // the catalogue in use holds the safety copy's folder
  size_t nExpectAside;      // files moved aside
};

class DamagedCatalogueTest : public CatalogueTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedCatalogueTest, IsMovedAsideAndReplaced) {
  const DamageCase& c = GetParam();
  MakeDir(kShared);
  std::string strMain;
  switch (c.eMain) {
    case DamageCase::Garbage:
      strMain = std::string(4096, 'G');
      break;
    case DamageCase::CorruptPages: {
      MakeCatalogueWithFolder("C:\\Scratch\\QD70.mdb", "C:\\Lost");
      strMain = CorruptTablePages(Read("C:\\Scratch\\QD70.mdb"));
      break;
    }
    case DamageCase::NoTables:
      // A sound database of the engine, but no catalogue: no tables at all.
      strMain = std::string();
      break;
  }
  Write(kSharedDB, strMain);
  std::string strBak;
  if (c.eBak == DamageCase::SoundBak) {
    MakeCatalogueWithFolder("C:\\Scratch2\\QD70.mdb", "C:\\FromBak");
    strBak = Read("C:\\Scratch2\\QD70.mdb");
  } else if (c.eBak == DamageCase::GarbageBak) {
    strBak = std::string(2048, 'B');
  }
  if (c.eBak != DamageCase::NoBak) Write("C:\\Shared\\QD70_bak.mdb", strBak);

  CDBManager manager(kSharedDB, NULL);

  ASSERT_TRUE(manager.IsUsable());
  EXPECT_FALSE(manager.m_bReadOnly);
  EXPECT_TRUE(manager.m_pDB->IsOpen());
  EXPECT_EQ(DatabaseCheck::Sound, CheckDatabaseFile(kSharedDB, nullptr));
  EXPECT_EQ(c.bExpectBakContent, (bool)manager.m_pFolderInfo->IsFolderCatalogued("C:\\FromBak"));
  EXPECT_FALSE(manager.m_pFolderInfo->IsFolderCatalogued("C:\\Lost"));
  EXPECT_TRUE(manager.m_pFolderInfo->AddFolder("C:\\Docs"));

  // Nothing damaged was destroyed: every broken file is still there, whole.
  const std::vector<std::string> aside = DamagedNames(List(kShared));
  ASSERT_EQ(c.nExpectAside, aside.size());
  std::vector<std::string> contents;
  for (const std::string& name : aside) contents.push_back(Read(CString(kShared) + "\\" + name.c_str()));
  EXPECT_NE(contents.end(), std::find(contents.begin(), contents.end(), strMain));
  if (c.eBak == DamageCase::GarbageBak) {
    EXPECT_NE(contents.end(), std::find(contents.begin(), contents.end(), strBak));
  }
  EXPECT_FALSE(Exists("C:\\Shared\\QD70_bak.mdb"));
  EXPECT_EQ(c.nExpectAside, CountOf(ReadLog(), "moved aside as C:\\Shared\\QD70"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedCatalogueTest,
    ::testing::Values(DamageCase{"GarbageWithSoundBak", DamageCase::Garbage, DamageCase::SoundBak, true, 1},
                      DamageCase{"GarbageWithoutBak", DamageCase::Garbage, DamageCase::NoBak, false, 1},
                      DamageCase{"GarbageWithGarbageBak", DamageCase::Garbage, DamageCase::GarbageBak, false, 2},
                      DamageCase{"FailsQuickCheck", DamageCase::CorruptPages, DamageCase::SoundBak, true, 1},
                      DamageCase{"NoCatalogueTables", DamageCase::NoTables, DamageCase::NoBak, false, 1}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.pszName); });

// A catalogue made before the unique keys, holding the duplicates that two
// processes on one folder used to leave: opening it merges them (the file
// row whose id names side files keeps that id) and adds the keys, once.
TEST_F(CatalogueTest, AnOlderCatalogueGetsItsUniqueKeysWhenOpened) {
  MakeDir(CString(kShared) + "\\Docs");
  ASSERT_TRUE(CopyFile(Template(), kSharedDB, FALSE));
  {
    qd::testsupport::RawDatabase db(Host(kSharedDB));
    ASSERT_TRUE(db.DropUniqueKeys());
    ASSERT_TRUE(db.Exec(
        "INSERT INTO folder_info (folder_id, path_name, file_count) VALUES (1, 'C:\\Shared\\Docs', 0),"
        " (2, 'C:\\SHARED\\DOCS', 0);"
        "INSERT INTO file_info (file_id, folder_id, file_name, current_index, image_width) VALUES"
        " (5, 1, 'a.tif', 0, 64), (6, 2, 'a.tif', 0, NULL), (7, 2, 'b.tif', 1, NULL);"));
  }
  // Only file 6 has a side file: its id stays, with file 5's values.
  Write(CString(kShared) + "\\Work\\ANNODB\\6.ano", "annotation");
  {
    CDBManager manager(kSharedDB, NULL);
    ASSERT_TRUE(manager.IsUsable());
    short nSort = 0;
    EXPECT_EQ(2, manager.GetFolderID("C:\\Shared\\docs", nSort, FALSE)) << "the folder with most files";
  }
  qd::testsupport::RawDatabase db(Host(kSharedDB));
  EXPECT_TRUE(db.HasIndex("folder_info_path_key"));
  EXPECT_TRUE(db.HasIndex("file_info_name_key"));
  EXPECT_EQ(1, db.Int("SELECT count(*) FROM folder_info"));
  EXPECT_EQ("6 64|7 0|", db.Text("SELECT group_concat(file_id || ' ' || coalesce(image_width, 0), '|') || '|' "
                                 "FROM (SELECT * FROM file_info WHERE folder_id = 2 ORDER BY file_id)"));
  EXPECT_EQ(1u, CountOf(ReadLog(), "2 duplicate rows merged"));
  // Opened again, the file has its keys: nothing more is done or said.
  { CDBManager again(kSharedDB, NULL); }
  EXPECT_EQ(1u, CountOf(ReadLog(), "Unique keys added"));
}

TEST_F(CatalogueTest, DestructionDeletesWhatTheManagerOwns) {
  int nFolders = 0, nThumbs = 0;
  MakeDir(kShared);
  CDBManager* pManager = new CDBManager(kSharedDB, NULL);
  pManager->m_pCurFolder = new CountedFolder(nFolders);
  pManager->m_pCategoryThumManager = new CountedThumManager(nThumbs);
  g_pCurDBManager = pManager;

  delete pManager;

  EXPECT_EQ(1, nFolders);
  EXPECT_EQ(1, nThumbs);
  EXPECT_EQ(NULL, g_pCurDBManager);
}

TEST_F(CatalogueTest, ManagerMadeBeforeTheLibraryStartedUsesTheCurrentThumbnailManager) {
  CDBManager* pManager = GetDefaultDBManager();
  ASSERT_NE(nullptr, pManager);
  EXPECT_EQ(NULL, pManager->m_pThumManager);
  EXPECT_EQ(NULL, pManager->GetThumManager());

  ASSERT_TRUE(QDDB_InItDB());
  ASSERT_NE(nullptr, g_pThumManager);
  EXPECT_EQ(g_pThumManager, pManager->GetThumManager());
  EXPECT_EQ(g_pThumManager, pManager->m_pThumManager);

  // Once the thumbnail manager is gone the manager no longer reaches it.
  delete g_pThumManager;
  g_pThumManager = NULL;
  EXPECT_EQ(NULL, pManager->GetThumManager());
}

}  // namespace
