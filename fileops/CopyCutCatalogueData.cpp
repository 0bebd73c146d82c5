// QDDB_CopyDataToDB and CopyDataFromDB (see CopyCutCatalogueData.h): the
// folder list of a tree, the pairs of one folder's items, and the copy of
// one folder between two managers, which both calls run for every folder.
#include "fileops/CopyCutCatalogueData.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "backup/BackupRecords.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/LibraryEntry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/ADOTransaction.h"
#include "fileops/CopyCutSupport.h"
#include "fileops/FileOpsSupport.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "items/ListedNames.h"
#include "platform/mfc/Exception.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/Files.h"

namespace qd::fileops {

namespace {

constexpr char kCatalogueFormat[] = "%s\\QD70.mdb";
// How many free places the walk over a folder's order passes over at most.
constexpr long kPlacesPassedOver = 100000;

CString CatalogueFileOf(const CString& strDir) {
  CString strFile;
  strFile.Format(kCatalogueFormat, (LPCTSTR)strDir);
  return strFile;
}

// The root followed by every folder below it.
void TreeFolders(const CString& strRoot, CStringList& folders) {
  folders.AddTail(strRoot);
  _MakeAllSubFolderToList(strRoot, folders, 1, 0, 0);
}

// A folder item a manager built for the call, released however the call
// ends.
class COwnedFolder {
 public:
  COwnedFolder() = default;
  ~COwnedFolder() { QDDB_FreeFolder(m_pFolder); }
  COwnedFolder(const COwnedFolder&) = delete;
  COwnedFolder& operator=(const COwnedFolder&) = delete;
  CItemFolder*& Ref() { return m_pFolder; }
  CItemFolder* Get() const { return m_pFolder; }

 private:
  CItemFolder* m_pFolder = NULL;
};

// One transaction of a catalogue over the whole tree: each folder's own
// changes (its rows, its copies, its marks) are then save points inside it,
// and the catalogue is written and synced once for the tree instead of a
// few times per folder, which made the import of a restored tree cost more
// than its file copy. When it cannot begin (another process is writing the
// catalogue), each folder's changes are committed on their own, as without
// it, only slower.
class CTreeTransaction {
 public:
  explicit CTreeTransaction(CDBManager* pManager) {
    if (pManager == NULL || !pManager->IsUsable() || pManager->m_pFolderInfo == NULL) return;
    m_pTrans = std::make_unique<CADOTransaction>(*pManager->m_pFolderInfo);
    try {
      m_pTrans->Begin();
    } catch (CException* e) {
      e->Delete();
      m_pTrans.reset();
    }
  }
  // Throws the engine's error, everything since the start undone; the
  // folders' errors are kept in the meantime, so the caller keeps this one
  // too.
  void Commit(CKeptError& kept) {
    if (m_pTrans == nullptr) return;
    try {
      m_pTrans->Commit();
    } catch (CException* e) {
      kept.Keep(e);
    }
  }

 private:
  std::unique_ptr<CADOTransaction> m_pTrans;  // NULL: none began
};

// One folder of the tree from the source manager into the destination's:
// bCreateSource makes the folder's row in the source when missing; a
// non-empty label marks every top-level item of the source folder first.
// bFolderData: the destination folder also takes the folder's property list.
// sideFiles: the side-file listing of the whole tree, whose folders'
// side files share a few directories.
// FALSE when a copy did not take all its source's data (a value whose save
// failed), so the caller does not take the copy for complete.
BOOL CopyOneFolder(CDBManager* pSource, CDBManager* pDest, const CString& strFolder, BOOL bCreateSource,
                   const CString& strLabel, BOOL bFolderData, CListedNames& sideFiles) {
  // Asked first: building the source folder makes its row in the default
  // catalogue, which may be the destination.
  const BOOL bNew = pDest->IsUsable() && !pDest->IsFolderCatalogued(strFolder);
  COwnedFolder source;
  pSource->GetFolderInfoEx(strFolder, source.Ref(), bCreateSource, TRUE, 0, FALSE);
  if (source.Get() == NULL) return TRUE;
  COwnedFolder dest;
  pDest->GetFolderInfoEx(strFolder, dest.Ref(), TRUE, TRUE, 0, FALSE);
  // A folder the destination could not build takes nothing.
  if (dest.Get() == NULL) return FALSE;
  CCopyPairs pairs;
  const long lCount = source.Get()->GetFileCount();
  // The folder's marks are one change of the source catalogue, not one
  // per file (each a commit of its own, with its journal written and
  // removed); an error undoes them all.
  std::unique_ptr<CADOTransaction> pMarks;
  // By index, as the host sees the order; places left free by an edit are
  // passed over.
  for (long i = 0, lMet = 0; lMet < lCount && i < lCount + kPlacesPassedOver; ++i) {
    CItemFile* pItem = source.Get()->GetItemFile(i);
    if (pItem == NULL) continue;
    ++lMet;
    if (!strLabel.IsEmpty()) {
      if (pMarks == nullptr && pItem->GetFileInfo() != NULL) {
        pMarks = std::make_unique<CADOTransaction>(*pItem->GetFileInfo());
        pMarks->Begin();
      }
      pItem->SetBackupLabel(strLabel);
    }
    if (pItem->GetDataType() == 1) {
      std::vector<CItemFile*> pages;
      for (POSITION pos = pItem->GetStackHeadPositon(); pos != NULL;)
        if (CItemFile* pPage = pItem->GetStackNext(pos)) pages.push_back(pPage);
      std::sort(pages.begin(), pages.end(),
                [](CItemFile* a, CItemFile* b) { return a->GetStackIndex() < b->GetStackIndex(); });
      for (CItemFile* pPage : pages) pairs.Add(pPage, pPage->GetFileName());
    } else {
      pairs.Add(pItem, pItem->GetFileName());
    }
  }
  if (pMarks != nullptr) pMarks->Commit();
  CPtrList taken;
  AddCopiesTo(dest.Get(), pairs, bNew, &taken, bFolderData ? source.Get() : NULL, &sideFiles);
  return taken.GetCount() == pairs.List().GetCount();
}

}  // namespace

BOOL CopyDataFromDB(const CString& strRootIn, const CString& strDBDirIn) {
  const CString strRoot = ResolvePath(strRootIn);
  const CString strDBDir = ResolvePath(strDBDirIn);
  if (strRoot.IsEmpty() || strDBDir.IsEmpty() || !_IsFileExist(CatalogueFileOf(strDBDir), 0)) return FALSE;
  CStringList folders;
  TreeFolders(strRoot, folders);
  std::unique_ptr<CDBManager> pSource(OpenCatalogueManager(strDBDir));
  if (pSource == nullptr || !pSource->IsUsable()) return FALSE;
  CKeptError kept;
  BOOL bComplete = TRUE;
  if (CDBManager* pDefault = GetDefaultDBManager()) {
    CListedNames sideFiles;
    CTreeTransaction tree(pDefault);
    for (POSITION pos = folders.GetHeadPosition(); pos != NULL;) {
      try {
        // A folder the default catalogue could not build, or a copy that
        // did not take all its data, leaves the restore incomplete.
        if (!CopyOneFolder(pSource.get(), pDefault, folders.GetNext(pos), TRUE, CString(), FALSE, sideFiles))
          bComplete = FALSE;
      } catch (CException* e) {
        kept.Keep(e);
      }
    }
    tree.Commit(kept);
  }
  pSource.reset();
  kept.Throw();
  return bComplete;
}

}  // namespace qd::fileops

