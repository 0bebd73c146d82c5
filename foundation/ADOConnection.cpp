// CADOConnection. In order: engine settings, opening and closing, the
// statement cache, transactions, and the connection-string parser.
#include "foundation/ADOConnection.h"

#include <sys/stat.h>

#include <cctype>

#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"
#include "foundation/db/CataloguePointer.h"
#include "foundation/db/Engine.h"
#include "foundation/db/PgEngine.h"
#include "foundation/db/SqliteEngine.h"
#include "platform/com/ComError.h"
#include "platform/base/CaseFold.h"
#include "platform/win32/PathMap.h"

namespace {

constexpr char kDataSourceKey[] = "data source";
constexpr char kModeKey[] = "mode";
constexpr char kModeRead[] = "read";

constexpr char kLostTransaction[] = "The engine rolled the transaction back after an earlier error";

}  // namespace

namespace qd::db {

StatementUse::~StatementUse() { m_pStmt->Reset(); }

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

  // "Mode=Read", as ADO spells it: a query of a catalogue that must not
  // change (another user's share); the file is never written, not even to
  // roll back a journal left behind, which then fails the reads instead.
  const bool bReadOnly = qd::EqualFolded(ConnectionValue(strConnection.str(), kModeKey), kModeRead);
  std::unique_ptr<Engine> pEngine = OpenSqliteEngine(strHost, strWinPath, bReadOnly, m_nBusyTimeoutMs);
  // A catalogue pointer: the catalogue is the schema on the server it names.
  ServerCatalogue server;
  if (ReadCataloguePointer(*pEngine, server)) {
    pEngine.reset();
    try {
      pEngine = OpenPgEngine(server, bReadOnly, m_nBusyTimeoutMs);
    } catch (const _com_error& e) {
      // Which pointer file sent the catalogue there is part of the story.
      throw _com_error(e.Error(), e.Source(), ("catalogue pointer '" + strWinPath + "': " + e.Description().str()).c_str());
    }
  }
  m_pEngine = std::move(pEngine);
  m_strHostPath = strHost;
  m_nTransLevel = 0;
}

void CADOConnection::Close() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CloseLocked();
}

void CADOConnection::CloseLocked() {
  m_statements.clear();
  m_pEngine.reset();
  m_strHostPath.clear();
  m_nTransLevel = 0;
}

BOOL CADOConnection::IsOpen() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_pEngine != nullptr;
}

std::string CADOConnection::GetHostPath() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_strHostPath;
}

Engine& CADOConnection::GetEngine() const {
  if (m_pEngine == nullptr) ThrowError(kErrConnectionClosed, "The connection is closed", kConnectionSource);
  return *m_pEngine;
}

sqlite3* CADOConnection::Handle() const {
  sqlite3* db = SqliteHandleOf(&GetEngine());
  if (db == nullptr)
    ThrowError(kErrNotSupported, "the catalogue is kept by a database server; it has no embedded engine handle",
               kConnectionSource);
  return db;
}

EngineStatement* CADOConnection::CachedStatement(const std::string& sql) {
  Engine& engine = GetEngine();
  auto it = m_statements.find(sql);
  if (it != m_statements.end()) return it->second.get();
  bool bTrailing = false;
  std::unique_ptr<EngineStatement> pStmt = engine.Prepare(sql, true, bTrailing);
  if (!pStmt) ThrowError(kErrCommand, "The statement is empty", engine.SourceName());
  EngineStatement* pRaw = pStmt.get();
  m_statements.emplace(sql, std::move(pStmt));
  return pRaw;
}

void CADOConnection::Execute(const char* sql) { GetEngine().Execute(sql); }

// The transaction operations keep one rule: when one returns or throws,
// m_nTransLevel says what the engine holds (0 exactly when the engine is in
// autocommit), so no caller can believe it is inside a transaction that the
// engine already ended, nor leave one open that nobody will end.

