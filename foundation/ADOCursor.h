// CADOCursor: the engine cursor behind a CADORecordset, a client-side cache
// in the manner of the platform's client cursors.
//
// Opening runs the query once and keeps its rows in query order. A filter
// is a view over the cache (the rows it hides keep their order); positions
// are places in the view; bookmarks are places in the cache, so they stay
// good across filters until the next Requery. Find and a filter on a column
// equal to a value look the value up in a per-column index built on first
// use, instead of walking the rows.
//
// Writes go to the engine at once, one row, with bound values: a new row is
// inserted and joins the end of the cache (and of the current view); a
// change updates the row under optimistic locking: the WHERE holds the key
// and the values as read of every column the change assigns, so a row that
// another recordset or process changed in one of those columns since it was
// read matches nothing and the update fails with kErrRowChanged. Each write
// reads the row back (RETURNING), so the cache holds what the engine now
// stores. Long byte values above a small size are fetched when asked for,
// not kept in the cache.
//
// Errors are thrown as _com_error with the codes of ADOErrors.h. Not
// thread-safe by itself: its CADORecordset serialises every call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/ADOFilter.h"
#include "foundation/ADOVariant.h"

class CADOConnection;
namespace qd::db {
class EngineStatement;
}  // namespace qd::db

class CADOCursor {
 public:
  enum Mode {
    Dynamic,      // options 0 and 1
    Keyset,       // option 2: a table by name
    ForwardOnly,  // option 3: read-only, moves forward only, no count
  };

  // A cache place, valid for the cache generation it was taken in.
  struct Bookmark {
    uint64_t nGeneration = 0;  // 0: none
    uint32_t nRow = 0;
  };

  CADOCursor();
  ~CADOCursor();
  CADOCursor(const CADOCursor&) = delete;
  CADOCursor& operator=(const CADOCursor&) = delete;

  // Runs `sql` (one query; anything that would write is refused with
  // kErrCommand) and caches its rows; the cursor then stands on the first
  // row. pConn is shared, not owned (the recordset holds the reference).
  void Open(CADOConnection* pConn, const std::string& sql, Mode mode);
  // Drops the cache and any pending change. Never throws.
  void Close();
  bool IsOpen() const { return m_bOpen; }
  // Runs the query again; the filter stays, the cursor goes to the first row.
  void Requery();

  bool IsBOF() const;
  bool IsEOF() const;
  void MoveFirst();
  void MoveNext();       // kErrNoCurrentRow at EOF
  void MovePrevious();   // kErrNoCurrentRow at BOF; kErrCantScrollBack forward-only
  void MoveLast();       // kErrCantScrollBack forward-only
  // Visible rows, or -1 on a forward-only cursor (no count available).
  long GetRecordCount() const;

  // Column index by name ignoring case, or -1.
  int FindColumn(std::string_view name) const;
  int GetColumnCount() const { return (int)m_columns.size(); }
  // The value of a column in the current row: the pending value when a
  // change is pending. kErrNoCurrentRow / kErrDeletedRow without a row.
  CADOVariant GetValue(int nCol);
  // Length in bytes of the current value (text or bytes), 0 for NULL/empty.
  long GetActualSize(int nCol);

  // Replaces the filter; "" removes it. Stands on the first visible row.
  void SetFilter(std::string_view filter);
  // Searches from the current row (inclusive) for the first row matching
  // the criterion, forward (nDirection 1) or backward (-1). true: standing
  // on it; false: at EOF (forward) or BOF (backward).
  bool Find(std::string_view criterion, int nDirection);

  Bookmark GetBookmark() const;  // kErrNoCurrentRow off a row
  // The current row's place in the view, counted from 1, as the platform's
  // cursor reports it; kPosBOF / kPosEOF off a row, kPosUnknown when closed.
  static constexpr long kPosUnknown = -1, kPosBOF = -2, kPosEOF = -3;
  long GetAbsolutePosition() const;
  // Moves to place nPos (from 1) of the view, committing a pending change
  // first as every move does. false, and no move, when nPos is outside the
  // view or its row has been deleted.
  bool SetAbsolutePosition(long nPos);
  // false when the bookmark is from an earlier generation, or its row is
  // deleted or not visible through the current filter.
  bool GoBookmark(const Bookmark& bookmark);

  // ---- changes ------------------------------------------------------------
  // A new row with every column missing becomes current and pending.
  void BeginAdd();
  // Makes the current row's change pending (no-op when one already is).
  void BeginEdit();
  bool HasPending() const { return m_pending.bActive; }
  bool PendingIsNew() const { return m_pending.bActive && m_pending.bNew; }
  // Sets a column of the pending row, converted to the column's type
  // (kErrCantConvert, kErrDataOverflow when it cannot be). No pending row:
  // the current row's change becomes pending.
  void SetValue(int nCol, const CADOVariant& value);
  // Appends bytes to a long byte column of the pending row; the first append
  // to a column since the change began replaces its value.
  void AppendChunk(int nCol, const void* pData, size_t nLength);
  // Writes the pending row (nothing pending: nothing happens). On any
  // failure the pending change is dropped and the error thrown.
  void Update();
  void CancelPending();
  // Deletes the current row in the engine at once. false when the row was no
  // longer there; it leaves the view either way.
  bool DeleteCurrent();

  // Bytes the cache holds, for measurements.
  size_t MemoryUsed() const;

