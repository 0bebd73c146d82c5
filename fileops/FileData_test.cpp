// Tests of QDDB_DeleteFileData, QDDB_ClearFileData and
// QDDB_GetAnnoWavFilePath through the exports: the entry leaving the folder
// the host shows (in place, one 0x464 per entry that moves up) or another
// folder (no message), stack pages, side files in the Work tree and property
// rows read with the engine's API, the manager let go, the log lines, bad
// paths and a read-only catalogue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileops/FileOpsTestFixture.h"
#include "testsupport/ExpectAdo.h"

namespace qd::test {
namespace {

class FileDataTest : public FileOpsTest {
 protected:
  static void DeleteData(const CString& strFile) {
    CString strPath = strFile;
    QDDB_DeleteFileData(strPath);
  }
  static void ClearData(const CString& strFile) {
    CString strPath = strFile;
    QDDB_ClearFileData(strPath);
  }
  // 0x464 with lParam 0 (a row the host shows changed): the places, in order.
  std::vector<WPARAM> RowNotices() {
    m_pWnd->Pump();
    std::vector<WPARAM> places;
    for (const RecordedMessage& m : m_pWnd->MessagesOf(kItemUpdate))
      if (m.lParam == 0) places.push_back(m.wParam);
    return places;
  }
  CString WorkDir() const { return m_strData + "\\Work"; }
  long FileID(const CString& strFile) { return GetDBManagerByPath(_GetPathName(strFile))->GetFileIDByPath(strFile); }
};

TEST_F(FileDataTest, TheShownFolderLosesTheEntryInPlaceAndNotifiesEachMovedOne) {
  Files("C:\\Shown", {"a.txt", "b.txt", "c.txt", "d.txt"});
  CItemFolder* pFolder = Show("C:\\Shown");
  ASSERT_EQ("0:a.txt 1:b.txt 2:c.txt 3:d.txt", FolderLayout(pFolder));
  RemoveOnDisk("C:\\Shown\\b.txt");
  DeleteData("C:\\Shown\\b.txt");
  EXPECT_EQ(pFolder, GetDBManagerByPath("C:\\Shown")->m_pCurFolder) << "the shown folder stays the host's";
  EXPECT_EQ("0:a.txt 1:c.txt 2:d.txt", FolderLayout(pFolder));
  EXPECT_EQ((std::vector<WPARAM>{1, 2}), RowNotices());
  EXPECT_EQ("0:a.txt 1:c.txt 2:d.txt", Reloaded("C:\\Shown"));
}

TEST_F(FileDataTest, AnotherFolderLosesTheEntryWithoutAMessage) {
  Files("C:\\Other", {"x.txt", "y.txt", "z.txt"});
  Catalogue("C:\\Other");
  Files("C:\\Shown", {"a.txt"});
  CItemFolder* pShown = Show("C:\\Shown");
  RemoveOnDisk("C:\\Other\\x.txt");
  DeleteData("C:\\other\\x.txt");
  EXPECT_EQ("0:y.txt 1:z.txt", Reloaded("C:\\Other"));
  EXPECT_TRUE(RowNotices().empty());
  EXPECT_EQ("0:a.txt", FolderLayout(pShown));
  EXPECT_EQ(0, GetDefaultDBManager()->GetLiveFolderCount()) << "the folder built for the call is released";
}

TEST_F(FileDataTest, APageOfAStackLeavesItsStack) {
  Files("C:\\Stacks", {"a.txt", "p0.txt", "p1.txt", "p2.txt", "z.txt"});
  CItemFolder* pFolder = Show("C:\\Stacks");
  CPtrList list(10);
  for (const char* psz : {"p2.txt", "p1.txt", "p0.txt"}) list.AddTail(pFolder->GetItemFile(CString(psz), FALSE));
  ASSERT_NE(nullptr, pFolder->StackFile(&list));
  ASSERT_EQ("0:a.txt 1:p0.txt+p1.txt+p2.txt 2:z.txt", FolderLayout(pFolder));
  RemoveOnDisk("C:\\Stacks\\p1.txt");
  DeleteData("C:\\Stacks\\p1.txt");
  EXPECT_EQ("0:a.txt 1:p0.txt+p2.txt 2:z.txt", FolderLayout(pFolder));
  EXPECT_EQ("0:a.txt 1:p0.txt+p2.txt 2:z.txt", Reloaded("C:\\Stacks"));
}

TEST_F(FileDataTest, BadPathsAndNoCurrentCatalogueChangeNothing) {
  Files("C:\\Keep", {"k.txt", "l.txt"});
  Files("C:\\Keep\\Sub", {"s.txt"});
  Catalogue("C:\\Keep");
  Files("C:\\Never", {"n.txt"});
  g_pCurDBManager = NULL;
  DeleteData("C:\\Keep\\k.txt");
  EXPECT_EQ("0:k.txt 1:l.txt", Reloaded("C:\\Keep")) << "without a current catalogue nothing happens";
  Show("C:\\Keep");
  const auto rows = FolderRows(DefaultFile());
  const long long nFiles = Count(DefaultFile(), "SELECT count(*) FROM file_info");
  for (const char* psz : {"", "C:\\Keep\\", "C:\\Keep\\Sub", "C:\\Keep\\.", "C:\\Keep\\..", "C:\\Keep\\*",
                          "C:\\Keep\\k?txt", "C:\\Keep\\missing.txt", "C:\\Never\\gone.txt", "k.txt"}) {
    SCOPED_TRACE(psz);
    DeleteData(psz);
    ClearData(psz);
    CString strPath(psz), strAno("ano"), strOcr("ocr"), strWav("wav");
    QDDB_GetAnnoWavFilePath(strPath, strAno, strOcr, strWav);
    EXPECT_EQ("ano|ocr|wav", strAno.str() + "|" + strOcr.str() + "|" + strWav.str());
    EXPECT_EQ(rows, FolderRows(DefaultFile())) << "no folder row is made or changed";
    EXPECT_EQ(nFiles, Count(DefaultFile(), "SELECT count(*) FROM file_info"));
    EXPECT_EQ("0:k.txt 1:l.txt", Reloaded("C:\\Keep"));
  }
}

// The entry cannot leave a read-only catalogue's folder: code 1 reaches the
// host, nothing changed, the folder built for the call released.
TEST_F(FileDataTest, AReadOnlyCatalogueLetsCodeOneReachTheHost) {
  Files("C:\\Ro", {"a.txt", "b.txt"});
  ASSERT_TRUE(CopyFile(Template(), "C:\\Ro\\QD70.mdb", FALSE));
  Catalogue("C:\\Ro");
  Write("C:\\Ro\\new.txt", "not catalogued yet");
  Files("C:\\Shown", {"s.txt"});
  RemoveAllDBManagers();
  g_pCurDBManager = NULL;
  if (!MakeReadOnlyDir("C:\\Ro")) GTEST_SKIP() << "this machine cannot make a directory read-only";
  Show("C:\\Shown");
  CDBManager* pRo = GetDBManagerByPath("C:\\Ro");
  ASSERT_TRUE(pRo->m_bReadOnly);
  const auto rows = FolderRows(OwnFile("C:\\Ro"));
  qd::testsupport::ExpectReadOnlyThrow([&] { DeleteData("C:\\Ro\\a.txt"); });
  EXPECT_EQ(0, pRo->GetLiveFolderCount());
  EXPECT_EQ("0:a.txt 1:b.txt", Reloaded("C:\\Ro"));
  EXPECT_EQ(rows, FolderRows(OwnFile("C:\\Ro")));
  // Nothing is named for a file the read-only catalogue does not know, and
  // nothing is thrown.
  CString strNew("C:\\Ro\\new.txt"), strAno("ano"), strOcr("ocr"), strWav("wav");
  EXPECT_TRUE(QDDB_GetAnnoWavFilePath(strNew, strAno, strOcr, strWav));
  EXPECT_EQ("ano|ocr|wav", strAno.str() + "|" + strOcr.str() + "|" + strWav.str());
}

// The side files in the catalogue's Work tree, the page annotations of the
// file and its property rows go; another file's, and names that only look
// alike, stay. The manager of another catalogue is let go afterwards; the
// current one is kept.
TEST_F(FileDataTest, ClearFileDataDeletesSideFilesPagesAndPropertiesOfThatFileOnly) {
  Files("C:\\Side", {"a.txt", "b.txt"});
  Catalogue("C:\\Side");
  SetKey("C:\\Side\\a.txt", "alpha");
  SetKey("C:\\Side\\b.txt", "beta");
  const long lA = FileID("C:\\Side\\a.txt");
  const long lB = FileID("C:\\Side\\b.txt");
  ASSERT_GT(lA, 0);
  const std::string a = std::to_string(lA), b = std::to_string(lB);
  const std::vector<std::string> gone = {"ANNODB\\" + a + ".ano", "WAVEDB\\" + a + ".wav", "DATDB\\" + a + ".ifo",
                                         "ANNODB\\" + a + "-1.ano", "ANNODB\\" + a + "-12.ano"};
  const std::vector<std::string> kept = {"ANNODB\\" + b + ".ano", "ANNODB\\" + a + "-1x.ano", "ANNODB\\" + a + "0-1.ano",
                                         "ANNODB\\" + a + "-.ano", "ANNODB\\" + b + "-1.ano", "DATDB\\" + b + ".ifo"};
  for (const auto& list : {gone, kept})
    for (const std::string& name : list) Write(WorkDir() + "\\" + name.c_str(), "side");
  RemoveOnDisk("C:\\Side\\a.txt");
  DeleteData("C:\\Side\\a.txt");
  ClearData("C:\\Side\\a.txt");
  for (const std::string& name : gone) EXPECT_FALSE(Exists(WorkDir() + "\\" + name.c_str())) << name;
  for (const std::string& name : kept) EXPECT_TRUE(Exists(WorkDir() + "\\" + name.c_str())) << name;
  EXPECT_EQ(0, Count(DefaultFile(), "SELECT count(*) FROM property_info WHERE file_id = " + a));
  EXPECT_EQ(1, Count(DefaultFile(), "SELECT count(*) FROM property_info WHERE file_id = " + b));

  // A file catalogued after the manager's own cursor read its rows (above).
  Write("C:\\Side\\late.txt", "late");
  Catalogue("C:\\Side");
  SetKey("C:\\Side\\late.txt", "late");
  ASSERT_EQ(1, Count(DefaultFile(), "SELECT count(*) FROM property_info WHERE keyword_data = 'late'"));
  RemoveOnDisk("C:\\Side\\late.txt");
  DeleteData("C:\\Side\\late.txt");
  ClearData("C:\\Side\\late.txt");
  EXPECT_EQ(0, Count(DefaultFile(), "SELECT count(*) FROM property_info WHERE keyword_data = 'late'"));

  // A shared folder's catalogue: its manager is let go unless current.
  Files("C:\\Own", {"o.txt", "p.txt"});
  ASSERT_TRUE(CopyFile(Template(), "C:\\Own\\QD70.mdb", FALSE));
  Catalogue("C:\\Own");
  SetKey("C:\\Own\\o.txt", "own");
  ASSERT_EQ(1, Count(OwnFile("C:\\Own"), "SELECT count(*) FROM property_info"));
  Show("C:\\Side");
  ClearData("C:\\Own\\o.txt");
  EXPECT_EQ(0, Count(OwnFile("C:\\Own"), "SELECT count(*) FROM property_info"));
  void* pFound = nullptr;
  EXPECT_FALSE(g_mapDBManager.Lookup(_GetDBPath("C:\\Own"), pFound)) << "let go";
  CDBManager* pCurrent = g_pCurDBManager;
  ClearData("C:\\Side\\b.txt");
  EXPECT_EQ(pCurrent, g_pCurDBManager);
  EXPECT_EQ(pCurrent, GetDBManagerByPath("C:\\Side")) << "the current manager is kept";
}

TEST_F(FileDataTest, GetAnnoWavFilePathNamesTheSideFilesAndLogsEachStep) {
  Files("C:\\Notes", {"n.txt", "fresh.txt"});
  Catalogue("C:\\Notes");
  const long lN = FileID("C:\\Notes\\n.txt");
  ReadLog();
  CString strFile("C:\\Notes\\n.txt"), strAno, strOcr, strWav;
  ASSERT_TRUE(QDDB_GetAnnoWavFilePath(strFile, strAno, strOcr, strWav));
  const std::string id = std::to_string(lN);
  EXPECT_EQ(std::string(WorkDir()) + "\\ANNODB\\" + id + ".ano", strAno.str());
  EXPECT_EQ(std::string(WorkDir()) + "\\DATDB\\" + id + ".ifo", strOcr.str());
  EXPECT_EQ(std::string(WorkDir()) + "\\WAVEDB\\" + id + ".wav", strWav.str());
  const std::string log = ReadLog();
  const std::vector<std::string> lines = {
      "Begin: QDDB::QDDB_GetAnnoWavFilePath()",
      "strPathName=C:\\Notes : QDDB::QDDB_GetAnnoWavFilePath()",
      "pDBManager: QDDB::QDDB_GetAnnoWavFilePath()",
      "pItemFolder: QDDB::QDDB_GetAnnoWavFilePath()",
      "strAno=" + strAno.str() + ". strDat=" + strOcr.str() + ". strWav=" + strWav.str() +
          ". : QDDB::QDDB_GetAnnoWavFilePath()",
      "bNeedFree : QDDB::QDDB_GetAnnoWavFilePath()",
      "End: QDDB::QDDB_GetAnnoWavFilePath()\r\n"};
  size_t pos = 0;
  for (const std::string& line : lines) {
    const size_t found = log.find(line, pos);
    ASSERT_NE(std::string::npos, found) << "missing or out of order: " << line << "\n" << log;
    pos = found + line.size();
  }
  // The shown folder is used in place: nothing built, nothing to free.
  Show("C:\\Notes");
  const size_t nFreed = CountOf(ReadLog(), "bNeedFree");
  ASSERT_TRUE(QDDB_GetAnnoWavFilePath(strFile, strAno, strOcr, strWav));
  EXPECT_EQ(nFreed, CountOf(ReadLog(), "bNeedFree"));
  // A file on disk the catalogue did not know yet gets its row, as the
  // folder's lookup gives it one.
  Write("C:\\Notes\\later.txt", "x");
  CString strLater("C:\\Notes\\later.txt");
  ASSERT_TRUE(QDDB_GetAnnoWavFilePath(strLater, strAno, strOcr, strWav));
  EXPECT_GT(FileID(strLater), 0);
  EXPECT_EQ(std::string(WorkDir()) + "\\ANNODB\\" + std::to_string(FileID(strLater)) + ".ano", strAno.str());
}

}  // namespace
}  // namespace qd::test
