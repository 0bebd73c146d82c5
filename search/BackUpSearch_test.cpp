// QDDB_BackUpSearch through the export, on the default catalogue with files
// marked through their items and backup records written through
// CBackupRecords: name hits only of backed-up files, value hits with and
// without the label test, the entries with their marks and set names, the
// order and uniqueness of the hits, the date test, texts taken literally,
// rows without a folder path, and what the search leaves behind; plus the
// manager's two list helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backup/BackupRecords.h"
#include "catalogue/QDDB.h"
#include "foundation/ADOErrors.h"
#include "foundation/ADORecordsetPropertyInfo.h"
#include "search/SearchCriteria.h"
#include "search/SearchTestFixture.h"

namespace {

using qd::test::SearchTest;
using Hits = std::vector<std::string>;

// Each test lays out files, marks and values, adds backup records, and then compares the complete
// answer of one search, order included. BackUp turns the result list into a vector for that
// comparison. An expected entry is the path followed in parentheses by the file's marks, "&&" and
// the set names joined by " | ", so a file without marks ends in "(&&)". The default manager
// fetched in SetUp is shared by the records, the searches and the direct checks on its recordsets.
class BackUpSearchTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so this check keeps the fixture
    // from going on with a half-built catalogue.
    if (HasFatalFailure()) return;
    m_pDefault = GetDefaultDBManager();
    ASSERT_NE(nullptr, m_pDefault);
  }
  void Record(const char* pszLabel, const char* pszSet) {
    CBackupRecords records(m_pDefault);
    records.AddBackupRecord(pszLabel, "C:\\Docs", pszSet);
  }
  Hits BackUp(DWORD dwFlags, const CString& strText, BOOL bLabelTest = FALSE, const CString& strDate1 = "",
              const CString& strDate2 = "") {
    CString text = strText, d1 = strDate1, d2 = strDate2;
    CStringList result;
    // The search has to empty the list it is given: this entry would otherwise turn up in each
    // comparison.
    result.AddTail("left over");
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns Hits.
    EXPECT_TRUE(QDDB_BackUpSearch(&result, dwFlags, text, bLabelTest, d1, d2));
    return qd::test::ToVector(result);
  }
  CDBManager* m_pDefault = nullptr;
};

TEST_F(BackUpSearchTest, NameHitsAreBackedUpFilesWithTheirMarksAndSetNames) {
  Files("C:\\Docs", {"scan-1.tif", "scan-2.tif", "scan-3.tif", "SCAN-4.tif", "other.tif"});
  WithFolder("C:\\Docs", [](CItemFolder*) {});
  Label("C:\\Docs\\scan-1.tif", "A");
  Label("C:\\Docs\\scan-2.tif", "A");
  Label("C:\\Docs\\scan-2.tif", "B");
  Label("C:\\Docs\\SCAN-4.tif", "Gone");  // a label with no record
  Label("C:\\Docs\\other.tif", "A");
  Record("A", "Monday");
  Record("B", "Tuesday");
  // scan-2 carries both marks, which run together as "$$A$$$$B$$" and give "Monday | Tuesday".
  // scan-3 matches by name but has no mark, and other.tif has a mark but not the text, so both
  // stay out.
  EXPECT_EQ((Hits{"C:\\Docs\\scan-1.tif ($$A$$&&Monday)", "C:\\Docs\\scan-2.tif ($$A$$$$B$$&&Monday | Tuesday)",
                  "C:\\Docs\\SCAN-4.tif ($$Gone$$&&)"}),
            BackUp(QDSEARCH_NAME, "scan"));
  EXPECT_EQ(Hits{}, BackUp(QDSEARCH_NAME, "scan-3"));
  // The name test of the catalogue ignores letter case.
  EXPECT_EQ(Hits{"C:\\Docs\\SCAN-4.tif ($$Gone$$&&)"}, BackUp(QDSEARCH_NAME, "scan-4"));
}

