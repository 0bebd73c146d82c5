// The wrapper on a catalogue kept by a database server: a catalogue
// pointer opened as any catalogue file is, the values of every column type,
// letter case ignored as the embedded engine ignores it, transactions with
// save points, the "row changed by another user" error between two
// connections, the keys, a hostile pointer, and a server that goes away and
// comes back. Each test program starts its own server (PgServer.h); these
// tests skip only when the server's programs are not installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ADODataBase.h"
#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordset.h"
#include "foundation/db/CataloguePointer.h"
#include "platform/com/ComError.h"
#include "platform/mfc/OleDateTime.h"
#include "testsupport/ServerCatalogue.h"
#include "testsupport/TempDrive.h"

using namespace qd::db;

namespace {

constexpr char kConnection[] = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=T:\\QD70.mdb";

class CRows : public CADORecordset {
 public:
  explicit CRows(CADODataBase* pDB, const char* pszSource = "[file_info] ORDER BY [current_index]")
      : CADORecordset(pDB), m_strSource(pszSource) {}
  BOOL ExchangeFields(BOOL bLoad) override {
    if (bLoad) GetFieldValue("file_name", m_strName);
    return TRUE;
  }
  void ResetFields() override {}
  CString GetDefaultSQL() override { return m_strSource; }
  CString m_strSource, m_strName;
};

template <typename Fn>
int AdoCode(Fn fn) {
  try {
    fn();
  } catch (CADOException* e) {
    const int n = e->GetErrorCode();
    e->Delete();
    return n;
  }
  return 0;
}

}  // namespace

class PgEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (qd::test::TestServerConnection(why).empty()) {
      if (qd::test::TestPgServer().Missing()) GTEST_SKIP() << why;
      FAIL() << why;
    }
    ASSERT_TRUE(qd::test::MakeServerCatalogue(m_drive.Root('T') + "/QD70.mdb", why, &m_target)) << why;
    m_pDB = new CADODataBase;
    ASSERT_TRUE(m_pDB->Open(kConnection)) << m_pDB->GetLastErrorString().str();
  }
  void TearDown() override { delete m_pDB; }

  long AddFile(CADORecordset& rs, const char* pszName, long lFolder, long lIndex) {
    if (!rs.IsOpen()) {
      EXPECT_TRUE(rs.Open());
    }
    EXPECT_TRUE(rs.AddNew());
    rs.SetFieldValue("file_name", CString(pszName));
    rs.SetFieldValue("folder_id", lFolder);
    rs.SetFieldValue("current_index", lIndex);
    EXPECT_TRUE(rs.Update());
    long lID = -1;
    rs.GetFieldValue("file_id", lID);
    return lID;
  }

  qd::test::TempDrive m_drive{"T"};
  ServerCatalogue m_target;
  CADODataBase* m_pDB = nullptr;
};

TEST_F(PgEngineTest, EveryColumnTypeComesBackAsTheEmbeddedEngineGivesIt) {
  CRows rs(m_pDB);
  ASSERT_TRUE(rs.Open());
  EXPECT_EQ(0, rs.GetRecordCount());
  ASSERT_TRUE(rs.AddNew());
  rs.SetFieldValue("file_name", CString("Übersicht.TIF"));
  rs.SetFieldValue("zoom_size", 40000);  // the int overload keeps the low 16 bits
  rs.SetFieldValue("image_size", 100000L);
  rs.SetFieldValue("create_time", COleDateTime(2004, 5, 1, 3, 4, 5));
  rs.SetFieldValue("audio_name", CString(""));  // NULL
  ASSERT_TRUE(rs.Update());
  long lID = 0;
  ASSERT_TRUE(rs.GetFieldValue("file_id", lID));
  EXPECT_GT(lID, 0);

  CRows again(m_pDB);
  ASSERT_TRUE(again.Open());
  ASSERT_EQ(1, again.GetRecordCount());
  int nZoom = 0;
  long lSize = 0;
  COleDateTime dt, never;
  CString strAudio("x"), strDate;
  EXPECT_TRUE(again.GetFieldValue("zoom_size", nZoom));
  EXPECT_EQ(-25536, nZoom);
  EXPECT_TRUE(again.GetFieldValue("image_size", lSize));
  EXPECT_EQ(100000, lSize);
  EXPECT_TRUE(again.GetFieldValue("create_time", dt));
  EXPECT_EQ(COleDateTime(2004, 5, 1, 3, 4, 5), dt);
  EXPECT_TRUE(again.GetFieldValue("create_time", strDate));
  EXPECT_EQ("2004-05-01 03:04:05", strDate.str());
  EXPECT_TRUE(again.GetFieldValue("modify_time", never));
  EXPECT_EQ(COleDateTime::null, never.GetStatus());
  EXPECT_TRUE(again.GetFieldValue("audio_name", strAudio));
  EXPECT_EQ("", strAudio.str());
  again.MoveFirst();
  EXPECT_EQ("Übersicht.TIF", again.m_strName.str());
}

