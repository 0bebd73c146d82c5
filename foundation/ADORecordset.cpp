// CADORecordset. In order: construction and opening, moves and counts,
// typed values, changes, search and bookmarks, long bytes, transactions and
// errors.
#include "foundation/ADORecordset.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

using namespace qd::db;

namespace {

// Wraps a client cursor in operations that lock, translate errors and keep an edit status. Open
// stores the query and hands it to the cursor over a shared connection; reads fetch a variant by
// column name and convert it, while field writes go through Edit or AddNew, SetFieldValue and
// Update. A caught _com_error is recorded as the last code and text, then rethrown as
// CADOException, except in AddNew and Delete, which answer FALSE. The edit status stands beside
// the cursor's own pending change, so operations that may write or drop that change bring the two
// back in step.
constexpr char kSelectAllFrom[] = "SELECT * FROM ";
constexpr char kQueryLabel[] = "Query = ";
constexpr char kRecordsetErrorFormat[] =
    "CADORecordset Error\n\tCode = %08lx\n\tCode meaning = %s\n\tSource = %s\n\tDescription = %s\n";
constexpr char kDefaultDateFormat[] = "%Y-%m-%d %H:%M:%S";
// The platform read long values in pieces of this size.
constexpr long kChunkPiece = 100;

// Recursive because operations call each other with the lock held: SetFilter calls Open and
// MoveFirst, and Open calls Close.
typedef std::lock_guard<std::recursive_mutex> Guard;

}  // namespace

// ---------------------------------------------------------------------------
// Construction and opening

CADORecordset::CADORecordset(CADODataBase* pAdoDatabase)
    : m_pRecordset(new CADOCursor),
      m_pCmd(new CADOCommand),
      m_bReadOnly(FALSE),
      m_pConnection(nullptr),
      m_nSearchDirection(searchForward),
      m_nEditStatus(dbEditNone),
      m_dwLastError(0) {
  if (pAdoDatabase != nullptr && pAdoDatabase->GetActiveConnection() != nullptr) {
    m_pConnection = pAdoDatabase->GetActiveConnection();
    // The recordset holds its own reference, given back in the destructor.
    m_pConnection->AddRef();
  }
}

CADORecordset::~CADORecordset() {
  // The order matters: Close needs the cursor, and the cursor and command, which Open gives this
  // connection, go before the reference to it is released.
  Close();
  delete m_pRecordset;
  m_pRecordset = nullptr;
  delete m_pCmd;
  m_pCmd = nullptr;
  if (m_pConnection != nullptr) m_pConnection->Release();
  m_pConnection = nullptr;
}

BOOL CADORecordset::ExchangeFields(BOOL) { return TRUE; }

BOOL CADORecordset::Open(LPCTSTR lpszExec, int nOption) {
  Guard lock(m_mutex);
  CString strExec(lpszExec);
  if (strExec.IsEmpty()) strExec = kSelectAllFrom + GetDefaultSQL();
  return Open(m_pConnection, strExec, nOption);
}

