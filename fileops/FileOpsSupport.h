// What the file-operation exports share: the path rules they apply to the
// paths a host hands them after it changed the disk (no directory need
// exist any more), the folder item of a file's directory (the one the host
// shows, used in place, or one built for the call), and the catalogues that
// hold the rows of a folder tree.
//
// Host's thread only. Paths are Windows paths.
#pragma once

#include <vector>

#include "platform/mfc/Afx.h"

class CDBManager;
class CItemFolder;
class CListedNames;

namespace qd::fileops {

// The path with "." and ".." resolved, '/' read as '\', repeated and
// trailing backslashes removed: "C:\A\.\B\..\C\" -> "C:\A\C". The root
// ("C:" or "\\server\share") stays; empty for an empty path, one that is
// neither a drive nor a UNC path, or one whose ".." climbs above its root.
CString ResolvePath(const CString& strPath);

// TRUE for a resolved path that is a root: a drive ("C:") or a UNC share
// ("\\server\share"), or less.
BOOL IsRootPath(const CString& strResolved);

// TRUE when strPath is strRoot itself or lies beneath it, ignoring case
// (C:\Docs\2004 lies beneath C:\Docs, C:\Docs2 does not).
BOOL IsSameOrBeneath(const CString& strPath, const CString& strRoot);

// TRUE for a path strictly below the category root (kind 8), ignoring case.
// Unlike _IsCategoryFolder it asks the disk nothing: the host has renamed
// or deleted the directory before it calls.
BOOL IsBelowCategoryRoot(const CString& strPath);

// TRUE for a file name the catalogue can hold a row of: not empty, not "."
// or "..", no separator, wildcard, control character or any of : " < > |
// (names no Windows path holds, which the folder listing never shows; a
// wildcard would let the directory search find another file).
BOOL IsCatalogueName(const CString& strName);

// Splits a file path a host hands over into its directory (no trailing
// backslash) and name. FALSE for an empty path, one ending in a backslash,
// one whose name IsCatalogueName refuses, or one that names a directory.
// pDirectories, when given, rules out paths that are no directory for a
// caller splitting many paths of a few directories.
BOOL SplitFilePath(const CString& strFilePath, CString& strDir, CString& strName,
                   CListedNames* pDirectories = NULL);

// The folder item of a file's directory: pOwner's m_pCurFolder when its path
// equals strDir ignoring case (used in place: the host shows it), otherwise
// one built with QDDB_CreateFolder(strDir, bCreate, TRUE), released with
// this object (also when an exception passes). Get() is NULL when none
// could be had. Exceptions of the build pass to the caller.
class CFolderOfFile {
 public:
  CFolderOfFile(CDBManager* pOwner, const CString& strDir, BOOL bCreate);
  ~CFolderOfFile();
  CFolderOfFile(const CFolderOfFile&) = delete;
  CFolderOfFile& operator=(const CFolderOfFile&) = delete;

  CItemFolder* Get() const { return m_pFolder; }
  // TRUE when the folder was built here (and is released here).
  BOOL IsBuilt() const { return m_bBuilt; }

 private:
  CItemFolder* m_pFolder = NULL;  // owned when m_bBuilt
  BOOL m_bBuilt = FALSE;
};

// The managers of the catalogues that may hold rows of the folder tree at
// strRoot, strRoot's own first (GetDBManagerByPath), then the default
// catalogue's, then the catalogue of each shared folder (own QD70.mdb) at
// or beneath strRoot on disk; each once. The registry owns them.
std::vector<CDBManager*> CataloguesOfTree(const CString& strRoot);

}  // namespace qd::fileops
