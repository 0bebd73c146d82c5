// CADOCursor: the writes. A new or changed row pending (BeginAdd,
// BeginEdit, SetValue, AppendChunk), its write with bound values (Update),
// and DeleteCurrent.
#include "foundation/ADOCursor.h"

#include <algorithm>
#include <cmath>

#include "foundation/ADOConnection.h"
#include "foundation/ADOCursorInternal.h"
#include "foundation/ADOErrors.h"
#include "foundation/db/Engine.h"
#include "platform/mfc/OleDateTime.h"

using namespace qd::db;
using namespace qd::db::cursor_detail;

namespace {

// The statements the cursor writes with. Names are quoted identifiers of
// the table's own columns; every value is a bound parameter.
constexpr char kSqlInsert[] = "INSERT INTO %s (%s) VALUES (%s) RETURNING %s";
// Used when no column was assigned, as an INSERT with an empty column list is not valid
// everywhere.
constexpr char kSqlInsertDefaults[] = "INSERT INTO %s DEFAULT VALUES RETURNING %s";
// RETURNING hands back the row as written, and ReadReturnedRow puts it in the cache without a
// second query.
constexpr char kSqlUpdate[] = "UPDATE %s SET %s WHERE %s RETURNING %s";
// Returns no row, so DeleteCurrent asks the engine for the number of changes instead.
constexpr char kSqlDelete[] = "DELETE FROM %s WHERE %s";
constexpr char kSqlWhereRowid[] = "%s = ?";
// A table without a row-id column in the result: the row is the first one
// that still holds every value as read.
constexpr char kSqlWhereLocate[] = "%1$s = (SELECT %1$s FROM %2$s WHERE %3$s LIMIT 1)";
// A long value not cached is compared by its length.
constexpr char kSqlOriginalLength[] = "length(%s) IS ?";
// Fields run from year to second with leading zeros, so texts of four-digit years sort in time
// order.
constexpr char kSqlDateTextFormat[] = "%Y-%m-%d %H:%M:%S";

// Being noreturn, it can end a switch case or a branch in SetValue without a break.
[[noreturn]] void ThrowCantConvert(const std::string& column) {
  ThrowError(kErrCantConvert, ("The value cannot be stored in column " + column).c_str());
}

}  // namespace

// ---------------------------------------------------------------------------
// Writes

void CADOCursor::BeginAdd() {
  // Checked before the commit, so a recordset that cannot be written throws with its pending state
  // untouched.
  RequireWritable();
  CommitPendingBeforeMove();
  const size_t n = m_columns.size();
  // Nothing enters the cache yet. The three lists have one entry per column, and assigned tells a
  // column set to null from one never set.
  m_pending = Pending();
  m_pending.bActive = true;
  m_pending.bNew = true;
  m_pending.values.assign(n, CADOVariant());
  m_pending.assigned.assign(n, 0);
  m_pending.chunkStarted.assign(n, 0);
}

// Does nothing when a row is already pending, which lets SetValue and AppendChunk call it each
// time and send their values to a new row as well as to an edited one.
void CADOCursor::BeginEdit() {
  if (m_pending.bActive) return;
  RequireWritable();
  RequireRow();
  const size_t n = m_columns.size();
  m_pending = Pending();
  m_pending.bActive = true;
  // The row is remembered by number, so the write does not depend on the position in the view.
  m_pending.nRow = CurrentRow();
  m_pending.values.assign(n, CADOVariant());
  m_pending.assigned.assign(n, 0);
  m_pending.chunkStarted.assign(n, 0);
}

// Cached cells are not touched before the write, so dropping the pending values is enough to undo
// them.
void CADOCursor::CancelPending() { m_pending = Pending(); }

