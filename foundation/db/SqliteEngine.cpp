// The embedded engine: a catalogue file opened with SQLite. In order: the
// result-code table, the statement, the connection and its transactions.
#include "foundation/db/SqliteEngine.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/ADOErrors.h"
#include "foundation/db/CataloguePointer.h"
#include "foundation/db/FoldSql.h"
#include "platform/com/ComError.h"
#include "platform/mfc/String.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"

namespace qd::db {
namespace {

// ---------------------------------------------------------------------------
// Result codes

struct EngineCode {
  int nPrimary;       // SQLite primary result code
  HRESULT hr;         // what the wrapper reports
};

// One line per SQLite primary result. SQLITE_ERROR is split further by its
// message below, because "no such table" and "no such column" are the ones
// callers and users need told apart.
constexpr EngineCode kEngineCodes[] = {
    {SQLITE_ERROR, kErrCommand},
    {SQLITE_INTERNAL, kErrUnexpected},
    {SQLITE_PERM, kErrAccessDenied},
    {SQLITE_ABORT, kErrAbort},
    {SQLITE_BUSY, kErrLocked},
    {SQLITE_LOCKED, kErrLocked},
    {SQLITE_NOMEM, kErrOutOfMemory},
    {SQLITE_READONLY, kErrReadOnlyFile},
    {SQLITE_INTERRUPT, kErrCanceled},
    {SQLITE_IOERR, kErrWriteFault},
    {SQLITE_CORRUPT, kErrCorrupt},
    {SQLITE_FULL, kErrDiskFull},
    {SQLITE_CANTOPEN, kErrFileNotFound},
    {SQLITE_PROTOCOL, kErrLocked},
    {SQLITE_TOOBIG, kErrDataOverflow},
    {SQLITE_CONSTRAINT, kErrIntegrity},
    {SQLITE_MISMATCH, kErrCantConvert},
    {SQLITE_MISUSE, kErrUnexpected},
    {SQLITE_AUTH, kErrReadOnlyFile},
    {SQLITE_RANGE, kErrInvalidArg},
    {SQLITE_NOTADB, kErrNotDatabase},
};

std::atomic<bool> g_bUnknownLogged{false};

// Between two COMMITs that the engine answered busy.
constexpr std::chrono::milliseconds kBusyRetryPause{20};

// Rollback journal: catalogues live on network shares, where the
// write-ahead log's shared memory does not work. FULL: a commit is on disk
// before it is reported.
constexpr char kSqlJournalMode[] = "PRAGMA journal_mode=DELETE";
constexpr char kSqlSynchronous[] = "PRAGMA synchronous=FULL";
// Reading the schema is what tells a database from any other file.
constexpr char kSqlReadSchema[] = "SELECT count(*) FROM sqlite_master";

constexpr char kSqlBegin[] = "BEGIN IMMEDIATE";
constexpr char kSqlBeginDeferred[] = "BEGIN";
constexpr char kSqlCommit[] = "COMMIT";
constexpr char kSqlRollback[] = "ROLLBACK";
constexpr char kSqlSavepoint[] = "SAVEPOINT qd_level_%ld";
constexpr char kSqlRelease[] = "RELEASE qd_level_%ld";
constexpr char kSqlRollbackTo[] = "ROLLBACK TO qd_level_%ld";

// The table's columns, to find its row-id column.
constexpr char kSqlTableInfo[] = "PRAGMA table_info(%s)";

struct StmtDeleter {
  void operator()(sqlite3_stmt* p) const { sqlite3_finalize(p); }
};
typedef std::unique_ptr<sqlite3_stmt, StmtDeleter> OwnedStmt;

std::string Quoted(const std::string& name) {
  if (name.find(']') == std::string::npos) return "[" + name + "]";
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// ---------------------------------------------------------------------------
// The statement

class SqliteStatement final : public EngineStatement {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* pStmt) : m_db(db), m_pStmt(pStmt) {}
  ~SqliteStatement() override { sqlite3_finalize(m_pStmt); }

  void BindNull(int n) override { sqlite3_bind_null(m_pStmt, n); }
  void BindInt64(int n, int64_t v) override { sqlite3_bind_int64(m_pStmt, n, v); }
  void BindDouble(int n, double d) override { sqlite3_bind_double(m_pStmt, n, d); }
  void BindText(int n, const char* p, size_t nLength, bool bCopy) override {
    sqlite3_bind_text(m_pStmt, n, p, (int)nLength, bCopy ? SQLITE_TRANSIENT : SQLITE_STATIC);
  }
  void BindBlob(int n, const void* p, size_t nLength, bool bCopy) override {
    sqlite3_bind_blob(m_pStmt, n, nLength == 0 ? "" : p, (int)nLength, bCopy ? SQLITE_TRANSIENT : SQLITE_STATIC);
  }
  bool Step() override {
    const int rc = sqlite3_step(m_pStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    ThrowFromHandle(m_db, rc);
  }
  void Reset() override {
    sqlite3_reset(m_pStmt);
    sqlite3_clear_bindings(m_pStmt);
  }
  int ColumnCount() override { return sqlite3_column_count(m_pStmt); }
  ColumnSource DescribeColumn(int i) override {
    ColumnSource source;
    const char* pName = sqlite3_column_name(m_pStmt, i);
    source.strName = pName ? pName : "";
    const char* pDecl = sqlite3_column_decltype(m_pStmt, i);
    source.strDeclType = pDecl ? pDecl : "";
    const char* pTable = sqlite3_column_table_name(m_pStmt, i);
    const char* pOrigin = sqlite3_column_origin_name(m_pStmt, i);
    const char* pDb = sqlite3_column_database_name(m_pStmt, i);
    if (pTable != nullptr && pOrigin != nullptr && pDb != nullptr && std::strcmp(pDb, "main") == 0) {
      source.strTable = pTable;
      source.strOrigin = pOrigin;
    }
    return source;
  }
  StoredType ColumnType(int i) override {
    switch (sqlite3_column_type(m_pStmt, i)) {
      case SQLITE_INTEGER: return StoredType::Integer;
      case SQLITE_FLOAT: return StoredType::Real;
      case SQLITE_TEXT: return StoredType::Text;
      case SQLITE_BLOB: return StoredType::Blob;
      default: return StoredType::Null;
    }
  }
  int64_t ColumnInt64(int i) override { return sqlite3_column_int64(m_pStmt, i); }
  double ColumnDouble(int i) override { return sqlite3_column_double(m_pStmt, i); }
  const char* ColumnText(int i) override { return (const char*)sqlite3_column_text(m_pStmt, i); }
  const void* ColumnBlob(int i) override { return sqlite3_column_blob(m_pStmt, i); }
  size_t ColumnBytes(int i) override { return (size_t)sqlite3_column_bytes(m_pStmt, i); }
  bool IsReadOnly() override { return sqlite3_stmt_readonly(m_pStmt) != 0; }

 private:
  sqlite3* m_db;          // not owned
  sqlite3_stmt* m_pStmt;  // owned
};

// ---------------------------------------------------------------------------
// The connection

class SqliteEngine final : public Engine {
 public:
  explicit SqliteEngine(sqlite3* db) : m_db(db) {}
  ~SqliteEngine() override { sqlite3_close_v2(m_db); }

  sqlite3* Handle() const { return m_db; }

  const char* SourceName() const override { return kEngineSource; }

  std::unique_ptr<EngineStatement> Prepare(const std::string& sql, bool bCached, bool& bTrailing) override {
    sqlite3_stmt* pStmt = nullptr;
    const char* pTail = nullptr;
    const int rc = bCached ? sqlite3_prepare_v3(m_db, sql.c_str(), (int)sql.size() + 1, SQLITE_PREPARE_PERSISTENT,
                                                &pStmt, &pTail)
                           : sqlite3_prepare_v2(m_db, sql.c_str(), (int)sql.size() + 1, &pStmt, &pTail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(pStmt);
      ThrowFromHandle(m_db, rc);
    }
    bTrailing = false;
    if (pTail != nullptr) {
      while (*pTail == ' ' || *pTail == '\t' || *pTail == '\r' || *pTail == '\n' || *pTail == ';') ++pTail;
      bTrailing = *pTail != '\0';
    }
    if (pStmt == nullptr) return nullptr;
    return std::make_unique<SqliteStatement>(m_db, pStmt);
  }

  void Execute(const char* sql) override {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowFromHandle(m_db, rc);
  }

  int64_t Changes() override { return sqlite3_changes64(m_db); }

  void Begin() override {
    // Take the write lock now: a transaction that starts reading and then
    // needs to write could otherwise meet another writer and fail half way.
    int rc = sqlite3_exec(m_db, kSqlBegin, nullptr, nullptr, nullptr);
    if ((rc & 0xFF) == SQLITE_READONLY) rc = sqlite3_exec(m_db, kSqlBeginDeferred, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowFromHandle(m_db, rc);
  }

  void Commit(int nBusyTimeoutMs) override {
    // Readers of other connections or processes keep the engine from
    // writing the file; the busy handler waits for them, and a COMMIT the
    // engine still answers busy is tried again until the busy time-out has
    // passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nBusyTimeoutMs);
    int rc = SQLITE_OK;
    for (;;) {
      rc = sqlite3_exec(m_db, kSqlCommit, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return;
      if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(kBusyRetryPause);
    }
    // A COMMIT that failed may leave the engine's transaction open (busy,
    // a refused statement) or may have ended it (I/O error, full disk). It
    // is ended here either way: a transaction left open would take every
    // later write of the catalogue with it, and lose them all at close.
    const std::string strMessage = sqlite3_errmsg(m_db);
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, kSqlRollback, nullptr, nullptr, nullptr);
    ThrowEngineError(rc, strMessage.c_str());
  }

  void Rollback() override { Execute(kSqlRollback); }
  void Savepoint(long nLevel) override { Execute(Level(kSqlSavepoint, nLevel)); }
  void ReleaseSavepoint(long nLevel) override { Execute(Level(kSqlRelease, nLevel)); }
  void RollbackToSavepoint(long nLevel) override { Execute(Level(kSqlRollbackTo, nLevel)); }
  bool InAutocommit() override { return sqlite3_get_autocommit(m_db) != 0; }

  void SetBusyTimeout(int nMilliseconds) override { sqlite3_busy_timeout(m_db, nMilliseconds); }

  std::string IntegerKeyOf(const std::string& strTable) override {
    CString sql;
    sql.Format(kSqlTableInfo, Quoted(strTable).c_str());
    sqlite3_stmt* pRaw = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql, -1, &pRaw, nullptr);
    OwnedStmt info(pRaw);
    if (rc != SQLITE_OK) ThrowFromHandle(m_db, rc);
    int nPk = 0;
    std::string strPkName, strPkType;
    while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
      if (sqlite3_column_int(info.get(), 5) > 0) {
        ++nPk;
        const unsigned char* pName = sqlite3_column_text(info.get(), 1);
        const unsigned char* pType = sqlite3_column_text(info.get(), 2);
        strPkName = pName ? (const char*)pName : "";
        strPkType = pType ? (const char*)pType : "";
      }
    }
    if (rc != SQLITE_DONE) ThrowFromHandle(m_db, rc);
    // Only an INTEGER PRIMARY KEY is the row id itself.
    if (nPk == 1 && qd::EqualFolded(strPkType, "INTEGER")) return strPkName;
    return std::string();
  }

  std::string RowIdExpression(const std::string&) const override { return "rowid"; }
  std::string ExactlyEquals(const std::string& strQuotedColumn) const override {
    // Values as read compare exactly: a change of letter case is a change.
    return strQuotedColumn + " IS ? COLLATE BINARY";
  }

 private:
  static CString Level(const char* pszFormat, long nLevel) {
    CString strSql;
    strSql.Format(pszFormat, nLevel);
    return strSql;
  }

  sqlite3* m_db;  // owned
};

}  // namespace

HRESULT MapEngineResult(int nResult, const char* pszMessage) {
  const int nPrimary = nResult & 0xFF;
  if (nPrimary == SQLITE_ERROR && pszMessage != nullptr) {
    if (std::strstr(pszMessage, "no such table") != nullptr) return kErrNoTable;
    if (std::strstr(pszMessage, "no such column") != nullptr) return kErrUnknownName;
  }
  if (nResult == SQLITE_IOERR_READ || nResult == SQLITE_IOERR_SHORT_READ) return kErrReadFault;
  for (const EngineCode& entry : kEngineCodes)
    if (entry.nPrimary == nPrimary) return entry.hr;
  if (!g_bUnknownLogged.exchange(true)) {
    char szLine[160];
    std::snprintf(szLine, sizeof szLine, "Unknown engine result %d (%s) reported as 0x80004005 : MapEngineResult()",
                  nResult, pszMessage ? pszMessage : "");
    WriteLog("", nullptr, szLine, 0);
  }
  return kErrFail;
}

void ThrowEngineError(int nResult, const char* pszMessage) {
  const HRESULT hr = MapEngineResult(nResult, pszMessage);
  if (hr == kErrLocked) {
    std::string strText = kBusyDescription;
    if (pszMessage != nullptr && *pszMessage != '\0') strText += std::string(" (") + pszMessage + ")";
    throw _com_error(hr, kEngineSource, strText.c_str());
  }
  throw _com_error(hr, kEngineSource, pszMessage ? pszMessage : "");
}

void ThrowFromHandle(sqlite3* db, int rc) { ThrowEngineError(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)); }

