// CADOCursor: positions in the view, the moves, bookmarks, and reading the
// values of the current row (a long byte value fetched when asked for).
#include "foundation/ADOCursor.h"

#include <algorithm>
#include <cmath>

#include "foundation/ADOConnection.h"
#include "foundation/ADOCursorInternal.h"
#include "foundation/ADOErrors.h"
#include "foundation/db/Engine.h"
#include "platform/base/CaseFold.h"

using namespace qd::db;
using namespace qd::db::cursor_detail;

namespace {

// A long byte value left out of the cache, read when asked for.
constexpr char kSqlFetchValue[] = "SELECT %s FROM %s WHERE %s = ?";

}  // namespace

// ---------------------------------------------------------------------------
// Positions

long CADOCursor::PosOfRow(uint32_t nRow) const {
  // Without a filter a row's position is its row number. Otherwise m_view is searched: in a view
  // of 3, 8, 12 row 8 is at position 1, while row 9 gives -1.
  if (m_bAllRows) return nRow < RowCount() ? (long)nRow : -1;
  auto it = std::lower_bound(m_view.begin(), m_view.end(), nRow);
  if (it == m_view.end() || *it != nRow) return -1;
  return (long)(it - m_view.begin());
}

// The bounds are tested before RowAt, which is only asked about positions inside the view.
bool CADOCursor::OnRow() const {
  return m_bOpen && m_nPos >= 0 && (size_t)m_nPos < ViewSize() && !m_deleted[RowAt(m_nPos)];
}

uint32_t CADOCursor::CurrentRow() const { return RowAt(m_nPos); }

// The throwing form of OnRow, with a separate error for a closed recordset, a position off either
// end, and a deleted row.
void CADOCursor::RequireRow() const {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  if (m_nPos < 0 || (size_t)m_nPos >= ViewSize())
    ThrowError(kErrNoCurrentRow, "Either BOF or EOF is true, or there is no current row");
  if (m_deleted[RowAt(m_nPos)]) ThrowError(kErrDeletedRow, "The current row has been deleted");
}

// A result with no table name has nothing to write to, and is refused like a forward-only one.
void CADOCursor::RequireWritable() const {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  if (m_eMode == ForwardOnly || m_strTable.empty())
    ThrowError(kErrNotSupported, "The recordset cannot be updated");
  if (m_pConn == nullptr || !m_pConn->IsOpen()) ThrowError(kErrConnectionClosed, "The connection is closed");
}

// Callers run this before they set m_nPos, so a failed write throws and the move does not happen.
// Writing a new row puts m_nPos on it, and a relative move then starts from there.
void CADOCursor::CommitPendingBeforeMove() {
  // Leaving a changed row writes it, as the platform's cursors do: a change
  // is never dropped silently.
  if (m_pending.bActive) Update();
}

// Steps over deleted rows in the direction of nStep, which is 1 or -1. With positions 2 and 3
// deleted, MoveNext from 1 arrives at 2 and is carried on to 4. The walk ends at -1 or at the view
// size if no live row is left.
void CADOCursor::SkipDeleted(int nStep) {
  const long n = (long)ViewSize();
  while (m_nPos >= 0 && m_nPos < n && m_deleted[RowAt(m_nPos)]) m_nPos += nStep;
  if (m_nPos < -1) m_nPos = -1;
  if (m_nPos > n) m_nPos = n;
}

bool CADOCursor::IsBOF() const {
  if (!m_bOpen) return true;
  // A new row being filled in counts as a current row, even when the view holds nothing else.
  if (m_pending.bActive && m_pending.bNew) return false;
  // When all rows in the view are deleted the counts are equal, and an empty view gives 0 on both
  // sides.
  return m_nPos < 0 || ViewSize() == m_nDeletedInView;
}

bool CADOCursor::IsEOF() const {
  if (!m_bOpen) return true;
  if (m_pending.bActive && m_pending.bNew) return false;
  return (size_t)m_nPos >= ViewSize() || ViewSize() == m_nDeletedInView;
}

// Positions count from 1 and include deleted rows, so they can run higher than GetRecordCount.
long CADOCursor::GetAbsolutePosition() const {
  if (!m_bOpen) return kPosUnknown;
  if (m_nPos < 0) return kPosBOF;
  if ((size_t)m_nPos >= ViewSize()) return kPosEOF;
  return m_nPos + 1;
}