BOOL CADORecordset::Open(CADOConnection* pConnection, LPCTSTR lpszExec, int nOption) {
  Guard lock(m_mutex);
  // Closing first discards a pending change; it is not written.
  Close();
  if (lpszExec != nullptr && *lpszExec != '\0') m_strQuery = lpszExec;
  // A connection already held wins, and pConnection is then ignored.
  if (m_pConnection == nullptr && pConnection != nullptr) {
    m_pConnection = pConnection;
    m_pConnection->AddRef();
  }
  m_strQuery.TrimLeft();
  try {
    switch (nOption) {
      case openQuery:
      case openUnknown:
        m_pRecordset->Open(m_pConnection, m_strQuery.str(), CADOCursor::Dynamic);
        break;
      // Trailing blanks go first so that a closing bracket is seen at the end: "[file_info] "
      // becomes file_info before it is quoted again. What is left is quoted as one single name, so
      // an ORDER BY cannot be given here.
      case openTable: {
        std::string strTable = m_strQuery.str();
        while (!strTable.empty() && (strTable.back() == ' ' || strTable.back() == '\t')) strTable.pop_back();
        if (strTable.size() >= 2 && strTable.front() == '[' && strTable.back() == ']')
          strTable = strTable.substr(1, strTable.size() - 2);
        m_pRecordset->Open(m_pConnection, kSelectAllFrom + QuoteIdentifier(strTable), CADOCursor::Keyset);
        break;
      }
      case openStoredProc:
        m_pCmd->SetActiveConnection(m_pConnection);
        m_pCmd->SetCommandText(m_strQuery.str());
        m_pCmd->Execute(*m_pRecordset);
        break;
      default:
        // By now the old cursor is closed and the new query text stored, although nothing was
        // opened.
        return FALSE;
    }
  } catch (_com_error& e) {
    ThrowComError(e);
  }
  return m_pRecordset->IsOpen();
}

BOOL CADORecordset::IsOpen() {
  Guard lock(m_mutex);
  // A closed connection makes the recordset count as closed even while its cursor is still open.
  return m_pRecordset != nullptr && m_pConnection != nullptr && m_pConnection->IsOpen() && m_pRecordset->IsOpen();
}

void CADORecordset::Close() {
  Guard lock(m_mutex);
  // Never throws: the cursor's Close only frees memory.
  if (m_pRecordset != nullptr && m_pRecordset->IsOpen()) {
    // A pending change is dropped here rather than written, so callers must call Update before
    // closing.
    m_pRecordset->CancelPending();
    m_pRecordset->Close();
  }
  m_nEditStatus = dbEditNone;
}

// ---------------------------------------------------------------------------
// Moves and counts

BOOL CADORecordset::IsEOF() {
  Guard lock(m_mutex);
  return m_pRecordset->IsEOF();
}

BOOL CADORecordset::IsBOF() {
  Guard lock(m_mutex);
  return m_pRecordset->IsBOF();
}

// Runs after both successful and failed cursor calls, since either may have used up the pending
// change. It only clears the status; while the cursor still holds a change, the status stays as it
// was.
void CADORecordset::SyncEditStatus() {
  // A move writes a pending change first; the status follows.
  if (!m_pRecordset->HasPending()) m_nEditStatus = dbEditNone;
}

// At either end, or with no rows, the members are not touched and still hold the values of the row
// loaded before. Callers must test IsEOF or IsBOF before using them.
void CADORecordset::LoadIfOnRow() {
  if (!m_pRecordset->IsEOF() && !m_pRecordset->IsBOF()) ExchangeFields(TRUE);
}

// ThrowComError does not return, so the members are loaded only after a move that worked. The load
// lies outside the try: if it throws, the cursor already stands on the new row. The other three
// moves follow the same pattern.
void CADORecordset::MoveFirst() {
  Guard lock(m_mutex);
  try {
    m_pRecordset->MoveFirst();
  } catch (_com_error& e) {
    SyncEditStatus();
    ThrowComError(e);
  }
  SyncEditStatus();
  LoadIfOnRow();
}

void CADORecordset::MoveNext() {
  Guard lock(m_mutex);
  try {
    m_pRecordset->MoveNext();
  } catch (_com_error& e) {
    SyncEditStatus();
    ThrowComError(e);
  }
  SyncEditStatus();
  LoadIfOnRow();
}

void CADORecordset::MovePrevious() {
  Guard lock(m_mutex);
  try {
    m_pRecordset->MovePrevious();
  } catch (_com_error& e) {
    SyncEditStatus();
    ThrowComError(e);
  }
  SyncEditStatus();
  LoadIfOnRow();
}

void CADORecordset::MoveLast() {
  Guard lock(m_mutex);
  try {
    m_pRecordset->MoveLast();
  } catch (_com_error& e) {
    SyncEditStatus();
    ThrowComError(e);
  }
  SyncEditStatus();
  LoadIfOnRow();
}

