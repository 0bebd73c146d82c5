// The shared pieces of the copy and move exports (see CopyCutSupport.h):
// the folders of a call, the pairs of a group, handing pairs over and
// removing sources, the kept error, and the path rule for entries.
#include "fileops/CopyCutSupport.h"

#include <algorithm>
#include <utility>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "fileops/FileOpsSupport.h"
#include "items/ItemFile.h"
#include "items/ItemFolderDisk.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/WinThread.h"
#include "platform/mfc/Wnd.h"
#include "platform/qdcommon/QDCommon.h"

namespace qd::fileops {

// ---- The folders of a call -----------------------------------------------------------

CCopyFolders::CCopyFolders(CItemFolder* pShown) : m_pShown(pShown) {}

// Get records the shown folder in m_held as well, so this pointer test is what keeps the host's
// own folder from being freed.
CCopyFolders::~CCopyFolders() {
  for (Held& held : m_held)
    if (held.pFolder != m_pShown) QDDB_FreeFolder(held.pFolder);
}

CItemFolder* CCopyFolders::Get(const CString& strDir) {
  for (const Held& held : m_held)
    if (held.strDir.CompareNoCase(strDir) == 0) return held.pFolder;
  // The shown folder is recorded as not new, so AddCopiesTo leaves the order the user sees in it
  // alone.
  if (m_pShown != NULL && m_pShown->GetFolderPath().CompareNoCase(strDir) == 0) {
    m_held.push_back({strDir, m_pShown, FALSE});
    return m_pShown;
  }
  CDBManager* pManager = GetDBManagerByPath(strDir, FALSE);
  // Asked before QDDB_CreateFolder runs, because once the item is built the folder may have its
  // row and would pass for a known one. Without a usable manager the folder counts as known and
  // its order is not touched.
  const BOOL bNew = pManager != NULL && pManager->IsUsable() && !pManager->IsFolderCatalogued(strDir);
  CString strPath = strDir;
  CItemFolder* pFolder = NULL;
  // A load that throws has released its folder already.
  QDDB_CreateFolder(strPath, pFolder, TRUE, TRUE);
  if (pFolder == NULL) return NULL;
  m_held.push_back({strDir, pFolder, bNew});
  return pFolder;
}

BOOL CCopyFolders::IsNew(CItemFolder* pFolder) const {
  for (const Held& held : m_held)
    if (held.pFolder == pFolder) return held.bNew;
  return FALSE;
}

// ---- Names -----------------------------------------------------------------------------

CItemsByName::CItemsByName(CItemFolder* pFolder) : m_pFolder(pFolder) {
  // For any other kind of folder the index stays empty and each Find goes to GetItemFile.
  if (CItemFolderDisk* pDisk = dynamic_cast<CItemFolderDisk*>(pFolder)) m_index = pDisk->ItemsByName();
}

CItemFile* CItemsByName::Find(const CString& strName) {
  // The index is a snapshot from construction, keyed by the exact spelling: "A.TIF" misses an item
  // stored as "a.tif" and falls through to GetItemFile. Its pointers are not owned, so look names
  // up before RemoveSources deletes the items.
  const auto it = m_index.find(strName.str());
  return it != m_index.end() ? it->second : m_pFolder->GetItemFile(strName, TRUE);
}

// ---- Pairs -----------------------------------------------------------------------------

void CCopyPairs::Add(CItemFile* pSource, const CString& strName) {
  // Each record has its own allocation, so the raw pointer put in m_list stays valid when the
  // vector grows.
  m_records.push_back(std::make_unique<QDCopyPair>(QDCopyPair{pSource, strName}));
  m_list.AddTail(m_records.back().get());
}

void AddCopiesTo(CItemFolder* pDest, CCopyPairs& pairs, BOOL bNew, CPtrList* pLeaving, CItemFolder* pFolderDataFrom,
                 CListedNames* pSideFiles) {
  if (pDest == NULL) return;
  CItemFolderDisk* pDisk = dynamic_cast<CItemFolderDisk*>(pDest);
  // With no pairs the folder's own values are still copied. pLeaving is not filled on this path,
  // so a move then removes no source.
  if (pDisk == NULL || pairs.IsEmpty()) {
    if (!pairs.IsEmpty()) pDest->AddFile(&pairs.List());
    if (pFolderDataFrom != NULL) pDest->CopyData(pFolderDataFrom);
    return;
  }
  std::vector<QDCopyPair*> taken;
  pDisk->AddCopies(&pairs.List(), &taken, pFolderDataFrom, pSideFiles);
  if (bNew) pDisk->ArrangeCopies(&pairs.List());
  if (pLeaving == NULL) return;
  // One source may have several copies in a group: a.tif copied to b.tif and c.tif gives two pairs
  // but must be handed to DeleteItem once.
  for (QDCopyPair* pPair : taken)
    if (pLeaving->Find(pPair->pSourceItem) == NULL) pLeaving->AddTail(pPair->pSourceItem);
}

void RemoveSources(CItemFolder* pSource, CPtrList& leaving, BOOL bTell) {
  if (pSource == NULL || leaving.IsEmpty()) return;
  // Checked first so that the host is not told to let go of items that then stay.
  if (CItemFolderDisk* pDisk = dynamic_cast<CItemFolderDisk*>(pSource)) pDisk->ThrowIfReadOnly();
  if (bTell) {
    // Sent, not posted: the host must let go of the items before they are
    // deleted.
    if (CWnd* pMain = AfxGetMainWnd()) pMain->SendMessage(kMsgSourcesLeaving, 0, (LPARAM)&leaving);
  }
  pSource->DeleteItem(&leaving);
}

// ---- The kept error --------------------------------------------------------------------

CKeptError::~CKeptError() {
  if (m_pFirst != NULL) m_pFirst->Delete();
}

void CKeptError::Keep(CException* e) {
  if (e == NULL) return;
  if (m_pFirst == NULL) {
    m_pFirst = e;
    // Only inside a handler does this return the exception being handled. If three groups fail,
    // the first is held here and the other two are reported and deleted below.
    m_thrown = std::current_exception();
    return;
  }
  e->ReportError();
  e->Delete();
}

void CKeptError::Throw() {
  if (m_pFirst == NULL) return;
  // Cleared before the rethrow, since the catching handler then owns the exception and the
  // destructor must not delete it too.
  m_pFirst = NULL;
  std::rethrow_exception(std::exchange(m_thrown, nullptr));
}

// ---- Entries ---------------------------------------------------------------------------

BOOL SplitCopyPath(const CString& strPath, CString& strDir, CString& strName, CListedNames* pDirectories) {
  if (strPath.IsEmpty()) return FALSE;
  const char chLast = strPath[strPath.GetLength() - 1];
  if (chLast == '\\' || chLast == '/') return FALSE;
  // "C:\A\." and "C:\A\.." name directories, not files.
  const CString strLast = _GetNoPathName(strPath);
  // Tested on the raw text, before ResolvePath applies the dots: "C:\A\B\.." would resolve to
  // "C:\A" and pass for a file named A in the root.
  if (strLast == "." || strLast == ".." || strLast.Right(2) == "/." || strLast.Right(3) == "/..") return FALSE;
  const CString strResolved = ResolvePath(strPath);
  if (strResolved.IsEmpty() || IsRootPath(strResolved)) return FALSE;
  return SplitFilePath(strResolved, strDir, strName, pDirectories);
}

}  // namespace qd::fileops
