// CADOCursor. In order: statements, the arena, opening and loading,
// positions, values, filters and the column indexes, and the writes.
#include "foundation/ADOCursor.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/ADOConnection.h"
#include "foundation/ADOErrors.h"
#include "platform/com/ComError.h"
#include "platform/base/CaseFold.h"
#include "platform/mfc/OleDateTime.h"

using namespace qd::db;

namespace {

// The statements the cursor writes with. Names are quoted identifiers of
// the table's own columns; every value is a bound parameter.
constexpr char kSqlTableInfo[] = "PRAGMA table_info(%s)";
constexpr char kSqlInsert[] = "INSERT INTO %s (%s) VALUES (%s) RETURNING %s";
constexpr char kSqlInsertDefaults[] = "INSERT INTO %s DEFAULT VALUES RETURNING %s";
constexpr char kSqlUpdate[] = "UPDATE %s SET %s WHERE %s RETURNING %s";
constexpr char kSqlDelete[] = "DELETE FROM %s WHERE %s";
constexpr char kSqlFetchValue[] = "SELECT %s FROM %s WHERE rowid = ?";
constexpr char kSqlWhereRowid[] = "rowid = ?";
// A table without a row-id column in the result: the row is the first one
// that still holds every value as read.
constexpr char kSqlWhereLocate[] = "rowid = (SELECT rowid FROM %s WHERE %s LIMIT 1)";
// Values as read compare exactly: a change of letter case is a change.
constexpr char kSqlOriginalIs[] = "%s IS ? COLLATE BINARY";
constexpr char kSqlOriginalLength[] = "length(%s) IS ?";
constexpr char kSqlDateTextFormat[] = "%Y-%m-%d %H:%M:%S";

constexpr int64_t kUnknownRowid = INT64_MIN;
// Long byte values longer than this are fetched when read, not cached: a
// thumbnail cache of thousands of pictures must not sit in memory.
constexpr uint32_t kDeferBytesAbove = 256;
constexpr size_t kArenaChunk = 64 * 1024;

std::string Fmt(const char* format, ...) QD_PRINTF_FORMAT(1, 2);
std::string Fmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? (size_t)n : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), (size_t)n + 1, format, args);
  va_end(args);
  return out;
}

struct StmtDeleter {
  void operator()(sqlite3_stmt* p) const { sqlite3_finalize(p); }
};
typedef std::unique_ptr<sqlite3_stmt, StmtDeleter> OwnedStmt;

bool IsIntegerType(uint8_t t) {
  switch (t) {
    case CADOVariant::I2: case CADOVariant::I4: case CADOVariant::Int: case CADOVariant::I8:
    case CADOVariant::UI1: case CADOVariant::UI4: case CADOVariant::Bool:
      return true;
    default:
      return false;
  }
}
bool IsRealType(uint8_t t) {
  return t == CADOVariant::R4 || t == CADOVariant::R8 || t == CADOVariant::Date || t == CADOVariant::Decimal;
}
bool IsNumericKind(CADOVariant::Type k) { return IsIntegerType(k) || IsRealType(k); }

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

bool ParseInt64(const std::string& s, int64_t& out) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0') return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(p, &end, 10);
  if (errno != 0 || end == p) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  out = v;
  return true;
}

bool ParseDouble(const std::string& s, double& out) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0') return false;
  char* end = nullptr;
  double v = std::strtod(p, &end);
  if (end == p || !std::isfinite(v)) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  out = v;
  return true;
}