// Converts the value to the column's kind and stores it in the pending row. A failed conversion
// throws before the store, so an earlier value of the column survives, but the edit that was begun
// stays active.
void CADOCursor::SetValue(int nCol, const CADOVariant& v) {
  BeginEdit();
  const Column& col = m_columns[(size_t)nCol];
  const CADOVariant::Type kind = col.eKind;
  CADOVariant out;
  if (v.IsEmptyOrNull()) {
    out = CADOVariant::MakeNull();
  } else if (kind == CADOVariant::Empty) {
    out = v;
  } else if (kind == CADOVariant::Text) {
    switch (v.GetType()) {
      case CADOVariant::Text: out = v; break;
      case CADOVariant::Bytes: ThrowCantConvert(col.strName);
      case CADOVariant::Bool: out = CADOVariant::MakeText(v.DataWord16() != 0 ? "True" : "False"); break;
      case CADOVariant::Date: out = CADOVariant::MakeText(COleDateTime(v.AsDouble()).Format(kSqlDateTextFormat).str()); break;
      default: {
        int64_t n = 0;
        double d = 0;
        // Whole numbers go through int64_t to keep all their digits. Real types skip that branch
        // so that 2.5 keeps its fraction, and 15 digits print 0.1 as 0.1 where 17 would give
        // 0.10000000000000001.
        if (!IsRealType(v.GetType()) && v.ToInteger(n)) out = CADOVariant::MakeText(std::to_string(n));
        else if (v.ToDouble(d)) out = CADOVariant::MakeText(Fmt("%.15g", d));
        else ThrowCantConvert(col.strName);
      }
    }
  } else if (IsIntegerType(kind)) {
    int64_t n = 0;
    if (v.GetType() == CADOVariant::Text) {
      double d = 0;
      // Text with a fraction is rounded, halves away from zero: "2.5" fails ParseInt64, parses as
      // 2.5 and is stored as 3. The limit of 9.0e18 lies below the int64_t maximum, about 9.22e18,
      // so llround stays in range.
      if (!ParseInt64(v.AsString(), n)) {
        if (!ParseDouble(v.AsString(), d) || std::fabs(d) > 9.0e18) ThrowCantConvert(col.strName);
        n = (int64_t)std::llround(d);
      }
    } else if (!v.ToInteger(n)) {
      ThrowCantConvert(col.strName);
    }
    // This throws, so the cast after each range test sees only values that fit: 255 passes for UI1
    // and 256 does not.
    auto overflow = [&]() { ThrowError(kErrDataOverflow, ("The value is too big for column " + col.strName).c_str()); };
    switch (kind) {
      case CADOVariant::I2: if (n < INT16_MIN || n > INT16_MAX) overflow(); out = CADOVariant::MakeI2((int16_t)n); break;
      case CADOVariant::UI1: if (n < 0 || n > 255) overflow(); out = CADOVariant::MakeUI1((uint8_t)n); break;
      case CADOVariant::UI4: if (n < 0 || n > (int64_t)UINT32_MAX) overflow(); out = CADOVariant::MakeUI4((uint32_t)n); break;
      // No test is needed, as n already has the width of the column.
      case CADOVariant::I8: out = CADOVariant::MakeI8(n); break;
      case CADOVariant::Bool: out = CADOVariant::MakeBool(n != 0); break;
      // I4 and Int columns both end here and are stored as I4.
      default: if (n < INT32_MIN || n > INT32_MAX) overflow(); out = CADOVariant::MakeI4((int32_t)n); break;
    }
  } else if (IsRealType(kind)) {
    double d = 0;
    if (v.GetType() == CADOVariant::Text) {
      if (!ParseDouble(v.AsString(), d)) ThrowCantConvert(col.strName);
    } else if (!v.ToDouble(d)) {
      ThrowCantConvert(col.strName);
    }
    switch (kind) {
      case CADOVariant::R4: out = CADOVariant::MakeR4((float)d); break;
      case CADOVariant::Date: out = CADOVariant::MakeDate(d); break;
      case CADOVariant::Decimal:
        // Stored as a whole number of the smallest unit. At scale 2, 0.29 becomes
        // 28.999999999999996 and has to be rounded to 29, not cut to 28.
        out = CADOVariant::MakeDecimal((int64_t)std::llround(d * std::pow(10.0, col.nScale)), col.nScale);
        break;
      default: out = CADOVariant::MakeR8(d); break;
    }
  } else {  // Bytes
    if (v.GetType() == CADOVariant::Bytes) out = v;
    else if (v.GetType() == CADOVariant::Text) out = CADOVariant::MakeBytes(v.AsString().data(), v.AsString().size());
    else ThrowCantConvert(col.strName);
  }
  m_pending.values[(size_t)nCol] = std::move(out);
  m_pending.assigned[(size_t)nCol] = 1;
  // Marks the value as begun, so that a following AppendChunk adds to it and does not replace it.
  m_pending.chunkStarted[(size_t)nCol] = 1;
}