long CADORecordset::GetRecordCount() {
  Guard lock(m_mutex);
  long nCount = m_pRecordset->GetRecordCount();
  if (nCount != -1) return nCount;
  // No count from the engine: walk the rows, without loading the members.
  nCount = 0;
  try {
    if (!m_pRecordset->IsEOF()) {
      // The cursor's own moves are used, not this class's, so ExchangeFields is not called for
      // each row. The walk ends back on the first row, not on the row that was current before.
      m_pRecordset->MoveFirst();
      while (!m_pRecordset->IsEOF()) {
        ++nCount;
        m_pRecordset->MoveNext();
      }
      if (nCount != 0) m_pRecordset->MoveFirst();
    }
  } catch (_com_error& e) {
    SyncEditStatus();
    ThrowComError(e);
  }
  return nCount;
}

// ---------------------------------------------------------------------------
// Typed values

int CADORecordset::ColumnOf(LPCTSTR lpszFieldName) {
  // Tested before the lookup, so a closed recordset is reported as closed and not as a missing
  // column. Both errors are _com_error, so callers must call this inside their try block to have
  // them recorded and translated.
  if (!m_pRecordset->IsOpen()) ThrowError(kErrObjectClosed, "The recordset is closed");
  int nCol = m_pRecordset->FindColumn(lpszFieldName ? lpszFieldName : "");
  if (nCol < 0)
    ThrowError(kErrItemNotFound,
               (std::string("Item cannot be found in the collection: ") + (lpszFieldName ? lpszFieldName : "")).c_str());
  return nCol;
}

BOOL CADORecordset::GetFieldValue(LPCTSTR lpszFieldName, long& lValue) {
  Guard lock(m_mutex);
  try {
    CADOVariant v = m_pRecordset->GetValue(ColumnOf(lpszFieldName));
    // Types other than those named are not converted: a Date or R8 column also yields its raw data
    // word, so this overload suits integer columns.
    switch (v.GetType()) {
      case CADOVariant::Empty: case CADOVariant::Null: lValue = 0; return TRUE;
      // A text's or a byte array's data word is a pointer on the platform;
      // it means nothing to a caller, so those types are not taken.
      case CADOVariant::Text: case CADOVariant::Bytes: return FALSE;
      default: lValue = v.DataWord32(); return TRUE;
    }
  } catch (_com_error& e) {
    ThrowComError(e);
  }
}

BOOL CADORecordset::GetFieldValue(LPCTSTR lpszFieldName, int& nValue) {
  Guard lock(m_mutex);
  try {
    CADOVariant v = m_pRecordset->GetValue(ColumnOf(lpszFieldName));
    switch (v.GetType()) {
      case CADOVariant::Empty: case CADOVariant::Null: nValue = 0; return TRUE;
      // These types keep all 32 bits; the default below keeps 16. An I8 holding 70000 therefore
      // gives 4464 here, but 70000 through the long overload.
      case CADOVariant::I4: case CADOVariant::Int: case CADOVariant::UI4: nValue = v.DataWord32(); return TRUE;
      case CADOVariant::Text: case CADOVariant::Bytes: return FALSE;
      default: nValue = v.DataWord16(); return TRUE;
    }
  } catch (_com_error& e) {
    ThrowComError(e);
  }
}

