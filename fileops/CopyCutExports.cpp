// The catalogue's side of the host's copies and moves of files and
// folders: QDDB_CopyCutDB, QDDB_CopyCutDBForCheck, QDDB_CopyCutFilesDB and
// QDDB_CopyCutFoldersDB. The host has copied or moved on disk already; each
// copy's entry takes its source's data, and on a move a source's entry
// leaves once its copy holds that data.
//
// The callers' lists are read, never changed. An entry that is no full
// file path is passed over. Database errors of one group do not stop the
// others: the first is thrown once every folder and pair the call made is
// released.
//
// Host's thread only.
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "fileops/CopyCutSupport.h"
#include "fileops/FileOpsSupport.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "items/ListedNames.h"
#include "platform/mfc/Exception.h"
#include "platform/qdcommon/QDCommon.h"

using namespace qd::fileops;

namespace {

// One pair of the lists, resolved.
struct CopyEntry {
  CString strSourceDir, strSourceName;
  CString strDestDir, strDestName;
};

// The pairs of two lists taken together, those that are no full file paths
// or name one path twice left out.
std::vector<CopyEntry> ResolveEntries(CStringList& listDest, CStringList& listSource) {
  std::vector<CopyEntry> entries;
  CListedNames directories(true);
  POSITION posDest = listDest.GetHeadPosition();
  POSITION posSource = listSource.GetHeadPosition();
  while (posDest != NULL && posSource != NULL) {
    const CString strDest = listDest.GetNext(posDest);
    const CString strSource = listSource.GetNext(posSource);
    CopyEntry e;
    if (!SplitCopyPath(strSource, e.strSourceDir, e.strSourceName, &directories) ||
        !SplitCopyPath(strDest, e.strDestDir, e.strDestName, &directories))
      continue;
    // A file copied onto itself has no copy to take its data.
    if (e.strSourceDir.CompareNoCase(e.strDestDir) == 0 && e.strSourceName.CompareNoCase(e.strDestName) == 0)
      continue;
    entries.push_back(e);
  }
  return entries;
}

// One group: entries [first, last) share their source and destination
// directories.
void CopyGroup(CCopyFolders& folders, const std::vector<CopyEntry>& entries, size_t first, size_t last, BOOL bMove,
               BOOL bTell) {
  CItemFolder* pDest = folders.Get(entries[first].strDestDir);
  if (pDest == NULL) return;
  CItemFolder* pSource = folders.Get(entries[first].strSourceDir);
  if (pSource == NULL) return;
  CCopyPairs pairs;
  CItemsByName items(pSource);
  for (size_t i = first; i < last; ++i)
    if (CItemFile* pItem = items.Find(entries[i].strSourceName)) pairs.Add(pItem, entries[i].strDestName);
  CPtrList leaving(10);
  AddCopiesTo(pDest, pairs, folders.IsNew(pDest), bMove ? &leaving : NULL);
  if (bMove) RemoveSources(pSource, leaving, bTell);
}

// QDDB_CopyCutDB and QDDB_CopyCutDBForCheck: runs of entries with the same
// source and destination directories form the groups, each done in turn.
BOOL CopyCutPairs(CStringList& listDest, CStringList& listSource, BOOL bMove, BOOL bForCheck) {
  if (listDest.IsEmpty() || listSource.IsEmpty() || listDest.GetCount() != listSource.GetCount()) return FALSE;
  const std::vector<CopyEntry> entries = ResolveEntries(listDest, listSource);
  CItemFolder* pShown = NULL;
  if (bForCheck && g_pCurDBManager != NULL) pShown = g_pCurDBManager->m_pCurFolder;
  CKeptError kept;
  {
    CCopyFolders folders(pShown);
    for (size_t first = 0; first < entries.size();) {
      size_t last = first + 1;
      while (last < entries.size() && entries[last].strSourceDir.CompareNoCase(entries[first].strSourceDir) == 0 &&
             entries[last].strDestDir.CompareNoCase(entries[first].strDestDir) == 0)
        ++last;
      try {
        CopyGroup(folders, entries, first, last, bMove, !bForCheck);
      } catch (CException* e) {
        kept.Keep(e);
      }
      first = last;
    }
  }
  kept.Throw();
  return TRUE;
}

// QDDB_CopyCutFilesDB within an open set of folders.
void CopyFilesInto(CCopyFolders& folders, const CString& strDestDir, CStringList& listSource, BOOL bMove) {
  CString strSourceDir;
  std::vector<CString> names;
  CListedNames directories(true);
  for (POSITION pos = listSource.GetHeadPosition(); pos != NULL;) {
    CString strDir, strName;
    if (!SplitCopyPath(listSource.GetNext(pos), strDir, strName, &directories)) continue;
    if (strSourceDir.IsEmpty()) strSourceDir = strDir;
    // Every source is looked up in the first one's folder: a file of
    // another directory would find an unrelated file of the same name.
    if (strDir.CompareNoCase(strSourceDir) != 0) continue;
    names.push_back(strName);
  }
  // Into the sources' own directory every pair names one path.
  if (names.empty() || strSourceDir.CompareNoCase(strDestDir) == 0) return;
  CItemFolder* pSource = folders.Get(strSourceDir);
  if (pSource == NULL) return;
  CItemFolder* pDest = folders.Get(strDestDir);
  if (pDest == NULL) return;
  CCopyPairs pairs;
  CItemsByName items(pSource);
  for (const CString& strName : names)
    if (CItemFile* pItem = items.Find(strName)) pairs.Add(pItem, strName);
  CPtrList leaving(10);
  AddCopiesTo(pDest, pairs, folders.IsNew(pDest), bMove ? &leaving : NULL, pSource);
  if (bMove) RemoveSources(pSource, leaving, FALSE);
}

// A directory given to a folder export, resolved; empty when it is none.
CString ResolveDir(const CString& strDir) {
  if (strDir.IsEmpty()) return CString();
  return ResolvePath(strDir);
}

}  // namespace