// Builds a long value piece by piece in the pending row. The first chunk replaces what the row
// held and later ones are added: "ab" then "cd" writes "abcd".
void CADOCursor::AppendChunk(int nCol, const void* pData, size_t nLength) {
  const Column& col = m_columns[(size_t)nCol];
  // Tested before BeginEdit, so that a column of the wrong kind does not start an edit.
  if (col.eKind != CADOVariant::Bytes && col.eKind != CADOVariant::Text && col.eKind != CADOVariant::Empty)
    ThrowError(kErrCantConvert, ("AppendChunk takes a long byte or text column, not " + col.strName).c_str());
  BeginEdit();
  CADOVariant& value = m_pending.values[(size_t)nCol];
  // A value set to null has begun but has nothing to append to, so the chunk starts it anew.
  if (!m_pending.chunkStarted[(size_t)nCol] || value.IsEmptyOrNull()) {
    value = col.eKind == CADOVariant::Text ? CADOVariant::MakeText(std::string_view((const char*)pData, nLength))
                                           : CADOVariant::MakeBytes(pData, nLength);
    m_pending.chunkStarted[(size_t)nCol] = 1;
  } else {
    value.AppendBytes(pData, nLength);
  }
  m_pending.assigned[(size_t)nCol] = 1;
}

// Chooses the binding by the type of the value, not by the column, since SetValue has already
// converted it. Parameters count from 1.
void CADOCursor::BindForColumn(EngineStatement* pStmt, int nParam, int, const CADOVariant& v) const {
  int64_t n = 0;
  double d = 0;
  switch (v.GetType()) {
    case CADOVariant::Empty: case CADOVariant::Null: pStmt->BindNull(nParam); break;
    // The word that stands for true may be any non-zero value, so it is reduced to 1.
    case CADOVariant::Bool: pStmt->BindInt64(nParam, v.DataWord16() != 0 ? 1 : 0); break;
    case CADOVariant::R4: case CADOVariant::R8: case CADOVariant::Date: case CADOVariant::Decimal:
      v.ToDouble(d);
      pStmt->BindDouble(nParam, d);
      break;
    case CADOVariant::Text:
      pStmt->BindText(nParam, v.AsString().data(), v.AsString().size());
      break;
    case CADOVariant::Bytes:
      // A zero-length blob must stay a blob, not become NULL.
      pStmt->BindBlob(nParam, v.AsString().data(), v.AsString().size());
      break;
    default:
      v.ToInteger(n);
      pStmt->BindInt64(nParam, n);
      break;
  }
}

// Binds the value as read for the test that OriginalIs writes. The two must agree on each column:
// one placeholder, taking the length when the bytes were not cached and the value itself
// otherwise.
void CADOCursor::BindOriginal(EngineStatement* pStmt, int nParam, uint32_t nRow, int nCol) const {
  const Cell& c = At(nRow, nCol);
  if (c.bDeferred) {
    pStmt->BindInt64(nParam, c.n);
    return;
  }
  switch (c.type) {
    case CADOVariant::Null: pStmt->BindNull(nParam); break;
    case CADOVariant::Text: pStmt->BindText(nParam, c.p, c.n, false); break;
    case CADOVariant::Bytes: pStmt->BindBlob(nParam, c.p, c.n, false); break;
    default:
      if (IsRealType(c.type)) pStmt->BindDouble(nParam, c.d);
      else pStmt->BindInt64(nParam, c.i);
      break;
  }
}