bool CADOCursor::SetAbsolutePosition(long nPos) {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  // Checked before the pending row is written: a refused position leaves both the edit and the
  // current row alone.
  if (nPos < 1 || (size_t)nPos > ViewSize() || m_deleted[RowAt(nPos - 1)]) return false;
  CommitPendingBeforeMove();
  m_nPos = nPos - 1;
  return true;
}

void CADOCursor::MoveFirst() {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  CommitPendingBeforeMove();
  // In an empty view 0 is already the position past the end, so this does not throw.
  m_nPos = 0;
  SkipDeleted(1);
}

void CADOCursor::MoveNext() {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  CommitPendingBeforeMove();
  // Stepping off the last row is allowed and gives the end position; only a further step throws.
  // The test follows the commit because writing a new row moves m_nPos and lengthens the view.
  if (m_nPos >= (long)ViewSize()) ThrowError(kErrNoCurrentRow, "Either BOF or EOF is true");
  ++m_nPos;
  SkipDeleted(1);
}

void CADOCursor::MovePrevious() {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  if (m_eMode == ForwardOnly) ThrowError(kErrCantScrollBack, "The recordset moves forward only");
  CommitPendingBeforeMove();
  // The mirror of MoveNext: from the first row the position becomes -1, and only a move from there
  // throws.
  if (m_nPos < 0) ThrowError(kErrNoCurrentRow, "Either BOF or EOF is true");
  --m_nPos;
  SkipDeleted(-1);
}

void CADOCursor::MoveLast() {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  if (m_eMode == ForwardOnly) ThrowError(kErrCantScrollBack, "The recordset moves forward only");
  CommitPendingBeforeMove();
  // An empty view gives -1, the position before the first row.
  m_nPos = (long)ViewSize() - 1;
  SkipDeleted(-1);
}

// Counts live rows only. A forward-only recordset answers -1 in place of a count.
long CADOCursor::GetRecordCount() const {
  if (!m_bOpen) return 0;
  if (m_eMode == ForwardOnly) return -1;
  return (long)(ViewSize() - m_nDeletedInView);
}

// Holds the row number, not the position, so that a bookmark still finds its row after the filter
// has changed.
CADOCursor::Bookmark CADOCursor::GetBookmark() const {
  if (m_eMode == ForwardOnly) ThrowError(kErrNotSupported, "The recordset does not support bookmarks");
  if (m_pending.bActive && m_pending.bNew) ThrowError(kErrNoCurrentRow, "The new row has not been written yet");
  RequireRow();
  return Bookmark{m_nGeneration, CurrentRow()};
}

// Returns false for a bookmark of another generation, a deleted row or a row the filter hides.
// These tests come before the commit, so a refused jump writes nothing.
bool CADOCursor::GoBookmark(const Bookmark& bookmark) {
  if (!m_bOpen || bookmark.nGeneration == 0 || bookmark.nGeneration != m_nGeneration) return false;
  if (bookmark.nRow >= RowCount() || m_deleted[bookmark.nRow]) return false;
  long nPos = PosOfRow(bookmark.nRow);
  if (nPos < 0) return false;
  CommitPendingBeforeMove();
  m_nPos = nPos;
  return true;
}

// ---------------------------------------------------------------------------
// Values

int CADOCursor::FindColumn(std::string_view name) const {
  // [Name] is looked up as Name. The length is tested first because front and back need a
  // non-empty view.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  // Callers name columns as the schema spells them, and every field access
  // of a row exchange asks: the exact spelling is found without folding.
  for (size_t i = 0; i < m_columns.size(); ++i)
    if (m_columns[i].strName == name) return (int)i;
  auto it = m_columnByName.find(qd::FoldCase(name));
  return it == m_columnByName.end() ? -1 : it->second;
}