TEST_F(BackUpSearchTest, ValueHitsWithoutTheLabelTestNeedNoBackup) {
  Files("C:\\Docs", {"kept.tif", "plain.tif", "nobody.tif"});
  SetValues("C:\\Docs\\kept.tif", nullptr, "Ann Smith", nullptr);
  SetValues("C:\\Docs\\plain.tif", nullptr, "ann smith", nullptr);
  SetValues("C:\\Docs\\nobody.tif", "Ann Smith", nullptr, "Ann Smith");  // key and memo, not author
  Label("C:\\Docs\\kept.tif", "A");
  Record("A", "Monday");
  // "ann smith" is found by "Smith", so letter case is ignored here. plain.tif has no mark and is
  // listed all the same, with both halves of its entry empty.
  EXPECT_EQ((Hits{"C:\\Docs\\kept.tif ($$A$$&&Monday)", "C:\\Docs\\plain.tif (&&)"}),
            BackUp(QDSEARCH_AUTHOR, "Smith"));
  // The bits choose the values: key and memo find the third file only.
  EXPECT_EQ(Hits{"C:\\Docs\\nobody.tif (&&)"}, BackUp(QDSEARCH_KEY | QDSEARCH_MEMO, "Smith"));
  // No value bit and no name bit: nothing.
  EXPECT_EQ(Hits{}, BackUp(QDSEARCH_DATE, "Smith", FALSE, "1900/01/01", "2999/12/31"));
  EXPECT_EQ(Hits{}, BackUp(0, "Smith"));
}

TEST_F(BackUpSearchTest, TheLabelTestRespectsLetterCase) {
  Files("C:\\Docs", {"tax-a.tif", "tax-b.tif", "tax-c.tif"});
  Label("C:\\Docs\\tax-a.tif", "Tax2024");
  Label("C:\\Docs\\tax-b.tif", "tax2024");
  SetValues("C:\\Docs\\tax-a.tif", nullptr, "Tax Office", nullptr);
  SetValues("C:\\Docs\\tax-b.tif", nullptr, "tax office", nullptr);
  SetValues("C:\\Docs\\tax-c.tif", nullptr, "Tax Office", nullptr);  // not backed up
  // There is one record for two marks that differ in case. The entry of tax-b still expects "Set
  // one", so the set name is looked up ignoring case while the label test is not.
  Record("Tax2024", "Set one");
  // Names: the file name holds the text (any case) and so do its marks
  // (this case).
  EXPECT_EQ(Hits{"C:\\Docs\\tax-a.tif ($$Tax2024$$&&Set one)"}, BackUp(QDSEARCH_NAME, "Tax", TRUE));
  EXPECT_EQ(Hits{"C:\\Docs\\tax-b.tif ($$tax2024$$&&Set one)"}, BackUp(QDSEARCH_NAME, "tax", TRUE));
  // Values: backed-up files whose value holds the text in this case.
  EXPECT_EQ(Hits{"C:\\Docs\\tax-a.tif ($$Tax2024$$&&Set one)"}, BackUp(QDSEARCH_AUTHOR, "Tax", TRUE));
  // Only the lower-case author "tax office" matches; the capital one of tax-a does not, though
  // both files are backed up.
  EXPECT_EQ(Hits{"C:\\Docs\\tax-b.tif ($$tax2024$$&&Set one)"}, BackUp(QDSEARCH_AUTHOR, "tax", TRUE));
  // Ignoring case this would hit both marked files, so an empty answer shows that the comparison
  // is exact.
  EXPECT_EQ(Hits{}, BackUp(QDSEARCH_AUTHOR, "TAX", TRUE));
}

