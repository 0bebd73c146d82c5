// The transaction model at the engine boundary: a COMMIT or RELEASE that
// fails (busy past the time-out, an I/O error, a full disk, a refused
// statement) ends its level, the level agrees with the engine, later writes
// commit, nothing of the failed level is stored, and the error arrives as one
// CADOException. Also CADOTransaction itself and a table operation meeting a
// failed commit.
#include "foundation/ADOTransaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "foundation/db/Engine.h"

#include <cerrno>
#include <functional>
#include <memory>

#include "foundation/ADOErrors.h"
#include "foundation/ADORecordsetCategoryKeyword.h"
#include "testsupport/CatalogueFixture.h"
#include "testsupport/EngineFaults.h"

namespace {

using qd::testsupport::EngineReader;
using qd::testsupport::EngineWriteFault;
using qd::testsupport::StatementDenial;

// Something armed for the span of one commit, and how often it fired.
struct Armed {
  virtual ~Armed() = default;
  virtual int Fired() const = 0;
};
struct ReaderArmed : Armed {
  explicit ReaderArmed(const std::string& strPath) : reader(strPath) {}
  // The reader never "fires": the commit's busy answer is its effect.
  int Fired() const override { return 1; }
  EngineReader reader;
};
struct WriteArmed : Armed {
  explicit WriteArmed(int nErr) : fault(nErr) {}
  int Fired() const override { return fault.Fired(); }
  EngineWriteFault fault;
};
struct DenialArmed : Armed {
  DenialArmed(CADOConnection* pConn, const char* pszOp) : denial(pConn, pszOp) {}
  int Fired() const override { return denial.Fired(); }
  StatementDenial denial;
};

class ADOTransactionTest : public CatalogueFixture {
 public:
  CADOConnection* Conn() { return m_pDB->GetActiveConnection(); }
  void Insert(const char* pszLabel) {
    auto lock = Conn()->Lock();
    const std::string sql = std::string("INSERT INTO backup_info (backup_lable) VALUES ('") + pszLabel + "')";
    Conn()->Execute(sql.c_str());
  }
  long Count(const char* pszLabel) {
    return (long)qd::testsupport::QueryInt(Conn(), "SELECT count(*) FROM backup_info WHERE backup_lable = ?",
                                           {pszLabel});
  }
  // The connection's level and the engine's own state say the same.
  void ExpectLevelFollowsEngine(long nLevel) {
    EXPECT_EQ(nLevel, Conn()->GetTransLevel());
    auto lock = Conn()->Lock();
    EXPECT_EQ(nLevel == 0, Conn()->GetEngine().InAutocommit())
        << "the engine and the connection disagree on the open transaction";
  }
  // Closes and opens the catalogue: what survives is what was committed.
  void Reopen() {
    m_pDB->Close();
    ASSERT_TRUE(m_pDB->Open("", "", ""));
  }
  std::string HostPath() { return m_strRoot + "/QD70.mdb"; }

