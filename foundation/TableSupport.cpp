// The tree rename of the table recordsets (see TableSupport.h): two UPDATE
// statements with bound paths, run by the engine inside one transaction.
#include "foundation/TableSupport.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "foundation/ADOConnection.h"
#include "foundation/ADOErrors.h"
#include "foundation/db/Engine.h"
#include "platform/com/ComError.h"

namespace qdtab {

namespace {

// The rows of a tree whose root is bound as parameter number %2$d: the root
// itself, or a path that begins with it and a backslash. The comparisons
// are the column's own (letter case folded), so the second test is a range
// of the path key's order: every folded text that begins with "root\" sorts
// from "root\" up to "root]" (']' follows '\'), and the engine reads only
// the tree's rows.
constexpr char kInTree[] = "(%1$s = ?%2$d OR (%1$s >= (?%2$d || '\\') AND %1$s < (?%2$d || ']')))";
// Rows in the tree of ?1 (the new path) but not in that of ?2 (the old).
constexpr char kSqlRetire[] = "UPDATE %1$s SET %3$s = -1, %2$s = ':retired:' || %4$s || ':' || %2$s WHERE %5$s AND NOT %6$s";
// Rows in the tree of ?1 (the old path) take ?2 (the new one) as their root.
constexpr char kSqlRename[] = "UPDATE %1$s SET %2$s = ?2 || substr(%2$s, length(?1) + 1) WHERE %3$s";

// The statement text in full, however long the table's names make it.
std::string Fmt(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  va_list again;
  va_copy(again, args);
  const int nLength = std::vsnprintf(nullptr, 0, pszFormat, args);
  va_end(args);
  std::string text(nLength > 0 ? static_cast<size_t>(nLength) : 0, '\0');
  if (nLength > 0) std::vsnprintf(text.data(), text.size() + 1, pszFormat, again);
  va_end(again);
  return text;
}

void Run(CADOConnection& conn, const std::string& sql, const CString& strFirst, const CString& strSecond) {
  qd::db::StatementUse use(conn, sql);
  use->BindText(1, strFirst, (size_t)strFirst.GetLength());
  use->BindText(2, strSecond, (size_t)strSecond.GetLength());
  while (use->Step()) {}
}

}  // namespace

BOOL RenameTreeRows(CADORecordset& rs, const TreeTable& table, LPCTSTR lpszOldPath, LPCTSTR lpszNewPath) {
  const CString strOld = StoredPath(lpszOldPath);
  const CString strNew = StoredPath(lpszNewPath);
  if (strOld.IsEmpty() || strNew.IsEmpty()) return FALSE;
  CADOTransaction trans(rs);
  try {
    CADOConnection* pConn = rs.GetActiveConnection();
    if (pConn == nullptr) throw new CADOException((int)qd::db::kErrConnectionClosed);
    trans.Begin();
    try {
      auto lock = pConn->Lock();
      if (!qd::EqualFolded(strOld.view(), strNew.view())) {
        const std::string inNew = Fmt(kInTree, table.pszPath, 1);
        const std::string inOld = Fmt(kInTree, table.pszPath, 2);
        Run(*pConn, Fmt(kSqlRetire, table.pszTable, table.pszPath, table.pszMark, table.pszID, inNew.c_str(), inOld.c_str()),
            strNew, strOld);
      }
      const std::string inOld = Fmt(kInTree, table.pszPath, 1);
      Run(*pConn, Fmt(kSqlRename, table.pszTable, table.pszPath, inOld.c_str()), strOld, strNew);
    } catch (const _com_error& e) {
      qd::db::ThrowAdoException(e, pConn->GetHostPath());
    }
    trans.Commit();
    // The cache holds the old paths; the next operation reads the rows anew.
    rs.Close();
    return TRUE;
  } catch (CException* e) {
    return trans.Fail(e);
  }
}

}  // namespace qdtab