TEST_F(BackUpSearchTest, NameHitsComeFirstThenValueHitsEachByFolderThenFileAndOnce) {
  Files("C:\\Later", {"z-report.tif"});
  Files("C:\\Docs", {"report-1.tif", "x.tif", "report-2.tif"});
  // The order of these two calls matters: C:\Later must get its row first so that its file leads
  // the expected list, although C:\Docs comes first by name.
  WithFolder("C:\\Later", [](CItemFolder*) {});  // the lower folder_id
  WithFolder("C:\\Docs", [](CItemFolder*) {});
  for (const char* pszFile : {"C:\\Later\\z-report.tif", "C:\\Docs\\report-1.tif", "C:\\Docs\\report-2.tif"})
    Label(pszFile, "L");
  SetValues("C:\\Docs\\x.tif", nullptr, "report writer", nullptr);
  SetValues("C:\\Docs\\report-2.tif", nullptr, "report writer", nullptr);  // also a name hit
  SetValues("C:\\Later\\z-report.tif", "report", "report writer", "report");  // three rows, one file
  Record("L", "Set L");
  // The ids need not follow the order in which the names were given to Files, so the expected
  // order of the two reports is worked out from the ids themselves.
  const long lFirst = FileIDOf("C:\\Docs\\report-1.tif"), lSecond = FileIDOf("C:\\Docs\\report-2.tif");
  const char* pszFirst = lFirst < lSecond ? "C:\\Docs\\report-1.tif" : "C:\\Docs\\report-2.tif";
  const char* pszSecond = lFirst < lSecond ? "C:\\Docs\\report-2.tif" : "C:\\Docs\\report-1.tif";
  // The three name hits come first, by folder and then by file id. x.tif matches through its
  // author alone and so comes last, even if its id is lower than those of the reports. The author
  // of report-2 and the three value rows of z-report add no second entry.
  EXPECT_EQ((Hits{"C:\\Later\\z-report.tif ($$L$$&&Set L)", std::string(pszFirst) + " ($$L$$&&Set L)",
                  std::string(pszSecond) + " ($$L$$&&Set L)", "C:\\Docs\\x.tif (&&)"}),
            BackUp(QDSEARCH_NAME | QDSEARCH_AUTHOR | QDSEARCH_KEY | QDSEARCH_MEMO, "report"));
}

TEST_F(BackUpSearchTest, TheDateTestReadsTheRowsCreationDate) {
  Files("C:\\Docs", {"old.tif", "new.tif"});
  WithFolder("C:\\Docs", [](CItemFolder*) {});
  SetCreated("C:\\Docs\\old.tif", 2001, 2, 3);
  SetCreated("C:\\Docs\\new.tif", 2024, 5, 6);
  Label("C:\\Docs\\old.tif", "A");
  Label("C:\\Docs\\new.tif", "A");
  Record("A", "Set");
  // A single date selects the files created on that very day: old.tif has 2001/02/03, new.tif does
  // not.
  EXPECT_EQ(Hits{"C:\\Docs\\old.tif ($$A$$&&Set)"}, BackUp(QDSEARCH_NAME | QDSEARCH_DATE, ".tif", FALSE, "2001/02/03"));
  EXPECT_EQ(Hits{"C:\\Docs\\new.tif ($$A$$&&Set)"},
            BackUp(QDSEARCH_NAME | QDSEARCH_DATE_2, ".tif", FALSE, "2024/01/01", "2024/12/31"));
  // With the first date empty nothing is found, even though a second date is given.
  EXPECT_EQ(Hits{}, BackUp(QDSEARCH_NAME | QDSEARCH_DATE, ".tif", FALSE, "", "2024/12/31"));
}

TEST_F(BackUpSearchTest, TextsAreTakenLiterally) {
  const std::string strLong(10000, 'q');
  Files("C:\\Docs", {"50%.tif", "50x.tif", "a_b.tif", "axb.tif", "it's.tif", "[ab].tif", "a.tif"});
  for (const char* pszName : {"50%.tif", "50x.tif", "a_b.tif", "axb.tif", "it's.tif", "[ab].tif", "a.tif"})
    Label(CString("C:\\Docs\\") + pszName, "A");
  SetValues("C:\\Docs\\a.tif", strLong.c_str(), "say \"hi\" \\ there", nullptr);
  SetValues("C:\\Docs\\axb.tif", nullptr, "100% sure", nullptr);
  Record("A", "Set");
  // Each row is one search whose text would mean something else as a pattern or inside a quoted
  // SQL string. As wildcards, "50%" would also find 50x.tif, "a_b" would find axb.tif, and "[ab]"
  // would find any name with an a or a b. The lone backslash finds nothing by name although the
  // folder path contains one, so only the file name is tested. The last text is one character
  // longer than the stored key of 10000 and must not match.
  struct Case {
    std::string text;
    DWORD dwFlags;
    BOOL bLabelTest;
    Hits hits;
  } cases[] = {
      {"50%", QDSEARCH_NAME, FALSE, {"C:\\Docs\\50%.tif ($$A$$&&Set)"}},
      {"a_b", QDSEARCH_NAME, FALSE, {"C:\\Docs\\a_b.tif ($$A$$&&Set)"}},
      {"'", QDSEARCH_NAME, FALSE, {"C:\\Docs\\it's.tif ($$A$$&&Set)"}},
      {"[ab]", QDSEARCH_NAME, FALSE, {"C:\\Docs\\[ab].tif ($$A$$&&Set)"}},
      {"[a", QDSEARCH_NAME, FALSE, {"C:\\Docs\\[ab].tif ($$A$$&&Set)"}},
      {"\"hi\"", QDSEARCH_AUTHOR, FALSE, {"C:\\Docs\\a.tif ($$A$$&&Set)"}},
      {"\\ there", QDSEARCH_AUTHOR, FALSE, {"C:\\Docs\\a.tif ($$A$$&&Set)"}},
      {"\\", QDSEARCH_NAME, FALSE, {}},
      {"0% s", QDSEARCH_AUTHOR, FALSE, {"C:\\Docs\\axb.tif ($$A$$&&Set)"}},
      {"0% s", QDSEARCH_AUTHOR, TRUE, {"C:\\Docs\\axb.tif ($$A$$&&Set)"}},
      {"%", QDSEARCH_AUTHOR, TRUE, {"C:\\Docs\\axb.tif ($$A$$&&Set)"}},
      {strLong, QDSEARCH_KEY, FALSE, {"C:\\Docs\\a.tif ($$A$$&&Set)"}},
      {strLong, QDSEARCH_KEY, TRUE, {"C:\\Docs\\a.tif ($$A$$&&Set)"}},
      {strLong + "q", QDSEARCH_KEY, FALSE, {}},
  };
  // The message shows only the first 20 characters, since some texts are 10000 long.
  for (const Case& c : cases) EXPECT_EQ(c.hits, BackUp(c.dwFlags, c.text.c_str(), c.bLabelTest)) << c.text.substr(0, 20);
}

