// What the copy and move exports share: the folder items one call builds
// (each directory's once, released together), the copy pairs of one group,
// handing pairs to a destination folder, and the first database error of a
// call, kept while the call finishes its other groups and thrown once
// everything the call made is released.
//
// Host's thread only. Paths are Windows paths.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "items/ItemFolder.h"
#include "platform/mfc/Afx.h"

class CException;
class CItemFile;
class CListedNames;

namespace qd::fileops {

// The folder items of one call, by directory (ignoring case). A directory's
// item is built once, with QDDB_CreateFolder(dir, TRUE, TRUE), and serves
// every role its directory has in the call (source and destination alike);
// the folder the host shows (when given) serves its directory in place and
// is never released. The others are released with this object, also when
// an exception passes.
class CCopyFolders {
 public:
  // pShown: the folder the host shows, used in place; NULL for none.
  explicit CCopyFolders(CItemFolder* pShown = NULL);
  ~CCopyFolders();
  CCopyFolders(const CCopyFolders&) = delete;
  CCopyFolders& operator=(const CCopyFolders&) = delete;

  // The item of a directory (resolved, no trailing backslash); NULL when
  // none can be made, asked again on the next call for it. Exceptions of the
  // build pass to the caller with nothing kept.
  CItemFolder* Get(const CString& strDir);
  // TRUE when the directory had no row in its catalogue before this call
  // built its item: its copies then take their sources' order.
  BOOL IsNew(CItemFolder* pFolder) const;

 private:
  struct Held {
    CString strDir;
    CItemFolder* pFolder;  // owned unless it is m_pShown
    BOOL bNew;
  };
  CItemFolder* m_pShown;  // not owned
  std::vector<Held> m_held;
};

// Many names looked up in one folder: exact names through one index of the
// folder's items (ItemsByName of a disk folder), the rest through
// GetItemFile(name, TRUE), which also loads a catalogued file not in the
// folder yet.
class CItemsByName {
 public:
  explicit CItemsByName(CItemFolder* pFolder);
  CItemFile* Find(const CString& strName);

 private:
  CItemFolder* m_pFolder;  // not owned
  std::unordered_map<std::string, CItemFile*> m_index;
};

// The copy pairs of one group: records made here and deleted with the
// object; List() is the CPtrList of QDCopyPair* the folders take.
class CCopyPairs {
 public:
  CCopyPairs() : m_list(10) {}
  void Add(CItemFile* pSource, const CString& strName);
  CPtrList& List() { return m_list; }
  BOOL IsEmpty() const { return m_records.empty(); }

 private:
  std::vector<std::unique_ptr<QDCopyPair>> m_records;
  CPtrList m_list;
};

// The destination folder takes the pairs' data (AddFile); for a folder new
// to its catalogue (bNew) the copies then take their sources' order. The
// sources whose copy took their data are appended to pLeaving (each once),
// when given: what a move may remove. A folder that is no disk folder takes
// the pairs through AddFile and reports none. pFolderDataFrom, when given:
// pDest then also takes that folder's own values (CItemFolder::CopyData),
// with a disk folder's copies in their transaction. pSideFiles: the
// side-file listing of a batch over several folders (AddCopies).
void AddCopiesTo(CItemFolder* pDest, CCopyPairs& pairs, BOOL bNew, CPtrList* pLeaving,
                 CItemFolder* pFolderDataFrom = NULL, CListedNames* pSideFiles = NULL);

// After a move: the sources leave their folder (DeleteItem). With bTell,
// the calling thread's main window, when there is one, is first sent
// 0x25bf with the list, so the host lets go of them. A read-only source
// catalogue throws CADOException code 1 before the message: the sources
// stay.
void RemoveSources(CItemFolder* pSource, CPtrList& leaving, BOOL bTell);

// The first CException of a call that goes on after it; later ones are
// reported and deleted. Throw() passes the kept one on as it was thrown (a
// CADOException stays one to the host's handlers).
class CKeptError {
 public:
  CKeptError() = default;
  ~CKeptError();
  CKeptError(const CKeptError&) = delete;
  CKeptError& operator=(const CKeptError&) = delete;

  // Call inside the handler that caught e.
  void Keep(CException* e);
  // Throws the kept exception, if any (the caller's objects are released).
  void Throw();

 private:
  CException* m_pFirst = NULL;     // owned until thrown
  std::exception_ptr m_thrown;     // the same, as thrown
};

// The message a move sends to the host's main window before its sources
// leave: wParam 0, lParam the CPtrList of their file items.
inline constexpr UINT kMsgSourcesLeaving = 0x25bf;

// A full file path a host hands over, resolved: "." and ".." applied, the
// directory (no trailing backslash) and the name apart. FALSE for an entry
// that is no full file path: empty, relative, ending in a backslash, or a
// name no catalogue row takes. pDirectories as for SplitFilePath.
BOOL SplitCopyPath(const CString& strPath, CString& strDir, CString& strName, CListedNames* pDirectories = NULL);

}  // namespace qd::fileops