BOOL CADORecordset::GetFieldValue(LPCTSTR lpszFieldName, CString& strValue, CString strDateFormat) {
  Guard lock(m_mutex);
  try {
    CADOVariant v = m_pRecordset->GetValue(ColumnOf(lpszFieldName));
    CString str;
    switch (v.GetType()) {
      case CADOVariant::Empty: case CADOVariant::Null: break;
      case CADOVariant::I2: str.Format("%d", (int)v.DataWord16()); break;
      case CADOVariant::UI1: str.Format("%u", (unsigned)v.AsByte()); break;
      case CADOVariant::I4: case CADOVariant::Int: str.Format("%d", (int)v.DataWord32()); break;
      case CADOVariant::UI4: str.Format("%u", (unsigned)v.AsUInt32()); break;
      case CADOVariant::I8: str.Format("%lld", (long long)v.AsInt64()); break;
      case CADOVariant::R4: str = GcvtText(v.AsFloat(), 10); break;
      case CADOVariant::R8: str = GcvtText(v.AsDouble(), 20); break;
      case CADOVariant::Decimal: {
        double d = 0;
        v.ToDouble(d);
        str = GcvtText(d, 20);
        break;
      }
      case CADOVariant::Date: {
        COleDateTime dt(v.AsDouble());
        str = dt.Format(strDateFormat.IsEmpty() ? kDefaultDateFormat : (LPCTSTR)strDateFormat);
        break;
      }
      case CADOVariant::Text: str = v.AsString(); break;
      // The platform's true is -1, not 1, hence the test against zero.
      case CADOVariant::Bool: str = v.DataWord16() != 0 ? "T" : "F"; break;
      default:
        // The caller's string is emptied when the type is not taken, whereas the number and date
        // overloads leave theirs as it was.
        strValue.Empty();
        return FALSE;
    }
    strValue = str;
    return TRUE;
  } catch (_com_error& e) {
    ThrowComError(e);
  }
}

BOOL CADORecordset::GetFieldValue(LPCTSTR lpszFieldName, COleDateTime& time) {
  Guard lock(m_mutex);
  try {
    CADOVariant v = m_pRecordset->GetValue(ColumnOf(lpszFieldName));
    switch (v.GetType()) {
      case CADOVariant::Empty: case CADOVariant::Null:
        time.m_dt = 0.0;
        // Day number 0 is itself a real date, 30 December 1899, so the status is what marks the
        // value as null.
        time.SetStatus(COleDateTime::null);
        return TRUE;
      case CADOVariant::Date:
        time = COleDateTime(v.AsDouble());
        return TRUE;
      default:
        return FALSE;
    }
  } catch (_com_error& e) {
    ThrowComError(e);
  }
}

BOOL CADORecordset::SetFieldValue(LPCTSTR lpszFieldName, const CString& strValue) {
  Guard lock(m_mutex);
  // Tested before the column is looked up, so a wrong name throws only while a change is pending.
  // Read-only needs no test here, because Edit and AddNew throw before they set a status.
  if (m_nEditStatus == dbEditNone) return FALSE;
  try {
    m_pRecordset->SetValue(ColumnOf(lpszFieldName),
                           strValue.IsEmpty() ? CADOVariant::MakeNull() : CADOVariant::MakeText(strValue.view()));
  } catch (_com_error& e) {
    ThrowComError(e);
  }
  return TRUE;
}

BOOL CADORecordset::SetFieldValue(LPCTSTR lpszFieldName, int nValue) {
  Guard lock(m_mutex);
  if (m_nEditStatus == dbEditNone) return FALSE;
  try {
    // Only the low 16 bits survive: 40000 is stored as -25536. Values outside -32768 to 32767 need
    // the long overload.
    m_pRecordset->SetValue(ColumnOf(lpszFieldName), CADOVariant::MakeI2((int16_t)(uint16_t)(nValue & 0xFFFF)));
  } catch (_com_error& e) {
    ThrowComError(e);
  }
  return TRUE;
}

BOOL CADORecordset::SetFieldValue(LPCTSTR lpszFieldName, long lValue) {
  Guard lock(m_mutex);
  if (m_nEditStatus == dbEditNone) return FALSE;
  // The range check sits inside the try so that its error is also recorded and leaves as
  // CADOException. With a 64-bit long, 3000000000 takes that path.
  try {
    // A long is 32 bits where the system was written; a value that needs
    // more is refused rather than cut.
    if (lValue < INT32_MIN || lValue > INT32_MAX)
      ThrowError(kErrDataOverflow, "The value does not fit a 32-bit column");
    m_pRecordset->SetValue(ColumnOf(lpszFieldName), CADOVariant::MakeI4((int32_t)lValue));
  } catch (_com_error& e) {
    ThrowComError(e);
  }
  return TRUE;
}