std::string CADOCursor::RowId() const { return m_pConn->GetEngine().RowIdExpression(m_strKeyName); }

std::string CADOCursor::OriginalIs(uint32_t nRow, int nCol) const {
  const std::string name = QuoteIdentifier(m_columns[(size_t)nCol].strOrigin);
  if (At(nRow, nCol).bDeferred) return Fmt(kSqlOriginalLength, name.c_str());
  return m_pConn->GetEngine().ExactlyEquals(name);
}

// The row id comes first and the columns follow in cache order; ReadReturnedRow depends on this,
// reading column i from result field i + 1.
std::string CADOCursor::ReturningList() const {
  std::string list = RowId();
  for (const Column& col : m_columns) list += ", " + QuoteIdentifier(col.strOrigin);
  return list;
}

// Compares all columns with their values as read. params receives the column numbers in the order
// of the placeholders, for the caller to pass to BindOriginal.
std::string CADOCursor::LocateClause(uint32_t nRow, std::vector<int>& params) const {
  std::string where;
  for (size_t i = 0; i < m_columns.size(); ++i) {
    if (!where.empty()) where += " AND ";
    where += OriginalIs(nRow, (int)i);
    params.push_back((int)i);
  }
  return Fmt(kSqlWhereLocate, RowId().c_str(), QuoteIdentifier(m_strTable).c_str(), where.c_str());
}

// Overwrites the cells of a row that must already have its place in the cache. It leaves the
// indexes alone; callers bring those up to date.
void CADOCursor::ReadReturnedRow(EngineStatement* pStmt, uint32_t nRow) {
  // An engine that cannot name a keyless row by a number gives NULL.
  m_rowids[nRow] = pStmt->ColumnType(0) == StoredType::Null ? kUnknownRowid : pStmt->ColumnInt64(0);
  for (size_t i = 0; i < m_columns.size(); ++i) StoreCell(pStmt, (int)i + 1, (int)i, At(nRow, (int)i));
}

namespace {

// A column's part of a statement's key: its number, and a flag.
void AddKey(std::string& key, int nCol, bool bFlag) {
  // Each column takes exactly three characters, so different column lists cannot run together into
  // one key. Column 258 is written as the bytes 2 and 1, then the flag.
  key.push_back((char)(nCol & 0xFF));
  key.push_back((char)((nCol >> 8) & 0xFF));
  key.push_back(bFlag ? '1' : '0');
}

}  // namespace

// Runs make only when the key is new. The key must therefore cover whatever varies in the text;
// table and column names are not part of it, so an entry holds only while they stay the same.
const std::string& CADOCursor::WriteSql(const std::string& key, const std::function<std::string()>& make) {
  auto it = m_writeSql.find(key);
  if (it == m_writeSql.end()) it = m_writeSql.emplace(key, make()).first;
  return it->second;
}