TEST_F(PgEngineTest, LongBytesGoInPiecesAndComeBackWhole) {
  // No catalogue table holds long bytes, so the test makes one in the
  // catalogue's schema (through the wrapper's connection).
  {
    CADOConnection* pConn = m_pDB->GetActiveConnection();
    auto lock = pConn->Lock();
    // The embedded engine's words: the server makes the table as it makes
    // the schema file's.
    pConn->Execute("CREATE TABLE blobs (blob_id INTEGER PRIMARY KEY, data BLOB)");
  }
  std::string data;
  for (int i = 0; i < 5000; ++i) data += (char)(i * 7);
  CRows rs(m_pDB, "[blobs]");
  ASSERT_TRUE(rs.Open());
  ASSERT_TRUE(rs.AddNew());
  ASSERT_TRUE(rs.AppendChunk("data", data.data(), 3000));
  ASSERT_TRUE(rs.AppendChunk("data", data.data() + 3000, data.size() - 3000));
  ASSERT_TRUE(rs.Update());
  CRows back(m_pDB, "[blobs]");
  ASSERT_TRUE(back.Open());
  std::vector<char> buffer(data.size());
  back.GetChunk("data", buffer.data());
  EXPECT_EQ(data, std::string(buffer.data(), buffer.size()));
}

TEST_F(PgEngineTest, TextComparesFindsFiltersAndOrdersIgnoringLetterCase) {
  CRows rs(m_pDB);
  AddFile(rs, "b.TIF", 1, 0);
  AddFile(rs, "Ärger.tif", 1, 1);
  AddFile(rs, "C:\\Docs\\a.tif", 2, 2);
  AddFile(rs, "A.tif", 2, 3);

  CRows query(m_pDB);
  ASSERT_TRUE(query.Open("SELECT * FROM [file_info] WHERE [file_name] = 'ärger.TIF'"));
  EXPECT_EQ(1, query.GetRecordCount());
  // LIKE folds both sides; a backslash is a plain character.
  ASSERT_TRUE(query.Open("SELECT * FROM [file_info] WHERE [file_name] LIKE 'c:\\docs\\%'"));
  EXPECT_EQ(1, query.GetRecordCount());
  ASSERT_TRUE(query.Open("SELECT * FROM [file_info] ORDER BY [file_name]"));
  std::vector<std::string> names;
  for (query.MoveFirst(); !query.IsEOF(); query.MoveNext()) names.push_back(query.m_strName.str());
  const std::vector<std::string> want = {"A.tif", "b.TIF", "C:\\Docs\\a.tif", "Ärger.tif"};
  EXPECT_EQ(want, names);

  CRows filtered(m_pDB);
  ASSERT_TRUE(filtered.Open());
  EXPECT_TRUE(filtered.SetFilter("[file_name] Like 'a*'"));
  EXPECT_EQ(1, filtered.GetRecordCount());
  filtered.SetFilter("");
  EXPECT_TRUE(filtered.Find("[file_name] = 'B.tif'", 1));
}

