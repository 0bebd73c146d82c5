// The folder of an export by path and the checks of its paths (see
// ExportFolder.h).
#include "items/ExportFolder.h"

#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"

namespace qd::exportpath {

namespace {

// The components of the text after a root, split at backslashes.
std::vector<CString> Components(const CString& strRest) {
  std::vector<CString> parts;
  int nStart = 0;
  const int nLength = strRest.GetLength();
  for (int i = 0; i <= nLength; ++i) {
    if (i < nLength && strRest[i] != '\\') continue;
    parts.push_back(strRest.Mid(nStart, i - nStart));
    nStart = i + 1;
  }
  return parts;
}

BOOL AllValidNames(const std::vector<CString>& parts) {
  for (const CString& strPart : parts)
    if (!_IsValidFileName(strPart)) return FALSE;
  return TRUE;
}

}  // namespace

BOOL IsSoundPath(const CString& strPath) {
  if (strPath.IsEmpty() || strPath.GetLength() >= QD_MAX_PATH || strPath.Find('/') >= 0) return FALSE;
  CString strBody = strPath;
  if (strBody.GetLength() > 1 && strBody[strBody.GetLength() - 1] == '\\') strBody = strBody.Left(strBody.GetLength() - 1);
  // A share: "\\server\share", then the components.
  if (strBody.GetLength() > 2 && strBody[0] == '\\' && strBody[1] == '\\') {
    const std::vector<CString> parts = Components(strBody.Mid(2));
    return parts.size() >= 2 && AllValidNames(parts);
  }
  // A drive: "X:" alone, or "X:\" and the components.
  const char chDrive = strBody.GetLength() >= 2 ? strBody[0] : '\0';
  const bool bLetter = (chDrive >= 'A' && chDrive <= 'Z') || (chDrive >= 'a' && chDrive <= 'z');
  if (!bLetter || strBody[1] != ':') return FALSE;
  if (strBody.GetLength() == 2) return TRUE;
  if (strBody[2] != '\\') return FALSE;
  return AllValidNames(Components(strBody.Mid(3)));
}

BOOL SplitFilePath(const CString& strPath, CString& strDir, CString& strName) {
  if (!IsSoundPath(strPath)) return FALSE;
  const CString strFileName = _GetNoPathName(strPath);
  CString strFolder = _GetPathName(strPath);
  DelLastBackslash(strFolder);
  if (strFileName.IsEmpty() || strFolder.IsEmpty()) return FALSE;
  strDir = strFolder;
  strName = strFileName;
  return TRUE;
}

BOOL FolderPathOf(const CString& strPath, CString& strDir) {
  if (!IsSoundPath(strPath)) return FALSE;
  strDir = strPath;
  DelLastBackslash(strDir);
  return TRUE;
}

BOOL SameFolder(const CString& strOne, const CString& strOther) {
  CString strA = strOne, strB = strOther;
  DelLastBackslash(strA);
  DelLastBackslash(strB);
  return qd::EqualFolded(strA.str(), strB.str());
}

}  // namespace qd::exportpath

CExportFolder::~CExportFolder() { Close(); }

BOOL CExportFolder::Borrow(const CString& strDir) {
  Close();
  if (g_pCurDBManager == NULL || g_pCurDBManager->m_pCurFolder == NULL) return FALSE;
  CItemFolder* pShown = g_pCurDBManager->m_pCurFolder;
  const CString strShown = pShown->GetFolderPath();
  if (strShown.IsEmpty() || !qd::exportpath::SameFolder(strShown, strDir)) return FALSE;
  m_pFolder = pShown;
  m_bBuilt = FALSE;
  return TRUE;
}

BOOL CExportFolder::Build(const CString& strDir) {
  Close();
  CString strPath = strDir;
  CItemFolder* pFolder = NULL;
  QDDB_CreateFolder(strPath, pFolder, TRUE, TRUE);
  if (pFolder == NULL) return FALSE;
  m_pFolder = pFolder;
  m_bBuilt = TRUE;
  return TRUE;
}

BOOL CExportFolder::Open(const CString& strDir) { return Borrow(strDir) || Build(strDir); }

void CExportFolder::Close() {
  // The workers start again only once the folder is in its final state;
  // a built folder is freed after that, which takes it from any worker.
  m_hold.reset();
  if (m_pFolder != NULL && m_bBuilt) QDDB_FreeFolder(m_pFolder);
  m_pFolder = NULL;
  m_bBuilt = FALSE;
  m_index.clear();
  m_bIndexed = false;
}

void CExportFolder::HoldStill() {
  if (m_pFolder != NULL && !m_hold) m_hold.emplace(*m_pFolder);
}

CItemFile* CExportFolder::Indexed(const CString& strName) {
  if (!m_bIndexed) {
    for (const auto& entry : CFolderEntries::Of(*m_pFolder)) {
      CItemFile* pEntry = entry.second;
      if (pEntry->GetDataType() != 1) {
        m_index.emplace(pEntry->GetFileName().str(), pEntry);
        continue;
      }
      POSITION pos = pEntry->GetStackHeadPositon();
      while (pos != NULL)
        if (CItemFile* pPage = pEntry->GetStackNext(pos)) m_index.emplace(pPage->GetFileName().str(), pPage);
    }
    m_bIndexed = true;
  }
  auto it = m_index.find(strName.str());
  return it == m_index.end() ? NULL : it->second;
}

CItemFile* CExportFolder::FindFile(const CString& strName, BOOL bEntry) {
  if (m_pFolder == NULL || !qd::folderedit::IsPlainFileName(strName)) return NULL;
  // The name as written first, as the folder's own lookup takes it.
  if (CItemFile* pFile = Indexed(strName)) {
    if (!bEntry) return pFile;
    long lPlace = -1;
    CItemFile* pEntry = CFolderEntries::EntryOf(*m_pFolder, pFile, lPlace);
    if (pEntry != NULL) return pEntry;
  }
  auto find = [&](BOOL bAdd) {
    CItemFile* pFound = bEntry ? m_pFolder->GetItemFileDirect(strName, bAdd) : m_pFolder->GetItemFile(strName, bAdd);
    if (pFound != NULL && !bEntry) m_index.emplace(pFound->GetFileName().str(), pFound);
    return pFound;
  };
  // A file the folder holds is found without touching the map.
  if (CItemFile* pHeld = find(FALSE)) return pHeld;
  // One of a format the folder does not catalogue is none of its files: its
  // next load would take it out of the order again.
  if (IsSupportFormat(strName) == 0) return NULL;
  // On the shown folder, a file it must catalogue joins the map while no
  // pass reads it.
  if (!m_bBuilt) HoldStill();
  return find(TRUE);
}
