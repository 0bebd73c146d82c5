// CADORecordset: a cursor over the rows of one query on a connection, with
// typed access by column name to the current row, filters, finds,
// bookmarks and row changes. Every catalogue table has a class derived from
// it that keeps the columns of the current row as members (ExchangeFields).
//
// Failures. The operations that callers rely on to report (both Open forms,
// Requery, the GetFieldValue and SetFieldValue overloads, Update, Find,
// SetFilter, GetChunk, AppendChunk, and the table classes' ExchangeFields
// through ThrowComError) catch the engine's error, set the last error code
// and text ("Query = ..." then the "CADORecordset Error" block) and throw a
// new CADOException with the engine's code. Moves, counts, bookmarks and
// positions do the same, and the transactions throw the connection's
// CADOException: no engine error leaves the recordset in another form. A
// write through a read-only recordset (Edit, AddNew, Update, Delete,
// AppendChunk) throws CADOException code 1 before the engine is touched.
// AddNew and Delete answer FALSE when the engine refuses. Close never
// throws. Codes: ADOErrors.h.
//
// The cursor is a client-side cache (ADOCursor.h): Requery shows what other
// recordsets wrote; an update of a row that someone changed since it was
// read fails with 0x80040E38 (qd::db::kErrRowChanged).
//
// Threads: the file table's recordset is shared by the host's thread and the
// thumbnail thread. Each operation runs under the recordset's own lock, so
// two threads never see its cache half changed; a sequence of operations
// (position, change, update) is made one step by the caller's lock (the file
// table's critical section).
#pragma once

#include <mutex>

#include "foundation/ADOCommand.h"
#include "foundation/ADOConnection.h"
#include "foundation/ADOCursor.h"
#include "foundation/ADODataBase.h"
#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"
#include "platform/com/ComError.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"

class CADORecordset {
 public:
  enum EditStatus {
    dbEditNone = 0,        // nothing pending
    dbEditAdd = 1,         // a new row is pending (after AddNew)
    dbEditInProgress = 2,  // a change is pending (after Edit)
  };
  enum SearchDirection { searchForward = 1, searchBackward = -1 };
  enum OpenOption {
    openQuery = 0,       // client cursor, optimistic locking (what the tables use)
    openUnknown = 1,     // the same
    openTable = 2,       // the text is a table name
    openStoredProc = 3,  // run through the command object: forward-only, read-only
  };

  // Shares the database's connection (NULL: no connection until an Open
  // names one). Edit status 0, search direction 1, read-only FALSE.
  explicit CADORecordset(CADODataBase* pAdoDatabase);

  // ---- virtual operations, in the system's slot order ----------------------
  // TRUE: read every column of the current row into the members; FALSE:
  // write the members into the row and return Update's result. The base
  // does nothing and returns TRUE.
  virtual BOOL ExchangeFields(BOOL bLoad);
  virtual ~CADORecordset();
  // An empty query means "SELECT * FROM " + GetDefaultSQL(); then the next
  // form with the recordset's own connection.
  virtual BOOL Open(LPCTSTR lpszExec = "", int nOption = 0);
  // Closes first. A non-empty query is stored, an empty one reuses the
  // stored one; leading blanks are removed; a recordset without a
  // connection takes pConnection. Option 0/1 a query, 2 a table by name, 3
  // the command's forward-only read-only result; any other option FALSE.
  // TRUE when the engine returned a cursor.
  virtual BOOL Open(CADOConnection* pConnection, LPCTSTR lpszExec, int nOption);
  // Each move then loads the members (ExchangeFields(TRUE)) when it stands
  // on a row. MoveNext at EOF and MovePrevious at BOF throw CADOException
  // (kErrNoCurrentRow). A pending change is written before the move.
  virtual void MoveFirst();
  virtual void MoveNext();
  virtual void MovePrevious();
  virtual void MoveLast();
  // Deletes the current row in the engine at once. TRUE, or FALSE when the
  // engine refused; edit status 0.
  virtual BOOL Delete();
  // Opens the default query when not open; shows only the rows matching the
  // filter (ADOFilter.h; "" shows all); moves to the first one, loading the
  // members, when there is one. TRUE.
  virtual BOOL SetFilter(LPCTSTR lpszFilter);
  virtual void ResetFields() = 0;
  // The table reference in square brackets, with an optional ORDER BY.
  virtual CString GetDefaultSQL() = 0;

  // ---- state ----------------------------------------------------------------
  BOOL IsOpen();
  void Close();
  BOOL IsEOF();
  BOOL IsBOF();
  // Rows visible through the filter; when the engine has no count (option
  // 3), counted by moving from the first row to the end, without loading the
  // members.
  long GetRecordCount();

