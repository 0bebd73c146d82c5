// CADOConnection. In order: engine settings, opening and closing, the
// statement cache, transactions, and the connection-string parser.
#include "foundation/ADOConnection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <thread>

#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"
#include "foundation/db/FoldSql.h"
#include "platform/com/ComError.h"
#include "platform/base/CaseFold.h"
#include "platform/win32/PathMap.h"

namespace {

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

constexpr char kDataSourceKey[] = "data source";

constexpr char kLostTransaction[] = "The engine rolled the transaction back after an earlier error";

}  // namespace

namespace qd::db {

StatementUse::~StatementUse() {
  sqlite3_reset(m_pStmt);
  sqlite3_clear_bindings(m_pStmt);
}

void ThrowFromHandle(sqlite3* db, int rc) {
  ThrowEngineError(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

std::string QuoteIdentifier(std::string_view name) {
  if (name.find(']') == std::string_view::npos) return "[" + std::string(name) + "]";
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace qd::db

using namespace qd::db;

CADOConnection::CADOConnection() = default;

CADOConnection::~CADOConnection() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CloseLocked();
}

long CADOConnection::AddRef() { return ++m_nRefs; }

long CADOConnection::Release() {
  long n = --m_nRefs;
  if (n == 0) delete this;
  return n;
}

void CADOConnection::Open(const CString& strConnection) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CloseLocked();

  const std::string strWinPath = DataSourceOf(strConnection.str());
  if (strWinPath.empty()) ThrowError(kErrFail, "The connection string names no data source", kConnectionSource);
  std::string strHost;
  if (!qd::win32::ToHostPath(strWinPath, strHost))
    ThrowError(kErrPathNotFound, ("The path cannot be reached: " + strWinPath).c_str(), kConnectionSource);

  struct stat st;
  if (::stat(strHost.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    ThrowError(kErrFileNotFound, ("Could not find file '" + strWinPath + "'").c_str(), kConnectionSource);
  // An empty file would be taken for an empty database and written into.
  if (st.st_size == 0)
    ThrowError(kErrNotDatabase, ("Unrecognized database format '" + strWinPath + "'").c_str(), kConnectionSource);

  sqlite3* db = nullptr;
  // No SQLITE_OPEN_CREATE: a missing catalogue is never made here. No URI
  // parsing, so every byte of the path is a path byte.
  int rc = sqlite3_open_v2(strHost.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, m_nBusyTimeoutMs);
    rc = RegisterFoldFunctions(db);
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSqlReadSchema, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    std::string strMessage = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    if ((rc & 0xFF) == SQLITE_NOTADB)
      ThrowError(kErrNotDatabase, ("Unrecognized database format '" + strWinPath + "'").c_str(), kEngineSource);
    ThrowEngineError(rc, strMessage.c_str());
  }
  // A file in write-ahead mode that another process holds open stays in it;
  // that is not a reason to refuse the file.
  sqlite3_exec(db, kSqlJournalMode, nullptr, nullptr, nullptr);
  sqlite3_exec(db, kSqlSynchronous, nullptr, nullptr, nullptr);
  m_pDb = db;
  m_strHostPath = strHost;
  m_nTransLevel = 0;
}

void CADOConnection::Close() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CloseLocked();
}

void CADOConnection::CloseLocked() {
  for (auto& entry : m_statements) sqlite3_finalize(entry.second);
  m_statements.clear();
  if (m_pDb != nullptr) sqlite3_close_v2(m_pDb);
  m_pDb = nullptr;
  m_strHostPath.clear();
  m_nTransLevel = 0;
}

BOOL CADOConnection::IsOpen() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_pDb != nullptr;
}

std::string CADOConnection::GetHostPath() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_strHostPath;
}

sqlite3* CADOConnection::Handle() const {
  if (m_pDb == nullptr) ThrowError(kErrConnectionClosed, "The connection is closed", kConnectionSource);
  return m_pDb;
}