using namespace qd::fileops;

extern "C" QDDB_API BOOL QDDB_CopyDataToDB(CString& strRootFolder, CString& strDestDBDir, CString& strSourceDBDir,
                                           int nMode, CString& strLabel, CString& strBackupName) {
  const CString strRoot = ResolvePath(strRootFolder);
  const CString strDestDir = ResolvePath(strDestDBDir);
  const CString strSourceDir = ResolvePath(strSourceDBDir);
  // Modes other than the backup's move data as mode 0 does.
  const BOOL bBackup = nMode == 1 && !strLabel.IsEmpty();
  // Everything that can refuse the call does so before the first write. A
  // "$" in a label would break the "$$label$$" marks apart.
  if (strRoot.IsEmpty() || strDestDir.IsEmpty() || strSourceDir.IsEmpty() || !_IsDirectory(strDestDir) ||
      strDestDir.CompareNoCase(strSourceDir) == 0 || (nMode == 1 && strLabel.Find('$') >= 0))
    return FALSE;
  if (!_IsFileExist(CatalogueFileOf(strSourceDir), 0)) return FALSE;
  const CString strDestFile = CatalogueFileOf(strDestDir);
  if (!_IsFileExist(strDestFile, 0)) {
    const CString strTemplate = FindCatalogueTemplate();
    if (strTemplate.IsEmpty() || !CopyFile(strTemplate, strDestFile, TRUE)) return FALSE;
    SetFileAttributes(strDestFile, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  }
  CStringList folders;
  TreeFolders(strRoot, folders);
  CKeptError kept;
  BOOL bComplete = TRUE;
  {
    std::unique_ptr<CDBManager> pDest(OpenCatalogueManager(strDestDir));
    std::unique_ptr<CDBManager> pSource(OpenCatalogueManager(strSourceDir));
    if (pDest == nullptr || pSource == nullptr || !pDest->IsUsable() || !pSource->IsUsable()) return FALSE;
    // The source is written only by a backup (its record and marks).
    CTreeTransaction destTree(pDest.get());
    std::unique_ptr<CTreeTransaction> pSourceTree;
    if (bBackup) pSourceTree = std::make_unique<CTreeTransaction>(pSource.get());
    try {
      if (bBackup) CBackupRecords(pSource.get()).AddBackupRecord(strLabel, strRoot, strBackupName);
      CListedNames sideFiles;
      for (POSITION pos = folders.GetHeadPosition(); pos != NULL;) {
        try {
          if (!CopyOneFolder(pSource.get(), pDest.get(), folders.GetNext(pos), FALSE,
                             bBackup ? strLabel : CString(), TRUE, sideFiles))
            bComplete = FALSE;
        } catch (CException* e) {
          kept.Keep(e);
        }
      }
    } catch (CException* e) {
      kept.Keep(e);
    }
    // Each folder's marks stand as they did when committed one by one,
    // whatever became of the copy.
    destTree.Commit(kept);
    if (pSourceTree != nullptr) pSourceTree->Commit(kept);
  }
  kept.Throw();
  return bComplete;
}
