// Consistent database copies through the engine's online backup, the
// soundness check of a database file against the schema of its template,
// and the moving and copying aside of database files (see SafeCopy.h).
#include "foundation/db/SafeCopy.h"

#include <atomic>

#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "foundation/db/CataloguePointer.h"
#include "foundation/db/FoldSql.h"
#include "platform/base/CaseFold.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Process.h"
#include "platform/win32/Files.h"

namespace {

namespace fs = std::filesystem;

// How long one copy waits for a writer of another connection: the busy
// handler waits per step, the outer loop retries a step that still found
// the source locked.
constexpr int kBusyTimeoutMs = 1000;
constexpr int kBusyRetries = 5;
constexpr int kBusyRetrySleepMs = 100;

constexpr char kQuickCheckSql[] = "PRAGMA quick_check";
constexpr char kTableExistsSql[] =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE";
// Every column of every table of the schema, the engine's own tables left out.
constexpr char kColumnsSql[] =
    "SELECT m.name, p.name FROM sqlite_master AS m, pragma_table_info(m.name) AS p "
    "WHERE m.type = 'table' AND substr(m.name, 1, 7) <> 'sqlite_' ORDER BY m.rowid, p.cid";

// The engine's side files of a database, by the suffix of their names.
const char* const kSideFileSuffixes[] = {"-journal", "-wal", "-shm"};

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
  sqlite3_extended_result_codes(db.m_pDb, 1);
  sqlite3_busy_timeout(db.m_pDb, kBusyTimeoutMs);
  return qd::db::RegisterFoldFunctions(db.m_pDb);
}

// The engine's result of a copy, or SQLITE_OK.
int Backup(const std::string& strHostSource, const std::string& strHostTarget) {
  SqliteCloser source;
  int rc = OpenExisting(strHostSource, source);
  if (rc != SQLITE_OK) return rc;
  SqliteCloser target;
  rc = sqlite3_open_v2(strHostTarget.c_str(), &target.m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) return rc;
  sqlite3_backup* pBackup = sqlite3_backup_init(target.m_pDb, "main", source.m_pDb, "main");
  if (pBackup == nullptr) return sqlite3_errcode(target.m_pDb);
  for (int nTry = 0; nTry <= kBusyRetries; ++nTry) {
    rc = sqlite3_backup_step(pBackup, -1);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    sqlite3_sleep(kBusyRetrySleepMs);
  }
  const int rcFinish = sqlite3_backup_finish(pBackup);
  if (rc != SQLITE_DONE) return rc;
  return rcFinish;
}

// The system error a failed copy leaves for GetLastError.
DWORD FileErrorOf(int rc) {
  switch (rc & 0xff) {
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_SHARING_VIOLATION;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return ERROR_ACCESS_DENIED;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return ERROR_INVALID_DATA;
    case SQLITE_IOERR: return ERROR_IO_DEVICE;
    default: return ERROR_GEN_FAILURE;
  }
}

// The verdict of an engine failure while examining: damage, or the file
// could not be examined now; strFault gets the engine's words either way.
DatabaseVerdict EngineVerdict(int rc, sqlite3* pDb, const char* pszWhat) {
  DatabaseVerdict verdict;
  verdict.eCheck = IsDamageCode(rc) ? DatabaseCheck::Damaged : DatabaseCheck::Unknown;
  const char* pszMessage = pDb != nullptr ? sqlite3_errmsg(pDb) : sqlite3_errstr(rc);
  if ((rc & 0xff) == SQLITE_NOTADB)
    verdict.strFault = "is not a database";
  else if (verdict.eCheck == DatabaseCheck::Damaged)
    verdict.strFault.Format("is damaged (%s)", pszMessage);
  else
    verdict.strFault.Format("cannot be examined now: %s failed (%s)", pszWhat, pszMessage);
  return verdict;
}

