// CatalogueFixture: a fresh catalogue database for the tests of the table
// recordsets and of everything above them.
//
// Each test gets drive T: on a private temporary directory (the shared
// qd::test::TempDrive, removed after the test, the drive map put back)
// holding QD70.mdb, a copy of the empty template catalogue, and a
// CADODataBase open on it (m_pDB, made in the constructor so that members
// of a derived fixture can take it). It also injects engine faults: a
// temporary trigger on the test's connection makes the update or deletion
// of one row fail, through an SQL function that counts each time it fired,
// so a test can name the fault it expects and fail when it never happened.
// Message boxes go to a recording driver instead of the terminal, so a test
// can check what a report showed.
//
// Header only: it needs the database layer, which only the test programs of
// that layer and above link; the compiled part of testsupport needs
// platform/ alone, so that the platform tests can link it too.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/ADODataBase.h"
#include "foundation/ADOException.h"
#include "foundation/ADOConnection.h"
#include "foundation/db/Engine.h"
#include "platform/qdcommon/QDCommon.h"
#include "testsupport/ExpectAdo.h"
#include "testsupport/ServerCatalogue.h"
#include "testsupport/TempDrive.h"
#include "platform/mfc/Exception.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiDriver.h"

namespace qd::testsupport {

// The empty catalogue that the build puts beside the test program (either
// spelling); empty when there is none.
inline std::filesystem::path CatalogueTemplatePath() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path dir = ec ? fs::current_path() : exe.parent_path();
  for (const char* pszName : {"QD70.mdb", "qd70.mdb"}) {
    if (fs::is_regular_file(dir / pszName, ec)) return dir / pszName;
  }
  return fs::path();
}

// Copies the template over <strRoot>/QD70.mdb, writable (the connection
// must be closed). FALSE when there is no template or the copy fails.
// With QDDB_TEST_ENGINE=postgresql the file is instead a pointer to a fresh
// catalogue on the test server (ServerCatalogue.h).
inline bool RestoreCatalogueTemplate(const std::string& strRoot) {
  namespace fs = std::filesystem;
  if (qd::test::TestsUseServer()) {
    std::string why;
    if (qd::test::MakeServerCatalogue((fs::path(strRoot) / "QD70.mdb").string(), why)) return true;
    ADD_FAILURE() << why;
    return false;
  }
  const fs::path source = CatalogueTemplatePath();
  if (source.empty()) return false;
  std::error_code ec;
  fs::copy_file(source, fs::path(strRoot) / "QD70.mdb", fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  fs::permissions(fs::path(strRoot) / "QD70.mdb", fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::add, ec);
  return true;
}

// The first column of the first row of a query run on the connection
// through its engine, whichever engine it is; -1 when there is no row.
// Text parameters are bound in order.
inline long long QueryInt(CADOConnection* pConn, const std::string& sql, const std::vector<std::string>& params = {}) {
  auto lock = pConn->Lock();
  bool bTrailing = false;
  try {
    auto stmt = pConn->GetEngine().Prepare(sql, false, bTrailing);
    for (size_t i = 0; i < params.size(); ++i) stmt->BindText((int)i + 1, params[i].data(), params[i].size());
    return stmt->Step() ? stmt->ColumnInt64(0) : -1;
  } catch (const _com_error& e) {
    ADD_FAILURE() << sql << ": " << e.Description().str();
    return -1;
  }
}

}  // namespace qd::testsupport

class CatalogueFixture : public ::testing::Test {
 protected:
  static constexpr const char* kCataloguePath = "T:\\QD70.mdb";

  CatalogueFixture() : m_strRoot(m_drive.Root('T')) {
    m_pPreviousDriver = qd::ui::SetDriver(&m_boxes);
    if (!qd::testsupport::RestoreCatalogueTemplate(m_strRoot))
      ADD_FAILURE() << "no template catalogue QD70.mdb beside the test program";
    OpenCatalogue();
  }
  ~CatalogueFixture() override {
    delete m_pDB;
    qd::ui::SetDriver(m_pPreviousDriver);
  }

