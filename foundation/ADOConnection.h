// CADOConnection: the engine connection handle that a CADODataBase owns and
// its recordsets share: one engine connection to one catalogue (the
// embedded engine for a catalogue file, the database server for a
// catalogue pointer), with the engine settings, the statement cache and the
// transactions. The engines are behind foundation/db/Engine.h.
//
// Lifetime: reference counted like the platform's connection objects. The
// database holds one reference; every recordset that took the connection
// holds one more, so a recordset that outlives its database finds a closed
// connection (and reports kErrConnectionClosed) instead of a dangling one.
//
// Threads: the catalogue connection is used by the host's thread and the
// thumbnail thread at once. Every use of the engine or of this object's
// state goes through
// Lock(), which also makes "run a statement and read its result, its
// error or its new row id" one step.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/mfc/String.h"
#include "platform/base/WinTypes.h"

struct sqlite3;

namespace qd::db {
class Engine;
class EngineStatement;
}  // namespace qd::db

class CADOConnection {
 public:
  CADOConnection();
  CADOConnection(const CADOConnection&) = delete;
  CADOConnection& operator=(const CADOConnection&) = delete;

  long AddRef();
  // Drops one reference; the last one closes and deletes the object.
  long Release();

  // Opens the database named by "Data Source=<Windows path>" in the
  // connection string (the provider part and any other key is ignored, but
  // "Mode=Read", which opens the file read-only: every write then fails).
  // Never creates a file. Reads the schema so that a file that is not a
  // database, or is damaged at its start, fails here. Throws _com_error:
  // kErrFileNotFound for a missing file, kErrPathNotFound for a path that
  // maps to no host path, kErrNotDatabase for a file that is not one, and
  // the mapped engine code otherwise. Any thread.
  void Open(const CString& strConnection);
  // Closes the handle; an open transaction is rolled back by the engine.
  void Close();
  BOOL IsOpen() const;
  // Host path of the open file; empty when closed.
  std::string GetHostPath() const;

  // Transactions. Nested calls use save points, so an inner RollbackTrans
  // undoes only the inner work. BeginTrans returns the new level (1 for the
  // outermost). Failures throw CADOException* with the mapped code (commit
  // or rollback without a transaction: kErrNoTransaction).
  // CommitTrans never leaves a transaction open: when COMMIT (or RELEASE of
  // a save point) fails, the work of that level is rolled back, the level
  // drops to the one the engine holds, and the error is thrown. A COMMIT
  // the engine answers busy is tried again within the busy time-out first.
  // When the engine rolled a transaction back by itself (a full disk, an
  // I/O error), the level drops to 0: CommitTrans and BeginTrans then throw
  // kErrAbort, RollbackTrans succeeds.
  // The transaction belongs to the connection, not the thread: writes made
  // meanwhile by another thread on this connection join it.
  long BeginTrans();
  HRESULT CommitTrans();
  HRESULT RollbackTrans();
  long GetTransLevel() const;
  // A number that names the outermost transaction now open (each one gets
  // a new one); 0 in autocommit. While one lives, it holds the write lock:
  // no other connection changes the file, so what this connection read
  // inside it stays true unless this connection changes it.
  unsigned long GetTransSerial() const;

  // How long the engine waits for another connection or process that
  // holds the file locked before it reports kErrLocked (10 s by default).
  void SetBusyTimeout(int nMilliseconds);
  int GetBusyTimeout() const;

  // ---- for the cursor -----------------------------------------------------
  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock<std::recursive_mutex>(m_mutex); }
  // Requires Lock() held and the connection open (throws
  // kErrConnectionClosed otherwise).
  qd::db::Engine& GetEngine() const;
  // The embedded engine's handle, for tools and tests that work on the
  // catalogue file itself. Requires Lock() held and the connection open;
  // throws kErrNotSupported when a server keeps the catalogue.
  sqlite3* Handle() const;
  // A prepared statement for `sql`, kept for reuse and reset by the caller
  // (StatementUse does). Requires Lock(). Throws the mapped engine error.
  qd::db::EngineStatement* CachedStatement(const std::string& sql);
  // Runs a statement that returns no rows. Requires Lock().
  void Execute(const char* sql);

  // Splits "Key=Value;..." and returns the Data Source value (quotes
  // removed); an unquoted value runs to the next ";" that starts another
  // "key=" pair, so a path holding ";" survives. Empty when there is none.
  static std::string DataSourceOf(const std::string& strConnection);
  // The value of any key of a connection string (ignoring case), "" when
  // absent.
  static std::string ConnectionValue(const std::string& strConnection, const char* pszKey);

 private:
  ~CADOConnection();
  void CloseLocked();
  // These three require Lock() held and throw _com_error.
  // TRUE (and level 0) when the engine ended the transaction on its own.
  bool EngineEndedTransaction(qd::db::Engine& engine);
  void CommitOutermost(qd::db::Engine& engine);
  void ReleaseSavepoint(qd::db::Engine& engine);

  std::atomic<long> m_nRefs{1};
  mutable std::recursive_mutex m_mutex;  // guards everything below
  std::unique_ptr<qd::db::Engine> m_pEngine;  // NULL when closed
  std::string m_strHostPath;             // file of m_pDb
  long m_nTransLevel = 0;                // 0: autocommit
  unsigned long m_nTransSerial = 0;      // of the last outermost transaction begun
  // Another process (or the other connection of the thumbnail worker) may
  // hold the file locked for a moment.
  int m_nBusyTimeoutMs = 10000;
  std::unordered_map<std::string, std::unique_ptr<qd::db::EngineStatement>> m_statements;  // by SQL text
};

namespace qd::db {

// Holds a cached statement for one run: resets it and clears its bindings
// when it goes out of scope. The connection's lock must be held throughout.
class StatementUse {
 public:
  StatementUse(CADOConnection& conn, const std::string& sql) : m_pStmt(conn.CachedStatement(sql)) {}
  ~StatementUse();
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  EngineStatement* get() const { return m_pStmt; }
  EngineStatement* operator->() const { return m_pStmt; }

 private:
  EngineStatement* m_pStmt;  // not owned (the connection's cache owns it)
};

// "[name]" for an identifier, or a double-quoted form when the name holds
// a "]"; every quote doubled, so a name never changes a statement.
std::string QuoteIdentifier(std::string_view name);

}  // namespace qd::db