[[noreturn]] void ThrowCantConvert(const std::string& column) {
  ThrowError(kErrCantConvert, ("The value cannot be stored in column " + column).c_str());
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

struct CADOCursor::BoundTerm {
  int nCol = -1;
  FilterTerm::Op op = FilterTerm::Eq;
  FilterTerm::LikeKind eLike = FilterTerm::LikeExact;
  bool bNumeric = false;     // compare as numbers
  bool bIntegral = false;    // the number is a whole one (nValue holds it)
  int64_t nValue = 0;
  double dValue = 0;
  std::string strFolded;     // text compare: the folded value
};

// Value -> rows holding it (rows ascending). Integer columns key by value,
// text columns by folded text; values of another type never match a term of
// the column's kind and are left out.
struct CADOCursor::ColumnIndex {
  bool bText = false;
  std::unordered_map<int64_t, std::vector<uint32_t>> ints;
  std::unordered_map<std::string, std::vector<uint32_t>> texts;
  std::vector<uint32_t> empty;  // what a lookup of an absent value gives; never filled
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
// Positions

long CADOCursor::PosOfRow(uint32_t nRow) const {
  if (m_bAllRows) return nRow < RowCount() ? (long)nRow : -1;
  auto it = std::lower_bound(m_view.begin(), m_view.end(), nRow);
  if (it == m_view.end() || *it != nRow) return -1;
  return (long)(it - m_view.begin());
}

bool CADOCursor::OnRow() const {
  return m_bOpen && m_nPos >= 0 && (size_t)m_nPos < ViewSize() && !m_deleted[RowAt(m_nPos)];
}

uint32_t CADOCursor::CurrentRow() const { return RowAt(m_nPos); }

void CADOCursor::RequireRow() const {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  if (m_nPos < 0 || (size_t)m_nPos >= ViewSize())
    ThrowError(kErrNoCurrentRow, "Either BOF or EOF is true, or there is no current row");
  if (m_deleted[RowAt(m_nPos)]) ThrowError(kErrDeletedRow, "The current row has been deleted");
}

void CADOCursor::RequireWritable() const {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  if (m_eMode == ForwardOnly || m_strTable.empty())
    ThrowError(kErrNotSupported, "The recordset cannot be updated");
  if (m_pConn == nullptr || !m_pConn->IsOpen()) ThrowError(kErrConnectionClosed, "The connection is closed");
}

void CADOCursor::CommitPendingBeforeMove() {
  // Leaving a changed row writes it, as the platform's cursors do: a change
  // is never dropped silently.
  if (m_pending.bActive) Update();
}

void CADOCursor::SkipDeleted(int nStep) {
  const long n = (long)ViewSize();
  while (m_nPos >= 0 && m_nPos < n && m_deleted[RowAt(m_nPos)]) m_nPos += nStep;
  if (m_nPos < -1) m_nPos = -1;
  if (m_nPos > n) m_nPos = n;
}

bool CADOCursor::IsBOF() const {
  if (!m_bOpen) return true;
  if (m_pending.bActive && m_pending.bNew) return false;
  return m_nPos < 0 || ViewSize() == m_nDeletedInView;
}

bool CADOCursor::IsEOF() const {
  if (!m_bOpen) return true;
  if (m_pending.bActive && m_pending.bNew) return false;
  return (size_t)m_nPos >= ViewSize() || ViewSize() == m_nDeletedInView;
}

long CADOCursor::GetAbsolutePosition() const {
  if (!m_bOpen) return kPosUnknown;
  if (m_nPos < 0) return kPosBOF;
  if ((size_t)m_nPos >= ViewSize()) return kPosEOF;
  return m_nPos + 1;
}

bool CADOCursor::SetAbsolutePosition(long nPos) {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  if (nPos < 1 || (size_t)nPos > ViewSize() || m_deleted[RowAt(nPos - 1)]) return false;
  CommitPendingBeforeMove();
  m_nPos = nPos - 1;
  return true;
}

void CADOCursor::MoveFirst() {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  CommitPendingBeforeMove();
  m_nPos = 0;
  SkipDeleted(1);
}

void CADOCursor::MoveNext() {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  CommitPendingBeforeMove();
  if (m_nPos >= (long)ViewSize()) ThrowError(kErrNoCurrentRow, "Either BOF or EOF is true");
  ++m_nPos;
  SkipDeleted(1);
}

void CADOCursor::MovePrevious() {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  if (m_eMode == ForwardOnly) ThrowError(kErrCantScrollBack, "The recordset moves forward only");
  CommitPendingBeforeMove();
  if (m_nPos < 0) ThrowError(kErrNoCurrentRow, "Either BOF or EOF is true");
  --m_nPos;
  SkipDeleted(-1);
}

void CADOCursor::MoveLast() {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  if (m_eMode == ForwardOnly) ThrowError(kErrCantScrollBack, "The recordset moves forward only");
  CommitPendingBeforeMove();
  m_nPos = (long)ViewSize() - 1;
  SkipDeleted(-1);
}

long CADOCursor::GetRecordCount() const {
  if (!m_bOpen) return 0;
  if (m_eMode == ForwardOnly) return -1;
  return (long)(ViewSize() - m_nDeletedInView);
}

CADOCursor::Bookmark CADOCursor::GetBookmark() const {
  if (m_eMode == ForwardOnly) ThrowError(kErrNotSupported, "The recordset does not support bookmarks");
  if (m_pending.bActive && m_pending.bNew) ThrowError(kErrNoCurrentRow, "The new row has not been written yet");
  RequireRow();
  return Bookmark{m_nGeneration, CurrentRow()};
}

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
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  // Callers name columns as the schema spells them, and every field access
  // of a row exchange asks: the exact spelling is found without folding.
  for (size_t i = 0; i < m_columns.size(); ++i)
    if (m_columns[i].strName == name) return (int)i;
  auto it = m_columnByName.find(qd::FoldCase(name));
  return it == m_columnByName.end() ? -1 : it->second;
}

std::string CADOCursor::FetchDeferred(uint32_t nRow, int nCol) {
  auto lock = m_pConn->Lock();
  std::string sql = Fmt(kSqlFetchValue, QuoteIdentifier(m_columns[(size_t)nCol].strOrigin).c_str(),
                        QuoteIdentifier(m_strTable).c_str());
  StatementUse use(*m_pConn, sql);
  sqlite3_bind_int64(use.get(), 1, m_rowids[nRow]);
  int rc = sqlite3_step(use.get());
  if (rc == SQLITE_ROW) {
    const void* p = sqlite3_column_blob(use.get(), 0);
    int n = sqlite3_column_bytes(use.get(), 0);
    return std::string(p ? (const char*)p : "", (size_t)n);
  }
  if (rc != SQLITE_DONE) ThrowFromHandle(m_pConn->Handle(), rc);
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
      return CADOVariant::MakeDecimal((int64_t)std::llround(c.d * std::pow(10.0, s)), s);
    }
    case CADOVariant::Text: return CADOVariant::MakeText(std::string_view(c.p, c.n));
    case CADOVariant::Bytes: {
      if (c.bDeferred) {
        std::string bytes = FetchDeferred(nRow, nCol);
        return CADOVariant::MakeBytes(bytes.data(), bytes.size());
      }
      return CADOVariant::MakeBytes(c.p, c.n);
    }
    default: return CADOVariant();
  }
}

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
    uint32_t nRow = m_pending.bActive ? m_pending.nRow : (RequireRow(), CurrentRow());
    const Cell& c = At(nRow, nCol);
    if (c.type == CADOVariant::Text || c.type == CADOVariant::Bytes) return (long)c.n;
  }
  CADOVariant v = GetValue(nCol);
  switch (v.GetType()) {
    case CADOVariant::Empty: case CADOVariant::Null: return 0;
    case CADOVariant::Text: case CADOVariant::Bytes: return (long)v.AsString().size();
    case CADOVariant::I2: case CADOVariant::Bool: return 2;
    case CADOVariant::UI1: return 1;
    case CADOVariant::I4: case CADOVariant::Int: case CADOVariant::UI4: case CADOVariant::R4: return 4;
    default: return 8;
  }
}