// The (table, column) pairs of a schema in folded form, in schema order;
// rc is the engine's result.
using ColumnList = std::vector<std::pair<std::string, std::string>>;
int ReadColumns(sqlite3* pDb, ColumnList& columns) {
  columns.clear();
  StatementFinalizer stmt;
  int rc = sqlite3_prepare_v2(pDb, kColumnsSql, -1, &stmt.m_pStmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  while ((rc = sqlite3_step(stmt.m_pStmt)) == SQLITE_ROW) {
    const unsigned char* pszTable = sqlite3_column_text(stmt.m_pStmt, 0);
    const unsigned char* pszColumn = sqlite3_column_text(stmt.m_pStmt, 1);
    if (pszTable == nullptr || pszColumn == nullptr) continue;
    columns.emplace_back(reinterpret_cast<const char*>(pszTable), reinterpret_cast<const char*>(pszColumn));
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The schema of the template, or false when it cannot be read.
bool ReadTemplateColumns(const CString& strSchemaFile, ColumnList& columns) {
  std::string strHost;
  if (strSchemaFile.IsEmpty() || !qd::win32::ToHostPath(strSchemaFile.str(), strHost)) return false;
  SqliteCloser db;
  // Read-only: the template is never to be changed, and may lie on a
  // medium that cannot be written.
  if (sqlite3_open_v2(strHost.c_str(), &db.m_pDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
  return ReadColumns(db.m_pDb, columns) == SQLITE_OK && !columns.empty();
}

// Damaged, with its fault, when the entry cannot be a database file; an
// empty fault when it is a regular file worth opening. bMissing when there
// is no entry of that name at all.
bool IsNoDatabaseFile(const std::string& strHost, DatabaseVerdict& verdict) {
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(strHost, ec);
  if (ec || !fs::exists(link)) {
    verdict.eCheck = DatabaseCheck::Unknown;
    verdict.bMissing = !fs::exists(link) && link.type() == fs::file_type::not_found;
    verdict.strFault = verdict.bMissing ? "does not exist" : "cannot be examined now";
    return true;
  }
  const fs::file_status target = fs::status(strHost, ec);
  verdict.eCheck = DatabaseCheck::Damaged;
  if (fs::is_symlink(link) && !fs::exists(target)) {
    verdict.strFault = "is a link to nothing";
  } else if (fs::is_directory(target)) {
    verdict.strFault = "is a directory, not a database file";
  } else if (!fs::is_regular_file(target)) {
    // Opening a FIFO would wait for a writer that never comes.
    verdict.strFault = "is not a regular file (a FIFO, socket or device)";
  } else if (fs::file_size(strHost, ec) == 0 && !ec) {
    // The engine would take it for an empty database and write into it.
    verdict.strFault = "is empty (0 bytes)";
  } else {
    verdict.eCheck = DatabaseCheck::Unknown;
    return false;
  }
  return true;
}

// TRUE when an entry of that name exists, a link to nothing included.
bool NameTaken(const CString& strPath) {
  std::string strHost;
  if (!qd::win32::ToHostPath(strPath.str(), strHost)) return false;
  std::error_code ec;
  return fs::exists(fs::symlink_status(strHost, ec));
}

CString AsideName(const CString& strFile, LPCTSTR pszTag, const COleDateTime& dtStamp) {
  const CString strStamp = dtStamp.Format("%Y%m%d-%H%M%S");
  CString strAside;
  strAside.Format("%s.%s-%s", (LPCTSTR)strFile, pszTag, (LPCTSTR)strStamp);
  // Two files put aside within one second must not meet on one name.
  for (int nSuffix = 2; NameTaken(strAside); ++nSuffix)
    strAside.Format("%s.%s-%s-%d", (LPCTSTR)strFile, pszTag, (LPCTSTR)strStamp, nSuffix);
  return strAside;
}

}  // namespace

BOOL SafeCopyDatabase(const CString& strSource, const CString& strTarget) {
  if (strSource.IsEmpty() || strTarget.IsEmpty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (GetFileAttributes(strSource) == INVALID_FILE_ATTRIBUTES) return FALSE;
  // Built under a name of its own first: the target keeps its old content
  // until a complete copy exists. The name is this process's and this
  // call's, so two processes ending at once each finish their own copy and
  // the later rename wins whole.
  static std::atomic<unsigned> s_nCopies{0};
  CString strPartial;
  strPartial.Format("%s.partial-%lu-%u", (LPCTSTR)strTarget, (unsigned long)GetCurrentProcessId(), ++s_nCopies);
  std::string strHostSource, strHostPartial;
  if (!qd::win32::ToHostPath(strSource.str(), strHostSource) ||
      !qd::win32::ToHostPath(strPartial.str(), strHostPartial)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  DeleteFile(strPartial);
  const int rc = Backup(strHostSource, strHostPartial);
  if (rc != SQLITE_OK) {
    DeleteFile(strPartial);
    SetLastError(FileErrorOf(rc));
    return FALSE;
  }
  if (!MoveFileEx(strPartial, strTarget, MOVEFILE_REPLACE_EXISTING)) {
    const DWORD dwError = GetLastError();
    DeleteFile(strPartial);
    SetLastError(dwError);
    return FALSE;
  }
  return TRUE;
}

DatabaseVerdict ExamineDatabaseFile(const CString& strFile, const CString& strSchemaFile,
                                    const char* const* ppszTables) {
  DatabaseVerdict verdict;
  std::string strHostPath;
  if (!qd::win32::ToHostPath(strFile.str(), strHostPath)) {
    verdict.strFault = "cannot be reached (no drive maps it)";
    return verdict;
  }
  if (IsNoDatabaseFile(strHostPath, verdict)) return verdict;

  SqliteCloser db;
  int rc = OpenExisting(strHostPath, db);
  if (rc != SQLITE_OK) return EngineVerdict(rc, db.m_pDb, "opening");
  const BOOL bReadOnly = sqlite3_db_readonly(db.m_pDb, "main") == 1;

  {
    StatementFinalizer check;
    rc = sqlite3_prepare_v2(db.m_pDb, kQuickCheckSql, -1, &check.m_pStmt, nullptr);
    if (rc != SQLITE_OK) return EngineVerdict(rc, db.m_pDb, "the integrity check");
    rc = sqlite3_step(check.m_pStmt);
    if (rc != SQLITE_ROW) return EngineVerdict(rc, db.m_pDb, "the integrity check");
    // A sound file answers with the single row "ok"; anything else lists faults.
    const unsigned char* pszResult = sqlite3_column_text(check.m_pStmt, 0);
    std::string strResult = pszResult != nullptr ? reinterpret_cast<const char*>(pszResult) : "";
    if (strResult != "ok") {
      // The first fault is enough for a log line.
      constexpr char kHeading[] = "*** in database main ***\n";
      if (strResult.compare(0, sizeof(kHeading) - 1, kHeading) == 0) strResult.erase(0, sizeof(kHeading) - 1);
      strResult = strResult.substr(0, strResult.find('\n'));
      verdict.eCheck = DatabaseCheck::Damaged;
      verdict.strFault.Format("fails the integrity check (%s)", strResult.c_str());
      return verdict;
    }
  }

  // A catalogue pointer holds no tables of its own; what it names is
  // checked when a connection opens it.
  if (qd::db::IsCataloguePointer(db.m_pDb)) {
    verdict.eCheck = DatabaseCheck::Sound;
    verdict.bReadOnly = bReadOnly;
    return verdict;
  }

  ColumnList wanted;
  if (ReadTemplateColumns(strSchemaFile, wanted)) {
    ColumnList present;
    rc = ReadColumns(db.m_pDb, present);
    if (rc != SQLITE_OK) return EngineVerdict(rc, db.m_pDb, "reading the schema");
    std::set<std::string> tables;
    std::set<std::pair<std::string, std::string>> columns;
    for (const auto& [strTable, strColumn] : present) {
      tables.insert(qd::FoldCase(strTable));
      columns.emplace(qd::FoldCase(strTable), qd::FoldCase(strColumn));
    }
    for (const auto& [strTable, strColumn] : wanted) {
      if (tables.count(qd::FoldCase(strTable)) == 0) {
        verdict.eCheck = DatabaseCheck::Damaged;
        verdict.strFault.Format("lacks table %s", strTable.c_str());
        return verdict;
      }
      if (columns.count({qd::FoldCase(strTable), qd::FoldCase(strColumn)}) == 0) {
        verdict.eCheck = DatabaseCheck::Damaged;
        verdict.strFault.Format("lacks column %s.%s", strTable.c_str(), strColumn.c_str());
        return verdict;
      }
    }
  } else {
    for (const char* const* ppszTable = ppszTables; ppszTable != nullptr && *ppszTable != nullptr;
         ++ppszTable) {
      StatementFinalizer exists;
      rc = sqlite3_prepare_v2(db.m_pDb, kTableExistsSql, -1, &exists.m_pStmt, nullptr);
      if (rc != SQLITE_OK) return EngineVerdict(rc, db.m_pDb, "reading the schema");
      sqlite3_bind_text(exists.m_pStmt, 1, *ppszTable, -1, SQLITE_STATIC);
      rc = sqlite3_step(exists.m_pStmt);
      if (rc != SQLITE_ROW) return EngineVerdict(rc, db.m_pDb, "reading the schema");
      if (sqlite3_column_int(exists.m_pStmt, 0) == 0) {
        verdict.eCheck = DatabaseCheck::Damaged;
        verdict.strFault.Format("lacks table %s", *ppszTable);
        return verdict;
      }
    }
  }
  verdict.eCheck = DatabaseCheck::Sound;
  verdict.bReadOnly = bReadOnly;
  return verdict;
}

DatabaseCheck CheckDatabaseFile(const CString& strFile, const char* const* ppszTables) {
  return ExamineDatabaseFile(strFile, CString(), ppszTables).eCheck;
}

CString MoveDatabaseAside(const CString& strFile, LPCTSTR pszTag, const COleDateTime& dtStamp) {
  const CString strAside = AsideName(strFile, pszTag, dtStamp);
  if (!MoveFile(strFile, strAside)) return CString();
  // The side files belong to the file that was moved; one left behind
  // would be taken by whatever file comes to strFile next.
  for (const char* pszSuffix : kSideFileSuffixes) {
    const CString strSide = strFile + pszSuffix;
    if (NameTaken(strSide) && !MoveFile(strSide, strAside + pszSuffix)) DeleteFile(strSide);
  }
  return strAside;
}

CString CopyDatabaseAside(const CString& strFile, LPCTSTR pszTag) {
  COleDateTime dtWritten = COleDateTime::GetCurrentTime();
  WIN32_FIND_DATA data;
  HANDLE hFind = FindFirstFile(strFile, &data);
  if (hFind != INVALID_HANDLE_VALUE) {
    FindClose(hFind);
    FILETIME ftLocal;
    SYSTEMTIME st;
    if (FileTimeToLocalFileTime(&data.ftLastWriteTime, &ftLocal) && FileTimeToSystemTime(&ftLocal, &st))
      dtWritten = COleDateTime(st);
  }
  const CString strCopy = AsideName(strFile, pszTag, dtWritten);
  return SafeCopyDatabase(strFile, strCopy) ? strCopy : CString();
}

CString DescribeFileError(DWORD dwError) {
  const char* pszWords = nullptr;
  switch (dwError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: pszWords = "not found"; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: pszWords = "access denied"; break;
    case ERROR_SHARING_VIOLATION: pszWords = "in use"; break;
    case ERROR_DISK_FULL: pszWords = "disk full"; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: pszWords = "the target exists"; break;
    case ERROR_NOT_SAME_DEVICE: pszWords = "on another device"; break;
    default: pszWords = "failed"; break;
  }
  CString strText;
  strText.Format("%s (error %lu)", pszWords, (unsigned long)dwError);
  return strText;
}
