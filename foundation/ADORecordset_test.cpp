// CADORecordset over the catalogue template: typed values and their
// conversions, changes, filters, finds, bookmarks, queries, long bytes and
// the failures each operation reports.
#include "foundation/ADORecordset.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "testsupport/CatalogueFixture.h"
#include "testsupport/ScriptedUi.h"

using namespace qd::db;

namespace {

// Exercises CADORecordset through a small derived recordset that loads one text column and counts
// its loads and resets. Tests add rows through a recordset or by plain SQL, then move, filter,
// find or change them, and compare the recordset's view with what a count on the connection finds
// in the table. The two are checked apart because the cached rows, a pending change and the table
// can differ until an Update, a move or a Requery. Expected engine failures are caught as
// exceptions and compared by code.
constexpr char kFileOrder[] = "[file_info] ORDER BY [current_index] , [stack_index]";

// A table recordset over file_info (or any source) that loads file_name (or
// another text column) into a member, and counts its loads.
class CTestRecordset : public CADORecordset {
 public:
  explicit CTestRecordset(CADODataBase* pDB, BOOL bReadOnly = FALSE, const char* pszSource = kFileOrder,
                          const char* pszLoad = "file_name")
      : CADORecordset(pDB), m_strSource(pszSource), m_strLoadColumn(pszLoad) {
    m_bReadOnly = bReadOnly;
  }
  BOOL ExchangeFields(BOOL bLoad) override {
    if (bLoad) {
      ++m_nLoads;
      // An empty column name skips the read, for sources where no single text column is of
      // interest.
      if (!m_strLoadColumn.IsEmpty()) GetFieldValue(m_strLoadColumn, m_strLoaded);
    }
    // The store direction writes nothing: the tests set fields with SetFieldValue and call Update
    // themselves.
    return TRUE;
  }
  void ResetFields() override { ++m_nResets; }
  CString GetDefaultSQL() override { return m_strSource; }

  CString m_strSource, m_strLoadColumn, m_strLoaded;
  int m_nLoads = 0, m_nResets = 0;
};

// Expects fn to throw CADOException with `code`; returns the recordset's
// last error text for further checks.
template <typename Fn>
void ExpectAdoCode(HRESULT code, Fn fn) {
  try {
    // The exception arrives as a pointer and must be freed with Delete. Another exception type is
    // not caught here and fails the test.
    fn();
    ADD_FAILURE() << "no CADOException";
  } catch (CADOException* e) {
    EXPECT_EQ((int)code, e->GetErrorCode()) << std::hex << e->GetErrorCode();
    e->Delete();
  }
}

}  // namespace

// Helpers on top of the fixture's database. AddFile and AddFive write through a recordset and so
// fill its cache as well; Exec and Count go straight to the connection, which makes Count a check
// that no recordset's cache can influence.
class ADORecordsetTest : public CatalogueFixture {
 protected:
  // Adds a file row; returns its file_id.
  long AddFile(CADORecordset& rs, const char* pszName, long lFolder, long lIndex) {
    // A recordset that is already open keeps its filter and its rows, so a test can add to a
    // filtered view.
    if (!rs.IsOpen()) {
      EXPECT_TRUE(rs.Open());
    }
    EXPECT_TRUE(rs.AddNew());
    rs.SetFieldValue("file_name", CString(pszName));
    rs.SetFieldValue("folder_id", lFolder);
    rs.SetFieldValue("current_index", lIndex);
    // The L picks the 32-bit overload; the int overload stores only 16 bits.
    rs.SetFieldValue("stack_index", -1L);
    EXPECT_TRUE(rs.Update());
    long lID = -1;
    // After Update the cursor stands on the new row, so the number the engine gave it can be read
    // at once.
    rs.GetFieldValue("file_id", lID);
    return lID;
  }
  void Exec(const std::string& sql) {
    CADOConnection* pConn = m_pDB->GetActiveConnection();
    // The connection's lock is held until Execute has returned.
    auto lock = pConn->Lock();
    pConn->Execute(sql.c_str());
  }
  long Count(const std::string& sql) {
    return (long)qd::testsupport::QueryInt(m_pDB->GetActiveConnection(), sql);
  }
  // Collects the load column of the visible rows in view order. The cursor ends at EOF, so a
  // caller must move before it reads a field again.
  std::vector<std::string> Names(CTestRecordset& rs) {
    std::vector<std::string> names;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) names.push_back(rs.m_strLoaded.str());
    return names;
  }
  // Five files: folder 1 holds a, b, c at 0..2; folder 2 holds d, e.
  void AddFive(CADORecordset& rs) {
    // In an empty table the rows get file_id 1 to 5 in this order, which later queries rely on.
    // The recordset's cache keeps the order of adding, a to e; only a new read sorts by
    // current_index and puts c.tif, the one row at index 2, last.
    AddFile(rs, "a.tif", 1, 0);
    AddFile(rs, "b.tif", 1, 1);
    AddFile(rs, "c.tif", 1, 2);
    AddFile(rs, "d.tif", 2, 0);
    AddFile(rs, "e.tif", 2, 1);
  }
};

// ---- typed values ------------------------------------------------------------