// Reads one value from the engine by the row's id, with the connection locked until the bytes are
// copied out. No result row means that the row is gone from the table.
std::string CADOCursor::FetchDeferred(uint32_t nRow, int nCol) {
  auto lock = m_pConn->Lock();
  std::string sql = Fmt(kSqlFetchValue, QuoteIdentifier(m_columns[(size_t)nCol].strOrigin).c_str(),
                        QuoteIdentifier(m_strTable).c_str(), RowId().c_str());
  StatementUse use(*m_pConn, sql);
  use->BindInt64(1, m_rowids[nRow]);
  if (use->Step()) {
    const void* p = use->ColumnBlob(0);
    const size_t n = use->ColumnBytes(0);
    return std::string(p ? (const char*)p : "", n);
  }
  ThrowError(kErrDeletedRow, "The row no longer exists");
}

CADOVariant CADOCursor::CellValue(uint32_t nRow, int nCol) {
  const Cell& c = At(nRow, nCol);
  switch (c.type) {
    case CADOVariant::Null: return CADOVariant::MakeNull();
    case CADOVariant::I2: return CADOVariant::MakeI2((int16_t)c.i);
    case CADOVariant::I4: return CADOVariant::MakeI4((int32_t)c.i);
    case CADOVariant::Int: return CADOVariant::MakeInt((int32_t)c.i);
    case CADOVariant::I8: return CADOVariant::MakeI8(c.i);
    case CADOVariant::UI1: return CADOVariant::MakeUI1((uint8_t)c.i);
    case CADOVariant::UI4: return CADOVariant::MakeUI4((uint32_t)c.i);
    case CADOVariant::Bool: return CADOVariant::MakeBool(c.i != 0);
    case CADOVariant::R4: return CADOVariant::MakeR4((float)c.d);
    case CADOVariant::R8: return CADOVariant::MakeR8(c.d);
    case CADOVariant::Date: return CADOVariant::MakeDate(c.d);
    case CADOVariant::Decimal: {
      const uint8_t s = m_columns[(size_t)nCol].nScale;
      // Rounding is needed because the product can fall just short: 1.15 at scale 2 gives
      // 114.99999999999999, which a plain cast would cut to 114 rather than 115.
      return CADOVariant::MakeDecimal((int64_t)std::llround(c.d * std::pow(10.0, s)), s);
    }
    case CADOVariant::Text: return CADOVariant::MakeText(std::string_view(c.p, c.n));
    case CADOVariant::Bytes: {
      if (c.bDeferred) {
        // The bytes are not kept in the cell, so each read of such a value queries the engine
        // again.
        std::string bytes = FetchDeferred(nRow, nCol);
        return CADOVariant::MakeBytes(bytes.data(), bytes.size());
      }
      return CADOVariant::MakeBytes(c.p, c.n);
    }
    default: return CADOVariant();
  }
}

// While a row is pending its assigned values hide the cached ones. A column not yet assigned reads
// as Empty in a new row and as the cached value in an edited one.
CADOVariant CADOCursor::GetValue(int nCol) {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  if (m_pending.bActive) {
    if (m_pending.assigned[(size_t)nCol]) return m_pending.values[(size_t)nCol];
    if (m_pending.bNew) return CADOVariant();
    return CellValue(m_pending.nRow, nCol);
  }
  RequireRow();
  return CellValue(CurrentRow(), nCol);
}

long CADOCursor::GetActualSize(int nCol) {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  if (!m_pending.bActive || (!m_pending.bNew && !m_pending.assigned[(size_t)nCol])) {
    // The comma makes RequireRow throw before CurrentRow is asked for a row that may not exist.
    uint32_t nRow = m_pending.bActive ? m_pending.nRow : (RequireRow(), CurrentRow());
    const Cell& c = At(nRow, nCol);
    // The cell knows its length even when the bytes were left out of the cache, so nothing is
    // fetched here.
    if (c.type == CADOVariant::Text || c.type == CADOVariant::Bytes) return (long)c.n;
  }
  CADOVariant v = GetValue(nCol);
  switch (v.GetType()) {
    case CADOVariant::Empty: case CADOVariant::Null: return 0;
    case CADOVariant::Text: case CADOVariant::Bytes: return (long)v.AsString().size();
    case CADOVariant::I2: case CADOVariant::Bool: return 2;
    case CADOVariant::UI1: return 1;
    case CADOVariant::I4: case CADOVariant::Int: case CADOVariant::UI4: case CADOVariant::R4: return 4;
    // What remains are the eight-byte kinds: I8, R8, Date and Decimal.
    default: return 8;
  }
}
