// CADOCursor: the cache itself. In order: the arena that holds its text and
// bytes, opening and loading the rows, closing and requerying, and the
// cache's memory account. Positions and values, filters and the column
// indexes, and the writes are in ADOCursorPositions.cpp, ADOCursorFilter.cpp
// and ADOCursorWrites.cpp.
#include "foundation/ADOCursor.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>

#include "foundation/ADOConnection.h"
#include "foundation/ADOCursorInternal.h"
#include "foundation/ADOErrors.h"
#include "platform/base/CaseFold.h"

using namespace qd::db;
using namespace qd::db::cursor_detail;

namespace {

// The table's columns, to find its row-id column.
constexpr char kSqlTableInfo[] = "PRAGMA table_info(%s)";

// Long byte values longer than this are fetched when read, not cached: a
// thumbnail cache of thousands of pictures must not sit in memory.
constexpr uint32_t kDeferBytesAbove = 256;
constexpr size_t kArenaChunk = 64 * 1024;

struct StmtDeleter {
  void operator()(sqlite3_stmt* p) const { sqlite3_finalize(p); }
};
typedef std::unique_ptr<sqlite3_stmt, StmtDeleter> OwnedStmt;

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
  sqlite3* db = pConn->Handle();
  sqlite3_stmt* pRaw = nullptr;
  const char* pTail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), (int)sql.size() + 1, &pRaw, &pTail);
  OwnedStmt stmt(pRaw);
  if (rc != SQLITE_OK) ThrowFromHandle(db, rc);
  if (!stmt) ThrowError(kErrCommand, "The query is empty");
  // One query, nothing after it: a value can never smuggle in a second
  // statement, and a recordset never writes by being opened.
  if (pTail != nullptr) {
    while (*pTail == ' ' || *pTail == '\t' || *pTail == '\r' || *pTail == '\n' || *pTail == ';') ++pTail;
    if (*pTail != '\0') ThrowError(kErrCommand, "Characters found after the end of the query");
  }
  if (!sqlite3_stmt_readonly(stmt.get()) || sqlite3_column_count(stmt.get()) == 0)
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

void CADOCursor::DescribeColumns(sqlite3_stmt* pStmt) {
  m_columns.clear();
  m_writeSql.clear();
  m_columnByName.clear();
  m_strTable.clear();
  m_nKeyCol = -1;
  const int n = sqlite3_column_count(pStmt);
  bool bOneTable = true;
  std::string strTable;
  for (int i = 0; i < n; ++i) {
    Column col;
    const char* pName = sqlite3_column_name(pStmt, i);
    col.strName = pName ? pName : "";
    col.strFolded = qd::FoldCase(col.strName);
    col.eKind = KindOfDeclaredType(sqlite3_column_decltype(pStmt, i), col.nScale);
    const char* pTable = sqlite3_column_table_name(pStmt, i);
    const char* pOrigin = sqlite3_column_origin_name(pStmt, i);
    const char* pDb = sqlite3_column_database_name(pStmt, i);
    if (pTable == nullptr || pOrigin == nullptr || pDb == nullptr || std::strcmp(pDb, "main") != 0) {
      bOneTable = false;
    } else {
      col.strOrigin = pOrigin;
      if (strTable.empty()) strTable = pTable;
      else if (!qd::EqualFolded(strTable, pTable)) bOneTable = false;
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

  // The row-id column: the one INTEGER PRIMARY KEY column, when the table
  // has one and the query returns it.
  sqlite3* db = m_pConn->Handle();
  std::string sql = Fmt(kSqlTableInfo, QuoteIdentifier(strTable).c_str());
  sqlite3_stmt* pRaw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &pRaw, nullptr);
  OwnedStmt info(pRaw);
  if (rc != SQLITE_OK) ThrowFromHandle(db, rc);
  int nPk = 0;
  std::string strPkName, strPkType;
  while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
    if (sqlite3_column_int(info.get(), 5) > 0) {
      ++nPk;
      const unsigned char* pName = sqlite3_column_text(info.get(), 1);
      const unsigned char* pType = sqlite3_column_text(info.get(), 2);
      strPkName = pName ? (const char*)pName : "";
      strPkType = pType ? (const char*)pType : "";
    }
  }
  if (rc != SQLITE_DONE) ThrowFromHandle(db, rc);
  if (nPk == 1 && qd::EqualFolded(strPkType, "INTEGER")) {
    for (int i = 0; i < n; ++i)
      if (qd::EqualFolded(m_columns[i].strOrigin, strPkName)) m_nKeyCol = i;
  }
}