TEST_F(ADORecordsetTest, SettersHandTheEngineTheTypesOfTheTable) {
  CTestRecordset rs(m_pDB);
  ASSERT_TRUE(rs.Open());
  ASSERT_TRUE(rs.AddNew());
  EXPECT_EQ(1, rs.m_nResets);  // AddNew resets the members first
  EXPECT_EQ(CADORecordset::dbEditAdd, rs.GetEditStatus());
  EXPECT_TRUE(rs.SetFieldValue("file_name", CString("")));       // stored as NULL
  EXPECT_TRUE(rs.SetFieldValue("zoom_size", 40000));             // low 16 bits: -25536
  EXPECT_TRUE(rs.SetFieldValue("current_index", 40000));         // int overload: 16-bit even here
  EXPECT_TRUE(rs.SetFieldValue("image_size", 100000L));          // 32-bit
  EXPECT_TRUE(rs.SetFieldValue("create_time", COleDateTime(2004, 5, 1, 3, 4, 5)));
  EXPECT_TRUE(rs.Update());
  EXPECT_EQ(CADORecordset::dbEditNone, rs.GetEditStatus());

  EXPECT_EQ(1, Count("SELECT count(*) FROM file_info WHERE file_name IS NULL"));
  // 40000 is 0x9C40, which as a signed 16-bit number is 40000 - 65536 = -25536. Both columns hold
  // it because both calls took the int overload.
  EXPECT_EQ(1, Count("SELECT count(*) FROM file_info WHERE zoom_size = -25536 AND current_index = -25536"));

  // Read back through a fresh recordset: what the engine stores.
  CTestRecordset rs2(m_pDB);
  ASSERT_TRUE(rs2.Open());
  // The preset text shows that reading a NULL overwrites the string with an empty one and does not
  // just leave it alone.
  CString str = "sentinel";
  EXPECT_TRUE(rs2.GetFieldValue("file_name", str));
  EXPECT_EQ("", str);
  int n = 0;
  long l = 0;
  EXPECT_TRUE(rs2.GetFieldValue("zoom_size", n));
  EXPECT_EQ(-25536, n);
  EXPECT_TRUE(rs2.GetFieldValue("image_size", n));
  EXPECT_EQ(100000, n);
  EXPECT_TRUE(rs2.GetFieldValue("image_size", l));
  EXPECT_EQ(100000, l);
  EXPECT_TRUE(rs2.GetFieldValue("image_size", str));
  EXPECT_EQ("100000", str);
  EXPECT_TRUE(rs2.GetFieldValue("zoom_size", str));
  EXPECT_EQ("-25536", str);
  // The 16-bit value's 32-bit data word, taken without conversion.
  EXPECT_TRUE(rs2.GetFieldValue("zoom_size", l));
  // 0x9C40 is 40000: the sign of the 16-bit value is not extended. For a negative number in such a
  // column the long getter and the int getter therefore disagree.
  EXPECT_EQ(0x9C40, l);

  EXPECT_TRUE(rs2.GetFieldValue("create_time", str));
  EXPECT_EQ("2004-05-01 03:04:05", str);
  EXPECT_TRUE(rs2.GetFieldValue("create_time", str, "%Y/%m/%d"));
  EXPECT_EQ("2004/05/01", str);
  COleDateTime dt;
  EXPECT_TRUE(rs2.GetFieldValue("create_time", dt));
  EXPECT_EQ(COleDateTime(2004, 5, 1, 3, 4, 5), dt);

  // A NULL date: TRUE and status null. NULL numbers and texts: 0 and "".
  dt = COleDateTime(2000, 1, 1, 0, 0, 0);
  EXPECT_TRUE(rs2.GetFieldValue("modify_time", dt));
  EXPECT_EQ(COleDateTime::null, dt.GetStatus());
  n = 7;
  EXPECT_TRUE(rs2.GetFieldValue("image_width", n));
  EXPECT_EQ(0, n);
  str = "x";
  EXPECT_TRUE(rs2.GetFieldValue("modify_time", str));
  EXPECT_EQ("", str);
}

TEST_F(ADORecordsetTest, GettersRefuseTypesTheyDoNotTakeAndKeepTheValue) {
  CTestRecordset rs(m_pDB);
  AddFile(rs, "name.tif", 1, 0);
  // A value of the wrong type gives FALSE without a throw. The preset values prove that a refused
  // getter leaves its output untouched.
  COleDateTime dt(1999, 1, 2, 0, 0, 0);
  EXPECT_FALSE(rs.GetFieldValue("file_name", dt));  // text as date
  EXPECT_EQ(COleDateTime(1999, 1, 2, 0, 0, 0), dt);
  int n = 77;
  EXPECT_FALSE(rs.GetFieldValue("file_name", n));   // text as int
  EXPECT_EQ(77, n);
  long l = 77;
  EXPECT_FALSE(rs.GetFieldValue("file_name", l));
  EXPECT_EQ(77, l);
  EXPECT_FALSE(rs.GetFieldValue("folder_id", dt));  // integer as date
}

TEST_F(ADORecordsetTest, OtherStoredTypesAsText) {
  // The declared column type decides how a value reads back. SQLite keeps a plain 1 in flag, yet
  // it comes out as T because the column is declared BIT.
  Exec("CREATE TABLE extra (id INTEGER PRIMARY KEY, flag BIT, r REAL, d DOUBLE, money DECIMAL(10,2), "
       "b BLOB, small SMALLINT)");
  Exec("INSERT INTO extra VALUES (1, 1, 1.1, 0.1, 12.5, x'0102', -1)");
  Exec("INSERT INTO extra VALUES (2, 0, 100, 1e20, 0.25, NULL, 5)");
  CTestRecordset rs(m_pDB, FALSE, "[extra] ORDER BY [id]", "");
  ASSERT_TRUE(rs.Open());
  // The expected texts follow the width of the column. REAL rounds 1.1 to single precision and
  // shows ten significant digits, 1.100000024; DOUBLE shows 0.1 with seventeen. A whole number
  // keeps its point, as in 100., and the exponent has three digits, as in 1.e+020.
  struct Case {
    const char* column;
    const char* row1;
    const char* row2;
  } cases[] = {
      {"flag", "T", "F"},
      {"r", "1.100000024", "100."},
      {"d", "0.10000000000000001", "1.e+020"},
      {"money", "12.5", "0.25"},
      {"small", "-1", "5"},
  };
  for (int nRow = 0; nRow < 2; ++nRow) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.column);
      CString str;
      EXPECT_TRUE(rs.GetFieldValue(c.column, str));
      EXPECT_EQ(nRow == 0 ? c.row1 : c.row2, str);
    }
    rs.MoveNext();
  }
  rs.MoveFirst();
  int n = 0;
  EXPECT_TRUE(rs.GetFieldValue("flag", n));
  EXPECT_EQ(-1, n);  // a true boolean's 16-bit word
  CString str = "kept?";
  EXPECT_FALSE(rs.GetFieldValue("b", str));  // long bytes are no text
  // Unlike the int, long and date getters, a refused text read clears the string.
  EXPECT_EQ("", str);
}

// ---- the Part's edge cases and the change protocol -----------------------------

TEST_F(ADORecordsetTest, SetFieldValueWithoutAPendingChangeWritesNothing) {
  CTestRecordset rs(m_pDB);
  AddFile(rs, "keep.tif", 1, 0);
  // Without Edit or AddNew before it a setter answers FALSE and does not throw, so a caller that
  // ignores the result loses the value silently.
  EXPECT_FALSE(rs.SetFieldValue("file_name", CString("changed.tif")));
  EXPECT_FALSE(rs.SetFieldValue("zoom_size", 3));
  EXPECT_FALSE(rs.SetFieldValue("folder_id", 3L));
  EXPECT_FALSE(rs.SetFieldValue("create_time", COleDateTime(2001, 1, 1, 0, 0, 0)));
  EXPECT_TRUE(rs.Update());  // nothing pending
  // MoveFirst loads the member from the cache and Count looks at the table, so the two checks
  // together show that neither took the change.
  rs.MoveFirst();
  EXPECT_EQ("keep.tif", rs.m_strLoaded);
  EXPECT_EQ(1, Count("SELECT count(*) FROM file_info WHERE file_name = 'keep.tif' AND folder_id = 1"));
}