sqlite3* SqliteHandleOf(Engine* pEngine) {
  auto* pSqlite = dynamic_cast<SqliteEngine*>(pEngine);
  return pSqlite ? pSqlite->Handle() : nullptr;
}

std::unique_ptr<Engine> OpenSqliteEngine(const std::string& strHost, const std::string& strWinPath, bool bReadOnly,
                                         int nBusyTimeoutMs) {
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_CREATE: a missing catalogue is never made here. No URI
  // parsing, so every byte of the path is a path byte.
  int rc = sqlite3_open_v2(strHost.c_str(), &db,
                           (bReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, nBusyTimeoutMs);
    rc = RegisterFoldFunctions(db);
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSqlReadSchema, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    std::string strMessage = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    if ((rc & 0xFF) == SQLITE_NOTADB)
      throw _com_error(kErrNotDatabase, kEngineSource, ("Unrecognized database format '" + strWinPath + "'").c_str());
    ThrowEngineError(rc, strMessage.c_str());
  }
  // A file in write-ahead mode that another process holds open stays in it;
  // that is not a reason to refuse the file.
  if (!bReadOnly) {
    sqlite3_exec(db, kSqlJournalMode, nullptr, nullptr, nullptr);
    sqlite3_exec(db, kSqlSynchronous, nullptr, nullptr, nullptr);
  }
  return std::make_unique<SqliteEngine>(db);
}