  // A fresh empty catalogue under the same m_pDB: for tables of cases that
  // each need a clean start. Recordsets made before must be gone.
  void ResetCatalogue() {
    m_pDB->Close();
    if (!qd::testsupport::RestoreCatalogueTemplate(m_strRoot)) ADD_FAILURE() << "template copy failed";
    CString strConnection;
    strConnection.Format("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s", kCataloguePath);
    if (!m_pDB->Open(strConnection, "", "")) ADD_FAILURE() << "reopen failed";
  }

  // From now on an UPDATE (or DELETE) of the row of `pszTable` whose key is
  // lKey fails in the engine with "injected fault".
  void InjectUpdateFault(const char* pszTable, long lKey) { InjectFault("UPDATE", pszTable, lKey); }
  void InjectDeleteFault(const char* pszTable, long lKey) { InjectFault("DELETE", pszTable, lKey); }
  void RemoveUpdateFault(const char* pszTable) { RemoveFault("UPDATE", pszTable); }
  void RemoveDeleteFault(const char* pszTable) { RemoveFault("DELETE", pszTable); }
  // How often an injected fault fired since the last injection.
  int FaultsFired() {
    if (qd::test::TestsUseServer()) m_nFaultsFired = (int)(ServerFaultCount() - m_nFaultBase);
    return m_nFaultsFired;
  }

  // Runs fn, which must end with the injected fault reported and swallowed
  // by the operation: the fault fired, and no exception came out.
  void ExpectReportedEngineError(const std::function<void()>& fn) {
    m_nFaultsFired = 0;
    try {
      fn();
    } catch (CException* e) {
      e->Delete();
      ADD_FAILURE() << "the engine error came out of the operation";
    }
    EXPECT_GE(FaultsFired(), 1) << "the injected fault never happened";
  }
  // Runs fn, which must throw CADOException with code 1 (read-only).
  void ExpectReadOnlyThrow(const std::function<void()>& fn) { qd::testsupport::ExpectReadOnlyThrow(fn); }
  // Runs fn, which must report a read-only refusal itself (a message box
  // with the text of IDS_ERROR_READLY) and let no exception out.
  void ExpectReadOnlyReport(const std::function<void()>& fn) {
    m_boxes.texts.clear();
    try {
      fn();
    } catch (CException* e) {
      e->Delete();
      ADD_FAILURE() << "the read-only refusal came out of the operation";
    }
    const CString strText = LoadStringFromFile("QDDB", "IDS_ERROR_READLY");
    EXPECT_FALSE(strText.IsEmpty()) << "the language file has no IDS_ERROR_READLY";
    EXPECT_EQ(std::vector<std::string>{strText.str()}, m_boxes.texts);
  }
  // The texts of the message boxes shown so far (each answered with OK).
  const std::vector<std::string>& ShownMessages() const { return m_boxes.texts; }

  qd::test::TempDrive m_drive{"T"};  // drive T: of the test; outlives m_pDB
  std::string m_strRoot;             // host directory of drive T:
  CADODataBase* m_pDB = nullptr;     // owned; open on T:\QD70.mdb

