// QDDB_ConvertToCommon through the export: keys, fields and side files of
// the records, the walk over the folder rows, the side-file counter, and
// the directories it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "interchange/InterchangeTestFixture.h"
#include "testsupport/HostWindow.h"

namespace qd::test {
namespace {

// Seven files fold into four folder entries, since the five stacked pages appear only in the page
// maps of their two stacks. The walk below therefore has to descend into each stack to see all
// seven side-file numbers.
TEST_F(InterchangeTest, TwoStacksAndAFileGiveOrdinalKeysFieldsAndNumberedSideFiles) {
  Files("C:\\Docs", {"p1.tif", "p2.tif", "q1.tif", "q2.tif", "q3.tif", "Lone.tif", "bare.tif"});
  Stack("C:\\Docs", {"p1.tif", "p2.tif"});
  Stack("C:\\Docs", {"q1.tif", "q2.tif", "q3.tif"});
  // The values go in as key, author, memo, label and zoom. Give skips an empty label, so the
  // backup label is never set here and must come out empty below.
  Give("C:\\Docs", "Lone.tif", {"the key", "the author", "the memo", "", -3}, "annotation", "voice");
  // A side file an earlier export left under a number that a file without
  // side files takes now must not travel with it.
  Write(m_strForm + "\\ANNODB\\17.ano", "stale");
  Write(m_strForm + "\\WAVEDB\\17.wav", "stale");
  m_context.m_lSideFileCounter = 10;

  ASSERT_EQ(1, Export());
  // Map keys hold the upper-cased path, while the records inside keep the spelling on disk, as the
  // path and file name checks show.
  CFolderInfo* pFolder = FolderRecord("C:\\DOCS");
  ASSERT_NE(nullptr, pFolder);
  EXPECT_EQ(1, pFolder->m_lFolderCount);
  EXPECT_EQ(-1, pFolder->m_lCurrentIndex);
  EXPECT_EQ((std::vector<std::string>{"BARE.TIF", "LONE.TIF", "QDSTACK0", "QDSTACK1"}), Keys(pFolder->m_pMapItems));

  auto* pLone = Entry<CFileInfo>(pFolder->m_pMapItems, "LONE.TIF");
  ASSERT_NE(nullptr, pLone);
  EXPECT_EQ("the key", std::string(pLone->m_strProperty1.str()));
  EXPECT_EQ("the author", std::string(pLone->m_strProperty2.str()));
  EXPECT_EQ("the memo", std::string(pLone->m_strProperty3.str()));
  EXPECT_EQ(-3, pLone->m_lZoomSize);
  EXPECT_EQ(-1, pLone->m_lStackIndex);
  EXPECT_EQ("C:\\Docs", std::string(pLone->m_strPath.str()));
  EXPECT_EQ("Lone.tif", std::string(pLone->m_strFileName.str()));
  EXPECT_TRUE(pLone->m_strBackupLabel.IsEmpty() && pLone->m_strReserved.IsEmpty());
  EXPECT_EQ(4u, pLone->m_strYear.GetLength());
  // The month is written without a leading zero, so May would be "5" and not "05". IsEmpty comes
  // first so that the first character of an empty text is not read.
  EXPECT_FALSE(pLone->m_strMonth.IsEmpty() || pLone->m_strMonth[0] == '0');
  EXPECT_EQ("annotation", Read(m_strForm + "\\ANNODB\\" + std::to_string(pLone->m_lSideFile).c_str() + ".ano"));
  EXPECT_EQ("voice", Read(m_strForm + "\\WAVEDB\\" + std::to_string(pLone->m_lSideFile).c_str() + ".wav"));

  // Every file record, page or not, took the next number: 11 to 17.
  std::set<long> numbers;
  long lPages = 0;
  for (const std::string& key : Keys(pFolder->m_pMapItems)) {
    CObject* p = NULL;
    pFolder->m_pMapItems->Lookup(key.c_str(), p);
    // The folder's map mixes file and stack records, so the cast tells which one a key holds; a
    // failed cast gives null and skips its branch.
    if (auto* pFile = dynamic_cast<CFileInfo*>(p)) numbers.insert(pFile->m_lSideFile);
    if (auto* pStack = dynamic_cast<CStackInfo*>(p)) {
      EXPECT_EQ(pStack->m_lPageCount, (long)Keys(pStack->m_pMapPages).size());
      EXPECT_GE(pStack->m_lCurrentIndex, 0);
      for (const std::string& page : Keys(pStack->m_pMapPages)) {
        auto* pPage = Entry<CFileInfo>(pStack->m_pMapPages, page.c_str());
        ASSERT_NE(nullptr, pPage);
        // A page's key is its stack index in decimal, and each page repeats the folder position of
        // its stack.
        EXPECT_EQ(page, std::to_string(pPage->m_lStackIndex));
        EXPECT_EQ(pStack->m_lCurrentIndex, pPage->m_lCurrentIndex);
        numbers.insert(pPage->m_lSideFile);
        ++lPages;
      }
    }
  }
  EXPECT_EQ(5, lPages);
  // Lone, bare and five pages make seven records from a counter of 10. A number given out twice
  // would shrink the set and fail here.
  EXPECT_EQ((std::set<long>{11, 12, 13, 14, 15, 16, 17}), numbers);
  EXPECT_EQ(17, m_context.m_lSideFileCounter);
  // This needs a file other than Lone.tif to take 17, because Lone.tif's own side files would
  // otherwise rightly stand there.
  EXPECT_FALSE(Exists(m_strForm + "\\ANNODB\\17.ano")) << "a stale side file was left to travel";
  EXPECT_FALSE(Exists(m_strForm + "\\WAVEDB\\17.wav"));
}

TEST_F(InterchangeTest, EveryLiveRowIsWalkedWhateverItsIdAndRowsOfNoDirectoryAreLeftAlone) {
  Files("C:\\A", {"a.tif"});
  Files("C:\\B", {"b.tif"});
  Files("C:\\C", {"c.tif"});
  for (const char* dir : {"C:\\A", "C:\\B", "C:\\C"}) WithFolder(dir, [](CItemFolder*) {});
  CString strGone = "C:\\Gone";
  ASSERT_TRUE(GetDefaultDBManager()->m_pFolderInfo->AddFolder(strGone));
  RemoveAllDBManagers();
  {
    // The inner scope closes this connection before the export opens the same catalogue.
    qd::testsupport::RawDatabase db(Host(DataFile("QD70.mdb")));
    ASSERT_TRUE(db.Exec("DELETE FROM folder_info WHERE path_name = 'C:\\B'"));
    // With B deleted and C moved up by 40, the ids have gaps. A walk counting ids up to the number
    // of rows would never reach C.
    ASSERT_TRUE(db.Exec("UPDATE folder_info SET folder_id = folder_id + 40 WHERE path_name = 'C:\\C'"));
  }
  ASSERT_EQ(1, Export());
  EXPECT_EQ((std::vector<std::string>{"C:\\A", "C:\\C"}), Keys(&m_context.m_mapFolder));
  // Three rows remain in the table, but Gone has no directory, so both records carry 2.
  EXPECT_EQ(2, FolderRecord("C:\\A")->m_lFolderCount) << "the count is of the folders written";
  EXPECT_EQ(2, FolderRecord("C:\\C")->m_lFolderCount);
  RemoveAllDBManagers();
  qd::testsupport::RawDatabase db(Host(DataFile("QD70.mdb")));
  EXPECT_EQ(0, db.Int("SELECT file_count FROM folder_info WHERE path_name = 'C:\\Gone'"))
      << "a row of no directory was marked";
}

TEST_F(InterchangeTest, NamesEqualOnceUpperCasedKeepARecordEach) {
  Files("C:\\Twins", {"A.tif", "qdstack0"});
  // The twin by its host name: a Windows path would find A.tif.
  std::ofstream(Host("C:\\Twins") + "/a.tif") << "the twin";
  Files("C:\\Twins", {"s1.tif", "s2.tif"});
  Stack("C:\\Twins", {"s1.tif", "s2.tif"});
  ASSERT_EQ(1, Export());
  CFolderInfo* pFolder = FolderRecord("C:\\TWINS");
  ASSERT_NE(nullptr, pFolder);
  const std::vector<std::string> keys = Keys(pFolder->m_pMapItems);
  ASSERT_EQ(3u, keys.size()) << "qdstack0 has no supported format, so three entries";
  EXPECT_EQ("A.TIF", keys[0]);
  // Only the prefix is checked, so the rest of the suffix stays free. A colon cannot occur in a
  // Windows file name, so such a key cannot clash with that of another file.
  EXPECT_EQ(0u, keys[1].rfind("A.TIF:", 0)) << keys[1];
  EXPECT_EQ("QDSTACK0", keys[2]);
  std::set<std::string> names;
  // Which twin gets the plain key is left open, so the two names are compared as a set.
  for (const char* key : {keys[0].c_str(), keys[1].c_str()})
    names.insert(Entry<CFileInfo>(pFolder->m_pMapItems, key)->m_strFileName.str());
  EXPECT_EQ((std::set<std::string>{"A.tif", "a.tif"}), names);
}

TEST_F(InterchangeTest, TheCounterStepsOverMinusOneAndStopsBeforeItsTop) {
  Files("C:\\Docs", {"a.tif", "b.tif", "c.tif"});
  WithFolder("C:\\Docs", [](CItemFolder*) {});
  m_context.m_lSideFileCounter = -3;
  ASSERT_EQ(1, Export());
  std::set<long> numbers;
  for (const std::string& key : Keys(FolderRecord("C:\\DOCS")->m_pMapItems))
    numbers.insert(Entry<CFileInfo>(FolderRecord("C:\\DOCS")->m_pMapItems, key.c_str())->m_lSideFile);
  // From -3 the three files take -2, 0 and 1; -1 is passed over.
  EXPECT_EQ((std::set<long>{-2, 0, 1}), numbers);

  m_context.RemoveAllFolders();
  // The first file takes INT_MAX - 1 and the second would need INT_MAX, which is refused. The
  // export gives 0, yet the one record already made stays in the context.
  m_context.m_lSideFileCounter = INT_MAX - 2;
  EXPECT_EQ(0, Export()) << "the numbers ran out";
  EXPECT_EQ(INT_MAX - 1, m_context.m_lSideFileCounter);
  ASSERT_NE(nullptr, FolderRecord("C:\\DOCS"));
  EXPECT_EQ(1u, Keys(FolderRecord("C:\\DOCS")->m_pMapItems).size());
}

TEST_F(InterchangeTest, DirectoriesItCannotUseGiveZeroAndNothingWritten) {
  Files("C:\\Docs", {"a.tif"});
  WithFolder("C:\\Docs", [](CItemFolder*) {});
  MakeDir("C:\\Elsewhere");
  Write("C:\\FileForm\\ANNODB", "a file");
  MakeDir("C:\\LinkForm");
  MakeDir("C:\\Target");
  std::filesystem::create_directory_symlink(Host("C:\\Target"), Host("C:\\LinkForm") + "/WAVEDB");
  RemoveAllDBManagers();
  std::filesystem::copy_file(Host(DataFile("QD70.mdb")), Host("C:\\QD70.mdb"));
  struct Case {
    const char* pszDir;
    const char* pszWhy;
  } cases[] = {
      {"", "empty"},
      {"Common", "relative"},
      {"C:\\Elsewhere\\Common", "no catalogue in the parent"},
      {"C:\\FileForm", "ANNODB is a file"},
      {"C:\\LinkForm", "WAVEDB is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWhy);
    m_context.m_strDirectory = c.pszDir;
    EXPECT_EQ(0, Export());
    EXPECT_EQ(0, m_context.m_mapFolder.GetCount());
  }
  EXPECT_FALSE(Exists("C:\\Elsewhere\\Common")) << "a directory was made for nothing";
  // ANNODB could have been made here, so its absence shows that the refusal over WAVEDB left no
  // half-made form behind.
  EXPECT_FALSE(Exists("C:\\LinkForm\\ANNODB"));
  EXPECT_TRUE(List("C:\\Target").empty());
}

TEST_F(InterchangeTest, AFailedSideFileCopyIsReportedAndGivesZero) {
  Files("C:\\Docs", {"a.tif"});
  Give("C:\\Docs", "a.tif", {"k", "", "", "", 0}, "annotation");
  // The form's side file is a directory: the copy onto it fails.
  MakeDir(m_strForm + "\\ANNODB\\1.ano");
  EXPECT_EQ(0, Export());
  ASSERT_NE(nullptr, FolderRecord("C:\\DOCS")) << "the records are still made";
  CStringList faults;
  ASSERT_EQ(1, TakeStorageFaults(faults));
  EXPECT_NE(std::string::npos, std::string(faults.GetHead().str()).find("1.ano"));
}

TEST_F(InterchangeTest, TheHostsFolderManagerAndWorkerStayThroughBothConversions) {
  Files("C:\\Docs", {"a.tif", "b.tif"});
  Files("C:\\Shown", {"s.tif"});
  Give("C:\\Docs", "a.tif", {"key", "", "", "", 0});
  ASSERT_TRUE(QDDB_InItDB());
  HostWindow wnd;
  ASSERT_TRUE(wnd.IsWindow());
  CString strShown = "C:\\Shown";
  CItemFolder* pShown = NULL;
  ASSERT_TRUE(QDDB_GetFolderInfo(strShown, pShown, &wnd, FALSE));
  ASSERT_NE(nullptr, pShown);
  // The manager and folder pointers are kept to compare identity after each conversion; reading
  // s.tif through the folder also shows that its contents survived.
  CDBManager* pHost = g_pCurDBManager;
  ASSERT_NE(nullptr, pHost);
  ASSERT_NE(nullptr, pHost->GetThumbWnd());

  ASSERT_EQ(1, Export());
  EXPECT_EQ(pHost, g_pCurDBManager);
  EXPECT_EQ(pShown, pHost->m_pCurFolder);
  EXPECT_EQ("s.tif", std::string(pShown->GetItemFile(0L)->GetFileName().str()));
  // Without the module the catalogued folders stay; a new one is written.
  Files("C:\\New", {"n.tif"});
  auto* pNew = new CFolderInfo;
  pNew->m_pMapItems = new CMapStringToOb;
  auto* pFile = new CFileInfo;
  pFile->m_strFileName = "n.tif";
  pNew->m_pMapItems->SetAt("N.TIF", pFile);
  // The context owns the hand-built records from here on, and TearDown deletes them through
  // RemoveAllFolders. The folders recorded by the export are still in the map beside this one.
  m_context.m_mapFolder.SetAt("C:\\NEW", pNew);
  ASSERT_EQ(1, Import());
  EXPECT_EQ(pHost, g_pCurDBManager);
  EXPECT_EQ(pShown, pHost->m_pCurFolder);
  EXPECT_EQ(1, pShown->GetFileCount());
  EXPECT_EQ("s.tif", std::string(pShown->GetItemFile(0L)->GetFileName().str()));
  EXPECT_NE(nullptr, pHost->GetThumbWnd()) << "the worker is gone";
  // The worker is started and then ended through the host's own calls, after both conversions have
  // run.
  QDDB_StartImageThread();
  QDDB_ExitThumbnailThread();
}

}  // namespace
}  // namespace qd::test
