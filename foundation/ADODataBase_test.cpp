// CADODataBase and its connection: opening (and refusing) files, the error
// fields, the connection string, transactions.
#include "foundation/ADODataBase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>

#include "foundation/ADOErrors.h"
#include "platform/com/ComError.h"
#include "platform/com/ComInit.h"
#include "testsupport/CatalogueFixture.h"
#include "testsupport/ReadOnlyPath.h"
#include "testsupport/TempDrive.h"

namespace {

CString ConnectionFor(const char* pszPath) {
  CString str;
  str.Format("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s", pszPath);
  return str;
}

long CountRows(CADODataBase& db, const char* pszSql) {
  // Runs on the database's own connection, so it also sees rows of a transaction still open there.
  return (long)qd::testsupport::QueryInt(db.GetActiveConnection(), pszSql);
}

}  // namespace

class ADODataBaseTest : public CatalogueFixture {};

TEST_F(ADODataBaseTest, OpensTheCatalogueAndReusesTheStoredString) {
  EXPECT_TRUE(m_pDB->IsOpen());
  EXPECT_EQ(ConnectionFor(kCataloguePath), m_pDB->GetConnectionString());
  m_pDB->Close();
  EXPECT_FALSE(m_pDB->IsOpen());
  // An empty string opens the stored one again.
  EXPECT_TRUE(m_pDB->Open("", "", ""));
  EXPECT_TRUE(m_pDB->IsOpen());
  // Still 0 because no Open of this object has failed; a successful one does not reset the code.
  EXPECT_EQ(0u, m_pDB->GetLastError());
  // The template ships the three standard keywords.
  EXPECT_EQ(3, CountRows(*m_pDB, "SELECT count(*) FROM property_keyword WHERE keyword_id IN (1, 2, 3)"));
}