// ---------------------------------------------------------------------------
// Filters, finds and the column indexes

std::vector<CADOCursor::BoundTerm> CADOCursor::Bind(const FilterExpr& expr) const {
  std::vector<BoundTerm> bound;
  for (const FilterTerm& term : expr.terms) {
    BoundTerm b;
    b.nCol = FindColumn(term.strColumn);
    if (b.nCol < 0) ThrowError(kErrItemNotFound, ("No column named " + term.strColumn).c_str());
    b.op = term.op;
    b.eLike = term.eLike;
    const CADOVariant::Type kind = m_columns[(size_t)b.nCol].eKind;
    if (kind == CADOVariant::Bytes) ThrowError(kErrBadArgument, "Long byte columns cannot be compared");
    b.bNumeric = IsNumericKind(kind) || (kind == CADOVariant::Empty && !term.bQuoted);
    if (b.bNumeric) {
      if (term.op == FilterTerm::Like) ThrowError(kErrBadArgument, "LIKE compares text columns only");
      if (ParseInt64(term.strValue, b.nValue)) {
        b.bIntegral = true;
        b.dValue = (double)b.nValue;
      } else if (!ParseDouble(term.strValue, b.dValue)) {
        ThrowError(kErrCantConvert, ("Not a number for column " + term.strColumn).c_str());
      }
    } else {
      b.strFolded = qd::FoldCase(term.strValue);
    }
    bound.push_back(std::move(b));
  }
  return bound;
}