void CADOCursor::StoreCell(sqlite3_stmt* pStmt, int i, int nCol, Cell& cell) {
  std::memset(&cell, 0, sizeof cell);
  const Column& col = m_columns[(size_t)nCol];
  const int t = sqlite3_column_type(pStmt, i);
  auto storeText = [&](uint8_t type) {
    const void* p = (type == CADOVariant::Bytes) ? sqlite3_column_blob(pStmt, i) : (const void*)sqlite3_column_text(pStmt, i);
    const uint32_t n = (uint32_t)sqlite3_column_bytes(pStmt, i);
    cell.type = type;
    cell.n = n;
    if (type == CADOVariant::Bytes && n > kDeferBytesAbove && m_nKeyCol >= 0) {
      cell.p = nullptr;
      cell.bDeferred = 1;
    } else {
      cell.p = m_pArena->Store(p ? p : "", n);
    }
  };
  if (t == SQLITE_NULL) {
    cell.type = CADOVariant::Null;
    return;
  }
  const CADOVariant::Type kind = col.eKind;
  if (IsIntegerType(kind)) {
    if (t == SQLITE_INTEGER) {
      cell.i = sqlite3_column_int64(pStmt, i);
      cell.type = FitInteger(kind, cell.i);
    } else if (t == SQLITE_FLOAT) {
      double d = sqlite3_column_double(pStmt, i);
      if (std::floor(d) == d && std::fabs(d) < 9.0e15) {
        cell.i = (int64_t)d;
        cell.type = FitInteger(kind, cell.i);
      } else {
        cell.d = d;
        cell.type = CADOVariant::R8;
      }
    } else {
      storeText(t == SQLITE_BLOB ? CADOVariant::Bytes : CADOVariant::Text);
    }
    return;
  }
  if (IsRealType(kind)) {
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
      cell.d = sqlite3_column_double(pStmt, i);
      cell.type = kind;
    } else {
      storeText(t == SQLITE_BLOB ? CADOVariant::Bytes : CADOVariant::Text);
    }
    return;
  }
  if (kind == CADOVariant::Text) {
    storeText(t == SQLITE_BLOB ? CADOVariant::Bytes : CADOVariant::Text);
    return;
  }
  if (kind == CADOVariant::Bytes && (t == SQLITE_BLOB || t == SQLITE_TEXT)) {
    storeText(CADOVariant::Bytes);
    return;
  }
  // No declared type (or bytes column holding a number): as stored.
  if (t == SQLITE_INTEGER) {
    cell.i = sqlite3_column_int64(pStmt, i);
    cell.type = FitInteger(CADOVariant::I4, cell.i);
  } else if (t == SQLITE_FLOAT) {
    cell.d = sqlite3_column_double(pStmt, i);
    cell.type = CADOVariant::R8;
  } else {
    storeText(t == SQLITE_BLOB ? CADOVariant::Bytes : CADOVariant::Text);
  }
}

void CADOCursor::LoadRows(sqlite3_stmt* pStmt) {
  const int n = (int)m_columns.size();
  sqlite3* db = m_pConn->Handle();
  int rc;
  while ((rc = sqlite3_step(pStmt)) == SQLITE_ROW) {
    const size_t base = m_cells.size();
    m_cells.resize(base + (size_t)n);
    for (int i = 0; i < n; ++i) StoreCell(pStmt, i, i, m_cells[base + (size_t)i]);
    int64_t rowid = kUnknownRowid;
    if (m_nKeyCol >= 0 && IsIntegerType(m_cells[base + (size_t)m_nKeyCol].type)) rowid = m_cells[base + (size_t)m_nKeyCol].i;
    m_rowids.push_back(rowid);
    m_deleted.push_back(0);
  }
  if (rc != SQLITE_DONE) ThrowFromHandle(db, rc);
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
