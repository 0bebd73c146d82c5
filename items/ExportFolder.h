// CExportFolder: the folder item that an export by path works on, and the
// checks of the paths such an export is given.
//
// The exports that stack, move, mark and categorise files by path hold no
// folder of the host's. When the host shows the folder named (the current
// folder of g_pCurDBManager, its path equal ignoring letter case), that
// folder is borrowed: changed in place, so the host sees each change at
// once, and never freed here. Otherwise a folder item is built for the
// export (QDDB_CreateFolder(directory, folder, TRUE, TRUE): loaded and
// reconciled, new files catalogued) and freed when the export lets it go.
//
// The thumbnail workers: a borrowed folder may be in a pass. Before anything
// that could change its map (a lookup that catalogues a file) or that writes
// rows in a transaction of its own, HoldStill stops the workers that could
// reach the folder or write on its connection (CFolderEditScope) until the
// folder is let go; the folder's own editing operations nest inside.
//
// Host's thread only.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "items/FolderEdit.h"
#include "platform/mfc/Afx.h"

class CItemFile;
class CItemFolder;

namespace qd::exportpath {

// A path the exports act on: not empty; fits the system's 520-byte path
// buffers with its terminating NUL (a longer one is refused, never cut to
// another path); absolute, a drive ("C:", "C:\...") or a share
// ("\\server\share\..."); backslashes only; every component a valid name
// (no empty, "." or ".." component, none ending in a dot or blank), so no
// second spelling of a folder can reach the catalogue as a folder row of
// its own. One trailing backslash is allowed.
BOOL IsSoundPath(const CString& strPath);

// The directory (without trailing backslash) and the name of a sound path
// of a file. FALSE, both left as they were, for a path that is not sound or
// has no name after its directory.
BOOL SplitFilePath(const CString& strPath, CString& strDir, CString& strName);

// A sound folder path without its trailing backslash. FALSE, strDir left as
// it was, for a path that is not sound.
BOOL FolderPathOf(const CString& strPath, CString& strDir);

// The two folder paths are one: equal ignoring letter case once a trailing
// backslash is removed from each.
BOOL SameFolder(const CString& strOne, const CString& strOther);

}  // namespace qd::exportpath

class CExportFolder {
 public:
  CExportFolder() = default;
  // Close().
  ~CExportFolder();
  CExportFolder(const CExportFolder&) = delete;
  CExportFolder& operator=(const CExportFolder&) = delete;

  // Takes the host's shown folder when it is strDir's: g_pCurDBManager's
  // m_pCurFolder, whose GetFolderPath equals strDir (SameFolder). FALSE,
  // nothing held, otherwise. Any folder held before is let go first.
  BOOL Borrow(const CString& strDir);
  // Builds strDir's folder with QDDB_CreateFolder(strDir, folder, TRUE,
  // TRUE). FALSE when none was built (no manager, not a directory, no row).
  // Any folder held before is let go first. The load's CADOException passes
  // out with nothing held.
  BOOL Build(const CString& strDir);
  // Borrow, else Build.
  BOOL Open(const CString& strDir);
  // Starts the workers HoldStill stopped, frees a folder built here and
  // forgets a borrowed one. Nothing when none is held.
  void Close();

  CItemFolder* Get() const { return m_pFolder; }
  BOOL IsBuilt() const { return m_pFolder != NULL && m_bBuilt; }

  // The workers that could reach the folder, or write on its connection,
  // stay stopped until Close. Once per folder; nothing when none is held.
  void HoldStill();

  // The folder's item of the file name, catalogued when missing
  // (GetItemFile(name, TRUE): a page of a stack is itself); with bEntry the
  // entry that holds it (GetItemFileDirect(name, TRUE): a page stands for
  // its stack). The map is searched first; on a borrowed folder the workers
  // are held still only when the file must be catalogued. NULL for a name
  // that is not a plain file name, a file of a format the folders do not
  // catalogue (their next load would drop it) or one the folder cannot find.
  CItemFile* FindFile(const CString& strName, BOOL bEntry = FALSE);

 private:
  // The folder's file of a name as written, from the index (built on first
  // use); NULL when the index has none.
  CItemFile* Indexed(const CString& strName);

  CItemFolder* m_pFolder = NULL;  // borrowed (not owned) or built (owned)
  BOOL m_bBuilt = FALSE;          // m_pFolder was built here and is freed by Close
  std::optional<CFolderEditScope> m_hold;  // the workers stopped by HoldStill
  // Exact file name -> the folder's file item (entries and pages), so that a
  // list of a thousand names is not a thousand walks of the map. The items
  // are the folder's; nothing an export does frees one while it holds the
  // folder, and each file it catalogues is added.
  std::unordered_map<std::string, CItemFile*> m_index;
  bool m_bIndexed = false;
};
