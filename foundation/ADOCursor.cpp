// CADOCursor: the cache itself. In order: the arena that holds its text and
// bytes, opening and loading the rows, closing and requerying, and the
// cache's memory account. Positions and values, filters and the column
// indexes, and the writes are in ADOCursorPositions.cpp, ADOCursorFilter.cpp
// and ADOCursorWrites.cpp.
#include "foundation/ADOCursor.h"

#include <cmath>
#include <cstring>

#include "foundation/ADOConnection.h"
#include "foundation/ADOCursorInternal.h"
#include "foundation/ADOErrors.h"
#include "foundation/db/Engine.h"
#include "platform/base/CaseFold.h"

using namespace qd::db;
using namespace qd::db::cursor_detail;

namespace {

// Long byte values longer than this are fetched when read, not cached: a
// thumbnail cache of thousands of pictures must not sit in memory.
constexpr uint32_t kDeferBytesAbove = 256;
constexpr size_t kArenaChunk = 64 * 1024;

// The narrowest type of the column's kind that holds v.
uint8_t FitInteger(CADOVariant::Type kind, int64_t v) {
  const bool b16 = v >= INT16_MIN && v <= INT16_MAX;
  const bool b32 = v >= INT32_MIN && v <= INT32_MAX;
  switch (kind) {
    case CADOVariant::I2: return b16 ? CADOVariant::I2 : (b32 ? CADOVariant::I4 : CADOVariant::I8);
    case CADOVariant::UI1: return (v >= 0 && v <= 255) ? CADOVariant::UI1 : (b32 ? CADOVariant::I4 : CADOVariant::I8);
    case CADOVariant::UI4: return (v >= 0 && v <= (int64_t)UINT32_MAX) ? CADOVariant::UI4 : CADOVariant::I8;
    case CADOVariant::Bool: return CADOVariant::Bool;
    case CADOVariant::I8: return CADOVariant::I8;
    default: return b32 ? CADOVariant::I4 : CADOVariant::I8;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The arena: text and bytes of the cached cells, freed with the cache.

class CADOCursor::Arena {
 public:
  const char* Store(const void* p, size_t n) {
    if (n == 0) return "";
    char* dst;
    if (n + 1 > kArenaChunk / 4) {
      m_chunks.emplace_back(new char[n + 1]);
      dst = m_chunks.back().get();
    } else {
      if (n + 1 > m_nLeft) {
        m_chunks.emplace_back(new char[kArenaChunk]);
        m_pNext = m_chunks.back().get();
        m_nLeft = kArenaChunk;
      }
      dst = m_pNext;
      m_pNext += n + 1;
      m_nLeft -= n + 1;
    }
    std::memcpy(dst, p, n);
    dst[n] = '\0';
    m_nBytes += n + 1;
    return dst;
  }
  size_t Bytes() const { return m_chunks.size() * sizeof(void*) + m_nBytes + m_nLeft; }

 private:
  std::vector<std::unique_ptr<char[]>> m_chunks;  // owned
  char* m_pNext = nullptr;  // free space in the last small chunk
  size_t m_nLeft = 0;
  size_t m_nBytes = 0;
};

CADOCursor::CADOCursor() : m_pArena(new Arena) {}
CADOCursor::~CADOCursor() = default;

// ---------------------------------------------------------------------------
// Opening and loading

void CADOCursor::Reset() {
  m_cells.clear();
  m_cells.shrink_to_fit();
  m_rowids.clear();
  m_rowids.shrink_to_fit();
  m_deleted.clear();
  m_deleted.shrink_to_fit();
  m_pArena.reset(new Arena);
  m_view.clear();
  m_bAllRows = true;
  m_nDeletedInView = 0;
  m_indexes.clear();
  m_pending = Pending();
  m_nPos = 0;
}

void CADOCursor::Open(CADOConnection* pConn, const std::string& sql, Mode mode) {
  if (pConn == nullptr) ThrowError(kErrConnectionClosed, "The recordset has no connection");
  auto lock = pConn->Lock();
  bool bTrailing = false;
  std::unique_ptr<EngineStatement> stmt = pConn->GetEngine().Prepare(sql, false, bTrailing);
  if (!stmt) ThrowError(kErrCommand, "The query is empty");
  // One query, nothing after it: a value can never smuggle in a second
  // statement, and a recordset never writes by being opened.
  if (bTrailing) ThrowError(kErrCommand, "Characters found after the end of the query");
  if (!stmt->IsReadOnly() || stmt->ColumnCount() == 0)
    ThrowError(kErrCommand, "Only a query that returns rows can open a recordset");

  // The statement is good: only now is the old cache given up.
  Close();
  m_pConn = pConn;
  m_strSql = sql;
  m_eMode = mode;
  DescribeColumns(stmt.get());
  LoadRows(stmt.get());
  m_bOpen = true;
  ++m_nGeneration;
  m_nPos = 0;
  SkipDeleted(1);
}

void CADOCursor::DescribeColumns(EngineStatement* pStmt) {
  m_columns.clear();
  m_writeSql.clear();
  m_columnByName.clear();
  m_strTable.clear();
  m_nKeyCol = -1;
  m_strKeyName.clear();
  const int n = pStmt->ColumnCount();
  bool bOneTable = true;
  std::string strTable;
  for (int i = 0; i < n; ++i) {
    Column col;
    ColumnSource source = pStmt->DescribeColumn(i);
    col.strName = std::move(source.strName);
    col.strFolded = qd::FoldCase(col.strName);
    col.eKind = KindOfDeclaredType(source.strDeclType.empty() ? nullptr : source.strDeclType.c_str(), col.nScale);
    if (source.strTable.empty() || source.strOrigin.empty()) {
      bOneTable = false;
    } else {
      col.strOrigin = std::move(source.strOrigin);
      if (strTable.empty()) strTable = source.strTable;
      else if (!qd::EqualFolded(strTable, source.strTable)) bOneTable = false;
    }
    m_columnByName.emplace(col.strFolded, i);
    m_columns.push_back(std::move(col));
  }
  if (!bOneTable || strTable.empty()) return;
  // The same column twice (a join of a table with itself) cannot be written.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (qd::EqualFolded(m_columns[i].strOrigin, m_columns[j].strOrigin)) return;
  m_strTable = strTable;

  // The row-id column: the one integer key column, when the table has one
  // and the query returns it.
  m_strKeyName = m_pConn->GetEngine().IntegerKeyOf(strTable);
  if (!m_strKeyName.empty()) {
    for (int i = 0; i < n; ++i)
      if (qd::EqualFolded(m_columns[i].strOrigin, m_strKeyName)) m_nKeyCol = i;
  }
}

void CADOCursor::StoreCell(EngineStatement* pStmt, int i, int nCol, Cell& cell) {
  std::memset(&cell, 0, sizeof cell);
  const Column& col = m_columns[(size_t)nCol];
  const StoredType t = pStmt->ColumnType(i);
  auto storeText = [&](uint8_t type) {
    const void* p = (type == CADOVariant::Bytes) ? pStmt->ColumnBlob(i) : (const void*)pStmt->ColumnText(i);
    const uint32_t n = (uint32_t)pStmt->ColumnBytes(i);
    cell.type = type;
    cell.n = n;
    if (type == CADOVariant::Bytes && n > kDeferBytesAbove && m_nKeyCol >= 0) {
      cell.p = nullptr;
      cell.bDeferred = 1;
    } else {
      cell.p = m_pArena->Store(p ? p : "", n);
    }
  };
  if (t == StoredType::Null) {
    cell.type = CADOVariant::Null;
    return;
  }
  const CADOVariant::Type kind = col.eKind;
  if (IsIntegerType(kind)) {
    if (t == StoredType::Integer) {
      cell.i = pStmt->ColumnInt64(i);
      cell.type = FitInteger(kind, cell.i);
    } else if (t == StoredType::Real) {
      double d = pStmt->ColumnDouble(i);
      if (std::floor(d) == d && std::fabs(d) < 9.0e15) {
        cell.i = (int64_t)d;
        cell.type = FitInteger(kind, cell.i);
      } else {
        cell.d = d;
        cell.type = CADOVariant::R8;
      }
    } else {
      storeText(t == StoredType::Blob ? CADOVariant::Bytes : CADOVariant::Text);
    }
    return;
  }
  if (IsRealType(kind)) {
    if (t == StoredType::Integer || t == StoredType::Real) {
      cell.d = pStmt->ColumnDouble(i);
      cell.type = kind;
    } else {
      storeText(t == StoredType::Blob ? CADOVariant::Bytes : CADOVariant::Text);
    }
    return;
  }
  if (kind == CADOVariant::Text) {
    storeText(t == StoredType::Blob ? CADOVariant::Bytes : CADOVariant::Text);
    return;
  }
  if (kind == CADOVariant::Bytes && (t == StoredType::Blob || t == StoredType::Text)) {
    storeText(CADOVariant::Bytes);
    return;
  }
  // No declared type (or bytes column holding a number): as stored.
  if (t == StoredType::Integer) {
    cell.i = pStmt->ColumnInt64(i);
    cell.type = FitInteger(CADOVariant::I4, cell.i);
  } else if (t == StoredType::Real) {
    cell.d = pStmt->ColumnDouble(i);
    cell.type = CADOVariant::R8;
  } else {
    storeText(t == StoredType::Blob ? CADOVariant::Bytes : CADOVariant::Text);
  }
}

void CADOCursor::LoadRows(EngineStatement* pStmt) {
  const int n = (int)m_columns.size();
  while (pStmt->Step()) {
    const size_t base = m_cells.size();
    m_cells.resize(base + (size_t)n);
    for (int i = 0; i < n; ++i) StoreCell(pStmt, i, i, m_cells[base + (size_t)i]);
    int64_t rowid = kUnknownRowid;
    if (m_nKeyCol >= 0 && IsIntegerType(m_cells[base + (size_t)m_nKeyCol].type)) rowid = m_cells[base + (size_t)m_nKeyCol].i;
    m_rowids.push_back(rowid);
    m_deleted.push_back(0);
  }
  // Growth leaves up to half of each vector unused; a loaded cache mostly
  // stays as it is, so give the slack back.
  m_cells.shrink_to_fit();
  m_rowids.shrink_to_fit();
  m_deleted.shrink_to_fit();
}

void CADOCursor::Close() {
  m_bOpen = false;
  Reset();
  m_columns.clear();
  m_writeSql.clear();
  m_columnByName.clear();
  m_strTable.clear();
  m_nKeyCol = -1;
  m_strKeyName.clear();
  m_strFilter.clear();
  m_pConn = nullptr;
}

void CADOCursor::Requery() {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  CommitPendingBeforeMove();
  const std::string strFilter = m_strFilter;
  // Validate the kept filter against the new columns before dropping rows.
  CADOConnection* pConn = m_pConn;
  const std::string sql = m_strSql;
  const Mode mode = m_eMode;
  Open(pConn, sql, mode);
  if (!strFilter.empty()) {
    m_strFilter = strFilter;
    ApplyFilter();
    m_nPos = 0;
    SkipDeleted(1);
  }
}

// ---------------------------------------------------------------------------
// Memory

size_t CADOCursor::MemoryUsed() const {
  size_t n = m_cells.capacity() * sizeof(Cell) + m_rowids.capacity() * sizeof(int64_t) + m_deleted.capacity() +
             m_view.capacity() * sizeof(uint32_t) + m_pArena->Bytes();
  for (const auto& index : m_indexes) {
    if (!index) continue;
    for (const auto& e : index->ints) n += 48 + e.second.capacity() * sizeof(uint32_t);
    for (const auto& e : index->texts) n += 64 + e.first.capacity() + e.second.capacity() * sizeof(uint32_t);
  }
  return n;
}