 private:
  struct Column {
    std::string strName;        // as the query named it
    std::string strFolded;      // for lookups by name
    std::string strOrigin;      // column of the table it comes from; empty: an expression
    CADOVariant::Type eKind;    // from the declared type; Empty: as stored
    uint8_t nScale = 0;         // Decimal
  };
  // One cached value, 16 bytes. Text and bytes live in the arena; a long
  // byte value with p == nullptr and bDeferred is fetched on demand.
  struct Cell {
    union {
      int64_t i;
      double d;
      const char* p;
    };
    uint32_t n;      // text/bytes length
    uint8_t type;    // CADOVariant::Type
    uint8_t bDeferred;
    uint16_t unused;
  };
  struct Pending {
    bool bActive = false;
    bool bNew = false;
    uint32_t nRow = 0;                    // the row changed (not for a new row)
    std::vector<CADOVariant> values;      // per column
    std::vector<uint8_t> assigned;        // per column: set during this change
    std::vector<uint8_t> chunkStarted;    // per column: AppendChunk replaced the value
  };
  struct BoundTerm;
  struct ColumnIndex;
  class Arena;

  void LoadRows(qd::db::EngineStatement* pStmt);
  void DescribeColumns(qd::db::EngineStatement* pStmt);
  void StoreCell(qd::db::EngineStatement* pStmt, int nStmtCol, int nCol, Cell& cell);
  CADOVariant CellValue(uint32_t nRow, int nCol);
  void Reset();

  size_t RowCount() const { return m_rowids.size(); }
  Cell& At(uint32_t nRow, int nCol) { return m_cells[(size_t)nRow * m_columns.size() + (size_t)nCol]; }
  const Cell& At(uint32_t nRow, int nCol) const { return m_cells[(size_t)nRow * m_columns.size() + (size_t)nCol]; }
  size_t ViewSize() const { return m_bAllRows ? RowCount() : m_view.size(); }
  uint32_t RowAt(long nPos) const { return m_bAllRows ? (uint32_t)nPos : m_view[(size_t)nPos]; }
  long PosOfRow(uint32_t nRow) const;  // -1 when not visible
  bool OnRow() const;
  uint32_t CurrentRow() const;         // requires OnRow()
  void RequireRow() const;
  void RequireWritable() const;
  void CommitPendingBeforeMove();
  void SkipDeleted(int nStep);

  std::vector<BoundTerm> Bind(const qd::db::FilterExpr& expr) const;
  bool Matches(const BoundTerm& term, uint32_t nRow) const;
  bool MatchesAll(const std::vector<BoundTerm>& terms, uint32_t nRow) const;
  const std::vector<uint32_t>* Lookup(const BoundTerm& term);
  ColumnIndex* IndexOf(int nCol);
  void IndexAdd(uint32_t nRow);
  void IndexRemove(uint32_t nRow, int nCol);
  void IndexInsert(uint32_t nRow, int nCol);
  void ApplyFilter();

  void BindOriginal(qd::db::EngineStatement* pStmt, int nParam, uint32_t nRow, int nCol) const;
  void BindForColumn(qd::db::EngineStatement* pStmt, int nParam, int nCol, const CADOVariant& value) const;
  std::string ReturningList() const;
  std::string RowId() const;           // the engine's expression for the row id
  std::string OriginalIs(uint32_t nRow, int nCol) const;  // "still holds the value as read"
  std::string LocateClause(uint32_t nRow, std::vector<int>& params) const;
  void ReadReturnedRow(qd::db::EngineStatement* pStmt, uint32_t nRow);
  void UpdateNew();
  void UpdateExisting();
  std::string FetchDeferred(uint32_t nRow, int nCol);

  CADOConnection* m_pConn = nullptr;   // shared; the recordset holds a reference
  std::string m_strSql;                // the query as run
  Mode m_eMode = Dynamic;
  bool m_bOpen = false;
  uint64_t m_nGeneration = 0;          // bumped by every load

  std::vector<Column> m_columns;
  std::unordered_map<std::string, int> m_columnByName;  // folded name -> index
  std::string m_strTable;              // the one table all columns come from; empty: not updatable
  int m_nKeyCol = -1;                  // the column that is the table's row id, or -1
  std::string m_strKeyName;            // the table's integer key column; empty: none

  std::vector<Cell> m_cells;           // RowCount() x columns, row-major
  std::vector<int64_t> m_rowids;       // engine row id per row; INT64_MIN unknown
  std::vector<uint8_t> m_deleted;      // per row
  std::unique_ptr<Arena> m_pArena;     // text and bytes of m_cells

  bool m_bAllRows = true;              // no filter: the view is every row
  std::vector<uint32_t> m_view;        // filtered view: rows in cache order
  size_t m_nDeletedInView = 0;         // deleted rows still listed in the view
  std::string m_strFilter;             // kept for Requery
  long m_nPos = 0;                     // place in the view; -1 BOF, ViewSize() EOF
  std::vector<std::unique_ptr<ColumnIndex>> m_indexes;  // per column, built on use

  Pending m_pending;
  // The INSERT and UPDATE texts made so far, by the columns they write (and
  // how each is compared): a walk that rewrites one column of every row
  // makes its statement once, not once a row.
  std::unordered_map<std::string, std::string> m_writeSql;
  const std::string& WriteSql(const std::string& key, const std::function<std::string()>& make);
};