  // ---- values of the current row ---------------------------------------------
  // TRUE, or FALSE (value unchanged) when the stored type is not one the
  // overload takes. Empty and NULL give 0, "" and a null date.
  BOOL GetFieldValue(LPCTSTR lpszFieldName, long& lValue);  // the 32-bit data word
  BOOL GetFieldValue(LPCTSTR lpszFieldName, int& nValue);   // 32-bit ints; else the low 16 bits, sign-extended
  BOOL GetFieldValue(LPCTSTR lpszFieldName, CString& strValue, CString strDateFormat = "");
  BOOL GetFieldValue(LPCTSTR lpszFieldName, COleDateTime& time);
  // FALSE and nothing written when no AddNew or Edit is pending.
  BOOL SetFieldValue(LPCTSTR lpszFieldName, const CString& strValue);  // "" is stored as NULL
  BOOL SetFieldValue(LPCTSTR lpszFieldName, int nValue);               // as 16-bit (low 16 bits)
  BOOL SetFieldValue(LPCTSTR lpszFieldName, long lValue);              // as 32-bit
  BOOL SetFieldValue(LPCTSTR lpszFieldName, const COleDateTime& time); // its day number
  // Bytes of the column's value in the current row (text or long bytes), 0
  // for NULL.
  long GetFieldActualSize(LPCTSTR lpszFieldName);

  // ---- changes ----------------------------------------------------------------
  void Edit();
  BOOL AddNew();
  BOOL Update();
  void CancelUpdate();
  int GetEditStatus() const { return m_nEditStatus; }

  // ---- search and positions ------------------------------------------------
  // From the current row in direction 1 or -1; any other direction is
  // stored as 1 and gives FALSE. Does not load the members.
  BOOL Find(LPCTSTR lpszFind, int nSearchDirection = searchForward);
  int GetSearchDirection() const { return m_nSearchDirection; }
  BOOL Requery();
  void SetBookmark();
  BOOL GoBookmark();
  // The engine's absolute position of the current row (from 1; -2 before
  // the first row, -3 after the last, -1 when closed), and the move back to
  // one. Neither loads the members: callers that need them call
  // ExchangeFields(TRUE). SetAbsolutePosition is FALSE when the place is
  // outside the visible rows.
  long GetAbsolutePosition();
  BOOL SetAbsolutePosition(long nPosition);

  // ---- long bytes ------------------------------------------------------------
  // Copies the whole value into lpData, which must hold GetFieldActualSize
  // bytes. The second form refuses (FALSE) a buffer that is too small.
  BOOL GetChunk(LPCTSTR lpszFieldName, LPVOID lpData);
  BOOL GetChunk(LPCTSTR lpszFieldName, LPVOID lpData, long nBufferSize);
  // Appends to a long byte column of the pending row (the first append
  // since the change began replaces the value). FALSE when the bytes cannot
  // be held.
  BOOL AppendChunk(LPCTSTR lpszFieldName, LPVOID lpData, UINT nBytes);

  // ---- the rest ----------------------------------------------------------------
  CString GetQuery() { return m_strQuery; }
  DWORD GetLastError() const { return m_dwLastError; }
  CString GetLastErrorString() const { return m_strLastError; }
  BOOL IsReadOnly() const { return m_bReadOnly; }
  CADOConnection* GetActiveConnection() { return m_pConnection; }
  // The connection's transactions (CADOException kErrConnectionClosed
  // without one). Prefer CADOTransaction (ADOTransaction.h) to pairs of
  // these: it cannot leave a transaction open.
  long BeginTrans();
  HRESULT CommitTrans();
  HRESULT RollbackTrans();
  // A text as a filter or criterion value: in single quotes, each single
  // quote doubled ("O'Neil" -> "'O''Neil'").
  static CString QuoteFilterText(LPCTSTR lpszText);
  // Bytes the cursor's cache holds (for measurements).
  size_t GetCacheBytes();

 protected:
  // Records an engine error (last error code and text) and throws it on as
  // a new CADOException with its code. For the table classes' ExchangeFields.
  [[noreturn]] void ThrowComError(const _com_error& e);

  CADOCursor* m_pRecordset;             // owned; created by the constructor
  CADOCommand* m_pCmd;                  // owned; used only by option 3
  CADOCursor::Bookmark m_varBookmark;   // saved position (SetBookmark)
  BOOL m_bReadOnly;                     // set by the derived constructor; TRUE refuses every write
  CADOConnection* m_pConnection;        // shared: one reference held; NULL when none
  int m_nSearchDirection;               // of the last Find: 1 or -1
  CString m_strFind;                    // criterion of the last Find
  CADOCursor::Bookmark m_varBookFind;   // row the last successful Find reached
  int m_nEditStatus;                    // EditStatus
  CString m_strLastError;               // text of the last engine failure
  DWORD m_dwLastError;                  // code of the last engine failure
  CString m_strQuery;                   // the last query opened

 private:
  int ColumnOf(LPCTSTR lpszFieldName);  // throws kErrItemNotFound
  void RecordError(const _com_error& e);
  CADOConnection& TransactionConnection();  // CADOException when there is none
  void RequireWritable();               // CADOException code 1 when read-only
  void SyncEditStatus();
  void LoadIfOnRow();

  std::recursive_mutex m_mutex;         // serialises every operation on this recordset
};
