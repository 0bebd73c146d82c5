// Tests of CADORecordsetFolderInfo on a fresh catalogue: finding and adding
// folders by path, deleted folders, the tree rename (with its rollback), the
// sort type and catalogue time, and a read-only catalogue refusing writes.
#include "foundation/ADORecordsetFolderInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testsupport/CatalogueFixture.h"
#include "testsupport/EngineFaults.h"

namespace {

class FolderInfoTest : public CatalogueFixture {
 protected:
  long Add(const char* pszPath) {
    short nSort = 99;
    long lID = m_rs.FindOrAddFolder(pszPath, nSort, TRUE);
    EXPECT_NE(-1, lID) << pszPath;
    return lID;
  }
  // Every folder row as id -> path, read through a recordset of its own so
  // that it shows the table and not m_rs's cache.
  std::map<long, std::string> Rows() {
    CADORecordsetFolderInfo rs(m_pDB, FALSE);
    std::map<long, std::string> rows;
    rs.Open();
    if (rs.GetRecordCount() > 0)
      for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) rows[rs.folder_id] = rs.path_name.str();
    return rows;
  }
  CADORecordsetFolderInfo m_rs{m_pDB, FALSE};
};

TEST_F(FolderInfoTest, FindOrAddFolderCreatesOnlyWhenAsked) {
  short nSort = 7;
  EXPECT_EQ(-1, m_rs.FindOrAddFolder("C:\\Docs", nSort, FALSE));
  EXPECT_EQ(7, nSort) << "a miss leaves the sort type alone";
  EXPECT_TRUE(Rows().empty());

  long lID = m_rs.FindOrAddFolder("C:\\Docs\\", nSort, TRUE);
  EXPECT_GT(lID, 0);
  EXPECT_EQ(0, nSort) << "a new row has sort type 0";
  EXPECT_EQ((std::map<long, std::string>{{lID, "C:\\Docs"}}), Rows())
      << "stored without the trailing backslash";

  ASSERT_TRUE(m_rs.SetFolderSortType(lID, 3));
  nSort = 0;
  EXPECT_EQ(lID, m_rs.FindOrAddFolder("c:\\DOCS", nSort, TRUE)) << "found ignoring case";
  EXPECT_EQ(3, nSort);
  EXPECT_EQ(1u, Rows().size()) << "no second row for the same path";
  EXPECT_EQ(-1, m_rs.FindOrAddFolder("", nSort, TRUE));
}

// Another connection (another process, or a second manager of this one)
// adds folders after this recordset read its rows: asking for such a path
// finds that row, with or without bCreate, and never adds a second.
TEST_F(FolderInfoTest, ARowAnotherConnectionAddedIsFoundNotAddedAgain) {
  const long lMine = Add("C:\\Mine");  // m_rs has read the table now
  CADODataBase other;
  ASSERT_TRUE(other.Open(m_pDB->GetConnectionString(), "", ""));
  CADORecordsetFolderInfo theirs(&other, FALSE);
  short nSort = 0;
  const long lShared = theirs.FindOrAddFolder("C:\\Shared", nSort, TRUE);
  const long lLater = theirs.FindOrAddFolder("C:\\Later", nSort, TRUE);
  ASSERT_TRUE(theirs.SetFolderSortType(lLater, 4));
  struct Case {
    const char* pszAsked;
    BOOL bCreate;
    long lExpected;
    short nSort;
  } cases[] = {
      {"c:\\shared", FALSE, lShared, 0},
      {"C:\\SHARED", TRUE, lShared, 0},
      {"C:\\Later\\", TRUE, lLater, 4},
      {"C:\\Mine", TRUE, lMine, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszAsked);
    nSort = 99;
    EXPECT_EQ(c.lExpected, m_rs.FindOrAddFolder(c.pszAsked, nSort, c.bCreate));
    EXPECT_EQ(c.nSort, nSort);
  }
  EXPECT_EQ(3u, Rows().size());
}

// A new folder's row is added inside a write transaction that takes the
// lock first: while another connection holds it, the add waits for the
// busy time-out and then reports busy, and nothing is written. A folder
// the recordset knows needs no lock.
TEST_F(FolderInfoTest, ANewFolderWaitsForTheWriteLockAndReportsBusy) {
  QD_EMBEDDED_ENGINE_ONLY();
  const long lKnown = Add("C:\\Known");
  m_pDB->GetActiveConnection()->SetBusyTimeout(200);
  {
    qd::testsupport::EngineWriter writer(m_strRoot + "/QD70.mdb");
    short nSort = 0;
    EXPECT_EQ(lKnown, m_rs.FindOrAddFolder("C:\\Known", nSort, TRUE));
    qd::testsupport::ExpectBusyThrow([&] { m_rs.FindOrAddFolder("C:\\New", nSort, TRUE); });
    EXPECT_EQ(0, m_pDB->GetActiveConnection()->GetTransLevel()) << "no transaction left open";
  }
  EXPECT_EQ(1u, Rows().size());
  EXPECT_GT(Add("C:\\New"), lKnown) << "the next try, with the lock free, adds the row";
}

