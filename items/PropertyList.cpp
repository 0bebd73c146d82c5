// CPropertyList: the property values of one file or folder (see
// PropertyList.h): loading, look-up, saving and freeing.
#include "items/PropertyList.h"

#include "catalogue/DBManager.h"
#include "foundation/ADORecordsetPropertyInfo.h"
#include "foundation/ADORecordsetPropertyKeyword.h"
#include "items/PropertyInfo.h"

CPropertyList::CPropertyList(CDBManager* pManager, long lFileID, long lFolderID)
    : m_pPropertyInfo(pManager ? pManager->m_pPropertyInfo : NULL),
      m_pPropertyKeyword(pManager ? pManager->m_pPropertyKeyword : NULL),
      m_lFileID(lFileID),
      m_lFolderID(lFolderID),
      m_pList(NULL) {
  Load();
}

CPropertyList::~CPropertyList() { Free(); }

void CPropertyList::Load() {
  if (m_pPropertyInfo == NULL) return;
  try {
    // The rows are read anew, so that values another connection wrote show;
    // inside a transaction that read them already they cannot have changed.
    if (!m_pPropertyInfo->IsCurrentInTransaction()) m_pPropertyInfo->Close();
    m_pPropertyInfo->FilterProperties(m_lFileID, m_lFolderID);
    while (m_pPropertyInfo->IsOpen() && !m_pPropertyInfo->IsEOF()) {
      CPropertyInfo* pInfo =
          new CPropertyInfo(m_pPropertyInfo->property_id, m_pPropertyInfo->keyword_id,
                            m_pPropertyInfo->keyword_data, m_lFileID, m_lFolderID);
      if (m_pPropertyKeyword != NULL)
        pInfo->m_strKeywordName = m_pPropertyKeyword->GetKeywordName(pInfo->m_lKeywordID);
      if (m_pList == NULL) m_pList = new CPtrList(10);
      m_pList->AddTail(pInfo);
      m_pPropertyInfo->MoveNext();
    }
  } catch (CException* e) {
    // What was read stays in the list; the owner works on with it.
    e->ReportError();
    e->Delete();
  }
}

CPropertyInfo* CPropertyList::FindOrAdd(long lKeywordID) {
  if (m_pList != NULL) {
    for (POSITION pos = m_pList->GetHeadPosition(); pos != NULL;) {
      CPropertyInfo* pInfo = (CPropertyInfo*)m_pList->GetNext(pos);
      if (pInfo->m_lKeywordID == lKeywordID) return pInfo;
    }
  }
  CPropertyInfo* pInfo = new CPropertyInfo(0, lKeywordID, "", m_lFileID, m_lFolderID);
  if (m_pList == NULL) m_pList = new CPtrList(10);
  m_pList->AddTail(pInfo);
  return pInfo;
}

BOOL CPropertyList::Save(CPropertyInfo* pInfo) {
  if (m_pPropertyInfo == NULL || m_pPropertyInfo->IsReadOnly()) return FALSE;
  const BOOL bNew = pInfo->m_lPropertyID == 0;
  m_pPropertyInfo->SavePropertyInfo(pInfo);
  // SavePropertyInfo reports its own failures and closes the recordset.
  if (!m_pPropertyInfo->IsOpen()) return FALSE;
  if (!bNew) return TRUE;
  // An add leaves the cursor on the new row; without its id the next save of
  // this value would add a second row for the same owner and keyword.
  try {
    if (m_pPropertyInfo->IsEOF() || m_pPropertyInfo->IsBOF()) return FALSE;
    long lID = 0, lKeyword = 0, lFile = 0, lFolder = 0;
    if (!m_pPropertyInfo->GetFieldValue("property_id", lID) ||
        !m_pPropertyInfo->GetFieldValue("keyword_id", lKeyword) ||
        !m_pPropertyInfo->GetFieldValue("file_id", lFile) ||
        !m_pPropertyInfo->GetFieldValue("folder_id", lFolder))
      return FALSE;
    if (lID <= 0 || lKeyword != pInfo->m_lKeywordID || lFile != pInfo->m_lFileID ||
        lFolder != pInfo->m_lFolderID)
      return FALSE;
    pInfo->m_lPropertyID = lID;
    return TRUE;
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
  }
  return FALSE;
}

void CPropertyList::SaveOrReload(BOOL bReload) {
  if (bReload) {
    Free();
    Load();
    return;
  }
  if (m_pList == NULL) return;
  for (POSITION pos = m_pList->GetHeadPosition(); pos != NULL;) {
    CPropertyInfo* pInfo = (CPropertyInfo*)m_pList->GetNext(pos);
    if (pInfo->m_bModify && Save(pInfo)) pInfo->m_bModify = FALSE;
  }
}

BOOL CPropertyList::HasUnsaved() const {
  if (m_pList == NULL) return FALSE;
  for (POSITION pos = m_pList->GetHeadPosition(); pos != NULL;)
    if (((CPropertyInfo*)m_pList->GetNext(pos))->IsModify()) return TRUE;
  return FALSE;
}

void CPropertyList::CopyFrom(CPtrList* pList) {
  if (pList == NULL) return;
  for (POSITION pos = pList->GetHeadPosition(); pos != NULL;) {
    CPropertyInfo* pSource = (CPropertyInfo*)pList->GetNext(pos);
    if (pSource == NULL) continue;
    FindOrAdd(pSource->m_lKeywordID)->SetProperData(pSource->m_strData);
  }
}

void CPropertyList::Free() {
  if (m_pList == NULL) return;
  while (!m_pList->IsEmpty()) {
    CPropertyInfo* pInfo = (CPropertyInfo*)m_pList->RemoveHead();
    if (pInfo->m_bModify) Save(pInfo);
    delete pInfo;
  }
  delete m_pList;
  m_pList = NULL;
}