bool CADOCursor::Matches(const BoundTerm& term, uint32_t nRow) const {
  const Cell& c = At(nRow, term.nCol);
  int cmp;
  if (term.bNumeric) {
    if (IsIntegerType(c.type) && term.bIntegral) {
      cmp = c.i < term.nValue ? -1 : (c.i > term.nValue ? 1 : 0);
    } else if (IsIntegerType(c.type) || IsRealType(c.type)) {
      double d = IsIntegerType(c.type) ? (double)c.i : c.d;
      cmp = d < term.dValue ? -1 : (d > term.dValue ? 1 : 0);
    } else {
      return false;
    }
  } else {
    if (c.type != CADOVariant::Text) return false;
    const std::string folded = qd::FoldCase(std::string_view(c.p, c.n));
    if (term.op == FilterTerm::Like) {
      switch (term.eLike) {
        case FilterTerm::LikePrefix: return folded.compare(0, term.strFolded.size(), term.strFolded) == 0;
        case FilterTerm::LikeSubstring: return folded.find(term.strFolded) != std::string::npos;
        default: return folded == term.strFolded;
      }
    }
    cmp = folded.compare(term.strFolded);
  }
  switch (term.op) {
    case FilterTerm::Eq: return cmp == 0;
    case FilterTerm::Ne: return cmp != 0;
    case FilterTerm::Lt: return cmp < 0;
    case FilterTerm::Le: return cmp <= 0;
    case FilterTerm::Gt: return cmp > 0;
    case FilterTerm::Ge: return cmp >= 0;
    default: return false;
  }
}

bool CADOCursor::MatchesAll(const std::vector<BoundTerm>& terms, uint32_t nRow) const {
  for (const BoundTerm& term : terms)
    if (!Matches(term, nRow)) return false;
  return true;
}

CADOCursor::ColumnIndex* CADOCursor::IndexOf(int nCol) {
  const CADOVariant::Type kind = m_columns[(size_t)nCol].eKind;
  const bool bText = kind == CADOVariant::Text;
  if (!bText && !IsIntegerType(kind)) return nullptr;
  if (m_indexes.size() != m_columns.size()) m_indexes.resize(m_columns.size());
  std::unique_ptr<ColumnIndex>& slot = m_indexes[(size_t)nCol];
  if (!slot) {
    slot.reset(new ColumnIndex);
    slot->bText = bText;
    for (uint32_t r = 0; r < RowCount(); ++r) IndexInsert(r, nCol);
  }
  return slot.get();
}

void CADOCursor::IndexInsert(uint32_t nRow, int nCol) {
  ColumnIndex& index = *m_indexes[(size_t)nCol];
  const Cell& c = At(nRow, nCol);
  std::vector<uint32_t>* list = nullptr;
  if (index.bText) {
    if (c.type != CADOVariant::Text) return;
    list = &index.texts[qd::FoldCase(std::string_view(c.p, c.n))];
  } else {
    if (!IsIntegerType(c.type)) return;
    list = &index.ints[c.i];
  }
  if (list->empty() || list->back() < nRow) list->push_back(nRow);
  else list->insert(std::lower_bound(list->begin(), list->end(), nRow), nRow);
}

void CADOCursor::IndexRemove(uint32_t nRow, int nCol) {
  ColumnIndex& index = *m_indexes[(size_t)nCol];
  const Cell& c = At(nRow, nCol);
  std::vector<uint32_t>* list = nullptr;
  if (index.bText) {
    if (c.type != CADOVariant::Text) return;
    auto it = index.texts.find(qd::FoldCase(std::string_view(c.p, c.n)));
    if (it == index.texts.end()) return;
    list = &it->second;
  } else {
    if (!IsIntegerType(c.type)) return;
    auto it = index.ints.find(c.i);
    if (it == index.ints.end()) return;
    list = &it->second;
  }
  auto pos = std::lower_bound(list->begin(), list->end(), nRow);
  if (pos != list->end() && *pos == nRow) list->erase(pos);
}

void CADOCursor::IndexAdd(uint32_t nRow) {
  for (size_t col = 0; col < m_indexes.size(); ++col)
    if (m_indexes[col]) IndexInsert(nRow, (int)col);
}