TEST_F(PgEngineTest, TransactionsNestWithSavePointsAndKeepWhatWasCommitted) {
  CRows rs(m_pDB);
  ASSERT_TRUE(rs.Open());
  CADOConnection* pConn = m_pDB->GetActiveConnection();
  EXPECT_EQ(1, pConn->BeginTrans());
  AddFile(rs, "outer.tif", 1, 0);
  EXPECT_EQ(2, pConn->BeginTrans());
  AddFile(rs, "inner.tif", 1, 1);
  pConn->RollbackTrans();
  EXPECT_EQ(1, pConn->GetTransLevel());
  pConn->CommitTrans();
  EXPECT_EQ(0, pConn->GetTransLevel());

  CADODataBase other;
  ASSERT_TRUE(other.Open(kConnection));
  CRows seen(&other);
  ASSERT_TRUE(seen.Open());
  ASSERT_EQ(1, seen.GetRecordCount());
  seen.MoveFirst();
  EXPECT_EQ("outer.tif", seen.m_strName.str());

  // A statement the server refuses inside a transaction ends it; the
  // commit then says the work was lost instead of claiming success.
  pConn->BeginTrans();
  AddFile(rs, "lost.tif", 1, 2);
  EXPECT_EQ((int)kErrCommand, AdoCode([&] {
    try {
      auto lock = pConn->Lock();
      pConn->Execute("SELECT no_such_function()");
    } catch (const _com_error& e) {
      ThrowAdoException(e);
    }
  }));
  EXPECT_NE(0, AdoCode([&] { pConn->CommitTrans(); }));
  EXPECT_EQ(0, pConn->GetTransLevel());
  ASSERT_TRUE(seen.Requery());
  EXPECT_EQ(1, seen.GetRecordCount());
}

TEST_F(PgEngineTest, AStaleWriteGetsTheRowChangedErrorAndTheRereadRowTakesIt) {
  CRows mine(m_pDB);
  const long lID = AddFile(mine, "shared.tif", 1, 0);
  ASSERT_GT(lID, 0);

  CADODataBase other;
  ASSERT_TRUE(other.Open(kConnection));
  CRows theirs(&other);
  ASSERT_TRUE(theirs.Open());
  theirs.Edit();
  theirs.SetFieldValue("current_index", 5L);
  ASSERT_TRUE(theirs.Update());

  mine.Edit();
  mine.SetFieldValue("current_index", 9L);
  EXPECT_EQ((int)kErrRowChanged, AdoCode([&] { mine.Update(); }));
  ASSERT_TRUE(mine.Requery());
  long lIndex = 0;
  mine.GetFieldValue("current_index", lIndex);
  EXPECT_EQ(5, lIndex);
  mine.Edit();
  mine.SetFieldValue("current_index", 9L);
  EXPECT_TRUE(mine.Update());
}

TEST_F(PgEngineTest, KeysStayUniqueAndGivenKeysMoveTheAutonumberOn) {
  CRows rs(m_pDB);
  AddFile(rs, "one.tif", 1, 0);
  // One row per folder and exact name; another letter case is another file.
  EXPECT_EQ((int)kErrIntegrity, AdoCode([&] { AddFile(rs, "one.tif", 1, 1); }));
  rs.CancelUpdate();
  EXPECT_GT(AddFile(rs, "ONE.tif", 1, 1), 0);

  // The three standard keywords came with the schema; a new one is 4.
  CRows keywords(m_pDB, "[property_keyword]");
  ASSERT_TRUE(keywords.Open());
  EXPECT_EQ(3, keywords.GetRecordCount());
  ASSERT_TRUE(keywords.AddNew());
  keywords.SetFieldValue("keyword_name", CString("Place"));
  ASSERT_TRUE(keywords.Update());
  long lKeyword = 0;
  keywords.GetFieldValue("keyword_id", lKeyword);
  EXPECT_EQ(4, lKeyword);
}