void CADOCursor::UpdateNew() {
  std::vector<int> cols;
  std::string key = "I";
  for (size_t i = 0; i < m_columns.size(); ++i) {
    // Columns not assigned are left out of the statement, so the table's defaults apply. A column
    // set to null is written as null.
    if (!m_pending.assigned[i]) continue;
    cols.push_back((int)i);
    AddKey(key, (int)i, false);
  }
  auto lock = m_pConn->Lock();
  const std::string& sql = WriteSql(key, [&] {
    std::string names, marks;
    for (int c : cols) {
      if (!names.empty()) { names += ", "; marks += ", "; }
      names += QuoteIdentifier(m_columns[(size_t)c].strOrigin);
      marks += "?";
    }
    const std::string table = QuoteIdentifier(m_strTable);
    const std::string returning = ReturningList();
    return cols.empty() ? Fmt(kSqlInsertDefaults, table.c_str(), returning.c_str())
                        : Fmt(kSqlInsert, table.c_str(), names.c_str(), marks.c_str(), returning.c_str());
  });
  StatementUse use(*m_pConn, sql);
  // cols gave the order of the names and marks, and gives the same order to the bound values.
  for (size_t k = 0; k < cols.size(); ++k) BindForColumn(use.get(), (int)k + 1, cols[k], m_pending.values[(size_t)cols[k]]);
  if (!use->Step()) ThrowError(kErrUnexpected, "The engine returned no new row", m_pConn->GetEngine().SourceName());
  // The row joins the end of the cache only once the engine has it.
  const uint32_t nRow = (uint32_t)RowCount();
  // The cells form one flat array, row after row, and m_rowids and m_deleted run beside it. All
  // three must grow and shrink together.
  m_cells.resize(m_cells.size() + m_columns.size());
  m_rowids.push_back(kUnknownRowid);
  m_deleted.push_back(0);
  ReadReturnedRow(use.get(), nRow);
  try {
    // The statement is run to its end, where it can still fail. The new row is then taken off
    // again; indexes and view have not seen it yet.
    while (use->Step()) {}
  } catch (...) {
    m_cells.resize(m_cells.size() - m_columns.size());
    m_rowids.pop_back();
    m_deleted.pop_back();
    throw;
  }
  IndexAdd(nRow);
  // The row joins a filtered view without being tested against the filter, and so stays visible
  // until the filter is applied again. As the highest row number it keeps m_view ascending.
  if (!m_bAllRows) m_view.push_back(nRow);
  m_nPos = PosOfRow(nRow);
}

// Writes the assigned columns only if the row still holds the values it was read with. With a
// known row id just the written columns are compared, so another user's change to a different
// column does not stop the write; without one, all columns are.
void CADOCursor::UpdateExisting() {
  const uint32_t nRow = m_pending.nRow;
  std::vector<int> cols, originals;
  for (size_t i = 0; i < m_columns.size(); ++i)
    if (m_pending.assigned[i]) cols.push_back((int)i);
  if (cols.empty()) return;
  auto setList = [&] {
    std::string set;
    for (int c : cols) {
      if (!set.empty()) set += ", ";
      set += QuoteIdentifier(m_columns[(size_t)c].strOrigin) + " = ?";
    }
    return set;
  };
  auto lock = m_pConn->Lock();
  std::string located;
  const std::string* pSql = nullptr;
  if (m_rowids[nRow] != kUnknownRowid) {
    // The text depends only on the columns written and how each compares.
    std::string key = "U";
    // The flag records whether the column is compared by length or by value, as that changes the
    // text.
    for (int c : cols) AddKey(key, c, At(nRow, c).bDeferred);
    originals = cols;
    pSql = &WriteSql(key, [&] {
      std::string where = Fmt(kSqlWhereRowid, RowId().c_str());
      for (int c : cols) {
        where += " AND ";
        where += OriginalIs(nRow, c);
      }
      return Fmt(kSqlUpdate, QuoteIdentifier(m_strTable).c_str(), setList().c_str(), where.c_str(),
                 ReturningList().c_str());
    });
  } else {
    // This text is built anew each time and not stored through WriteSql. LocateClause fills
    // originals with all columns.
    const std::string where = LocateClause(nRow, originals);
    located = Fmt(kSqlUpdate, QuoteIdentifier(m_strTable).c_str(), setList().c_str(), where.c_str(),
                  ReturningList().c_str());
    pSql = &located;
  }
  const std::string& sql = *pSql;
  StatementUse use(*m_pConn, sql);
  int p = 1;
  // Values are bound in the order of the placeholders: new values, row id, originals. With two
  // columns written, 1 and 2 are the new values, 3 is the row id, and 4 and 5 are the values as
  // read.
  for (int c : cols) BindForColumn(use.get(), p++, c, m_pending.values[(size_t)c]);
  if (m_rowids[nRow] != kUnknownRowid) use->BindInt64(p++, m_rowids[nRow]);
  for (int c : originals) BindOriginal(use.get(), p++, nRow, c);

  if (!use->Step())
    ThrowError(kErrRowChanged, "The row was changed or deleted by another user since it was read",
               m_pConn->GetEngine().SourceName());
  // Read the new values into a scratch row, so the cache only changes once
  // the statement has finished.
  std::vector<Cell> before(m_cells.begin() + (ptrdiff_t)(nRow * m_columns.size()),
                           m_cells.begin() + (ptrdiff_t)((nRow + 1) * m_columns.size()));
  const int64_t nOldRowid = m_rowids[nRow];
  // The rows must leave the indexes here, because IndexRemove finds the entry by the old value and
  // the next step overwrites it.
  for (size_t col = 0; col < m_indexes.size(); ++col)
    if (m_indexes[col]) IndexRemove(nRow, (int)col);
  ReadReturnedRow(use.get(), nRow);
  try {
    while (use->Step()) {}
  } catch (...) {
    // Cells and row id go back first; only then can IndexInsert file the row under its old values
    // again.
    std::copy(before.begin(), before.end(), m_cells.begin() + (ptrdiff_t)(nRow * m_columns.size()));
    m_rowids[nRow] = nOldRowid;
    for (size_t col = 0; col < m_indexes.size(); ++col)
      if (m_indexes[col]) IndexInsert(nRow, (int)col);
    throw;
  }
  // Files the row under its new values. The view is not filtered again, so an edited row stays in
  // it even if it no longer matches.
  for (size_t col = 0; col < m_indexes.size(); ++col)
    if (m_indexes[col]) IndexInsert(nRow, (int)col);
}

