// The records of the common form and the conversions' context: their
// run-time classes, construction and the ownership of their maps.
#include "interchange/CommonForm.h"

#include <unordered_set>

namespace {

// Deletes every distinct non-NULL object of pMap, except pSelf (a record
// listed in its own map would otherwise be deleted twice), and the map. A
// map from outside may hold one object under several keys.
void DeleteRecordMap(CMapStringToOb* pMap, const CObject* pSelf) {
  if (pMap == NULL) return;
  std::unordered_set<CObject*> seen;
  POSITION pos = pMap->GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pValue = NULL;
    pMap->GetNextAssoc(pos, strKey, pValue);
    if (pValue != NULL && pValue != pSelf) seen.insert(pValue);
  }
  pMap->RemoveAll();
  delete pMap;
  for (CObject* pValue : seen) delete pValue;
}

}  // namespace

IMPLEMENT_SERIAL(CItemInfo, CObject, 1)
IMPLEMENT_SERIAL(CFileInfo, CItemInfo, 1)
IMPLEMENT_SERIAL(CFolderInfo, CItemInfo, 1)
IMPLEMENT_SERIAL(CStackInfo, CItemInfo, 1)

CItemInfo::CItemInfo() : m_lCurrentIndex(-1) {}
CItemInfo::~CItemInfo() = default;
BOOL CItemInfo::IsFileRecord() { return FALSE; }
BOOL CItemInfo::IsFolderRecord() { return FALSE; }

CFileInfo::CFileInfo() : m_lSideFile(0), m_lStackIndex(-1), m_lZoomSize(0) {}
CFileInfo::~CFileInfo() = default;
BOOL CFileInfo::IsFileRecord() { return TRUE; }

CFolderInfo::CFolderInfo() : m_lFolderCount(0), m_pMapItems(NULL) {}

CFolderInfo::~CFolderInfo() {
  CMapStringToOb* pMap = m_pMapItems;
  m_pMapItems = NULL;
  DeleteRecordMap(pMap, this);
}

BOOL CFolderInfo::IsFolderRecord() { return TRUE; }

CStackInfo::CStackInfo() : m_lPageCount(0), m_pMapPages(NULL) {}

CStackInfo::~CStackInfo() {
  CMapStringToOb* pMap = m_pMapPages;
  m_pMapPages = NULL;
  DeleteRecordMap(pMap, this);
}

CCommonContext::CCommonContext() : m_lSideFileCounter(0) {}
CCommonContext::~CCommonContext() = default;

void CCommonContext::RemoveAllFolders() {
  CMapStringToOb* pMap = new CMapStringToOb;
  POSITION pos = m_mapFolder.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pValue = NULL;
    m_mapFolder.GetNextAssoc(pos, strKey, pValue);
    pMap->SetAt(strKey, pValue);
  }
  m_mapFolder.RemoveAll();
  DeleteRecordMap(pMap, this);
}