TEST_F(FolderInfoTest, PathsWithQuotesAreValuesNotStatements) {
  long lQuote = Add("C:\\Bob's Docs");
  long lOther = Add("C:\\Other");
  const char* const kHostile[] = {"C:\\x' or '1'='1", "C:\\x'' or ''a''=''a", "' or 1=1 --"};
  for (const char* pszPath : kHostile) {
    EXPECT_FALSE(m_rs.IsFolderCatalogued(pszPath)) << pszPath;
  }
  short nSort = 0;
  EXPECT_EQ(lQuote, m_rs.FindOrAddFolder("C:\\BOB'S DOCS", nSort, FALSE));
  EXPECT_EQ("C:\\Bob's Docs", std::string(m_rs.GetFolderPath(lQuote)));
  EXPECT_EQ("C:\\Other", std::string(m_rs.GetFolderPath(lOther)));
}

TEST_F(FolderInfoTest, DeletedFolderKeepsItsIdAndIsNotLive) {
  long lID = Add("C:\\Docs");
  CString strPath;
  ASSERT_TRUE(m_rs.GetLiveFolderPath(lID, strPath));
  EXPECT_EQ("C:\\Docs", std::string(strPath));

  EXPECT_FALSE(m_rs.MarkFolderDeleted(""));
  EXPECT_FALSE(m_rs.MarkFolderDeleted("C:\\Nowhere"));
  ASSERT_TRUE(m_rs.MarkFolderDeleted("C:\\docs\\"));

  short nSort = 0;
  EXPECT_EQ(lID, m_rs.FindOrAddFolder("C:\\Docs", nSort, TRUE));
  EXPECT_EQ(-1, m_rs.file_count);
  strPath = "sentinel";
  EXPECT_FALSE(m_rs.GetLiveFolderPath(lID, strPath));
  EXPECT_TRUE(strPath.IsEmpty());
  EXPECT_TRUE(m_rs.IsFolderCatalogued("C:\\Docs"));
  EXPECT_EQ(1, m_rs.CountFolders()) << "a deleted folder still counts";
}

TEST_F(FolderInfoTest, LookupsOfMissingRows) {
  EXPECT_TRUE(m_rs.GetFolderPath(42).IsEmpty());
  COleDateTime dt = m_rs.GetFolderModifyTime(42);
  EXPECT_EQ(COleDateTime::valid, dt.GetStatus());
  EXPECT_EQ(0.0, (DATE)dt);
  EXPECT_EQ(0, m_rs.CountFolders());
  EXPECT_FALSE(m_rs.IsFolderCatalogued("C:\\Docs"));
  EXPECT_FALSE(m_rs.SetFolderSortType(42, 1));
  EXPECT_EQ(0, m_rs.SetFolderModifyTime(42, COleDateTime(2004, 5, 6, 7, 8, 9)));
}

TEST_F(FolderInfoTest, ModifyTimeRoundTrip) {
  long lID = Add("C:\\Docs");
  EXPECT_EQ(0.0, (DATE)m_rs.GetFolderModifyTime(lID)) << "0.0 for a new row";
  COleDateTime dt(2004, 5, 6, 7, 8, 9);
  EXPECT_EQ(0, m_rs.SetFolderModifyTime(lID, dt)) << "the result is always 0";
  CADORecordsetFolderInfo other(m_pDB, FALSE);
  EXPECT_EQ(dt, other.GetFolderModifyTime(lID));
}

struct RenameCase {
  const char* pszOld;
  const char* pszNew;
  std::vector<std::pair<const char*, const char*>> rows;  // before -> after
};