TEST_F(PgEngineTest, APointerToAHostTheSettingDoesNotAllowIsRefusedBeforeAnyConnection) {
  const std::string path = m_drive.Root('T') + "/hostile.mdb";
  WriteCataloguePointer(path, {"host=/var/run/postgresql dbname=postgres", m_target.strSchema});
  CADODataBase db;
  EXPECT_FALSE(db.Open("Data Source=T:\\hostile.mdb"));
  EXPECT_EQ((DWORD)kErrAccessDenied, db.GetLastError());
  EXPECT_NE(std::string::npos, db.GetLastErrorString().str().find("local socket")) << db.GetLastErrorString().str();
  EXPECT_NE(std::string::npos, db.GetLastErrorString().str().find("hostile.mdb"));

  // A schema that holds no catalogue.
  const std::string empty = m_drive.Root('T') + "/empty.mdb";
  WriteCataloguePointer(empty, {m_target.strConnection, "no_such_schema"});
  EXPECT_FALSE(db.Open("Data Source=T:\\empty.mdb"));
  EXPECT_EQ((DWORD)kErrNoTable, db.GetLastError());
}

TEST_F(PgEngineTest, AServerThatGoesAwayMidWriteLosesTheTransactionAndServesAgainWhenBack) {
  if (std::getenv("QDDB_TEST_PG_CONNECTION") != nullptr) GTEST_SKIP() << "the shared test server is not stopped";
  CRows rs(m_pDB);
  AddFile(rs, "kept.tif", 1, 0);
  CADOConnection* pConn = m_pDB->GetActiveConnection();
  pConn->BeginTrans();
  AddFile(rs, "half.tif", 1, 1);
  ASSERT_TRUE(qd::test::TestPgServer().Pause());
  ASSERT_TRUE(rs.AddNew());
  rs.SetFieldValue("file_name", CString("during.tif"));
  EXPECT_NE(0, AdoCode([&] { rs.Update(); }));  // an engine error, not a crash
  EXPECT_NE(0, AdoCode([&] { pConn->CommitTrans(); }));
  EXPECT_EQ(0, pConn->GetTransLevel());
  ASSERT_TRUE(qd::test::TestPgServer().Resume());

  // The next request works, and nothing of the lost transaction is there.
  CRows after(m_pDB);
  ASSERT_TRUE(after.Open());
  ASSERT_EQ(1, after.GetRecordCount());
  after.MoveFirst();
  EXPECT_EQ("kept.tif", after.m_strName.str());
  EXPECT_GT(AddFile(after, "next.tif", 1, 2), 0);
}

TEST_F(PgEngineTest, ADatabaseWhoseLocaleFoldsOnlyAsciiIsRefused) {
  if (std::getenv("QDDB_TEST_PG_CONNECTION") != nullptr) GTEST_SKIP() << "needs the test program's own server";
  // lower() there would leave "Ä" as it is, and the keys and comparisons
  // would disagree with the catalogue's folding.
  ASSERT_EQ("", qd::test::TestPgServer().Query(
                    "CREATE DATABASE ascii_only TEMPLATE template0 ENCODING 'UTF8' LC_CTYPE 'C' LC_COLLATE 'C'"));
  const ServerCatalogue target{qd::test::TestPgServer().Connection() + " dbname=ascii_only", "docs"};
  CreateServerCatalogue(target);
  WriteCataloguePointer(m_drive.Root('T') + "/ascii.mdb", target);
  CADODataBase db;
  EXPECT_FALSE(db.Open("Data Source=T:\\ascii.mdb"));
  EXPECT_EQ((DWORD)kErrNotSupported, db.GetLastError());
  EXPECT_NE(std::string::npos, db.GetLastErrorString().str().find("UTF-8")) << db.GetLastErrorString().str();
}