TEST_F(ADORecordsetTest, AReadOnlyRecordsetRefusesEveryWriteWithCodeOne) {
  {
    // The row has to come from a writable recordset, since the read-only one cannot add it.
    CTestRecordset writer(m_pDB);
    AddFile(writer, "ro.tif", 1, 0);
  }
  CTestRecordset rs(m_pDB, TRUE);
  ASSERT_TRUE(rs.Open());
  ExpectAdoCode(1, [&] { rs.Edit(); });
  ExpectAdoCode(1, [&] { rs.AddNew(); });
  ExpectAdoCode(1, [&] { rs.Update(); });
  ExpectAdoCode(1, [&] { rs.Delete(); });
  char byte = 1;
  ExpectAdoCode(1, [&] { rs.AppendChunk("file_name", &byte, 1); });
  EXPECT_EQ(0, rs.m_nResets);  // refused before anything was touched
  EXPECT_EQ(1, Count("SELECT count(*) FROM file_info"));

  CScriptedUi ui;
  CADOException e(1);
  EXPECT_EQ(1, e.ReportError());
  EXPECT_EQ(1, ui->CountMessages("IDS_ERROR_READLY"));
  // An engine code has no key: reporting it shows nothing.
  CADOException engine((int)kErrRowChanged);
  // ReportError returns 1 even when it shows nothing, so its result does not tell whether the user
  // saw a message. The count of messages stays at the one shown above.
  EXPECT_EQ(1, engine.ReportError());
  EXPECT_EQ(1u, ui->Messages().size());
  EXPECT_STREQ("CADOException", e.GetRuntimeClass()->m_lpszClassName);
  EXPECT_TRUE(e.IsKindOf(RUNTIME_CLASS(CException)));
  // An exception built from a key carries no code, so code 0 has to be read together with the key.
  CADOException keyed("IDS_ERROR_READLY");
  EXPECT_EQ(0, keyed.GetErrorCode());
  EXPECT_EQ("IDS_ERROR_READLY", keyed.GetMessageKey());
}

TEST_F(ADORecordsetTest, FindWithAnUnknownDirectionStoresForward) {
  CTestRecordset rs(m_pDB);
  AddFive(rs);
  rs.MoveLast();
  EXPECT_TRUE(rs.Find("[file_name] = 'a.tif'", -1));
  EXPECT_EQ(-1, rs.GetSearchDirection());
  // The cursor already stands on a.tif, and a forward search counts the current row. FALSE
  // therefore means that no search ran; only the stored direction changed, to 1.
  EXPECT_FALSE(rs.Find("[file_name] = 'a.tif'", 0));
  EXPECT_EQ(1, rs.GetSearchDirection());
  EXPECT_FALSE(rs.Find("[file_name] = 'a.tif'", 2));
}

TEST_F(ADORecordsetTest, AFilterMatchingNothingLeavesTheMembersAndCountsZero) {
  CTestRecordset rs(m_pDB);
  AddFive(rs);
  rs.SetFilter("[folder_id] = 2");
  EXPECT_EQ("d.tif", rs.m_strLoaded);
  // SetFilter has just loaded d.tif, its first match. An empty view has no row to load, so the
  // members go on showing d.tif and a caller must test IsEOF before it uses them.
  const int nLoads = rs.m_nLoads;
  EXPECT_TRUE(rs.SetFilter("[folder_id] = 99"));
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_TRUE(rs.IsBOF());
  EXPECT_EQ(0, rs.GetRecordCount());
  // Asked again after GetRecordCount, because counting must not move the cursor off the end.
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_EQ(nLoads, rs.m_nLoads);
  EXPECT_EQ("d.tif", rs.m_strLoaded);
}

TEST_F(ADORecordsetTest, MovesLoadTheMembersAndStopAtTheEnds) {
  CTestRecordset rs(m_pDB);
  AddFive(rs);
  rs.MoveFirst();
  EXPECT_EQ("a.tif", rs.m_strLoaded);
  // The cache is still in the order of adding, so the last row is e.tif and not c.tif, which the
  // ORDER BY would put there after a new read.
  rs.MoveLast();
  EXPECT_EQ("e.tif", rs.m_strLoaded);
  rs.MovePrevious();
  EXPECT_EQ("d.tif", rs.m_strLoaded);
  rs.MoveLast();
  const int nLoads = rs.m_nLoads;
  rs.MoveNext();  // to EOF: nothing to load
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_EQ(nLoads, rs.m_nLoads);
  // One step past the last row is allowed and gives EOF; a further step has no row to leave and
  // throws. The same holds for BOF at the other end.
  ExpectAdoCode(kErrNoCurrentRow, [&] { rs.MoveNext(); });
  ExpectAdoCode(kErrNoCurrentRow, [&] {
    CString s;
    rs.GetFieldValue("file_name", s);
  });
  rs.MoveFirst();
  rs.MovePrevious();
  EXPECT_TRUE(rs.IsBOF());
  ExpectAdoCode(kErrNoCurrentRow, [&] { rs.MovePrevious(); });
}

TEST_F(ADORecordsetTest, APendingChangeIsWrittenOnMoveAndDroppedOnClose) {
  CTestRecordset rs(m_pDB);
  AddFive(rs);
  rs.MoveFirst();
  rs.Edit();
  rs.SetFieldValue("audio_name", CString("voice.wav"));
  rs.MoveNext();  // leaves the changed row: written, not lost
  EXPECT_EQ(CADORecordset::dbEditNone, rs.GetEditStatus());
  EXPECT_EQ(1, Count("SELECT count(*) FROM file_info WHERE file_name = 'a.tif' AND audio_name = 'voice.wav'"));
  rs.Edit();
  rs.SetFieldValue("audio_name", CString("dropped.wav"));
  // Close gives the change up where a move would have written it, so a caller that wants to keep
  // it must call Update first.
  rs.Close();
  EXPECT_FALSE(rs.IsOpen());
  EXPECT_EQ(0, Count("SELECT count(*) FROM file_info WHERE audio_name = 'dropped.wav'"));
  rs.Close();  // twice: still fine
  // CancelUpdate of a new row goes back to where the cursor was.
  ASSERT_TRUE(rs.Open());
  rs.MoveLast();
  ASSERT_TRUE(rs.AddNew());
  rs.SetFieldValue("file_name", CString("never.tif"));
  rs.CancelUpdate();
  // Still 5: the cancelled row has left the cache and was never in the table.
  EXPECT_EQ(5, rs.GetRecordCount());
  CString str;
  rs.GetFieldValue("file_name", str);
  EXPECT_EQ("c.tif", str);  // the last in display order (current_index 2)
  EXPECT_EQ(0, Count("SELECT count(*) FROM file_info WHERE file_name = 'never.tif'"));
}

// ---- filters and finds ------------------------------------------------------------

