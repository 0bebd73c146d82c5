// CADOTransaction: the one way code above the engine groups writes into a
// transaction. It cannot be left open: the destructor rolls back what was
// not committed, and a commit that fails has already been rolled back by
// the connection when its CADOException arrives.
//
// After a rollback (asked for, or the result of a failed commit) the bound
// recordset's rows are read again, because its cache still holds the values
// written since Begin; nothing the engine does not hold is shown afterwards.
// Nested inside another transaction of the same connection it is a save
// point, so only its own writes are undone.
//
// Threads: as the recordset. The transaction belongs to the connection,
// so writes another thread makes meanwhile on the same connection join it;
// callers that share a recordset hold its lock for the whole span.
#pragma once

#include "platform/base/WinTypes.h"

class CADORecordset;
class CException;

class CADOTransaction {
 public:
  // Binds to rs's connection; nothing begins until Begin.
  explicit CADOTransaction(CADORecordset& rs) : m_rs(rs) {}
  // Rollback() unless committed. Never throws.
  ~CADOTransaction() { Rollback(); }
  CADOTransaction(const CADOTransaction&) = delete;
  CADOTransaction& operator=(const CADOTransaction&) = delete;

  // Starts the transaction (or save point). Throws CADOException*; nothing
  // is active then.
  void Begin();
  // Ends it with COMMIT (or RELEASE). On failure throws the CADOException*:
  // the writes since Begin are gone and the recordset's rows have been read
  // again. Either way the transaction is over.
  void Commit();
  // Undoes the writes since Begin and reads the recordset's rows again.
  // Nothing when not active. Never throws: it runs while an error is being
  // handled.
  void Rollback() noexcept;
  // The end of an operation that caught an engine error: Rollback, then the
  // error is reported and deleted. Returns FALSE, the operation's answer.
  BOOL Fail(CException* e);

  bool IsActive() const { return m_bActive; }

 private:
  void ReadRowsAgain() noexcept;

  CADORecordset& m_rs;     // not owned
  bool m_bActive = false;  // between a successful Begin and the end
};