 private:
  void OpenCatalogue() {
    m_pDB = new CADODataBase();
    CString strConnection;
    strConnection.Format("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s", kCataloguePath);
    if (!m_pDB->Open(strConnection, "", ""))
      ADD_FAILURE() << "cannot open the test catalogue";
  }
  static void FaultFunction(sqlite3_context* pContext, int, sqlite3_value**) {
    ++*static_cast<int*>(sqlite3_user_data(pContext));
    sqlite3_result_error(pContext, "injected fault", -1);
  }
  // On the server the fault is a trigger function that counts its firings
  // in a sequence (which no rollback takes back) and then fails.
  static constexpr const char* kServerFaultSetup[] = {
      "CREATE SEQUENCE IF NOT EXISTS qd_fault_count",
      "CREATE OR REPLACE FUNCTION qd_injected_fault() RETURNS trigger LANGUAGE plpgsql AS "
      "'BEGIN PERFORM nextval(''qd_fault_count''); RAISE EXCEPTION ''injected fault''; END'",
  };
  long long ServerFaultCount() {
    CADOConnection* pConn = m_pDB->GetActiveConnection();
    auto lock = pConn->Lock();
    bool bTrailing = false;
    auto stmt = pConn->GetEngine().Prepare(
        "SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM qd_fault_count", false, bTrailing);
    return stmt->Step() ? stmt->ColumnInt64(0) : 0;
  }
  void InjectFault(const char* pszWhat, const char* pszTable, long lKey) {
    m_nFaultsFired = 0;
    CADOConnection* pConn = m_pDB->GetActiveConnection();
    auto lock = pConn->Lock();
    if (qd::test::TestsUseServer()) {
      for (const char* pszSql : kServerFaultSetup) pConn->Execute(pszSql);
      m_nFaultBase = ServerFaultCount();
      const std::string strKey = pConn->GetEngine().IntegerKeyOf(pszTable);
      const std::string strSql = std::string("CREATE TRIGGER qd_fault_") + pszWhat + "_" + pszTable + " BEFORE " +
                                 pszWhat + " ON " + pszTable + " FOR EACH ROW WHEN (OLD." + strKey + " = " +
                                 std::to_string(lKey) + ") EXECUTE FUNCTION qd_injected_fault()";
      pConn->Execute(strSql.c_str());
      return;
    }
    sqlite3_create_function(pConn->Handle(), "qd_injected_fault", 0, SQLITE_UTF8, &m_nFaultsFired,
                            &CatalogueFixture::FaultFunction, nullptr, nullptr);
    std::string strSql = std::string("CREATE TEMP TRIGGER qd_fault_") + pszWhat + "_" + pszTable +
                         " BEFORE " + pszWhat + " ON main." + pszTable + " WHEN OLD.rowid = " +
                         std::to_string(lKey) + " BEGIN SELECT qd_injected_fault(); END";
    pConn->Execute(strSql.c_str());
  }
  void RemoveFault(const char* pszWhat, const char* pszTable) {
    CADOConnection* pConn = m_pDB->GetActiveConnection();
    auto lock = pConn->Lock();
    if (qd::test::TestsUseServer()) {
      const std::string strSql =
          std::string("DROP TRIGGER IF EXISTS qd_fault_") + pszWhat + "_" + pszTable + " ON " + pszTable;
      pConn->Execute(strSql.c_str());
      return;
    }
    std::string strSql = std::string("DROP TRIGGER IF EXISTS temp.qd_fault_") + pszWhat + "_" + pszTable;
    pConn->Execute(strSql.c_str());
  }

  // Records each message box and answers OK; dialogs and pickers are not
  // expected by the table tests and end at once.
  struct RecordingDriver : CUiDriver {
    int MessageBox(const QDMessageBoxRequest& request) override {
      texts.push_back(request.strText.str());
      return IDOK;
    }
    void RunModal(CDialog& dlg) override {
      ADD_FAILURE() << "unexpected dialog";
      dlg.InitModal();
      dlg.EndDialog(IDCANCEL);
    }
    BOOL BrowseForFolder(const QDFolderPickerRequest&, CString& strPath) override {
      strPath.Empty();
      return FALSE;
    }
    BOOL GetSaveFileName(const QDSaveFileRequest&, CString& strPath) override {
      strPath.Empty();
      return FALSE;
    }
    std::vector<std::string> texts;  // host thread only
  };

  int m_nFaultsFired = 0;  // host thread only: bumped by the injected SQL function
  long long m_nFaultBase = 0;  // the server's fault count at the injection
  RecordingDriver m_boxes;
  CUiDriver* m_pPreviousDriver = nullptr;  // not owned; put back by the destructor
};