// ---------------------------------------------------------------------------
// Catalogue pointers

namespace {

constexpr int kDefaultPointerBusyMs = 10000;
constexpr char kSqlIsPointer[] = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?";
constexpr char kSqlReadPointer[] = "SELECT connection, schema_name FROM qd_catalogue_server";
constexpr char kSqlMakePointer[] =
    "CREATE TABLE qd_catalogue_server (connection TEXT NOT NULL, schema_name TEXT NOT NULL)";
constexpr char kSqlWritePointer[] = "INSERT INTO qd_catalogue_server (connection, schema_name) VALUES (?, ?)";

}  // namespace

bool IsCataloguePointer(sqlite3* db) {
  sqlite3_stmt* pRaw = nullptr;
  if (sqlite3_prepare_v2(db, kSqlIsPointer, -1, &pRaw, nullptr) != SQLITE_OK) return false;
  OwnedStmt stmt(pRaw);
  sqlite3_bind_text(pRaw, 1, kPointerTable, -1, SQLITE_STATIC);
  return sqlite3_step(pRaw) == SQLITE_ROW && sqlite3_column_int(pRaw, 0) > 0;
}

bool ReadCataloguePointer(Engine& engine, ServerCatalogue& target) {
  sqlite3* db = SqliteHandleOf(&engine);
  if (db == nullptr || !IsCataloguePointer(db)) return false;
  sqlite3_stmt* pRaw = nullptr;
  int rc = sqlite3_prepare_v2(db, kSqlReadPointer, -1, &pRaw, nullptr);
  OwnedStmt stmt(pRaw);
  if (rc != SQLITE_OK) ThrowFromHandle(db, rc);
  int nRows = 0;
  while ((rc = sqlite3_step(pRaw)) == SQLITE_ROW) {
    const unsigned char* pConn = sqlite3_column_text(pRaw, 0);
    const unsigned char* pSchema = sqlite3_column_text(pRaw, 1);
    target.strConnection = pConn ? (const char*)pConn : "";
    target.strSchema = pSchema ? (const char*)pSchema : "";
    ++nRows;
  }
  if (rc != SQLITE_DONE) ThrowFromHandle(db, rc);
  if (nRows != 1) ThrowError(kErrCorrupt, "the catalogue pointer must hold one row", kEngineSource);
  return true;
}

bool ReadCataloguePointerFile(const std::string& strHostPath, ServerCatalogue& target) {
  std::unique_ptr<Engine> engine = OpenSqliteEngine(strHostPath, strHostPath, true, kDefaultPointerBusyMs);
  return ReadCataloguePointer(*engine, target);
}

void WriteCataloguePointer(const std::string& strHostPath, const ServerCatalogue& target) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(strHostPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
                           nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSqlMakePointer, nullptr, nullptr, nullptr);
  sqlite3_stmt* pRaw = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, kSqlWritePointer, -1, &pRaw, nullptr);
  OwnedStmt stmt(pRaw);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(pRaw, 1, target.strConnection.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(pRaw, 2, target.strSchema.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(pRaw);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  stmt.reset();
  if (rc != SQLITE_OK) {
    const std::string strMessage = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    ThrowEngineError(rc, strMessage.c_str());
  }
  rc = sqlite3_close(db);
  if (rc != SQLITE_OK) ThrowEngineError(rc, "closing the catalogue pointer");
}

}  // namespace qd::db