TEST_F(FolderInfoTest, RenameFolderPathsRenamesTheTreeOnly) {
  const RenameCase kCases[] = {
      {"C:\\Docs", "C:\\Papers",
       {{"C:\\Docs", "C:\\Papers"},
        {"C:\\Docs\\2004", "C:\\Papers\\2004"},
        {"C:\\docs\\2004\\Tax", "C:\\Papers\\2004\\Tax"},
        {"C:\\Docs2", "C:\\Docs2"},
        {"C:\\Doc", "C:\\Doc"},
        {"D:\\Docs", "D:\\Docs"},
        {"C:\\Other\\Docs", "C:\\Other\\Docs"}}},
      {"C:\\Docs\\", "C:\\Papers\\",  // trailing backslashes do not matter
       {{"C:\\Docs", "C:\\Papers"}, {"C:\\Docs\\a", "C:\\Papers\\a"}, {"C:\\Docsa", "C:\\Docsa"}}},
      {"C:\\Bob's", "C:\\Ann's",
       {{"C:\\Bob's", "C:\\Ann's"}, {"C:\\Bob's\\x", "C:\\Ann's\\x"}, {"C:\\Bob", "C:\\Bob"}}},
      {"C:\\Docs", "C:\\Docs\\Old",  // into its own subtree: each row once
       {{"C:\\Docs", "C:\\Docs\\Old"}, {"C:\\Docs\\a", "C:\\Docs\\Old\\a"}}},
      {"C:\\Missing", "C:\\New", {{"C:\\Docs", "C:\\Docs"}}},
  };
  for (const RenameCase& c : kCases) {
    SCOPED_TRACE(std::string(c.pszOld) + " -> " + c.pszNew);
    ResetCatalogue();
    CADORecordsetFolderInfo rs(m_pDB, FALSE);
    std::map<long, std::string> expected;
    for (const auto& [pszBefore, pszAfter] : c.rows) {
      short nSort = 0;
      expected[rs.FindOrAddFolder(pszBefore, nSort, TRUE)] = pszAfter;
    }
    EXPECT_TRUE(rs.RenameFolderPaths(c.pszOld, c.pszNew));
    CADORecordsetFolderInfo check(m_pDB, FALSE);
    std::map<long, std::string> actual;
    check.Open();
    for (check.MoveFirst(); !check.IsEOF(); check.MoveNext())
      actual[check.folder_id] = check.path_name.str();
    EXPECT_EQ(expected, actual);
  }
}

// Rows that answered for the new paths (folders once catalogued there) are
// retired: marked deleted under a name no lookup finds, ids kept, so only
// the renamed rows answer afterwards. Rows added by another recordset since
// this one read its rows are renamed too.
TEST_F(FolderInfoTest, RenameFolderPathsRetiresTheRowsAtTheNewPaths) {
  const long lDocs = Add("C:\\Docs");
  const long lDocsX = Add("C:\\Docs\\x");
  const long lPapers = Add("C:\\Papers");
  const long lPapersX = Add("C:\\papers\\x");
  const long lPapersY = Add("C:\\Papers\\y");
  const long lPapers2 = Add("C:\\Papers2");
  CADORecordsetFolderInfo other(m_pDB, FALSE);
  short nSort = 0;
  const long lLate = other.FindOrAddFolder("C:\\Docs\\late", nSort, TRUE);
  ASSERT_TRUE(m_rs.RenameFolderPaths("C:\\Docs", "C:\\Papers"));
  auto retired = [](long lID, const char* pszPath) { return ":retired:" + std::to_string(lID) + ":" + pszPath; };
  EXPECT_EQ((std::map<long, std::string>{{lDocs, "C:\\Papers"},
                                         {lDocsX, "C:\\Papers\\x"},
                                         {lPapers, retired(lPapers, "C:\\Papers")},
                                         {lPapersX, retired(lPapersX, "C:\\papers\\x")},
                                         {lPapersY, retired(lPapersY, "C:\\Papers\\y")},
                                         {lPapers2, "C:\\Papers2"},
                                         {lLate, "C:\\Papers\\late"}}),
            Rows());
  CADORecordsetFolderInfo check(m_pDB, FALSE);
  EXPECT_EQ(lDocs, check.FindOrAddFolder("C:\\PAPERS", nSort, FALSE));
  EXPECT_EQ(lDocsX, check.FindOrAddFolder("C:\\Papers\\x", nSort, FALSE));
  EXPECT_EQ(-1, check.FindOrAddFolder("C:\\Papers\\y", nSort, FALSE)) << "a retired row is never found again";
  for (long lID : {lPapers, lPapersX, lPapersY}) {
    CString strPath;
    EXPECT_FALSE(check.GetLiveFolderPath(lID, strPath)) << lID << " is marked deleted";
  }
  // Letter case only: the rows are their own targets, nothing is retired.
  ASSERT_TRUE(m_rs.RenameFolderPaths("C:\\Papers", "C:\\PAPERS"));
  EXPECT_EQ("C:\\PAPERS\\x", Rows()[lDocsX]);
  EXPECT_EQ(lDocs, check.FindOrAddFolder("C:\\papers", nSort, FALSE));
}