bool CADOConnection::EngineEndedTransaction(Engine& engine) {
  if (m_nTransLevel == 0 || !engine.InAutocommit()) return false;
  // A full disk, an I/O error or an interrupt makes the engine roll the
  // whole transaction back by itself, whatever the level.
  m_nTransLevel = 0;
  return true;
}

long CADOConnection::BeginTrans() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  try {
    Engine& engine = GetEngine();
    if (EngineEndedTransaction(engine))
      ThrowError(kErrAbort, kLostTransaction, kConnectionSource);
    if (m_nTransLevel == 0) {
      engine.Begin();
      ++m_nTransSerial;
    } else {
      engine.Savepoint(m_nTransLevel + 1);
    }
  } catch (_com_error& e) {
    ThrowAdoException(e, m_strHostPath);
  }
  return ++m_nTransLevel;
}

HRESULT CADOConnection::CommitTrans() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  try {
    Engine& engine = GetEngine();
    if (m_nTransLevel == 0) ThrowError(kErrNoTransaction, "No transaction is active", kConnectionSource);
    if (EngineEndedTransaction(engine)) ThrowError(kErrAbort, kLostTransaction, kConnectionSource);
    if (m_nTransLevel == 1)
      CommitOutermost(engine);
    else
      ReleaseSavepoint(engine);
  } catch (_com_error& e) {
    ThrowAdoException(e, m_strHostPath);
  }
  return S_OK;
}

void CADOConnection::CommitOutermost(Engine& engine) {
  try {
    engine.Commit(m_nBusyTimeoutMs);
  } catch (_com_error&) {
    // The engine ended the transaction when it could; if even that
    // failed, the level says the transaction is still open.
    m_nTransLevel = engine.InAutocommit() ? 0 : 1;
    throw;
  }
  m_nTransLevel = 0;
}

void CADOConnection::ReleaseSavepoint(Engine& engine) {
  try {
    engine.ReleaseSavepoint(m_nTransLevel);
  } catch (_com_error&) {
    // The inner work is undone and the save point dropped, so the
    // enclosing transaction goes on at the level it had.
    if (!EngineEndedTransaction(engine)) {
      try {
        engine.RollbackToSavepoint(m_nTransLevel);
      } catch (_com_error&) {
      }
      try {
        engine.ReleaseSavepoint(m_nTransLevel);
        --m_nTransLevel;
      } catch (_com_error&) {
      }
      EngineEndedTransaction(engine);
    }
    throw;
  }
  --m_nTransLevel;
}

HRESULT CADOConnection::RollbackTrans() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  try {
    Engine& engine = GetEngine();
    if (m_nTransLevel == 0) ThrowError(kErrNoTransaction, "No transaction is active", kConnectionSource);
    // The engine may already have rolled back on its own (a full disk, an
    // I/O error): what the caller asked for has happened.
    if (EngineEndedTransaction(engine)) return S_OK;
    if (m_nTransLevel == 1) {
      engine.Rollback();
      m_nTransLevel = 0;
    } else {
      engine.RollbackToSavepoint(m_nTransLevel);
      engine.ReleaseSavepoint(m_nTransLevel);
      --m_nTransLevel;
    }
  } catch (_com_error& e) {
    if (m_pEngine != nullptr) EngineEndedTransaction(*m_pEngine);
    ThrowAdoException(e, m_strHostPath);
  }
  return S_OK;
}

void CADOConnection::SetBusyTimeout(int nMilliseconds) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_nBusyTimeoutMs = nMilliseconds < 0 ? 0 : nMilliseconds;
  if (m_pEngine != nullptr) m_pEngine->SetBusyTimeout(m_nBusyTimeoutMs);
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

std::string CADOConnection::DataSourceOf(const std::string& s) { return ConnectionValue(s, kDataSourceKey); }

std::string CADOConnection::ConnectionValue(const std::string& s, const char* pszKey) {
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
    const bool bDataSource = qd::EqualFolded(key, pszKey);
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