// Writes the pending row and ends the pending state either way: after a failure the assigned
// values are gone and have to be set again.
void CADOCursor::Update() {
  if (!m_pending.bActive) return;
  try {
    // Tested again because the connection may have been closed since the edit began.
    RequireWritable();
    if (m_pending.bNew) UpdateNew();
    else UpdateExisting();
  } catch (...) {
    m_pending = Pending();
    throw;
  }
  m_pending = Pending();
}

// Deletes the current row, or cancels a new one. The result is false when the engine found no row
// to delete, though the row is marked deleted in the cache all the same.
bool CADOCursor::DeleteCurrent() {
  RequireWritable();
  if (m_pending.bActive) {
    const bool bNew = m_pending.bNew;
    // Changes to an existing row are dropped unwritten, since the row itself is about to go.
    m_pending = Pending();
    // Deleting a row that was never written is cancelling it.
    if (bNew) return true;
  }
  RequireRow();
  const uint32_t nRow = CurrentRow();
  std::vector<int> originals;
  auto lock = m_pConn->Lock();
  // With a row id the values are not compared, so the row is deleted even if another user has
  // changed it. Otherwise all values as read are needed to find it.
  const std::string where =
      m_rowids[nRow] != kUnknownRowid ? Fmt(kSqlWhereRowid, RowId().c_str()) : LocateClause(nRow, originals);
  const std::string sql = Fmt(kSqlDelete, QuoteIdentifier(m_strTable).c_str(), where.c_str());
  StatementUse use(*m_pConn, sql);
  int p = 1;
  if (m_rowids[nRow] != kUnknownRowid) use->BindInt64(p++, m_rowids[nRow]);
  for (int c : originals) BindOriginal(use.get(), p++, nRow, c);
  while (use->Step()) {}
  const bool bDeleted = m_pConn->GetEngine().Changes() > 0;
  // The row is marked and not removed, because the view, the indexes and bookmarks refer to rows
  // by number. The position stays on it, and RequireRow throws until the caller moves.
  m_deleted[nRow] = 1;
  ++m_nDeletedInView;
  return bDeleted;
}