const std::vector<uint32_t>* CADOCursor::Lookup(const BoundTerm& term) {
  const bool bEquality = term.op == FilterTerm::Eq || (term.op == FilterTerm::Like && term.eLike == FilterTerm::LikeExact);
  if (!bEquality) return nullptr;
  const CADOVariant::Type kind = m_columns[(size_t)term.nCol].eKind;
  if (term.bNumeric && (!IsIntegerType(kind) || !term.bIntegral)) return nullptr;
  if (!term.bNumeric && kind != CADOVariant::Text) return nullptr;
  ColumnIndex* index = IndexOf(term.nCol);
  if (index == nullptr) return nullptr;
  if (index->bText) {
    auto it = index->texts.find(term.strFolded);
    return it == index->texts.end() ? &index->empty : &it->second;
  }
  auto it = index->ints.find(term.nValue);
  return it == index->ints.end() ? &index->empty : &it->second;
}

void CADOCursor::ApplyFilter() {
  const std::vector<BoundTerm> terms = Bind(ParseFilter(m_strFilter, false));
  if (terms.empty()) {
    m_bAllRows = true;
    m_view.clear();
    m_nDeletedInView = (size_t)std::count(m_deleted.begin(), m_deleted.end(), (uint8_t)1);
    return;
  }
  const std::vector<uint32_t>* candidates = nullptr;
  for (const BoundTerm& term : terms)
    if ((candidates = Lookup(term)) != nullptr) break;
  std::vector<uint32_t> view;
  if (candidates != nullptr) {
    for (uint32_t r : *candidates)
      if (!m_deleted[r] && MatchesAll(terms, r)) view.push_back(r);
  } else {
    for (uint32_t r = 0; r < RowCount(); ++r)
      if (!m_deleted[r] && MatchesAll(terms, r)) view.push_back(r);
  }
  m_view.swap(view);
  m_bAllRows = false;
  m_nDeletedInView = 0;
}

void CADOCursor::SetFilter(std::string_view filter) {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  CommitPendingBeforeMove();
  // Parse and bind first: a filter that is refused leaves the old one.
  Bind(ParseFilter(filter, false));
  m_strFilter.assign(filter);
  ApplyFilter();
  m_nPos = 0;
}

bool CADOCursor::Find(std::string_view criterion, int nDirection) {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  if (nDirection < 0 && m_eMode == ForwardOnly) ThrowError(kErrCantScrollBack, "The recordset moves forward only");
  const std::vector<BoundTerm> terms = Bind(ParseFilter(criterion, true));
  if (terms.empty()) ThrowError(kErrBadArgument, "The criterion is empty");
  CommitPendingBeforeMove();
  const long n = (long)ViewSize();
  const bool bForward = nDirection >= 0;
  long nStart = m_nPos;
  if (bForward) {
    if (nStart < 0) nStart = 0;
    if (nStart >= n) { m_nPos = n; return false; }
  } else {
    if (nStart >= n) nStart = n - 1;
    if (nStart < 0) { m_nPos = -1; return false; }
  }
  if (const std::vector<uint32_t>* list = Lookup(terms[0])) {
    const uint32_t nStartRow = RowAt(nStart);
    if (bForward) {
      for (auto it = std::lower_bound(list->begin(), list->end(), nStartRow); it != list->end(); ++it) {
        if (m_deleted[*it]) continue;
        long p = PosOfRow(*it);
        if (p >= 0) { m_nPos = p; return true; }
      }
    } else {
      for (auto it = std::upper_bound(list->begin(), list->end(), nStartRow); it != list->begin();) {
        --it;
        if (m_deleted[*it]) continue;
        long p = PosOfRow(*it);
        if (p >= 0) { m_nPos = p; return true; }
      }
    }
  } else {
    for (long p = nStart; p >= 0 && p < n; p += bForward ? 1 : -1) {
      const uint32_t r = RowAt(p);
      if (!m_deleted[r] && MatchesAll(terms, r)) { m_nPos = p; return true; }
    }
  }
  m_nPos = bForward ? n : -1;
  return false;
}

// ---------------------------------------------------------------------------
// Writes

void CADOCursor::BeginAdd() {
  RequireWritable();
  CommitPendingBeforeMove();
  const size_t n = m_columns.size();
  m_pending = Pending();
  m_pending.bActive = true;
  m_pending.bNew = true;
  m_pending.values.assign(n, CADOVariant());
  m_pending.assigned.assign(n, 0);
  m_pending.chunkStarted.assign(n, 0);
}