// SQLite itself takes a zero-length file for a new, empty database, so the empty.mdb case pins a
// stricter rule than the engine's own.
TEST_F(ADODataBaseTest, RefusesFilesThatAreNoCatalogue) {
  // Must outlive the table below, which keeps only a pointer to its characters.
  const std::string strGarbage(4096, 'x');
  struct Case {
    const char* name;      // file under T:
    const char* contents;  // nullptr: do not create
    size_t length;
    HRESULT code;
  } cases[] = {
      {"missing.mdb", nullptr, 0, qd::db::kErrFileNotFound},
      {"empty.mdb", "", 0, qd::db::kErrNotDatabase},
      {"text.mdb", strGarbage.c_str(), strGarbage.size(), qd::db::kErrNotDatabase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string strHost = m_strRoot + "/" + c.name;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before Open reads it. Writing zero bytes still creates empty.mdb.
    if (c.contents != nullptr) std::ofstream(strHost, std::ios::binary).write(c.contents, (std::streamsize)c.length);
    // A new object for each case, so the error fields cannot come from the case before.
    CADODataBase db;
    const CString strPath = CString("T:\\") + c.name;
    EXPECT_FALSE(db.Open(ConnectionFor(strPath), "", ""));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ((DWORD)c.code, db.GetLastError());
    EXPECT_FALSE(db.GetErrorDescription().IsEmpty());
    CString strHead;
    // The cast to DWORD comes first because an HRESULT failure is negative: widened directly to a
    // 64-bit unsigned long it would print as ffffffff800300fb instead of 800300fb.
    strHead.Format("Connection String = %s\nCADODataBase Error\n\tCode = %08lx\n\tCode meaning = ",
                   (LPCTSTR)ConnectionFor(strPath), (unsigned long)(DWORD)c.code);
    // Position 0 means the text starts with this head. The head stops before the code's meaning,
    // whose wording belongs to the system.
    EXPECT_EQ(0, db.GetLastErrorString().Find(strHead)) << db.GetLastErrorString();
    EXPECT_NE(-1, db.GetLastErrorString().Find("\n\tDescription = " + db.GetErrorDescription() + "\n"));
    // Never created, never written.
    EXPECT_EQ(c.contents == nullptr, access(strHost.c_str(), F_OK) != 0);
  }
}

TEST_F(ADODataBaseTest, ADamagedCatalogueFailsOpen) {
  // Closed first, so that the Open below has to read the damaged header from the file.
  m_pDB->Close();
  // Overwrite the first page (header and schema) of the catalogue.
  {
    // Opening with in and out together keeps the rest of the file; out alone would truncate it to
    // nothing.
    std::fstream f(m_strRoot + "/QD70.mdb", std::ios::in | std::ios::out | std::ios::binary);
    const std::string strNoise(1024, '\x5a');
    f.seekp(0);
    f.write(strNoise.data(), (std::streamsize)strNoise.size());
  }
  EXPECT_FALSE(m_pDB->Open("", "", ""));
  EXPECT_EQ((DWORD)qd::db::kErrNotDatabase, m_pDB->GetLastError());
  EXPECT_FALSE(m_pDB->IsOpen());
}

TEST_F(ADODataBaseTest, ErrorMessageUsesTheSystemTextOrTheIDispatchForm) {
  CADODataBase db;
  EXPECT_FALSE(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=T:\\nothing.mdb", "", ""));
  // The expected wording is taken from an error built with the same code, so the check does not
  // depend on the system's message text.
  _com_error e(qd::db::kErrFileNotFound);
  EXPECT_NE(-1, db.GetLastErrorString().Find(CString("\tCode meaning = ") + e.ErrorMessage() + "\n"));
  EXPECT_NE(-1, db.GetLastErrorString().Find("\tSource = QDDB.Connection\n"));
}

TEST_F(ADODataBaseTest, AFileThatCannotBeWrittenOpensAndRefusesWrites) {
  QD_EMBEDDED_ENGINE_ONLY();
  m_pDB->Close();
  qd::test::ReadOnlyPath ro(m_strRoot + "/QD70.mdb");
  if (!ro.Ready()) GTEST_SKIP() << ro.Reason();
  // Opening has to succeed on a read-only file; the refusal comes with the first write.
  ASSERT_TRUE(m_pDB->Open("", "", ""));
  CADOConnection* pConn = m_pDB->GetActiveConnection();
  auto lock = pConn->Lock();
  // Execute called directly on the connection throws the engine layer's _com_error by value, not
  // the CADOException pointer that CommitTrans throws in the transaction test.
  try {
    pConn->Execute("INSERT INTO backup_info (backup_lable) VALUES ('x')");
    ADD_FAILURE() << "wrote a read-only file";
  } catch (_com_error& e) {
    EXPECT_EQ(qd::db::kErrReadOnlyFile, e.Error());
  }
}

// "Mode=Read": the catalogue is read and never written, not even by a write
// the caller asks for.
TEST_F(ADODataBaseTest, ModeReadOpensACatalogueThatIsNeverWritten) {
  m_pDB->Close();
  const std::string strHost = m_strRoot + "/QD70.mdb";
  // The whole file is kept as bytes, so even a change that leaves the rows alone, such as one in
  // the header, would be noticed.
  const std::string strBefore = qd::test::TempDrive::ReadHostFile(strHost);
  CADODataBase db;
  ASSERT_TRUE(db.Open(ConnectionFor(kCataloguePath) + ";Mode=Read"));
  EXPECT_EQ(3, CountRows(db, "SELECT count(*) FROM property_keyword"));
  {
    CADOConnection* pConn = db.GetActiveConnection();
    // Held only for this block, so it is released before Close.
    auto lock = pConn->Lock();
    EXPECT_THROW(pConn->Execute("DELETE FROM property_keyword"), _com_error);
  }
  db.Close();
  // Compared after Close, so that anything written while closing would show as well.
  EXPECT_EQ(strBefore, qd::test::TempDrive::ReadHostFile(strHost));
  // The keyword matches in any case, and the blanks around keyword and value are dropped.
  EXPECT_EQ("read", CADOConnection::ConnectionValue("Data Source=C:\\x.mdb; MODE = read", "mode"));
}

// A semicolon ends the path only before another keyword=value pair or at the end of the string:
// C:\a;b\QD70.mdb stays whole, while ;Persist Security Info=False is cut off. Quotes protect a
// semicolon and are removed themselves. Without a Data Source the result is empty.
TEST(ADOConnection, DataSourceOfTheConnectionString) {
  struct Case {
    const char* text;
    const char* source;
  } cases[] = {
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Data\\QD70.mdb", "C:\\Data\\QD70.mdb"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a;b\\QD70.mdb", "C:\\a;b\\QD70.mdb"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\x.mdb;", "C:\\x.mdb"},
      {"data source = \"C:\\q;uoted.mdb\" ; Mode=Share Deny None", "C:\\q;uoted.mdb"},
      {"Data Source=C:\\x.mdb;Persist Security Info=False", "C:\\x.mdb"},
      {"Provider=Microsoft.Jet.OLEDB.4.0", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.source, CADOConnection::DataSourceOf(c.text));
  }
}

TEST(ADODataBaseCom, BalancesTheThreadsComInitialisation) {
  // The count is compared with its starting value, not with zero, since the thread may already
  // hold initialisations of its own.
  const int nBefore = qd::com::InitCount();
  {
    CADODataBase db;
    EXPECT_EQ(nBefore + 1, qd::com::InitCount());
  }
  EXPECT_EQ(nBefore, qd::com::InitCount());
}

TEST_F(ADODataBaseTest, NestedTransactionsUndoOnlyTheirOwnWork) {
  CADOConnection* pConn = m_pDB->GetActiveConnection();
  auto insert = [&](const char* name) {
    auto lock = pConn->Lock();
    std::string sql = std::string("INSERT INTO backup_info (backup_lable) VALUES ('") + name + "')";
    pConn->Execute(sql.c_str());
  };
  // BeginTrans returns the nesting level it has just opened: 1 here, 2 for the inner one.
  EXPECT_EQ(1, m_pDB->BeginTrans());
  insert("outer");
  EXPECT_EQ(2, m_pDB->BeginTrans());
  insert("inner");
  // Ends level 2 only. The row 'inner' is undone, while level 1 stays open with 'outer' for the
  // commit that follows.
  EXPECT_EQ(S_OK, m_pDB->RollbackTrans());
  EXPECT_EQ(S_OK, m_pDB->CommitTrans());
  EXPECT_EQ(0, pConn->GetTransLevel());
  EXPECT_EQ(1, CountRows(*m_pDB, "SELECT count(*) FROM backup_info WHERE backup_lable = 'outer'"));
  EXPECT_EQ(0, CountRows(*m_pDB, "SELECT count(*) FROM backup_info WHERE backup_lable = 'inner'"));
  try {
    // The level is back at 0, so there is nothing to commit and the call must throw.
    m_pDB->CommitTrans();
    ADD_FAILURE() << "commit without a transaction";
  } catch (CADOException* e) {
    EXPECT_EQ(qd::db::kErrNoTransaction, (HRESULT)e->GetErrorCode());
    // The exception is thrown as a pointer to a heap object, so the handler that ends it has to
    // delete it.
    e->Delete();
  }
}

TEST_F(ADODataBaseTest, EngineSettingsAreTheRollbackJournalAndFullSync) {
  QD_EMBEDDED_ENGINE_ONLY();
  CADOConnection* pConn = m_pDB->GetActiveConnection();
  // Held to the end of the test, because the sqlite3 calls below use the connection's raw handle
  // directly.
  auto lock = pConn->Lock();
  sqlite3_stmt* pStmt = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(pConn->Handle(), "PRAGMA journal_mode", -1, &pStmt, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(pStmt));
  // SQLite owns this text and frees it with the statement, so it is compared before
  // sqlite3_finalize.
  EXPECT_STREQ("delete", (const char*)sqlite3_column_text(pStmt, 0));
  sqlite3_finalize(pStmt);
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(pConn->Handle(), "PRAGMA synchronous", -1, &pStmt, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(pStmt));
  EXPECT_EQ(2, sqlite3_column_int(pStmt, 0));  // FULL
  sqlite3_finalize(pStmt);
}