BOOL CADORecordset::SetFieldValue(LPCTSTR lpszFieldName, const COleDateTime& time) {
  Guard lock(m_mutex);
  if (m_nEditStatus == dbEditNone) return FALSE;
  try {
    m_pRecordset->SetValue(ColumnOf(lpszFieldName), CADOVariant::MakeDate(time.m_dt));
  } catch (_com_error& e) {
    ThrowComError(e);
  }
  return TRUE;
}

long CADORecordset::GetFieldActualSize(LPCTSTR lpszFieldName) {
  Guard lock(m_mutex);
  try {
    return m_pRecordset->GetActualSize(ColumnOf(lpszFieldName));
  } catch (_com_error& e) {
    ThrowComError(e);
  }
}

// ---------------------------------------------------------------------------
// Changes

void CADORecordset::RequireWritable() {
  // This does not pass through RecordError, so GetLastError still shows the last engine failure
  // and not the refusal.
  if (m_bReadOnly) throw new CADOException(CADOException::kReadOnly);
}

void CADORecordset::Edit() {
  Guard lock(m_mutex);
  RequireWritable();
  // Only the status changes; the cursor hears of the edit when the first value is set.
  m_nEditStatus = dbEditInProgress;
}

BOOL CADORecordset::AddNew() {
  Guard lock(m_mutex);
  RequireWritable();
  // Runs before the engine is asked, so the members are reset even when AddNew then answers FALSE.
  ResetFields();
  // Stays at none until BeginAdd succeeds, so SetFieldValue after a refused AddNew writes nothing.
  m_nEditStatus = dbEditNone;
  try {
    m_pRecordset->BeginAdd();
  } catch (_com_error& e) {
    RecordError(e);
    // Not thrown: the caller must test the result and can read the reason from GetLastErrorString.
    return FALSE;
  }
  m_nEditStatus = dbEditAdd;
  return TRUE;
}

BOOL CADORecordset::Update() {
  Guard lock(m_mutex);
  RequireWritable();
  // With nothing pending there is nothing to write, which counts as success.
  if (m_nEditStatus == dbEditNone) return TRUE;
  try {
    m_pRecordset->Update();
  } catch (_com_error& e) {
    // The cursor has dropped the change.
    m_nEditStatus = dbEditNone;
    ThrowComError(e);
  }
  m_nEditStatus = dbEditNone;
  return TRUE;
}

void CADORecordset::CancelUpdate() {
  Guard lock(m_mutex);
  // The members of a derived class are not reloaded and keep what the caller put in them.
  m_pRecordset->CancelPending();
  m_nEditStatus = dbEditNone;
}

BOOL CADORecordset::Delete() {
  Guard lock(m_mutex);
  // Refused before the engine is touched: deleting and then refusing the
  // commit would already have removed the row.
  RequireWritable();
  BOOL bResult = FALSE;
  try {
    bResult = m_pRecordset->DeleteCurrent() ? TRUE : FALSE;
  } catch (_com_error& e) {
    RecordError(e);
    bResult = FALSE;
  }
  // Cleared whether or not the row was deleted. No row is loaded afterwards, so the members still
  // describe the row that was current.
  m_nEditStatus = dbEditNone;
  return bResult;
}

// ---------------------------------------------------------------------------
// Search and positions