sqlite3_stmt* CADOConnection::CachedStatement(const std::string& sql) {
  sqlite3* db = Handle();
  auto it = m_statements.find(sql);
  if (it != m_statements.end()) return it->second;
  sqlite3_stmt* pStmt = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.c_str(), (int)sql.size() + 1, SQLITE_PREPARE_PERSISTENT, &pStmt, nullptr);
  if (rc != SQLITE_OK) ThrowFromHandle(db, rc);
  m_statements.emplace(sql, pStmt);
  return pStmt;
}

void CADOConnection::Execute(const char* sql) {
  sqlite3* db = Handle();
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) ThrowFromHandle(db, rc);
}

// The transaction operations keep one rule: when one returns or throws,
// m_nTransLevel says what the engine holds (0 exactly when the engine is in
// autocommit), so no caller can believe it is inside a transaction that the
// engine already ended, nor leave one open that nobody will end.

bool CADOConnection::EngineEndedTransaction(sqlite3* db) {
  if (m_nTransLevel == 0 || !sqlite3_get_autocommit(db)) return false;
  // A full disk, an I/O error or an interrupt makes the engine roll the
  // whole transaction back by itself, whatever the level.
  m_nTransLevel = 0;
  return true;
}

long CADOConnection::BeginTrans() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  try {
    sqlite3* db = Handle();
    if (EngineEndedTransaction(db))
      ThrowError(kErrAbort, kLostTransaction, kConnectionSource);
    if (m_nTransLevel == 0) {
      // Take the write lock now: a transaction that starts reading and then
      // needs to write could otherwise meet another writer and fail half way.
      int rc = sqlite3_exec(db, kSqlBegin, nullptr, nullptr, nullptr);
      if ((rc & 0xFF) == SQLITE_READONLY) rc = sqlite3_exec(db, kSqlBeginDeferred, nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) ThrowFromHandle(db, rc);
      ++m_nTransSerial;
    } else {
      CString strSql;
      strSql.Format(kSqlSavepoint, m_nTransLevel + 1);
      Execute(strSql);
    }
  } catch (_com_error& e) {
    ThrowAdoException(e, m_strHostPath);
  }
  return ++m_nTransLevel;
}

HRESULT CADOConnection::CommitTrans() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  try {
    sqlite3* db = Handle();
    if (m_nTransLevel == 0) ThrowError(kErrNoTransaction, "No transaction is active", kConnectionSource);
    if (EngineEndedTransaction(db)) ThrowError(kErrAbort, kLostTransaction, kConnectionSource);
    if (m_nTransLevel == 1)
      CommitOutermost(db);
    else
      ReleaseSavepoint(db);
  } catch (_com_error& e) {
    ThrowAdoException(e, m_strHostPath);
  }
  return S_OK;
}

void CADOConnection::CommitOutermost(sqlite3* db) {
  // Readers of other connections or processes keep the engine from writing
  // the file; the busy handler waits for them, and a COMMIT the engine
  // still answers busy is tried again until the busy time-out has passed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nBusyTimeoutMs);
  int rc = SQLITE_OK;
  for (;;) {
    rc = sqlite3_exec(db, kSqlCommit, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      m_nTransLevel = 0;
      return;
    }
    if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kBusyRetryPause);
  }
  // A COMMIT that failed may leave the engine's transaction open (busy,
  // a refused statement) or may have ended it (I/O error, full disk). It is
  // ended here either way: a transaction left open would take every later
  // write of the catalogue with it, and lose them all at close.
  const std::string strMessage = sqlite3_errmsg(db);
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, kSqlRollback, nullptr, nullptr, nullptr);
  m_nTransLevel = sqlite3_get_autocommit(db) ? 0 : 1;
  ThrowEngineError(rc, strMessage.c_str());
}