extern "C" QDDB_API BOOL QDDB_CopyCutDB(CStringList& listDest, CStringList& listSource, BOOL bMove) {
  return CopyCutPairs(listDest, listSource, bMove, FALSE);
}

extern "C" QDDB_API BOOL QDDB_CopyCutDBForCheck(CStringList& listDest, CStringList& listSource, BOOL bMove) {
  return CopyCutPairs(listDest, listSource, bMove, TRUE);
}

extern "C" QDDB_API BOOL QDDB_CopyCutFilesDB(CString& strDestDir, CStringList& listSource, BOOL bMove) {
  const CString strDest = ResolveDir(strDestDir);
  if (listSource.IsEmpty() || strDest.IsEmpty()) return FALSE;
  CKeptError kept;
  try {
    CCopyFolders folders;
    CopyFilesInto(folders, strDest, listSource, bMove);
  } catch (CException* e) {
    kept.Keep(e);
  }
  kept.Throw();
  return TRUE;
}

extern "C" QDDB_API BOOL QDDB_CopyCutFoldersDB(CString& strDestParent, CString& strSourceRoot,
                                               CStringList& listFolders, BOOL bMove) {
  const CString strParent = ResolveDir(strDestParent);
  const CString strRoot = ResolveDir(strSourceRoot);
  if (strParent.IsEmpty() || listFolders.IsEmpty() || strRoot.IsEmpty()) return FALSE;
  // A drive's root has no name to copy under; into the source tree the copy
  // would be listed among its own sources.
  if (IsRootPath(strRoot) || IsSameOrBeneath(strParent, strRoot)) return FALSE;
  const CString strRootName = _GetNoPathName(strRoot);
  CKeptError kept;
  for (POSITION pos = listFolders.GetHeadPosition(); pos != NULL;) {
    const CString strFolder = ResolveDir(listFolders.GetNext(pos));
    // Only the root and the folders beneath it map into the destination; a
    // folder that merely begins with the root's text ("C:\A\BX" for
    // "C:\A\B") is no part of the tree.
    if (strFolder.IsEmpty() || !IsSameOrBeneath(strFolder, strRoot)) continue;
    const CString strRelative = strFolder.Mid(strRoot.GetLength());
    CString strDest;
    if (strRelative.IsEmpty())
      strDest.Format("%s\\%s", (LPCTSTR)strParent, (LPCTSTR)strRootName);
    else
      strDest.Format("%s\\%s%s", (LPCTSTR)strParent, (LPCTSTR)strRootName, (LPCTSTR)strRelative);
    CStringList files;
    _MakeAllFileToList(strFolder, files, 0, 1, 1);
    if (files.IsEmpty()) continue;
    try {
      CCopyFolders folders;
      CopyFilesInto(folders, strDest, files, bMove);
    } catch (CException* e) {
      kept.Keep(e);
    }
  }
  kept.Throw();
  return TRUE;
}