BOOL CADORecordset::SetFilter(LPCTSTR lpszFilter) {
  Guard lock(m_mutex);
  // Open without arguments builds the default query, so a recordset that was opened with its own
  // query and then closed comes back with the default one.
  if (!IsOpen()) Open();
  try {
    m_pRecordset->SetFilter(lpszFilter ? lpszFilter : "");
  } catch (_com_error& e) {
    SyncEditStatus();
    ThrowComError(e);
  }
  SyncEditStatus();
  // This class's MoveFirst is used because it also loads the members. When no row matches, they
  // keep their old values. A count of -1, meaning unknown, passes the test as well.
  if (m_pRecordset->GetRecordCount() != 0 && !m_pRecordset->IsEOF()) MoveFirst();
  return TRUE;
}

BOOL CADORecordset::Find(LPCTSTR lpszFind, int nSearchDirection) {
  Guard lock(m_mutex);
  // Stored before the direction is checked, so a refused call still replaces the last criterion.
  m_strFind = lpszFind;
  if (nSearchDirection != searchForward && nSearchDirection != searchBackward) {
    m_nSearchDirection = searchForward;
    return FALSE;
  }
  m_nSearchDirection = nSearchDirection;
  try {
    const bool bFound = m_pRecordset->Find(m_strFind.view(), nSearchDirection);
    SyncEditStatus();
    // A search without a hit leaves m_varBookFind at the row of the last successful one.
    if (!bFound) return FALSE;
    // A forward-only cursor keeps no positions to go back to.
    if (m_pRecordset->GetRecordCount() != -1) m_varBookFind = m_pRecordset->GetBookmark();
    return TRUE;
  } catch (_com_error& e) {
    SyncEditStatus();
    ThrowComError(e);
  }
}

BOOL CADORecordset::Requery() {
  Guard lock(m_mutex);
  // A closed recordset is not opened; TRUE here does not mean that rows were read.
  if (!IsOpen()) return TRUE;
  try {
    m_pRecordset->Requery();
  } catch (_com_error& e) {
    SyncEditStatus();
    ThrowComError(e);
  }
  // The members are not reloaded, so callers that need the fresh values must call
  // ExchangeFields(TRUE).
  SyncEditStatus();
  return TRUE;
}

void CADORecordset::SetBookmark() {
  Guard lock(m_mutex);
  try {
    m_varBookmark = m_pRecordset->GetBookmark();
  } catch (_com_error& e) {
    ThrowComError(e);
  }
}

BOOL CADORecordset::GoBookmark() {
  Guard lock(m_mutex);
  // Generation 0 is treated as no saved position, so a call without an earlier SetBookmark answers
  // FALSE.
  if (m_varBookmark.nGeneration == 0) return FALSE;
  bool bDone = false;
  try {
    bDone = m_pRecordset->GoBookmark(m_varBookmark);
  } catch (_com_error& e) {
    SyncEditStatus();
    ThrowComError(e);
  }
  SyncEditStatus();
  return bDone ? TRUE : FALSE;
}

long CADORecordset::GetAbsolutePosition() {
  Guard lock(m_mutex);
  try {
    return m_pRecordset->GetAbsolutePosition();
  } catch (_com_error& e) {
    ThrowComError(e);
  }
}

