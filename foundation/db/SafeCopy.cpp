// Consistent database copies through the engine's online backup, and the
// soundness check of a database file (see SafeCopy.h).
#include "foundation/db/SafeCopy.h"

#include <sqlite3.h>

#include <string>

#include "foundation/db/FoldSql.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Files.h"

namespace {

// How long one copy waits for a writer of another connection: the busy
// handler waits per step, the outer loop retries a step that still found
// the source locked.
constexpr int kBusyTimeoutMs = 1000;
constexpr int kBusyRetries = 5;
constexpr int kBusyRetrySleepMs = 100;

constexpr char kQuickCheckSql[] = "PRAGMA quick_check";
constexpr char kTableExistsSql[] =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE";

// Closes a connection that sqlite3_open_v2 may have created even on failure.
struct SqliteCloser {
  sqlite3* m_pDb = nullptr;
  ~SqliteCloser() {
    if (m_pDb != nullptr) sqlite3_close_v2(m_pDb);
  }
};

struct StatementFinalizer {
  sqlite3_stmt* m_pStmt = nullptr;
  ~StatementFinalizer() {
    if (m_pStmt != nullptr) sqlite3_finalize(m_pStmt);
  }
};

bool IsDamageCode(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Opens an existing database for reading; never creates one. A file that
// cannot be written opens read-only, which is all a copy or a check needs.
// The catalogue's collation is registered: the integrity check compares
// index entries with it.
int OpenExisting(const std::string& strHostPath, SqliteCloser& db) {
  int rc = sqlite3_open_v2(strHostPath.c_str(), &db.m_pDb, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) return rc;
  sqlite3_busy_timeout(db.m_pDb, kBusyTimeoutMs);
  return qd::db::RegisterFoldFunctions(db.m_pDb);
}

bool Backup(const std::string& strHostSource, const std::string& strHostTarget) {
  SqliteCloser source;
  if (OpenExisting(strHostSource, source) != SQLITE_OK) return false;
  SqliteCloser target;
  if (sqlite3_open_v2(strHostTarget.c_str(), &target.m_pDb,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    return false;
  sqlite3_backup* pBackup = sqlite3_backup_init(target.m_pDb, "main", source.m_pDb, "main");
  if (pBackup == nullptr) return false;
  int rc = SQLITE_OK;
  for (int nTry = 0; nTry <= kBusyRetries; ++nTry) {
    rc = sqlite3_backup_step(pBackup, -1);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    sqlite3_sleep(kBusyRetrySleepMs);
  }
  const int rcFinish = sqlite3_backup_finish(pBackup);
  return rc == SQLITE_DONE && rcFinish == SQLITE_OK;
}

}  // namespace

BOOL SafeCopyDatabase(const CString& strSource, const CString& strTarget) {
  if (strSource.IsEmpty() || strTarget.IsEmpty()) return FALSE;
  if (GetFileAttributes(strSource) == INVALID_FILE_ATTRIBUTES) return FALSE;
  // Built under a name of its own first: the target keeps its old content
  // until a complete copy exists.
  const CString strPartial = strTarget + ".partial";
  std::string strHostSource, strHostPartial;
  if (!qd::win32::ToHostPath(strSource.str(), strHostSource) ||
      !qd::win32::ToHostPath(strPartial.str(), strHostPartial))
    return FALSE;
  DeleteFile(strPartial);
  if (!Backup(strHostSource, strHostPartial)) {
    DeleteFile(strPartial);
    return FALSE;
  }
  if (!MoveFileEx(strPartial, strTarget, MOVEFILE_REPLACE_EXISTING)) {
    DeleteFile(strPartial);
    return FALSE;
  }
  return TRUE;
}

DatabaseCheck CheckDatabaseFile(const CString& strFile, const char* const* ppszTables) {
  std::string strHostPath;
  if (!qd::win32::ToHostPath(strFile.str(), strHostPath)) return DatabaseCheck::Unknown;
  if (GetFileAttributes(strFile) == INVALID_FILE_ATTRIBUTES) return DatabaseCheck::Unknown;
  SqliteCloser db;
  int rc = OpenExisting(strHostPath, db);
  if (rc != SQLITE_OK) return IsDamageCode(rc) ? DatabaseCheck::Damaged : DatabaseCheck::Unknown;

  {
    StatementFinalizer check;
    rc = sqlite3_prepare_v2(db.m_pDb, kQuickCheckSql, -1, &check.m_pStmt, nullptr);
    if (rc != SQLITE_OK) return IsDamageCode(rc) ? DatabaseCheck::Damaged : DatabaseCheck::Unknown;
    rc = sqlite3_step(check.m_pStmt);
    if (rc != SQLITE_ROW) return IsDamageCode(rc) ? DatabaseCheck::Damaged : DatabaseCheck::Unknown;
    // A sound file answers with the single row "ok"; anything else lists faults.
    const unsigned char* pszResult = sqlite3_column_text(check.m_pStmt, 0);
    if (pszResult == nullptr || std::string(reinterpret_cast<const char*>(pszResult)) != "ok")
      return DatabaseCheck::Damaged;
  }

  for (const char* const* ppszTable = ppszTables; ppszTable != nullptr && *ppszTable != nullptr;
       ++ppszTable) {
    StatementFinalizer exists;
    rc = sqlite3_prepare_v2(db.m_pDb, kTableExistsSql, -1, &exists.m_pStmt, nullptr);
    if (rc != SQLITE_OK) return IsDamageCode(rc) ? DatabaseCheck::Damaged : DatabaseCheck::Unknown;
    sqlite3_bind_text(exists.m_pStmt, 1, *ppszTable, -1, SQLITE_STATIC);
    rc = sqlite3_step(exists.m_pStmt);
    if (rc != SQLITE_ROW) return IsDamageCode(rc) ? DatabaseCheck::Damaged : DatabaseCheck::Unknown;
    if (sqlite3_column_int(exists.m_pStmt, 0) == 0) return DatabaseCheck::Damaged;
  }
  return DatabaseCheck::Sound;
}