void CADOConnection::ReleaseSavepoint(sqlite3* db) {
  CString strSql;
  strSql.Format(kSqlRelease, m_nTransLevel);
  const int rc = sqlite3_exec(db, strSql, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    --m_nTransLevel;
    return;
  }
  // The inner work is undone and the save point dropped, so the enclosing
  // transaction goes on at the level it had.
  const std::string strMessage = sqlite3_errmsg(db);
  if (!EngineEndedTransaction(db)) {
    CString strUndo;
    strUndo.Format(kSqlRollbackTo, m_nTransLevel);
    sqlite3_exec(db, strUndo, nullptr, nullptr, nullptr);
    if (sqlite3_exec(db, strSql, nullptr, nullptr, nullptr) == SQLITE_OK) --m_nTransLevel;
    EngineEndedTransaction(db);
  }
  ThrowEngineError(rc, strMessage.c_str());
}

HRESULT CADOConnection::RollbackTrans() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  try {
    sqlite3* db = Handle();
    if (m_nTransLevel == 0) ThrowError(kErrNoTransaction, "No transaction is active", kConnectionSource);
    // The engine may already have rolled back on its own (a full disk, an
    // I/O error): what the caller asked for has happened.
    if (EngineEndedTransaction(db)) return S_OK;
    if (m_nTransLevel == 1) {
      Execute(kSqlRollback);
      m_nTransLevel = 0;
    } else {
      CString strSql;
      strSql.Format(kSqlRollbackTo, m_nTransLevel);
      Execute(strSql);
      strSql.Format(kSqlRelease, m_nTransLevel);
      Execute(strSql);
      --m_nTransLevel;
    }
  } catch (_com_error& e) {
    if (m_pDb != nullptr) EngineEndedTransaction(m_pDb);
    ThrowAdoException(e, m_strHostPath);
  }
  return S_OK;
}

void CADOConnection::SetBusyTimeout(int nMilliseconds) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_nBusyTimeoutMs = nMilliseconds < 0 ? 0 : nMilliseconds;
  if (m_pDb != nullptr) sqlite3_busy_timeout(m_pDb, m_nBusyTimeoutMs);
}

int CADOConnection::GetBusyTimeout() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_nBusyTimeoutMs;
}

long CADOConnection::GetTransLevel() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_nTransLevel;
}

unsigned long CADOConnection::GetTransSerial() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_nTransLevel > 0 ? m_nTransSerial : 0;
}

std::string CADOConnection::DataSourceOf(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  auto skipBlanks = [&](size_t& k) { while (k < n && std::isspace((unsigned char)s[k])) ++k; };
  // Does a "key=" pair start at k? (letters, digits, blanks, '_' before '=')
  auto startsPair = [&](size_t k) {
    skipBlanks(k);
    size_t start = k;
    while (k < n && (std::isalnum((unsigned char)s[k]) || s[k] == ' ' || s[k] == '_')) ++k;
    return k > start && k < n && s[k] == '=';
  };
  while (i < n) {
    skipBlanks(i);
    size_t eq = s.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = s.substr(i, eq - i);
    while (!key.empty() && std::isspace((unsigned char)key.back())) key.pop_back();
    const bool bDataSource = qd::EqualFolded(key, kDataSourceKey);
    size_t v = eq + 1;
    skipBlanks(v);
    std::string value;
    if (v < n && (s[v] == '"' || s[v] == '\'')) {
      const char q = s[v];
      size_t k = v + 1;
      for (; k < n; ++k) {
        if (s[k] == q) {
          if (k + 1 < n && s[k + 1] == q) { value += q; ++k; continue; }
          break;
        }
        value += s[k];
      }
      i = s.find(';', k);
      i = (i == std::string::npos) ? n : i + 1;
    } else {
      size_t k = v;
      size_t end = n;
      for (; k < n; ++k) {
        if (s[k] == ';' && (k + 1 >= n || startsPair(k + 1) || s.find_first_not_of(" \t;", k) == std::string::npos)) {
          end = k;
          break;
        }
      }
      value = s.substr(v, end - v);
      while (!value.empty() && std::isspace((unsigned char)value.back())) value.pop_back();
      i = end < n ? end + 1 : n;
    }
    if (bDataSource) return value;
  }
  return std::string();
}
