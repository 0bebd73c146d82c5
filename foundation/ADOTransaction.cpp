// CADOTransaction.
#include "foundation/ADOTransaction.h"

#include "foundation/ADORecordset.h"

void CADOTransaction::Begin() {
  m_rs.BeginTrans();
  m_bActive = true;
}

void CADOTransaction::Commit() {
  if (!m_bActive) return;
  // Over whatever COMMIT answers: a failed one was rolled back by the
  // connection, so there is nothing left to undo here.
  m_bActive = false;
  try {
    m_rs.CommitTrans();
  } catch (CException*) {
    ReadRowsAgain();
    throw;
  }
}

void CADOTransaction::Rollback() noexcept {
  if (!m_bActive) return;
  m_bActive = false;
  try {
    m_rs.RollbackTrans();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  ReadRowsAgain();
}

BOOL CADOTransaction::Fail(CException* e) {
  Rollback();
  e->ReportError();
  e->Delete();
  return FALSE;
}

void CADOTransaction::ReadRowsAgain() noexcept {
  try {
    if (m_rs.IsOpen()) m_rs.Requery();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
}
