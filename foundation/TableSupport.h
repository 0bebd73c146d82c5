// Helpers shared by the table recordsets (folder, file, category and
// property tables): the path rules of the folder and category trees, a tree
// rename in one transaction, and the typed column transfers of their
// ExchangeFields. Internal to foundation/ and to the file-operation layer
// above it (fileops/), which applies the same path rules to the paths a host
// hands over.
#pragma once

#include "foundation/ADORecordset.h"
#include "foundation/ADOTransaction.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/base/CaseFold.h"

namespace qdtab {

// Ends a multi-row change whose Update or AddNew the engine refused without
// throwing, so that the transaction is rolled back like any engine error.
[[noreturn]] inline void ThrowRefused() { throw new CADOException((int)qd::db::kErrFail); }

// A folder or category path as the tables keep it: no trailing backslash.
inline CString StoredPath(LPCTSTR lpszPath) {
  CString strPath(lpszPath);
  DelLastBackslash(strPath);
  return strPath;
}

// TRUE when strPath is strRoot itself or lies beneath it (strRoot followed
// by a backslash), ignoring case: C:\Docs\2004 lies beneath C:\Docs, while
// C:\Docs2 does not.
inline BOOL IsInTree(const CString& strPath, const CString& strRoot) {
  const int nRoot = strRoot.GetLength();
  if (nRoot == 0 || strPath.GetLength() < nRoot) return FALSE;
  if (!qd::EqualFolded(strPath.view().substr(0, (size_t)nRoot), strRoot.view())) return FALSE;
  return strPath.GetLength() == nRoot || strPath[nRoot] == '\\';
}

// The name a row retired by a tree rename takes (see RenameTreeRows): no
// drive path, UNC path or FTP folder begins with ':', so no lookup of a
// folder or category ever finds it again, and the row's id keeps it unique
// under the path key. The old name is kept after it, for whoever reads the
// table.
inline CString RetiredPath(long lID, const CString& strPath) {
  CString strRetired;
  strRetired.Format(":retired:%d:%s", (int)lID, (LPCTSTR)strPath);
  return strRetired;
}

// The table and columns of a tree of paths (folder_info, category_keyword).
struct TreeTable {
  const char* pszTable;  // "folder_info"
  const char* pszPath;   // the path column, compared ignoring case
  const char* pszID;     // the autonumber key
  const char* pszMark;   // the column that -1 marks deleted
};

// Renames, inside one transaction, every row of the table whose path is
// strOld or lies beneath it (strOld followed by a backslash, ignoring
// case): the strOld part of the path becomes strNew. The engine does the
// work in two statements that read only the rows of the two trees (a range
// of the path key), so a tree of a thousand rows costs the same in a table
// of a hundred thousand as in one of a thousand.
//
// Rows that already answer for the new paths (a folder once catalogued
// there, gone since) would stand beside the renamed ones, and a lookup
// would find the older row first: so every row at strNew or beneath it
// that is not itself being renamed is retired first, in the same
// transaction: marked -1 and given its RetiredPath; it keeps its id and
// data and is never found by path again. A rename of letter case only
// retires nothing. Rows another connection or process wrote are seen, as
// the statements run under the write lock.
//
// Afterwards rs is closed, so its next operation reads the rows as they
// are now. An engine error rolls every row back, so a tree is never left
// half renamed; it is reported, and the answer is FALSE. Empty paths are
// refused: an empty old path would take every UNC path ("\\\\server\\...")
// as lying beneath it.
BOOL RenameTreeRows(CADORecordset& rs, const TreeTable& table, LPCTSTR lpszOldPath, LPCTSTR lpszNewPath);

// 16-bit columns travel through the int overloads (the low 16 bits).
inline void Load16(CADORecordset& rs, LPCTSTR lpszColumn, short& nValue) {
  int n = 0;
  rs.GetFieldValue(lpszColumn, n);
  nValue = (short)n;
}
inline void Store16(CADORecordset& rs, LPCTSTR lpszColumn, short nValue) {
  rs.SetFieldValue(lpszColumn, (int)nValue);
}
// 32-bit columns travel through the long overloads.
inline void Load32(CADORecordset& rs, LPCTSTR lpszColumn, long& lValue) {
  long l = 0;
  rs.GetFieldValue(lpszColumn, l);
  lValue = l;
}
inline void Store32(CADORecordset& rs, LPCTSTR lpszColumn, long lValue) {
  rs.SetFieldValue(lpszColumn, lValue);
}

}  // namespace qdtab
