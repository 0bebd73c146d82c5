// The work directory and the disarming of an outside catalogue (see
// WorkCatalogue.h).
#include "backup/WorkCatalogue.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "foundation/db/FoldSql.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Files.h"
#include "platform/win32/PathMap.h"

namespace qd::backup {

namespace {

constexpr int kPathBuffer = 520;

// Makes strName one SQL identifier by doubling each quote inside it: a"b becomes "a""b". A name
// taken from the catalogue then cannot end the identifier early and add SQL of its own.
std::string Quoted(const std::string& strName) {
  std::string strQuoted = "\"";
  for (char ch : strName) strQuoted += (ch == '"') ? std::string("\"\"") : std::string(1, ch);
  return strQuoted + "\"";
}

}  // namespace

std::string HostPathOf(const CString& strWinPath) {
  std::string strHost;
  if (!qd::win32::ToHostPath(strWinPath.str(), strHost)) return std::string();
  return strHost;
}

BOOL IsPlainFile(const CString& strPath) {
  const std::string strHost = HostPathOf(strPath);
  struct stat st;
  // lstat looks at the link itself, where stat would follow it and report the target as a regular
  // file.
  return !strHost.empty() && lstat(strHost.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

CString TempDirectory(const CString& strName) {
  char szTemp[kPathBuffer] = {0};
  const DWORD n = GetTempPath(sizeof(szTemp), szTemp);
  // GetTempPath returns 0 on failure and the needed size when the buffer is too small. Both give
  // an empty path, which FreshDirectory refuses and CWorkDirectory leaves alone.
  if (n == 0 || n >= sizeof(szTemp)) return CString();
  return CString(szTemp) + strName;
}

BOOL FreshDirectory(const CString& strDir) {
  if (strDir.IsEmpty()) return FALSE;
  if (_IsFileExist(strDir, 1)) DelWholeDir(strDir);
  return MakeFullDirPath(strDir) && _IsDirectory(strDir);
}

CWorkDirectory::~CWorkDirectory() {
  if (!m_strDir.IsEmpty() && _IsFileExist(m_strDir, 1)) DelWholeDir(m_strDir);
}

BOOL DisarmCatalogue(const CString& strFile, const char* pszAfter, CString* pFault) {
  const std::string strHost = HostPathOf(strFile);
  if (strHost.empty()) return FALSE;
  sqlite3* pDB = nullptr;
  // The message is formatted before the close because sqlite3_errmsg reads from the connection.
  // pDB is null only when the open could not allocate one, and sqlite3_close accepts that.
  auto fail = [&](const char* pszWhat) {
    if (pFault != nullptr) pFault->Format("%s (%s)", pszWhat, pDB != nullptr ? sqlite3_errmsg(pDB) : "no memory");
    sqlite3_close(pDB);
    return FALSE;
  };
  // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
  if (sqlite3_open_v2(strHost.c_str(), &pDB, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return fail("cannot be opened");
  int nOff = 0;
  sqlite3_db_config(pDB, SQLITE_DBCONFIG_DEFENSIVE, 1, &nOff);
  sqlite3_db_config(pDB, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &nOff);
  // The names are gathered first and dropped later, so the schema does not change under the
  // running SELECT.
  std::vector<std::pair<std::string, std::string>> objects;
  sqlite3_stmt* pStmt = nullptr;
  if (sqlite3_prepare_v2(pDB, "SELECT type, name FROM sqlite_schema WHERE type IN ('trigger', 'view')", -1, &pStmt,
                         nullptr) != SQLITE_OK)
    return fail("is no readable database");
  int rc;
  while ((rc = sqlite3_step(pStmt)) == SQLITE_ROW) {
    const unsigned char* pszType = sqlite3_column_text(pStmt, 0);
    const unsigned char* pszName = sqlite3_column_text(pStmt, 1);
    if (pszType != nullptr && pszName != nullptr)
      objects.emplace_back(reinterpret_cast<const char*>(pszType), reinterpret_cast<const char*>(pszName));
  }
  // Finalized before any exit, as sqlite3_close refuses a connection that still has an open
  // statement.
  sqlite3_finalize(pStmt);
  // The loop also ends on an error; only SQLITE_DONE shows that the list is complete.
  if (rc != SQLITE_DONE) return fail("is no readable database");
  for (const auto& [strType, strName] : objects) {
    // Dropping a view takes its own triggers with it, so a listed trigger may already be gone; IF
    // EXISTS lets that pass.
    const std::string strSql =
        "DROP " + std::string(strType == "view" ? "VIEW" : "TRIGGER") + " IF EXISTS " + Quoted(strName);
    if (sqlite3_exec(pDB, strSql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      return fail("keeps a trigger or view that cannot be dropped");
  }
  if (pszAfter != nullptr) {
    // Registered before pszAfter runs, since its SQL may call the folding functions.
    if (qd::db::RegisterFoldFunctions(pDB) != SQLITE_OK) return fail("cannot be read");
    if (sqlite3_exec(pDB, pszAfter, nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot be cleaned");
  }
  sqlite3_close(pDB);
  return TRUE;
}

}  // namespace qd::backup