TEST_F(FolderInfoTest, RenameFolderPathsRefusesEmptyPaths) {
  Add("\\\\server\\share");
  EXPECT_FALSE(m_rs.RenameFolderPaths("", "C:\\X"));
  EXPECT_FALSE(m_rs.RenameFolderPaths("\\\\server\\share", ""));
  EXPECT_EQ("\\\\server\\share", Rows().begin()->second);
}

// An engine error halfway through rolls every row back: the tree is never
// left half renamed.
TEST_F(FolderInfoTest, RenameFolderPathsRollsBackOnEngineError) {
  long lA = Add("C:\\Docs");
  long lB = Add("C:\\Docs\\a");
  long lC = Add("C:\\Docs\\b");
  InjectUpdateFault("folder_info", lC);
  ExpectReportedEngineError([&] { EXPECT_FALSE(m_rs.RenameFolderPaths("C:\\Docs", "C:\\Papers")); });
  RemoveUpdateFault("folder_info");
  EXPECT_EQ((std::map<long, std::string>{{lA, "C:\\Docs"}, {lB, "C:\\Docs\\a"}, {lC, "C:\\Docs\\b"}}),
            Rows());
  // The recordset is usable afterwards and its cache shows the table.
  EXPECT_EQ("C:\\Docs\\a", std::string(m_rs.GetFolderPath(lB)));
  EXPECT_TRUE(m_rs.RenameFolderPaths("C:\\Docs", "C:\\Papers"));
  EXPECT_EQ("C:\\Papers\\b", Rows()[lC]);
}

TEST_F(FolderInfoTest, ReadOnlyCatalogueRefusesEveryWrite) {
  long lID = Add("C:\\Docs");
  m_rs.SetFolderModifyTime(lID, COleDateTime(2001, 1, 1, 0, 0, 0));
  const std::map<long, std::string> before = Rows();

  CADORecordsetFolderInfo ro(m_pDB, TRUE);
  short nSort = 5;
  EXPECT_FALSE(ro.AddFolder("C:\\New"));
  EXPECT_EQ(-1, ro.FindOrAddFolder("C:\\New", nSort, TRUE));
  EXPECT_EQ(5, nSort);
  EXPECT_FALSE(ro.MarkFolderDeleted("C:\\Docs"));
  EXPECT_FALSE(ro.RenameFolderPaths("C:\\Docs", "C:\\Papers"));
  EXPECT_FALSE(ro.SetFolderSortType(lID, 4));
  EXPECT_EQ(0, ro.SetFolderModifyTime(lID, COleDateTime(2009, 9, 9, 0, 0, 0)));
  // The store direction does nothing and says so with TRUE.
  ASSERT_TRUE(ro.FindOrAddFolder("C:\\Docs", nSort, FALSE) == lID);
  ro.path_name = "C:\\Changed";
  EXPECT_TRUE(ro.ExchangeFields(FALSE));
  // Direct writes throw code 1.
  ExpectReadOnlyThrow([&] { ro.Edit(); });
  ExpectReadOnlyThrow([&] { ro.AddNew(); });

  EXPECT_EQ(before, Rows());
  CADORecordsetFolderInfo check(m_pDB, FALSE);
  EXPECT_EQ(COleDateTime(2001, 1, 1, 0, 0, 0), check.GetFolderModifyTime(lID));
  nSort = 9;
  EXPECT_EQ(lID, check.FindOrAddFolder("C:\\Docs", nSort, FALSE));
  EXPECT_EQ(0, nSort);
  EXPECT_EQ(0, check.file_count);
  // Reads still work.
  EXPECT_EQ("C:\\Docs", std::string(ro.GetFolderPath(lID)));
  EXPECT_TRUE(ro.IsFolderCatalogued("C:\\DOCS"));
  EXPECT_EQ(1, ro.CountFolders());
}

TEST_F(FolderInfoTest, ResetFieldsDefaults) {
  m_rs.folder_id = 5;
  m_rs.path_name = "x";
  m_rs.file_count = -1;
  m_rs.sort_type = 2;
  m_rs.folder_modify_time = COleDateTime(2000, 1, 1, 0, 0, 0);
  m_rs.ResetFields();
  EXPECT_EQ(0, m_rs.folder_id);
  EXPECT_TRUE(m_rs.path_name.IsEmpty());
  EXPECT_EQ(0, m_rs.file_count);
  EXPECT_EQ(0, m_rs.sort_type);
  EXPECT_EQ(0.0, (DATE)m_rs.folder_modify_time);
  EXPECT_EQ("[folder_info]", std::string(m_rs.GetDefaultSQL()));
}

}  // namespace