TEST_F(ADORecordsetTest, FiltersOfTheCallersFormsKeepTheQueryOrder) {
  CTestRecordset rs(m_pDB);
  AddFile(rs, "Report 2004.tif", 1, 3);
  AddFile(rs, "O'Neil's \"memo\".tif", 1, 0);
  AddFile(rs, "100% [draft] \\x.tif", 1, 1);
  AddFile(rs, "report.TIF", 2, 0);
  AddFile(rs, "Älterer Bericht.tif", 1, 2);
  AddFile(rs, "100x draft.tif", 3, 0);
  // Adding appends to the cache. Only this new read puts the rows in the order of current_index,
  // with rows of equal index in the order they were added.
  ASSERT_TRUE(rs.Requery());
  // The names are expected in query order: Like 'rep*' gives report.TIF at index 0 before Report
  // 2004.tif at index 3, though the latter was added first. The <> test ignores case as well, so
  // report.TIF, the only row of folder 2, drops out and the view is empty.
  struct Case {
    const char* filter;
    std::vector<std::string> names;
  } cases[] = {
      {"[folder_id] = 1", {"O'Neil's \"memo\".tif", "100% [draft] \\x.tif", "Älterer Bericht.tif", "Report 2004.tif"}},
      {"[folder_id] > 1", {"report.TIF", "100x draft.tif"}},
      {"[folder_id] = 1 and [current_index] > 1", {"Älterer Bericht.tif", "Report 2004.tif"}},
      {"[folder_id] = 1 AND [current_index] > -1", {"O'Neil's \"memo\".tif", "100% [draft] \\x.tif", "Älterer Bericht.tif", "Report 2004.tif"}},
      {"[file_name] = 'o''neil''s \"MEMO\".TIF'", {"O'Neil's \"memo\".tif"}},
      {"[file_name] = 'REPORT.tif'", {"report.TIF"}},
      {"[file_name] = 'älterer bericht.TIF'", {"Älterer Bericht.tif"}},
      {"[file_name] Like 'rep*'", {"report.TIF", "Report 2004.tif"}},
      {"[file_name] Like '*PORT*'", {"report.TIF", "Report 2004.tif"}},
      // % and [ ] are plain characters in a filter, not patterns.
      {"[file_name] Like '100%*'", {"100% [draft] \\x.tif"}},
      {"[file_name] Like '*[draft]*'", {"100% [draft] \\x.tif"}},
      {"[file_name] = '100% [draft] \\x.tif'", {"100% [draft] \\x.tif"}},
      {"[file_name] <> 'report.tif' AND [folder_id] = 2", {}},
      {"", {"O'Neil's \"memo\".tif", "report.TIF", "100x draft.tif", "100% [draft] \\x.tif", "Älterer Bericht.tif", "Report 2004.tif"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // A filter replaces the one before it and does not narrow it further; the empty text at the
    // end shows all six rows again.
    EXPECT_TRUE(rs.SetFilter(c.filter));
    EXPECT_EQ((long)c.names.size(), rs.GetRecordCount());
    EXPECT_EQ(c.names, Names(rs));
  }
}

TEST_F(ADORecordsetTest, AFileNameFullOfQuotesRoundTripsThroughFindAndSetFilter) {
  const char* names[] = {"it's", "''", "'", "a''b'c", "x' OR '1'='1", "'; DROP TABLE file_info; --",
                         "back\\slash'", "[br'ack]ets%_*"};
  CTestRecordset rs(m_pDB);
  // Fillers in folders of their own: a folder holds one row per file name.
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) AddFile(rs, "plain.tif", 10 + (long)i, 0);
  for (const char* name : names) AddFile(rs, name, 1, 1);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    if (CString(name).Find('*') >= 0) continue;  // Find and Like treat * alike; tested below
    // The result includes the outer quotes, with the inner ones doubled: it's becomes 'it''s'.
    // That is why it can follow the equals sign directly.
    const CString strQuoted = CADORecordset::QuoteFilterText(name);
    // Clears the filter of the previous name first, because Find sees visible rows only.
    rs.SetFilter("");
    rs.MoveFirst();
    EXPECT_TRUE(rs.Find("[file_name] = " + strQuoted, 1));
    CString str;
    rs.GetFieldValue("file_name", str);
    EXPECT_EQ(name, str);
    rs.SetFilter("[file_name] = " + strQuoted);
    EXPECT_EQ(1, rs.GetRecordCount());
    EXPECT_EQ(name, rs.m_strLoaded);
  }
  // A * is a plain character in an equality test.
  rs.SetFilter("[file_name] = " + CADORecordset::QuoteFilterText("[br'ack]ets%_*"));
  EXPECT_EQ(1, rs.GetRecordCount());
  // Eight fillers and eight names make 16, so the name that reads like a statement was stored as
  // text and removed nothing.
  EXPECT_EQ(16, Count("SELECT count(*) FROM file_info"));
}

TEST_F(ADORecordsetTest, FindSearchesBothWaysFromTheCurrentRow) {
  CTestRecordset rs(m_pDB);
  AddFive(rs);
  AddFile(rs, "B.TIF", 3, 5);  // same name, other case, later in the order
  ASSERT_TRUE(rs.Requery());
  rs.MoveFirst();
  const int nLoads = rs.m_nLoads;
  EXPECT_TRUE(rs.Find("[file_name] = 'b.tif'", 1));
  EXPECT_EQ(nLoads, rs.m_nLoads);  // Find does not load
  // Read from the row itself, since m_strLoaded still holds a.tif from MoveFirst.
  CString str;
  rs.GetFieldValue("file_name", str);
  EXPECT_EQ("b.tif", str);
  EXPECT_TRUE(rs.Find("[file_name] = 'b.tif'", 1));  // the current row counts
  rs.GetFieldValue("file_name", str);
  EXPECT_EQ("b.tif", str);
  // Steps off b.tif, as the search would otherwise stop on it again. The next hit is B.TIF at
  // index 5, equal because case is ignored.
  rs.MoveNext();
  EXPECT_TRUE(rs.Find("[file_name] = 'b.tif'", 1));
  rs.GetFieldValue("current_index", str);
  rs.GetFieldValue("file_name", str);
  EXPECT_EQ("B.TIF", str);
  // B.TIF is the last row, so this lands on EOF. A search from there finds nothing but does not
  // throw, whereas another MoveNext would.
  rs.MoveNext();
  EXPECT_FALSE(rs.Find("[file_name] = 'b.tif'", 1));
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_TRUE(rs.Find("[file_name] = 'a.tif'", -1));  // from EOF backwards
  rs.GetFieldValue("file_name", str);
  EXPECT_EQ("a.tif", str);
  // The cursor is on a.tif, the first row. Going backwards never meets e.tif, so the search runs
  // out at BOF.
  EXPECT_FALSE(rs.Find("[file_name] = 'e.tif'", -1));
  EXPECT_TRUE(rs.IsBOF());
  // The integer criterion the file table sends, with the number quoted.
  rs.MoveFirst();
  long lID = 0;
  // The fourth row added has file_id 4. The quoted number is converted to the column's type before
  // it is compared.
  EXPECT_TRUE(rs.Find("[file_id] = '4'", 1));
  rs.GetFieldValue("file_id", lID);
  EXPECT_EQ(4, lID);
  // Inside a filter, only visible rows are found.
  rs.SetFilter("[folder_id] = 2");
  EXPECT_FALSE(rs.Find("[file_name] = 'a.tif'", 1));
  rs.MoveFirst();
  EXPECT_TRUE(rs.Find("[file_name] = 'e.tif'", 1));
}