void CADOCursor::BeginEdit() {
  if (m_pending.bActive) return;
  RequireWritable();
  RequireRow();
  const size_t n = m_columns.size();
  m_pending = Pending();
  m_pending.bActive = true;
  m_pending.nRow = CurrentRow();
  m_pending.values.assign(n, CADOVariant());
  m_pending.assigned.assign(n, 0);
  m_pending.chunkStarted.assign(n, 0);
}

void CADOCursor::CancelPending() { m_pending = Pending(); }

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
        if (!IsRealType(v.GetType()) && v.ToInteger(n)) out = CADOVariant::MakeText(std::to_string(n));
        else if (v.ToDouble(d)) out = CADOVariant::MakeText(Fmt("%.15g", d));
        else ThrowCantConvert(col.strName);
      }
    }
  } else if (IsIntegerType(kind)) {
    int64_t n = 0;
    if (v.GetType() == CADOVariant::Text) {
      double d = 0;
      if (!ParseInt64(v.AsString(), n)) {
        if (!ParseDouble(v.AsString(), d) || std::fabs(d) > 9.0e18) ThrowCantConvert(col.strName);
        n = (int64_t)std::llround(d);
      }
    } else if (!v.ToInteger(n)) {
      ThrowCantConvert(col.strName);
    }
    auto overflow = [&]() { ThrowError(kErrDataOverflow, ("The value is too big for column " + col.strName).c_str()); };
    switch (kind) {
      case CADOVariant::I2: if (n < INT16_MIN || n > INT16_MAX) overflow(); out = CADOVariant::MakeI2((int16_t)n); break;
      case CADOVariant::UI1: if (n < 0 || n > 255) overflow(); out = CADOVariant::MakeUI1((uint8_t)n); break;
      case CADOVariant::UI4: if (n < 0 || n > (int64_t)UINT32_MAX) overflow(); out = CADOVariant::MakeUI4((uint32_t)n); break;
      case CADOVariant::I8: out = CADOVariant::MakeI8(n); break;
      case CADOVariant::Bool: out = CADOVariant::MakeBool(n != 0); break;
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
  m_pending.chunkStarted[(size_t)nCol] = 1;
}

void CADOCursor::AppendChunk(int nCol, const void* pData, size_t nLength) {
  const Column& col = m_columns[(size_t)nCol];
  if (col.eKind != CADOVariant::Bytes && col.eKind != CADOVariant::Text && col.eKind != CADOVariant::Empty)
    ThrowError(kErrCantConvert, ("AppendChunk takes a long byte or text column, not " + col.strName).c_str());
  BeginEdit();
  CADOVariant& value = m_pending.values[(size_t)nCol];
  if (!m_pending.chunkStarted[(size_t)nCol] || value.IsEmptyOrNull()) {
    value = col.eKind == CADOVariant::Text ? CADOVariant::MakeText(std::string_view((const char*)pData, nLength))
                                           : CADOVariant::MakeBytes(pData, nLength);
    m_pending.chunkStarted[(size_t)nCol] = 1;
  } else {
    value.AppendBytes(pData, nLength);
  }
  m_pending.assigned[(size_t)nCol] = 1;
}

void CADOCursor::BindForColumn(sqlite3_stmt* pStmt, int nParam, int, const CADOVariant& v) const {
  int64_t n = 0;
  double d = 0;
  switch (v.GetType()) {
    case CADOVariant::Empty: case CADOVariant::Null: sqlite3_bind_null(pStmt, nParam); break;
    case CADOVariant::Bool: sqlite3_bind_int(pStmt, nParam, v.DataWord16() != 0 ? 1 : 0); break;
    case CADOVariant::R4: case CADOVariant::R8: case CADOVariant::Date: case CADOVariant::Decimal:
      v.ToDouble(d);
      sqlite3_bind_double(pStmt, nParam, d);
      break;
    case CADOVariant::Text:
      sqlite3_bind_text(pStmt, nParam, v.AsString().data(), (int)v.AsString().size(), SQLITE_TRANSIENT);
      break;
    case CADOVariant::Bytes:
      // A zero-length blob must stay a blob, not become NULL.
      sqlite3_bind_blob(pStmt, nParam, v.AsString().empty() ? "" : v.AsString().data(), (int)v.AsString().size(),
                        SQLITE_TRANSIENT);
      break;
    default:
      v.ToInteger(n);
      sqlite3_bind_int64(pStmt, nParam, n);
      break;
  }
}

void CADOCursor::BindOriginal(sqlite3_stmt* pStmt, int nParam, uint32_t nRow, int nCol) const {
  const Cell& c = At(nRow, nCol);
  if (c.bDeferred) {
    sqlite3_bind_int64(pStmt, nParam, c.n);
    return;
  }
  switch (c.type) {
    case CADOVariant::Null: sqlite3_bind_null(pStmt, nParam); break;
    case CADOVariant::Text: sqlite3_bind_text(pStmt, nParam, c.p, (int)c.n, SQLITE_STATIC); break;
    case CADOVariant::Bytes: sqlite3_bind_blob(pStmt, nParam, c.p, (int)c.n, SQLITE_STATIC); break;
    default:
      if (IsRealType(c.type)) sqlite3_bind_double(pStmt, nParam, c.d);
      else sqlite3_bind_int64(pStmt, nParam, c.i);
      break;
  }
}

std::string CADOCursor::ReturningList() const {
  std::string list = "rowid";
  for (const Column& col : m_columns) list += ", " + QuoteIdentifier(col.strOrigin);
  return list;
}

std::string CADOCursor::LocateClause(uint32_t nRow, std::vector<int>& params) const {
  std::string where;
  for (size_t i = 0; i < m_columns.size(); ++i) {
    if (!where.empty()) where += " AND ";
    const std::string name = QuoteIdentifier(m_columns[i].strOrigin);
    where += Fmt(At(nRow, (int)i).bDeferred ? kSqlOriginalLength : kSqlOriginalIs, name.c_str());
    params.push_back((int)i);
  }
  return Fmt(kSqlWhereLocate, QuoteIdentifier(m_strTable).c_str(), where.c_str());
}

void CADOCursor::ReadReturnedRow(sqlite3_stmt* pStmt, uint32_t nRow) {
  m_rowids[nRow] = sqlite3_column_int64(pStmt, 0);
  for (size_t i = 0; i < m_columns.size(); ++i) StoreCell(pStmt, (int)i + 1, (int)i, At(nRow, (int)i));
}

void CADOCursor::UpdateNew() {
  std::string names, marks;
  std::vector<int> cols;
  for (size_t i = 0; i < m_columns.size(); ++i) {
    if (!m_pending.assigned[i]) continue;
    if (!names.empty()) { names += ", "; marks += ", "; }
    names += QuoteIdentifier(m_columns[i].strOrigin);
    marks += "?";
    cols.push_back((int)i);
  }
  const std::string table = QuoteIdentifier(m_strTable);
  const std::string returning = ReturningList();
  const std::string sql = cols.empty() ? Fmt(kSqlInsertDefaults, table.c_str(), returning.c_str())
                                       : Fmt(kSqlInsert, table.c_str(), names.c_str(), marks.c_str(), returning.c_str());
  auto lock = m_pConn->Lock();
  StatementUse use(*m_pConn, sql);
  for (size_t k = 0; k < cols.size(); ++k) BindForColumn(use.get(), (int)k + 1, cols[k], m_pending.values[(size_t)cols[k]]);
  int rc = sqlite3_step(use.get());
  if (rc != SQLITE_ROW) ThrowFromHandle(m_pConn->Handle(), rc == SQLITE_DONE ? SQLITE_INTERNAL : rc);
  // The row joins the end of the cache only once the engine has it.
  const uint32_t nRow = (uint32_t)RowCount();
  m_cells.resize(m_cells.size() + m_columns.size());
  m_rowids.push_back(kUnknownRowid);
  m_deleted.push_back(0);
  ReadReturnedRow(use.get(), nRow);
  while ((rc = sqlite3_step(use.get())) == SQLITE_ROW) {}
  if (rc != SQLITE_DONE) {
    m_cells.resize(m_cells.size() - m_columns.size());
    m_rowids.pop_back();
    m_deleted.pop_back();
    ThrowFromHandle(m_pConn->Handle(), rc);
  }
  IndexAdd(nRow);
  if (!m_bAllRows) m_view.push_back(nRow);
  m_nPos = PosOfRow(nRow);
}

void CADOCursor::UpdateExisting() {
  const uint32_t nRow = m_pending.nRow;
  std::string set, where;
  std::vector<int> cols, originals;
  for (size_t i = 0; i < m_columns.size(); ++i) {
    if (!m_pending.assigned[i]) continue;
    if (!set.empty()) set += ", ";
    set += QuoteIdentifier(m_columns[i].strOrigin) + " = ?";
    cols.push_back((int)i);
  }
  if (cols.empty()) return;
  if (m_rowids[nRow] != kUnknownRowid) {
    where = kSqlWhereRowid;
    for (int c : cols) {
      where += " AND ";
      where += Fmt(At(nRow, c).bDeferred ? kSqlOriginalLength : kSqlOriginalIs,
                   QuoteIdentifier(m_columns[(size_t)c].strOrigin).c_str());
      originals.push_back(c);
    }
  } else {
    where = LocateClause(nRow, originals);
  }
  const std::string sql = Fmt(kSqlUpdate, QuoteIdentifier(m_strTable).c_str(), set.c_str(), where.c_str(),
                              ReturningList().c_str());
  auto lock = m_pConn->Lock();
  StatementUse use(*m_pConn, sql);
  int p = 1;
  for (int c : cols) BindForColumn(use.get(), p++, c, m_pending.values[(size_t)c]);
  if (m_rowids[nRow] != kUnknownRowid) sqlite3_bind_int64(use.get(), p++, m_rowids[nRow]);
  for (int c : originals) BindOriginal(use.get(), p++, nRow, c);

  int rc = sqlite3_step(use.get());
  if (rc == SQLITE_DONE)
    ThrowError(kErrRowChanged, "The row was changed or deleted by another user since it was read", kEngineSource);
  if (rc != SQLITE_ROW) ThrowFromHandle(m_pConn->Handle(), rc);
  // Read the new values into a scratch row, so the cache only changes once
  // the statement has finished.
  std::vector<Cell> before(m_cells.begin() + (ptrdiff_t)(nRow * m_columns.size()),
                           m_cells.begin() + (ptrdiff_t)((nRow + 1) * m_columns.size()));
  const int64_t nOldRowid = m_rowids[nRow];
  for (size_t col = 0; col < m_indexes.size(); ++col)
    if (m_indexes[col]) IndexRemove(nRow, (int)col);
  ReadReturnedRow(use.get(), nRow);
  while ((rc = sqlite3_step(use.get())) == SQLITE_ROW) {}
  if (rc != SQLITE_DONE) {
    std::copy(before.begin(), before.end(), m_cells.begin() + (ptrdiff_t)(nRow * m_columns.size()));
    m_rowids[nRow] = nOldRowid;
    for (size_t col = 0; col < m_indexes.size(); ++col)
      if (m_indexes[col]) IndexInsert(nRow, (int)col);
    ThrowFromHandle(m_pConn->Handle(), rc);
  }
  for (size_t col = 0; col < m_indexes.size(); ++col)
    if (m_indexes[col]) IndexInsert(nRow, (int)col);
}

void CADOCursor::Update() {
  if (!m_pending.bActive) return;
  try {
    RequireWritable();
    if (m_pending.bNew) UpdateNew();
    else UpdateExisting();
  } catch (...) {
    m_pending = Pending();
    throw;
  }
  m_pending = Pending();
}

bool CADOCursor::DeleteCurrent() {
  RequireWritable();
  if (m_pending.bActive) {
    const bool bNew = m_pending.bNew;
    m_pending = Pending();
    // Deleting a row that was never written is cancelling it.
    if (bNew) return true;
  }
  RequireRow();
  const uint32_t nRow = CurrentRow();
  std::vector<int> originals;
  const std::string where = m_rowids[nRow] != kUnknownRowid ? std::string(kSqlWhereRowid) : LocateClause(nRow, originals);
  const std::string sql = Fmt(kSqlDelete, QuoteIdentifier(m_strTable).c_str(), where.c_str());
  auto lock = m_pConn->Lock();
  StatementUse use(*m_pConn, sql);
  int p = 1;
  if (m_rowids[nRow] != kUnknownRowid) sqlite3_bind_int64(use.get(), p++, m_rowids[nRow]);
  for (int c : originals) BindOriginal(use.get(), p++, nRow, c);
  sqlite3* db = m_pConn->Handle();
  int rc = sqlite3_step(use.get());
  if (rc != SQLITE_DONE) ThrowFromHandle(db, rc);
  const bool bDeleted = sqlite3_changes(db) > 0;
  m_deleted[nRow] = 1;
  ++m_nDeletedInView;
  return bDeleted;
}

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