TEST_F(BackUpSearchTest, RowsWithoutAFolderPathAreSkippedWhereverTheyStand) {
  Files("C:\\Docs", {"real.tif"});
  Label("C:\\Docs\\real.tif", "A");
  Record("A", "Set");
  // Rows of folder 0 and of a folder that has no row, written as a damaged
  // catalogue would hold them.
  CADORecordsetFileInfo rs(m_pDefault->m_pDB, FALSE, -1);
  rs.Open();
  const COleDateTime dt(2024, 1, 1, 0, 0, 0);
  // Ordered by folder id, folder 0 stands before the real folder and 9999 after it, so a stray row
  // is met on either side of the valid one.
  for (long lFolder : {0L, 9999L}) {
    CString strName;
    strName.Format("stray-%d.tif", (int)lFolder);
    ASSERT_TRUE(rs.AddOrUpdateFile(lFolder, strName, 1, dt, dt, 0));
    // Edit changes the current row, here the one AddOrUpdateFile has just written. Without the
    // mark the stray would be left out as not backed up, and the test would say nothing about the
    // missing path.
    rs.Edit();
    rs.SetFieldValue("backup_label", CString("$$A$$"));
    ASSERT_TRUE(rs.Update());
  }
  EXPECT_EQ(Hits{"C:\\Docs\\real.tif ($$A$$&&Set)"}, BackUp(QDSEARCH_NAME, ".tif"));
}

TEST_F(BackUpSearchTest, TheRecordsetsAreLeftClosedAndNothingIsDoneWithoutAList) {
  Files("C:\\Docs", {"a.tif"});
  Label("C:\\Docs\\a.tif", "A");
  SetValues("C:\\Docs\\a.tif", nullptr, "Ann", nullptr);
  // Opened beforehand so that the search starts with a recordset already in use and must still
  // leave it closed.
  m_pDefault->m_pFileInfo->Open();
  EXPECT_EQ(Hits{"C:\\Docs\\a.tif ($$A$$&&)"}, BackUp(QDSEARCH_NAME | QDSEARCH_AUTHOR, "A", TRUE));
  EXPECT_FALSE(m_pDefault->m_pFileInfo->IsOpen());
  EXPECT_FALSE(m_pDefault->m_pPropertyInfo->IsOpen());
  // The tables work on as before: a file's values load and save.
  SetValues("C:\\Docs\\a.tif", nullptr, "Bob", nullptr);
  EXPECT_EQ(Hits{"C:\\Docs\\a.tif ($$A$$&&)"}, BackUp(QDSEARCH_AUTHOR, "Bob"));

  // A NULL list is not an error: the call returns TRUE.
  CString text = "a", d;
  EXPECT_TRUE(QDDB_BackUpSearch(NULL, QDSEARCH_NAME, text, FALSE, d, d));
}