BOOL CADORecordset::SetAbsolutePosition(long nPosition) {
  Guard lock(m_mutex);
  // A closed recordset gives FALSE here, not an exception.
  if (!m_pRecordset->IsOpen()) return FALSE;
  bool bDone = false;
  try {
    bDone = m_pRecordset->SetAbsolutePosition(nPosition);
  } catch (_com_error& e) {
    SyncEditStatus();
    ThrowComError(e);
  }
  SyncEditStatus();
  return bDone ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Long bytes

BOOL CADORecordset::GetChunk(LPCTSTR lpszFieldName, LPVOID lpData) {
  // LONG_MAX in effect switches off the size check, so the caller must have sized the buffer with
  // GetFieldActualSize.
  return GetChunk(lpszFieldName, lpData, LONG_MAX);
}

BOOL CADORecordset::GetChunk(LPCTSTR lpszFieldName, LPVOID lpData, long nBufferSize) {
  Guard lock(m_mutex);
  try {
    CADOVariant v = m_pRecordset->GetValue(ColumnOf(lpszFieldName));
    // A NULL column has neither type, so it answers FALSE and leaves the buffer alone.
    if (v.GetType() != CADOVariant::Bytes && v.GetType() != CADOVariant::Text) return FALSE;
    const std::string& bytes = v.AsString();
    const long nSize = (long)bytes.size();
    // Checked before the first copy, so a refused call never leaves a partly filled buffer. An
    // empty value succeeds even with a NULL buffer.
    if (nSize > nBufferSize || (nSize > 0 && lpData == nullptr)) return FALSE;
    for (long nOffset = 0; nOffset < nSize; nOffset += kChunkPiece) {
      // The last piece may be short: 250 bytes are copied as 100, 100 and 50.
      const long nPiece = nSize - nOffset < kChunkPiece ? nSize - nOffset : kChunkPiece;
      std::memcpy(static_cast<char*>(lpData) + nOffset, bytes.data() + nOffset, (size_t)nPiece);
    }
    return TRUE;
  } catch (_com_error& e) {
    ThrowComError(e);
  }
}

BOOL CADORecordset::AppendChunk(LPCTSTR lpszFieldName, LPVOID lpData, UINT nBytes) {
  Guard lock(m_mutex);
  RequireWritable();
  if (lpData == nullptr && nBytes != 0) return FALSE;
  try {
    // An append of zero bytes may come with NULL; the empty literal gives the cursor a valid
    // pointer in its place.
    m_pRecordset->AppendChunk(ColumnOf(lpszFieldName), lpData ? lpData : "", nBytes);
  } catch (std::bad_alloc&) {
    // Running out of memory is reported by the result alone; no last error is recorded.
    return FALSE;
  } catch (_com_error& e) {
    ThrowComError(e);
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// Transactions and errors

CADOConnection& CADORecordset::TransactionConnection() {
  if (m_pConnection == nullptr)
    throw new CADOException((int)kErrConnectionClosed, kCursorSource, "The recordset has no connection");
  return *m_pConnection;
}

// The transaction belongs to the connection, so it also covers the work of other recordsets that
// share it.
long CADORecordset::BeginTrans() { return TransactionConnection().BeginTrans(); }
HRESULT CADORecordset::CommitTrans() { return TransactionConnection().CommitTrans(); }
HRESULT CADORecordset::RollbackTrans() { return TransactionConnection().RollbackTrans(); }

CString CADORecordset::QuoteFilterText(LPCTSTR lpszText) {
  CString strQuoted("'");
  // This undoes what the filter parser does to a quoted value, and NULL gives ''. Stars are not
  // changed, so in a LIKE pattern a * from the text still acts as a wildcard or gets the pattern
  // refused.
  for (const char* p = lpszText ? lpszText : ""; *p; ++p) {
    if (*p == '\'') strQuoted += '\'';
    strQuoted += *p;
  }
  strQuoted += '\'';
  return strQuoted;
}

size_t CADORecordset::GetCacheBytes() {
  Guard lock(m_mutex);
  return m_pRecordset->MemoryUsed();
}

void CADORecordset::RecordError(const _com_error& e) {
  m_dwLastError = (DWORD)e.Error();
  CString strBlock;
  strBlock.Format(kRecordsetErrorFormat, (unsigned long)m_dwLastError, e.ErrorMessage(), (LPCTSTR)e.Source(),
                  (LPCTSTR)e.Description());
  // The query shown is the last one opened, even when a filter, a find or a field access failed.
  m_strLastError = kQueryLabel + m_strQuery + "\n" + strBlock;
}

void CADORecordset::ThrowComError(const _com_error& e) {
  // Recorded first, so the last code and text are already set when the exception reaches the
  // caller.
  RecordError(e);
  ThrowAdoException(e, m_pConnection != nullptr ? m_pConnection->GetHostPath() : std::string());
}