TEST_F(ADORecordsetTest, FindAndFilterFollowTheRecordsetsOwnChanges) {
  CTestRecordset rs(m_pDB);
  AddFive(rs);
  rs.MoveFirst();
  EXPECT_TRUE(rs.Find("[file_name] = 'c.tif'", 1));
  rs.Edit();
  rs.SetFieldValue("file_name", CString("renamed.tif"));
  rs.SetFieldValue("folder_id", 2L);
  rs.Update();
  rs.MoveFirst();
  // Find looks at the cached row, which took the new name on Update, so the old name is gone
  // without a Requery.
  EXPECT_FALSE(rs.Find("[file_name] = 'c.tif'", 1));
  rs.MoveFirst();
  EXPECT_TRUE(rs.Find("[file_name] = 'RENAMED.tif'", 1));
  rs.SetFilter("[folder_id] = 2");
  // renamed.tif was added third and keeps that place in front of d.tif and e.tif. An update does
  // not sort again, though its current_index of 2 is the highest.
  EXPECT_EQ((std::vector<std::string>{"renamed.tif", "d.tif", "e.tif"}), Names(rs));
}

TEST_F(ADORecordsetTest, BadFiltersAndCriteriaThrowAndChangeNothing) {
  CTestRecordset rs(m_pDB);
  AddFive(rs);
  rs.SetFilter("[folder_id] = 1");
  // A filter is a small language of its own, not SQL. The engine never gets to judge a second
  // statement, a condition with a constant on its left, Like on a number column or a star in the
  // middle of a pattern: each is refused as a bad argument. A missing column and a text that is no
  // number have their own codes.
  struct Case {
    const char* text;
    HRESULT code;
  } cases[] = {
      {"[nope] = 1", kErrItemNotFound},
      {"[file_name] = 'x", kErrBadArgument},
      {"[folder_id] = 1; DELETE FROM file_info", kErrBadArgument},
      {"[folder_id] = 1 OR 1 = 1", kErrBadArgument},
      {"[folder_id] = 'abc'", kErrCantConvert},
      {"[folder_id] Like '1*'", kErrBadArgument},
      {"[file_name] Like '*mid*dle*'", kErrBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectAdoCode(c.code, [&] { rs.SetFilter(c.text); });
    ExpectAdoCode(c.code, [&] { rs.Find(c.text, 1); });
    // Find here is the string search: 0 means that the error text starts with these words.
    EXPECT_EQ(0, rs.GetLastErrorString().Find("Query = "));
    // The three rows of folder 1 are still shown, so both calls failed before they touched the
    // view.
    EXPECT_EQ(3, rs.GetRecordCount());  // the old filter stands
  }
  EXPECT_EQ(5, Count("SELECT count(*) FROM file_info"));
}

// ---- queries ------------------------------------------------------------------

TEST_F(ADORecordsetTest, QueriesOfTheCallersFormsRunAsWritten) {
  {
    CTestRecordset rs(m_pDB);
    AddFive(rs);
    rs.MoveFirst();
    rs.Edit();
    // Only a.tif gets a label. The query for rows without one therefore leaves b to e, and its
    // folder condition then leaves d.tif and e.tif.
    rs.SetFieldValue("backup_label", CString("$$L1$$"));
    rs.Update();
    // Ids 2, 4 and 5 are b.tif, d.tif and e.tif, which is what the subqueries on the two other
    // tables are expected to bring back.
    Exec("INSERT INTO category_info (file_id, category_keyword_id, current_index) VALUES (2, 9, 0)");
    Exec("INSERT INTO category_info (file_id, category_keyword_id, current_index) VALUES (4, 9, 1)");
    Exec("INSERT INTO property_info (file_id, keyword_id, keyword_data) VALUES (5, 2, 'Anne O''Hara')");
  }
  // These texts go to the engine as SQL, so the wildcard is % where a filter takes *. Comparisons
  // ignore case here too: c.tif equals 'C.TIF' and is left out of the query for greater names.
  struct Case {
    const char* sql;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT * FROM [file_info] WHERE [folder_id] = 1 ORDER BY [current_index]", {"a.tif", "b.tif", "c.tif"}},
      {"  SELECT * FROM [file_info] where [folder_id] >= 2 ORDER BY [folder_id] , [current_index]", {"d.tif", "e.tif"}},
      {"SELECT * FROM [file_info] WHERE [file_id] IN (1, 3, 5) ORDER BY [file_id]", {"a.tif", "c.tif", "e.tif"}},
      {"SELECT * FROM [file_info] WHERE [file_id] IN\t(SELECT [file_id] FROM [category_info]\tWHERE "
       "[category_keyword_id] = 9) ORDER BY [file_id]",
       {"b.tif", "d.tif"}},
      {"SELECT * FROM [file_info] WHERE [backup_label] IS NOT NULL AND [file_name] LIKE '%A.T%'", {"a.tif"}},
      {"SELECT * FROM [file_info] WHERE [backup_label] IS NULL AND [folder_id] <> 1 ORDER BY [file_id]", {"d.tif", "e.tif"}},
      {"SELECT * FROM [file_info] WHERE [file_name] = 'C.TIF'", {"c.tif"}},
      {"SELECT * FROM [file_info] WHERE [file_name] > 'C.TIF' ORDER BY [file_name]", {"d.tif", "e.tif"}},
      {"SELECT * FROM [file_info] WHERE [file_id] IN (SELECT [file_id] FROM [property_info] WHERE "
       "[keyword_data] LIKE '%o''hara%' AND [keyword_id] IN (2))",
       {"e.tif"}},
      {"SELECT * FROM [file_info] WHERE [file_name] LIKE '%x%'", {}},
      // A value quoted with its quotes doubled stays a value, whatever it holds.
      {"SELECT * FROM [file_info] WHERE [file_name] = 'x'' OR ''1''=''1'", {}},
      {"SELECT * FROM [file_info] WHERE [file_name] = '''; DELETE FROM [file_info]; --'", {}},
      {"SELECT * FROM [file_info] WHERE [file_name] = 'B.TIF' OR [file_name] LIKE 'D%' ORDER BY [file_id]",
       {"b.tif", "d.tif"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    CTestRecordset rs(m_pDB);
    EXPECT_TRUE(rs.Open(c.sql));
    // Leading blanks are cut before the query is kept, so the text to compare must lose them as
    // well; the second case starts with two.
    CString strTrimmed(c.sql);
    strTrimmed.TrimLeft();
    EXPECT_EQ(strTrimmed, rs.GetQuery());
    EXPECT_EQ(c.names, Names(rs));
  }
  EXPECT_EQ(5, Count("SELECT count(*) FROM file_info"));
}

TEST_F(ADORecordsetTest, TheEngineAndTheFiltersFoldLettersAlike) {
  CTestRecordset rs(m_pDB);
  AddFile(rs, "\xC3\x84rger \xC3\x96L.tif", 1, 0);  // "Ärger ÖL.tif"
  AddFile(rs, "plain.tif", 1, 1);
  CTestRecordset q(m_pDB);
  // SQLite's built-in NOCASE folds ASCII letters only, so matching Ä with ä depends on the folding
  // the catalogue supplies. The filters below run over the cached rows and have to agree with it,
  // or a query and a filter would show different files.
  ASSERT_TRUE(q.Open("SELECT * FROM [file_info] WHERE [file_name] = '\xC3\xA4rger \xC3\xB6l.TIF'"));
  EXPECT_EQ(1, q.GetRecordCount());
  ASSERT_TRUE(q.Open("SELECT * FROM [file_info] WHERE [file_name] LIKE '%GER \xC3\xB6%'"));
  EXPECT_EQ(1, q.GetRecordCount());
  rs.SetFilter("[file_name] Like '*GER \xC3\xB6*'");
  EXPECT_EQ(1, rs.GetRecordCount());
  rs.SetFilter("[file_name] = '\xC3\x84RGER \xC3\x96L.TIF'");
  EXPECT_EQ(1, rs.GetRecordCount());
}

TEST_F(ADORecordsetTest, AQueryThatWouldWriteOrFailsIsAnEngineError) {
  CTestRecordset writer(m_pDB);
  AddFive(writer);
  struct Case {
    const char* sql;
    HRESULT code;
  } cases[] = {
      {"SELECT * FROM [nope]", kErrNoTable},
      {"SELECT * FROM [file_info] WHERE [nope] = 1", kErrUnknownName},
      {"SELECT * FROM [file_info] WHERE", kErrCommand},
      {"SELECT * FROM [file_info]; DELETE FROM [file_info]", kErrCommand},
      {"DELETE FROM [file_info]", kErrCommand},
      {"UPDATE [file_info] SET [file_name] = 'x'", kErrCommand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    CTestRecordset rs(m_pDB);
    // A second statement and a statement that writes give kErrCommand, the same code as the
    // unfinished WHERE, so the code alone does not tell these cases apart.
    ExpectAdoCode(c.code, [&] { rs.Open(c.sql); });
    EXPECT_EQ((DWORD)c.code, rs.GetLastError());
    CString strHead;
    // The layout is fixed: the query first, then the code as eight hex digits, its meaning and,
    // after that, the description.
    strHead.Format("Query = %s\nCADORecordset Error\n\tCode = %08lx\n\tCode meaning = ", c.sql, (unsigned long)(DWORD)c.code);
    EXPECT_EQ(0, rs.GetLastErrorString().Find(strHead)) << rs.GetLastErrorString();
    EXPECT_NE(-1, rs.GetLastErrorString().Find("\n\tDescription = "));
    EXPECT_FALSE(rs.IsOpen());
  }
  // One count covers both writing cases, since a DELETE that ran or an UPDATE to 'x' would each
  // lower it.
  EXPECT_EQ(5, Count("SELECT count(*) FROM file_info WHERE file_name <> 'x'"));
}

TEST_F(ADORecordsetTest, OpenOptions) {
  CTestRecordset writer(m_pDB);
  AddFive(writer);
  {
    CTestRecordset rs(m_pDB);
    // Option 2 takes a table name, with or without brackets; option 1 below takes a whole
    // statement.
    EXPECT_TRUE(rs.Open("file_info", 2));
    EXPECT_EQ(5, rs.GetRecordCount());
    EXPECT_TRUE(rs.Open("[folder_info]", 2));
    EXPECT_EQ(0, rs.GetRecordCount());
    // The text is taken as one table name, closing bracket and all, so it is merely a table that
    // does not exist.
    ExpectAdoCode(kErrNoTable, [&] { rs.Open("[file_info]]; DROP TABLE x", 2); });
    // The options 4 and -1 are answered with FALSE and not with a throw.
    EXPECT_FALSE(rs.Open("SELECT * FROM [file_info]", 4));
    EXPECT_FALSE(rs.Open("SELECT * FROM [file_info]", -1));
    EXPECT_TRUE(rs.Open("SELECT * FROM [file_info]", 1));
    EXPECT_EQ(5, rs.GetRecordCount());
  }
  // Option 3: forward-only, read-only, no count from the engine.
  CTestRecordset rs(m_pDB);
  ASSERT_TRUE(rs.Open("SELECT * FROM [file_info] WHERE [file_id] IN \t\t(SELECT [file_id] FROM [file_info] "
                      "WHERE [folder_id] = 1)",
                      3));
  rs.MoveNext();
  // MoveNext loaded b.tif. Counting then goes back to the first row without loading it, so from
  // here the members and the current row differ until the next move.
  const int nLoads = rs.m_nLoads;
  EXPECT_EQ(3, rs.GetRecordCount());  // counted by hand, back on the first row
  EXPECT_EQ(nLoads, rs.m_nLoads);
  CString str;
  rs.GetFieldValue("file_name", str);
  EXPECT_EQ("a.tif", str);
  ExpectAdoCode(kErrCantScrollBack, [&] { rs.MovePrevious(); });
  ExpectAdoCode(kErrCantScrollBack, [&] { rs.MoveLast(); });
  // Edit passes even on this read-only result, and the refusal comes with the first field.
  // SetFieldValue throws, while AddNew returns FALSE and leaves the code in GetLastError.
  rs.Edit();
  ExpectAdoCode(kErrNotSupported, [&] { rs.SetFieldValue("file_name", CString("x")); });
  EXPECT_FALSE(rs.AddNew());
  EXPECT_EQ((DWORD)kErrNotSupported, rs.GetLastError());
  // MoveFirst still works although MovePrevious and MoveLast throw, so the rows can be walked
  // again from the start.
  EXPECT_EQ((std::vector<std::string>{"a.tif", "b.tif", "c.tif"}), Names(rs));
}

TEST_F(ADORecordsetTest, UnknownColumnsAreEngineErrors) {
  CTestRecordset rs(m_pDB);
  AddFive(rs);
  long l = 5;
  ExpectAdoCode(kErrItemNotFound, [&] { rs.GetFieldValue("no_such_column", l); });
  EXPECT_EQ(5, l);
  rs.Edit();
  ExpectAdoCode(kErrItemNotFound, [&] { rs.SetFieldValue("no_such_column", 1L); });
  ExpectAdoCode(kErrCantConvert, [&] { rs.SetFieldValue("folder_id", CString("not a number")); });
  // The long overload checks the range: 70000 does not fit a signed 16-bit column, whose limit is
  // 32767. The int overload would have kept the low 16 bits, 70000 - 65536 = 4464.
  ExpectAdoCode(kErrDataOverflow, [&] { rs.SetFieldValue("zoom_size", 70000L); });
  // Ends the change begun by Edit, so that a later move has nothing to write.
  rs.CancelUpdate();
  EXPECT_EQ(5, Count("SELECT count(*) FROM file_info WHERE zoom_size IS NULL"));
}

// ---- the cache and other recordsets -------------------------------------------------

TEST_F(ADORecordsetTest, ANewRowJoinsTheEndOfTheFilteredViewUntilTheNextQuery) {
  CTestRecordset rs(m_pDB);
  AddFive(rs);
  rs.SetFilter("[folder_id] = 1");
  const long lID = AddFile(rs, "new.tif", 7, -1);
  EXPECT_GT(lID, 5);  // the autonumber, read back
  // Three rows of folder 1 and the new one, which stays visible although its folder 7 does not
  // match the filter.
  EXPECT_EQ(4, rs.GetRecordCount());
  rs.MoveLast();
  EXPECT_EQ("new.tif", rs.m_strLoaded);
  rs.Requery();  // the filter stays; the new row no longer matches it
  EXPECT_EQ(3, rs.GetRecordCount());
  rs.SetFilter("");
  EXPECT_EQ(6, rs.GetRecordCount());
  rs.MoveFirst();
  EXPECT_EQ("new.tif", rs.m_strLoaded);  // current_index -1 sorts first now
}

TEST_F(ADORecordsetTest, RequerySeesWhatOtherRecordsetsWrote) {
  CTestRecordset rs1(m_pDB), rs2(m_pDB);
  ASSERT_TRUE(rs1.Open());
  ASSERT_TRUE(rs2.Open());
  AddFile(rs2, "other.tif", 1, 0);
  // Each recordset holds the rows of its own last read, so the row written through rs2 is unknown
  // to rs1 until it calls Requery.
  EXPECT_EQ(0, rs1.GetRecordCount());
  EXPECT_TRUE(rs1.Requery());
  EXPECT_EQ(1, rs1.GetRecordCount());
  rs1.MoveFirst();
  EXPECT_EQ("other.tif", rs1.m_strLoaded);
}

TEST_F(ADORecordsetTest, AnUpdateOfARowChangedUnderneathFailsWithRowChanged) {
  CTestRecordset seed(m_pDB);
  AddFive(seed);
  CTestRecordset rs1(m_pDB), rs2(m_pDB);
  // Both recordsets read the table before either writes, so each holds its own copy of a.tif.
  ASSERT_TRUE(rs1.Open());
  ASSERT_TRUE(rs2.Open());
  rs1.MoveFirst();
  rs2.MoveFirst();
  rs1.Edit();
  rs1.SetFieldValue("file_name", CString("first.tif"));
  EXPECT_TRUE(rs1.Update());

  rs2.Edit();
  rs2.SetFieldValue("file_name", CString("second.tif"));
  // rs2 read a.tif but the table now says first.tif. Writing would silently undo the other change,
  // so the difference in the written column stops the update.
  ExpectAdoCode(kErrRowChanged, [&] { rs2.Update(); });
  EXPECT_EQ((DWORD)kErrRowChanged, rs2.GetLastError());
  // The failed change is dropped, so the next Edit starts clean and does not carry second.tif
  // along.
  EXPECT_EQ(CADORecordset::dbEditNone, rs2.GetEditStatus());
  EXPECT_EQ(1, Count("SELECT count(*) FROM file_info WHERE file_name = 'first.tif'"));

  // A column the other writer did not touch is written, and keeps theirs.
  rs2.Edit();
  rs2.SetFieldValue("zoom_size", 3);
  EXPECT_TRUE(rs2.Update());
  EXPECT_EQ(1, Count("SELECT count(*) FROM file_info WHERE file_name = 'first.tif' AND zoom_size = 3"));

  // After Requery the row is read anew and can be changed.
  rs2.Requery();
  rs2.MoveFirst();
  rs2.Edit();
  rs2.SetFieldValue("file_name", CString("second.tif"));
  EXPECT_TRUE(rs2.Update());

  // A row deleted underneath is a changed row too.
  rs1.MoveLast();
  rs2.MoveLast();
  EXPECT_TRUE(rs1.Delete());
  rs2.Edit();
  rs2.SetFieldValue("file_name", CString("gone.tif"));
  ExpectAdoCode(kErrRowChanged, [&] { rs2.Update(); });
  EXPECT_EQ(0, Count("SELECT count(*) FROM file_info WHERE file_name = 'gone.tif'"));
}

TEST_F(ADORecordsetTest, DeleteRemovesTheRowAtOnceAndMoveNextGoesOn) {
  CTestRecordset rs(m_pDB);
  AddFive(rs);
  rs.SetFilter("[folder_id] = 1");
  // The callers' loop: delete every visible row.
  while (!rs.IsEOF()) {
    EXPECT_TRUE(rs.Delete());
    EXPECT_EQ(CADORecordset::dbEditNone, rs.GetEditStatus());
    // Delete leaves the cursor on the removed row, so the loop needs this step to reach the next
    // one and, in the end, EOF.
    rs.MoveNext();
  }
  EXPECT_EQ(0, rs.GetRecordCount());
  EXPECT_EQ(0, Count("SELECT count(*) FROM file_info WHERE folder_id = 1"));
  rs.SetFilter("");
  EXPECT_EQ((std::vector<std::string>{"d.tif", "e.tif"}), Names(rs));
  // Deleting a row that is gone already is refused.
  CTestRecordset other(m_pDB);
  // Opened before the deletion, so its cache still holds d.tif, the first row of both recordsets.
  ASSERT_TRUE(other.Open());
  other.MoveFirst();
  rs.MoveFirst();
  EXPECT_TRUE(rs.Delete());
  // The row is gone from the table by now. This is answered with FALSE, where an Update of a
  // vanished row throws.
  EXPECT_FALSE(other.Delete());
  // The cursor of rs has not moved since its Delete, and a removed row has no fields to read.
  ExpectAdoCode(kErrDeletedRow, [&] {
    CString s;
    rs.GetFieldValue("file_name", s);
  });
}

TEST_F(ADORecordsetTest, BookmarksSurviveFiltersButNotARequery) {
  CTestRecordset rs(m_pDB);
  AddFive(rs);
  rs.SetFilter("[folder_id] = 1");
  rs.MoveNext();  // b.tif
  rs.SetBookmark();
  rs.SetFilter("");
  rs.MoveLast();
  EXPECT_TRUE(rs.GoBookmark());
  CString str;
  rs.GetFieldValue("file_name", str);
  EXPECT_EQ("b.tif", str);
  rs.SetFilter("[folder_id] = 2");  // b.tif is hidden now
  EXPECT_FALSE(rs.GoBookmark());
  // b.tif and e.tif have index 1, so the marked row is visible again. Hiding it made GoBookmark
  // fail but did not clear the bookmark.
  rs.SetFilter("[current_index] = 1");
  EXPECT_TRUE(rs.GoBookmark());
  // Reading the rows anew makes the bookmark invalid, even though b.tif is still there and
  // visible.
  rs.Requery();
  EXPECT_FALSE(rs.GoBookmark());
  CTestRecordset fresh(m_pDB);
  EXPECT_FALSE(fresh.GoBookmark());
}

TEST_F(ADORecordsetTest, AbsolutePositionsCountTheVisibleRowsFromOne) {
  CTestRecordset rs(m_pDB);
  AddFive(rs);
  rs.SetFilter("[folder_id] = 1");
  rs.MoveNext();
  const long nPos = rs.GetAbsolutePosition();
  EXPECT_EQ(2, nPos);
  CString strThere;
  rs.GetFieldValue("file_name", strThere);
  rs.MoveFirst();
  EXPECT_EQ(1, rs.GetAbsolutePosition());
  // Positions belong to the current view: 2 means b.tif only while this filter stands.
  ASSERT_TRUE(rs.SetAbsolutePosition(nPos));
  CString str;
  rs.GetFieldValue("file_name", str);
  EXPECT_EQ(strThere, str);
  // Outside the view: refused, and the cursor stays where it was.
  EXPECT_FALSE(rs.SetAbsolutePosition(0));
  EXPECT_FALSE(rs.SetAbsolutePosition(rs.GetRecordCount() + 1));
  EXPECT_EQ(nPos, rs.GetAbsolutePosition());
  rs.MoveLast();
  rs.MoveNext();
  // Past the end is -3, before the first row -2 and a closed recordset -1, which are ADO's own
  // special positions. A saved position must be tested for these before it is used again.
  EXPECT_EQ(-3, rs.GetAbsolutePosition());
  rs.MoveFirst();
  rs.MovePrevious();
  EXPECT_EQ(-2, rs.GetAbsolutePosition());
  CTestRecordset closed(m_pDB);
  EXPECT_EQ(-1, closed.GetAbsolutePosition());
  EXPECT_FALSE(closed.SetAbsolutePosition(1));
}

TEST_F(ADORecordsetTest, RecordsetOutlivingItsDatabaseReportsTheClosedConnection) {
  // A second database object with its own connection, so that it can be destroyed while the
  // fixture's stays open.
  auto* pDB = new CADODataBase;
  ASSERT_TRUE(pDB->Open(m_pDB->GetConnectionString(), "", ""));
  CTestRecordset rs(pDB);
  ASSERT_TRUE(rs.Open());
  delete pDB;
  // The recordset must notice that its database is gone. IsOpen answers quietly, while calls that
  // need the connection throw.
  EXPECT_FALSE(rs.IsOpen());
  ExpectAdoCode(kErrConnectionClosed, [&] { rs.Open(); });
  ExpectAdoCode(kErrConnectionClosed, [&] { rs.SetFilter("[folder_id] = 1"); });
}

// ---- long bytes -----------------------------------------------------------------

TEST_F(ADORecordsetTest, LongBytesGoInAndOutWhole) {
  Exec("CREATE TABLE pics (id INTEGER PRIMARY KEY, name TEXT COLLATE QDNOCASE, data BLOB)");
  CTestRecordset rs(m_pDB, FALSE, "[pics]", "name");
  ASSERT_TRUE(rs.Open());
  std::string big(5000, '\0');
  // Multiplying by 7 runs through all 256 byte values, since 7 and 256 share no factor. The data
  // thus holds many zero bytes, starting with the first, and a copy made as text would be cut
  // short.
  for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i * 7);
  ASSERT_TRUE(rs.AddNew());
  rs.SetFieldValue("name", CString("one"));
  EXPECT_TRUE(rs.AppendChunk("data", big.data(), 2000));
  EXPECT_TRUE(rs.AppendChunk("data", big.data() + 2000, 3000));  // the next piece appends
  EXPECT_TRUE(rs.Update());
  ASSERT_TRUE(rs.AddNew());
  rs.SetFieldValue("name", CString("tiny"));
  // A single zero byte is a value of length 1 and must not turn into an empty one; the size is
  // checked at the end.
  char zero = 0;
  rs.AppendChunk("data", &zero, 1);
  rs.Update();

  CTestRecordset rd(m_pDB, FALSE, "[pics]", "name");
  // There is no call to Open: SetFilter opens the recordset itself. The name is found in capitals
  // because the column's collation ignores case.
  rd.SetFilter("[name] = 'ONE'");
  ASSERT_EQ(1, rd.GetRecordCount());
  ASSERT_EQ(5000, rd.GetFieldActualSize("data"));
  std::string out(5000, 'x');
  // Without a size argument nothing tells GetChunk how large the buffer is, so the caller must ask
  // for the actual size first, as done above.
  EXPECT_TRUE(rd.GetChunk("data", out.data()));
  EXPECT_EQ(big, out);
  std::string small(10, 'x');
  // 5000 bytes do not fit into 10. The read is refused as a whole and no part of the value is
  // copied.
  EXPECT_FALSE(rd.GetChunk("data", small.data(), (long)small.size()));
  EXPECT_EQ(std::string(10, 'x'), small);

  // On an existing row the first append replaces the value; then the change
  // is finished with Edit and Update, as the thumbnail cache does it.
  EXPECT_TRUE(rd.AppendChunk("data", big.data() + 100, 300));
  rd.Edit();
  rd.SetFieldValue("name", CString("one"));
  EXPECT_TRUE(rd.Update());
  CTestRecordset again(m_pDB, FALSE, "[pics]", "name");
  again.SetFilter("[name] = 'one'");
  ASSERT_EQ(300, again.GetFieldActualSize("data"));
  std::string back(300, 'x');
  EXPECT_TRUE(again.GetChunk("data", back.data(), 300));
  EXPECT_EQ(big.substr(100, 300), back);
  again.SetFilter("[name] = 'tiny'");
  EXPECT_EQ(1, again.GetFieldActualSize("data"));
  ExpectAdoCode(kErrItemNotFound, [&] { again.GetFieldActualSize("nonexistent"); });
}

TEST_F(ADORecordsetTest, ATableWithoutAKeyColumnIsWrittenByItsValuesAsRead) {
  // backup_info has no key: a row is found again by every value it held.
  CTestRecordset rs(m_pDB, FALSE, "[backup_info]", "backup_lable");
  ASSERT_TRUE(rs.Open());
  for (const char* label : {"A", "B", "A"}) {  // two rows alike
    ASSERT_TRUE(rs.AddNew());
    rs.SetFieldValue("backup_lable", CString(label));
    rs.SetFieldValue("backup_path", CString("C:\\Docs"));
    rs.Update();
  }
  CTestRecordset other(m_pDB, FALSE, "[backup_info]", "backup_lable");
  ASSERT_TRUE(other.Open());
  other.MoveFirst();
  // The edited row has a twin with the same values. Only one of the two may take the new name.
  other.Edit();
  other.SetFieldValue("backup_name", CString("set A"));
  EXPECT_TRUE(other.Update());
  EXPECT_EQ(1, Count("SELECT count(*) FROM backup_info WHERE backup_name = 'set A'"));  // one of the twins
  other.MoveNext();
  EXPECT_TRUE(other.Delete());
  EXPECT_EQ(0, Count("SELECT count(*) FROM backup_info WHERE backup_lable = 'B'"));
  // The first recordset's copy of the changed row is stale now.
  rs.MoveFirst();
  rs.Edit();
  rs.SetFieldValue("backup_path", CString("C:\\Other"));
  rs.SetFieldValue("backup_name", CString("stale"));
  ExpectAdoCode(kErrRowChanged, [&] { rs.Update(); });
  // Both rows labelled A still have the path as first read, so the refused update wrote none of
  // its columns.
  EXPECT_EQ(2, Count("SELECT count(*) FROM backup_info WHERE backup_lable = 'A' AND backup_path = 'C:\\Docs'"));
}