TEST_F(BackUpSearchTest, AnEngineErrorReachesTheHostWithTheRecordsetClosed) {
  Files("C:\\Docs", {"a.tif"});
  Label("C:\\Docs\\a.tif", "A");
  {
    // The lock lasts only for this block and is released before the search runs.
    CADOConnection* pConn = m_pDefault->m_pDB->GetActiveConnection();
    auto lock = pConn->Lock();
    // With the table renamed, a statement that names backup_info fails in the engine with
    // kErrNoTable.
    pConn->Execute("ALTER TABLE backup_info RENAME TO backup_info_gone");
  }
  bool bThrown = false;
  try {
    BackUp(QDSEARCH_NAME, "a");
  } catch (CADOException* e) {
    bThrown = true;
    EXPECT_EQ((int)qd::db::kErrNoTable, e->GetErrorCode());
    // The exception is caught by pointer and has to be freed with Delete, after its error code has
    // been read.
    e->Delete();
  }
  // Without this check a search that swallowed the error and returned normally would pass.
  EXPECT_TRUE(bThrown);
  EXPECT_FALSE(m_pDefault->m_pFileInfo->IsOpen());
}

TEST_F(BackUpSearchTest, KeywordListsAndPropertyFileIDs) {
  struct Case {
    DWORD dwFlags;
    const char* list;
  } lists[] = {{0, ""},
               {QDSEARCH_NAME, ""},
               {QDSEARCH_AUTHOR, "2"},
               {QDSEARCH_KEY, "1"},
               {QDSEARCH_MEMO, "3"},
               {QDSEARCH_MEMO | QDSEARCH_KEY, "1, 3"},
               {QDSEARCH_MEMO | QDSEARCH_KEY | QDSEARCH_AUTHOR | QDSEARCH_NAME, "2, 1, 3"}};
  // The lists are compared as text, so the order counts: author, key, memo, whichever bits are
  // set. The name bit adds nothing.
  for (const Case& c : lists) EXPECT_EQ(CString(c.list), CDBManager::MakeKeywordIDList(c.dwFlags)) << c.dwFlags;

  Files("C:\\Docs", {"a.tif", "b.tif"});
  SetValues("C:\\Docs\\a.tif", "Blue sky", "blue", "Blue note");
  SetValues("C:\\Docs\\b.tif", "blue", "Blue", nullptr);
  const long lA = FileIDOf("C:\\Docs\\a.tif"), lB = FileIDOf("C:\\Docs\\b.tif");
  // "Blue" with its capital stands in a's key and memo and b's author; the
  // engine gives the rows in an order of its own.
  CString strIDs = m_pDefault->FindPropertyFileIDs("Blue", QDSEARCH_KEY | QDSEARCH_AUTHOR | QDSEARCH_MEMO);
  std::vector<long> ids;
  // atol stops at the comma, and nAt then jumps past ", ". For "12, 7" it reads 12 at 0, finds the
  // comma at 2 and reads 7 at 4; with no further comma nAt becomes the length and the loop ends.
  for (int nAt = 0; nAt < strIDs.GetLength();) {
    ids.push_back(atol(strIDs.Mid(nAt)));
    const int nComma = strIDs.Find(", ", nAt);
    nAt = nComma < 0 ? strIDs.GetLength() : nComma + 2;
  }
  std::sort(ids.begin(), ids.end());
  // File a counts twice, for its key and its memo, because ids are not made unique here. With ids
  // 1 and 2 for a and b this is {1, 1, 2}; the other way round it is {1, 2, 2}.
  EXPECT_EQ((std::vector<long>{std::min(lA, lB), lA, std::max(lA, lB)}), ids) << strIDs.GetString();
  CString strExpected;
  strExpected.Format("%d", (int)lB);
  EXPECT_EQ(strExpected, m_pDefault->FindPropertyFileIDs("Blue", QDSEARCH_AUTHOR));
  EXPECT_EQ(CString(""), m_pDefault->FindPropertyFileIDs("Blue", QDSEARCH_NAME));
  EXPECT_EQ(CString(""), m_pDefault->FindPropertyFileIDs("Green", QDSEARCH_KEY));
  EXPECT_FALSE(m_pDefault->m_pPropertyInfo->IsOpen());
}

}  // namespace
