// CADOCursor: filters and finds, bound to the columns, and the per-column
// indexes that answer a lookup of one value.
#include "foundation/ADOCursor.h"

#include <algorithm>

#include "foundation/ADOCursorInternal.h"
#include "foundation/ADOErrors.h"
#include "platform/base/CaseFold.h"

using namespace qd::db;
using namespace qd::db::cursor_detail;

namespace {

// Binds parsed filter and find terms to columns, then uses them to build the view or move the
// position. Bind resolves names and values once; Matches tests one cell and MatchesAll a whole
// row. Lookup can replace a full scan with the sorted row list of a column index, which IndexOf
// builds from the cached cells on first need. Those lists keep deleted rows, so ApplyFilter and
// Find check m_deleted themselves. A built index must follow the cells: IndexRemove runs before a
// cell changes, IndexInsert after.
bool IsNumericKind(CADOVariant::Type k) { return IsIntegerType(k) || IsRealType(k); }

}  // namespace

// One term ready to test against cells. The flags tell which value is set: strFolded when bNumeric
// is false, dValue when it is true, and nValue as well when bIntegral is set.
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
    // For a column of kind Empty the spelling of the value decides: 5 compares as a number, a
    // quoted 5 as text.
    b.bNumeric = IsNumericKind(kind) || (kind == CADOVariant::Empty && !term.bQuoted);
    if (b.bNumeric) {
      if (term.op == FilterTerm::Like) ThrowError(kErrBadArgument, "LIKE compares text columns only");
      // A whole number fills both fields, to meet integer cells exactly and real cells as a
      // double. For 2.5 ParseInt64 stops at the point and fails, so ParseDouble supplies 2.5 and
      // bIntegral stays false.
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
    // Integers are compared without a detour through double, which would make 9007199254740993
    // equal to 9007199254740992.
    if (IsIntegerType(c.type) && term.bIntegral) {
      cmp = c.i < term.nValue ? -1 : (c.i > term.nValue ? 1 : 0);
    } else if (IsIntegerType(c.type) || IsRealType(c.type)) {
      double d = IsIntegerType(c.type) ? (double)c.i : c.d;
      cmp = d < term.dValue ? -1 : (d > term.dValue ? 1 : 0);
    } else {
      // A null or text cell fails a numeric term under any operator, so Ne does not select nulls
      // either.
      return false;
    }
  } else {
    if (c.type != CADOVariant::Text) return false;
    const std::string folded = qd::FoldCase(std::string_view(c.p, c.n));
    if (term.op == FilterTerm::Like) {
      switch (term.eLike) {
        // A text shorter than the prefix is compared as it is and so differs: "ab" does not match
        // the prefix "abc".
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

// Gives the column's index, building it on the first call, or null for a column that is neither
// text nor integer.
CADOCursor::ColumnIndex* CADOCursor::IndexOf(int nCol) {
  const CADOVariant::Type kind = m_columns[(size_t)nCol].eKind;
  const bool bText = kind == CADOVariant::Text;
  if (!bText && !IsIntegerType(kind)) return nullptr;
  if (m_indexes.size() != m_columns.size()) m_indexes.resize(m_columns.size());
  std::unique_ptr<ColumnIndex>& slot = m_indexes[(size_t)nCol];
  if (!slot) {
    // The slot has to be filled before the loop, because IndexInsert reaches the index through
    // m_indexes.
    slot.reset(new ColumnIndex);
    slot->bText = bText;
    for (uint32_t r = 0; r < RowCount(); ++r) IndexInsert(r, nCol);
  }
  return slot.get();
}

// Files the row under its cell's present value. The row must not be in that list yet, or it would
// appear twice.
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
  // New rows have the highest number and are appended. An edited row may belong in the middle: 7
  // goes into 2, 5, 9 before the 9.
  if (list->empty() || list->back() < nRow) list->push_back(nRow);
  else list->insert(std::lower_bound(list->begin(), list->end(), nRow), nRow);
}

// Finds the list by the cell's present value, so it must run while the old value is still in the
// cell. A list that becomes empty stays in the map.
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

// Columns without an index are passed over; IndexOf will pick the row up if it builds one later.
void CADOCursor::IndexAdd(uint32_t nRow) {
  for (size_t col = 0; col < m_indexes.size(); ++col)
    if (m_indexes[col]) IndexInsert(nRow, (int)col);
}

// Null means the index cannot answer and the caller must scan; an empty list means that no row
// holds the value. The pointer leads into the index itself, so it is for use before the cells
// change.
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
    // An unfiltered view still counts deleted rows as positions, so their number is taken afresh.
    m_nDeletedInView = (size_t)std::count(m_deleted.begin(), m_deleted.end(), (uint8_t)1);
    return;
  }
  const std::vector<uint32_t>* candidates = nullptr;
  // The first term an index can answer narrows the rows; MatchesAll still tests the other terms on
  // them.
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
  // Both ways of filling the view go in ascending row order, which the binary search in PosOfRow
  // relies on.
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

// Searches from the current row, that row included, and stops on the first match. Without a match
// the position ends past the last row, or before the first when searching backward.
bool CADOCursor::Find(std::string_view criterion, int nDirection) {
  if (!m_bOpen) ThrowError(kErrObjectClosed, "The recordset is closed");
  if (nDirection < 0 && m_eMode == ForwardOnly) ThrowError(kErrCantScrollBack, "The recordset moves forward only");
  const std::vector<BoundTerm> terms = Bind(ParseFilter(criterion, true));
  if (terms.empty()) ThrowError(kErrBadArgument, "The criterion is empty");
  CommitPendingBeforeMove();
  // Size and position are read after the pending write, since writing a new row changes both.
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
  // The index lists row numbers, not positions, so the start is turned into a row and each hit
  // back into a position. PosOfRow gives -1 for a row the filter hides.
  if (const std::vector<uint32_t>* list = Lookup(terms[0])) {
    const uint32_t nStartRow = RowAt(nStart);
    if (bForward) {
      for (auto it = std::lower_bound(list->begin(), list->end(), nStartRow); it != list->end(); ++it) {
        if (m_deleted[*it]) continue;
        long p = PosOfRow(*it);
        if (p >= 0) { m_nPos = p; return true; }
      }
    } else {
      // With rows 2, 5, 9 and start row 5, upper_bound points at 9 and the first step back lands
      // on 5, so the start row is tested here too.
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