 protected:
  long StoredSortType(long lID) {
    return (long)qd::testsupport::QueryInt(
        Conn(), "SELECT sort_type FROM category_keyword WHERE category_keyword_id = " + std::to_string(lID));
  }
  static CString ById(long lID) {
    CString str;
    str.Format("[category_keyword_id] = %d", (int)lID);
    return str;
  }
};

TEST_F(ADOTransactionTest, AFailedCommitEndsItsLevelAndLaterWritesCommit) {
  QD_EMBEDDED_ENGINE_ONLY();
  struct Case {
    const char* name;
    bool bNested;  // the failing commit is a save point's RELEASE
    std::function<std::unique_ptr<Armed>(ADOTransactionTest&)> arm;
    HRESULT code;
  } cases[] = {
      {"COMMIT busy past the time-out", false,
       [](ADOTransactionTest& t) { return std::make_unique<ReaderArmed>(t.HostPath()); }, qd::db::kErrLocked},
      {"COMMIT I/O error", false, [](ADOTransactionTest&) { return std::make_unique<WriteArmed>(EIO); },
       qd::db::kErrWriteFault},
      {"COMMIT on a full disk", false, [](ADOTransactionTest&) { return std::make_unique<WriteArmed>(ENOSPC); },
       qd::db::kErrDiskFull},
      {"COMMIT refused", false, [](ADOTransactionTest& t) { return std::make_unique<DenialArmed>(t.Conn(), "COMMIT"); },
       qd::db::kErrReadOnlyFile},
      {"RELEASE of a save point refused", true,
       [](ADOTransactionTest& t) { return std::make_unique<DenialArmed>(t.Conn(), "RELEASE"); },
       qd::db::kErrReadOnlyFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCatalogue();
    Conn()->SetBusyTimeout(150);
    ASSERT_EQ(1, Conn()->BeginTrans());
    Insert("outer");
    if (c.bNested) {
      ASSERT_EQ(2, Conn()->BeginTrans());
      Insert("inner");
    }
    {
      std::unique_ptr<Armed> armed = c.arm(*this);
      try {
        Conn()->CommitTrans();
        ADD_FAILURE() << "the commit did not fail";
      } catch (CADOException* e) {
        EXPECT_EQ(c.code, (HRESULT)e->GetErrorCode()) << std::hex << e->GetErrorCode();
        EXPECT_FALSE(e->GetDescription().IsEmpty()) << "the engine's description travels with the error";
        e->Delete();
      }
      EXPECT_GE(armed->Fired(), 1) << "the injected fault never happened";
    }
    ExpectLevelFollowsEngine(c.bNested ? 1 : 0);
    if (c.bNested) {
      EXPECT_EQ(0, Count("inner")) << "the failed save point's work is undone";
      EXPECT_NO_THROW(Conn()->CommitTrans());
      ExpectLevelFollowsEngine(0);
    }
    Insert("later");
    Reopen();
    EXPECT_EQ(c.bNested ? 1 : 0, Count("outer"));
    EXPECT_EQ(0, Count("inner"));
    EXPECT_EQ(1, Count("later")) << "a write after the failure commits";
  }
}

TEST_F(ADOTransactionTest, TheLevelFollowsAnEngineThatRolledBackByItself) {
  ASSERT_EQ(1, Conn()->BeginTrans());
  ASSERT_EQ(2, Conn()->BeginTrans());
  Insert("lost");
  {
    // As a full disk or an I/O error makes the engine do.
    auto lock = Conn()->Lock();
    Conn()->GetEngine().Rollback();
  }
  try {
    Conn()->CommitTrans();
    ADD_FAILURE() << "a commit of a transaction the engine ended succeeded";
  } catch (CADOException* e) {
    EXPECT_EQ(qd::db::kErrAbort, (HRESULT)e->GetErrorCode());
    e->Delete();
  }
  ExpectLevelFollowsEngine(0);
  Insert("later");
  Reopen();
  EXPECT_EQ(0, Count("lost"));
  EXPECT_EQ(1, Count("later"));
}

TEST_F(ADOTransactionTest, TheTypeRollsBackUnlessCommittedAndReadsTheRowsAgain) {
  CADORecordsetCategoryKeyword rs(m_pDB, FALSE);
  short nSort = 0;
  const long lID = rs.FindOrAddCategoryKeyword("C:\\Cat\\Tax", nSort, TRUE);
  ASSERT_GT(lID, 0);
  auto change = [&](short nValue) {
    rs.SetFilter(ById(lID));
    ASSERT_FALSE(rs.IsEOF());
    rs.Edit();
    rs.sort_type = nValue;
    ASSERT_TRUE(rs.ExchangeFields(FALSE));
  };
  {
    CADOTransaction trans(rs);
    trans.Begin();
    EXPECT_TRUE(trans.IsActive());
    change(3);
    EXPECT_EQ(3, StoredSortType(lID));
  }  // not committed
  ExpectLevelFollowsEngine(0);
  EXPECT_EQ(0, StoredSortType(lID));
  rs.SetFilter(ById(lID));
  EXPECT_EQ(0, rs.sort_type) << "the cache shows what the table holds after the rollback";

  CADOTransaction trans(rs);
  trans.Begin();
  change(2);
  trans.Commit();
  EXPECT_FALSE(trans.IsActive());
  ExpectLevelFollowsEngine(0);
  Reopen();
  EXPECT_EQ(2, StoredSortType(lID));
}

TEST_F(ADOTransactionTest, ATableOperationMeetingABusyCommitAnswersFalseAndStoresNothing) {
  QD_EMBEDDED_ENGINE_ONLY();
  CADORecordsetCategoryKeyword rs(m_pDB, FALSE);
  short nSort = 0;
  const long lID = rs.FindOrAddCategoryKeyword("C:\\Cat\\Tax", nSort, TRUE);
  ASSERT_GT(lID, 0);
  Conn()->SetBusyTimeout(100);
  {
    EngineReader reader(HostPath());
    BOOL bResult = TRUE;
    // Before, the connection's own error type came out of here, which the
    // callers (catching the class library's exceptions) never saw.
    EXPECT_NO_THROW(bResult = rs.SetCategorySortType(lID, 4));
    EXPECT_FALSE(bResult);
  }
  ExpectLevelFollowsEngine(0);
  EXPECT_EQ(0, StoredSortType(lID));
  EXPECT_TRUE(rs.SetCategorySortType(lID, 5)) << "the next write commits";
  Reopen();
  EXPECT_EQ(5, StoredSortType(lID));
}

TEST_F(ADOTransactionTest, EngineErrorsLeaveTheRecordsetAsTheWrappersException) {
  CADORecordsetCategoryKeyword rs(m_pDB, FALSE);
  rs.Open();
  ASSERT_TRUE(rs.IsEOF());
  // Moves, positions and transactions alike.
  const std::function<void()> calls[] = {
      [&] { rs.MoveNext(); },
      [&] { rs.CommitTrans(); },
      [&] { rs.RollbackTrans(); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (CADOException* e) {
      EXPECT_NE(0, e->GetErrorCode());
      e->Delete();
    } catch (...) {
      ADD_FAILURE() << "an engine error left the recordset in another form";
    }
  }
}

}  // namespace
