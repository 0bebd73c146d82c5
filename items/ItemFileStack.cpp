// CItemFileStack: a stack of pages (see ItemFileStack.h). In this file:
// construction; the operations forwarded to the top page; those applied to
// every page; the page map's own operations (adding, removing, swapping,
// re-filing, turning).
#include "items/ItemFileStack.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "catalogue/DBManager.h"
#include "items/ItemFolder.h"
#include "platform/win32/Messages.h"

namespace {

constexpr UINT kWmItemUpdate = 0x464;

CString KeyOf(long lIndex) {
  CString strKey;
  strKey.Format("%d", (int)lIndex);
  return strKey;
}

// The pages of a page map with their stack indexes, in stack-index order.
std::vector<std::pair<long, CItemFile*>> PagesInOrder(CMapStringToOb* pMap) {
  std::vector<std::pair<long, CItemFile*>> pages;
  if (pMap == NULL) return pages;
  POSITION pos = pMap->GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pPage = NULL;
    pMap->GetNextAssoc(pos, strKey, pPage);
    pages.emplace_back(std::strtol(strKey, NULL, 10), (CItemFile*)pPage);
  }
  std::sort(pages.begin(), pages.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return pages;
}

// Restarts the thumbnail work of the manager, once the manager has the
// operation (it comes with the folder resolution); until then a manager has
// no thumbnail work to restart.
template <class TManager>
void StartThumbnailsOf(TManager* pManager) {
  if constexpr (requires { pManager->StartThumbnails(); }) pManager->StartThumbnails();
}

}  // namespace

// ---- Construction ----------------------------------------------------------------

// The source form of CItemFile takes the four bindings wanted here, and
// also the row position and side-file flags, which a stack without a row of
// its own does not have.
CItemFileStack::CItemFileStack(CItemFile* pItem) : CItemFile(pItem) {
  m_lRowPosition = 0;
  m_bHaveAnnotation = FALSE;
  m_bHaveWAV = FALSE;
  m_bHaveOCRResult = FALSE;
}

CItemFileStack::~CItemFileStack() {
  if (m_pMapStackFile != NULL) {
    POSITION pos = m_pMapStackFile->GetStartPosition();
    while (pos != NULL) {
      CString strKey;
      CObject* pPage = NULL;
      m_pMapStackFile->GetNextAssoc(pos, strKey, pPage);
      delete pPage;
    }
    delete m_pMapStackFile;
    m_pMapStackFile = NULL;
  }
  if (m_pDroppedPages != NULL) {
    while (!m_pDroppedPages->IsEmpty()) delete (CItemFile*)m_pDroppedPages->RemoveHead();
    delete m_pDroppedPages;
    m_pDroppedPages = NULL;
  }
}

CItemFile* CItemFileStack::GetTopPage() {
  if (m_pMapStackFile == NULL) return NULL;
  CObject* pPage = NULL;
  if (!m_pMapStackFile->Lookup(KeyOf(m_nTopIndex), pPage)) return NULL;
  return (CItemFile*)pPage;
}

void CItemFileStack::NotifyChanged() {
  if (m_pUpdateWnd != NULL) m_pUpdateWnd->PostMessage(kWmItemUpdate, (WPARAM)GetCurrentIndex(), 0);
}

// ---- Forwarded to the top page -------------------------------------------------------

#define QD_STACK_GET(Type, Name, Default)      \
  Type CItemFileStack::Name() {                \
    CItemFile* pTop = GetTopPage();            \
    return pTop ? pTop->Name() : static_cast<Type>(Default); \
  }

QD_STACK_GET(CString, GetAnnotation, "")
QD_STACK_GET(CString, GetWave, "")
QD_STACK_GET(CString, GetOcr, "")
QD_STACK_GET(CString, GetBackupLabel, "")
QD_STACK_GET(CString, GetAudieName, "")
QD_STACK_GET(CString, GetFileName, "")
QD_STACK_GET(ImgoImage*, GetThumbnail, NULL)
QD_STACK_GET(CPtrList*, GetPropertyList, NULL)
QD_STACK_GET(long, GetFileID, -1)
QD_STACK_GET(long, GetImageWidth, 0)
QD_STACK_GET(long, GetImageHeight, 0)
QD_STACK_GET(long, GetImageDPIX, 0)
QD_STACK_GET(long, GetImageDPIY, 0)
QD_STACK_GET(long, GetImageSize, 0)
QD_STACK_GET(short, GetImageBitCount, 0)
QD_STACK_GET(short, GetImageType, 0)
QD_STACK_GET(short, GetZoomSize, 0)
QD_STACK_GET(BOOL, IsHaveAnnotation, FALSE)
QD_STACK_GET(BOOL, IsHaveWAV, FALSE)
QD_STACK_GET(BOOL, IsHaveOCRResult, FALSE)
QD_STACK_GET(long, IsFileUnchecked, 0)
QD_STACK_GET(COleDateTime, GetCreateTime, 0.0)
QD_STACK_GET(COleDateTime, GetModifyTime, 0.0)
#undef QD_STACK_GET

CPropertyInfo* CItemFileStack::GetPropertyInfo(long lKeywordID) {
  CItemFile* pTop = GetTopPage();
  return pTop ? pTop->GetPropertyInfo(lKeywordID) : NULL;
}

#define QD_STACK_SET(Name, ArgType)                 \
  void CItemFileStack::Name(ArgType value) {        \
    if (CItemFile* pTop = GetTopPage()) pTop->Name(value); \
  }

QD_STACK_SET(SetImageWidth, long)
QD_STACK_SET(SetImageHeight, long)
QD_STACK_SET(SetImageDPIX, long)
QD_STACK_SET(SetImageDPIY, long)
QD_STACK_SET(SetImageBitCount, int)
QD_STACK_SET(SetImageType, int)
QD_STACK_SET(SetImageSize, long)
QD_STACK_SET(SetModifyTime, const COleDateTime&)
QD_STACK_SET(SetCreateTime, const COleDateTime&)
QD_STACK_SET(SetZoomSize, short)
QD_STACK_SET(SetFileName, const CString&)
QD_STACK_SET(SetDataType, short)
QD_STACK_SET(UpdateProperty, BOOL)
#undef QD_STACK_SET

void CItemFileStack::SetThumbnail(ImgoImage* pImage, BOOL bUpdateUI) {
  if (CItemFile* pTop = GetTopPage()) pTop->SetThumbnail(pImage, bUpdateUI);
}

// ---- Applied to every page -----------------------------------------------------------

void CItemFileStack::SetBackupLabel(const CString& strLabel) {
  for (const auto& page : PagesInOrder(m_pMapStackFile)) page.second->SetBackupLabel(strLabel);
}

BOOL CItemFileStack::DeleteFileA() {
  BOOL bAll = TRUE;
  for (const auto& page : PagesInOrder(m_pMapStackFile)) {
    if (!page.second->DeleteFileA()) bAll = FALSE;
  }
  return bAll;
}

BOOL CItemFileStack::SetCategoryType(long lCategoryID) {
  for (const auto& page : PagesInOrder(m_pMapStackFile)) page.second->SetCategoryType(lCategoryID);
  return TRUE;
}

BOOL CItemFileStack::RemoveCategoryItem() {
  for (const auto& page : PagesInOrder(m_pMapStackFile)) page.second->RemoveCategoryItem();
  return TRUE;
}

void CItemFileStack::SetCurrentIndex(long lIndex, BOOL) {
  for (const auto& page : PagesInOrder(m_pMapStackFile)) page.second->SetCurrentIndex(lIndex, FALSE);
  if (m_pUpdateWnd != NULL) m_pUpdateWnd->PostMessage(kWmItemUpdate, (WPARAM)lIndex, 0);
}

// ---- The stack's own -------------------------------------------------------------------

short CItemFileStack::GetDataType() { return 1; }
long CItemFileStack::GetStackIndex() { return m_nTopIndex; }

long CItemFileStack::GetCurrentIndex() {
  if (m_pMapStackFile == NULL) return -1;
  POSITION pos = m_pMapStackFile->GetStartPosition();
  if (pos == NULL) return -1;
  CString strKey;
  CObject* pPage = NULL;
  m_pMapStackFile->GetNextAssoc(pos, strKey, pPage);
  return pPage ? ((CItemFile*)pPage)->GetCurrentIndex() : -1;
}

int CItemFileStack::GetStackCount() { return m_pMapStackFile ? m_pMapStackFile->GetCount() : 0; }

POSITION CItemFileStack::GetStackHeadPositon() {
  return m_pMapStackFile ? m_pMapStackFile->GetStartPosition() : NULL;
}

CItemFile* CItemFileStack::GetStackNext(POSITION& pos) {
  if (m_pMapStackFile == NULL || pos == NULL) {
    pos = NULL;
    return NULL;
  }
  CString strKey;
  CObject* pPage = NULL;
  m_pMapStackFile->GetNextAssoc(pos, strKey, pPage);
  return (CItemFile*)pPage;
}

CItemFile* CItemFileStack::GetStackFile(int nStackIndex) {
  if (m_pMapStackFile == NULL) return NULL;
  CObject* pPage = NULL;
  if (!m_pMapStackFile->Lookup(KeyOf(nStackIndex), pPage)) return NULL;
  return (CItemFile*)pPage;
}

long CItemFileStack::GetHighestStackIndex() {
  long lHighest = -1;
  for (const auto& page : PagesInOrder(m_pMapStackFile)) lHighest = std::max(lHighest, page.first);
  return lHighest;
}

long CItemFileStack::FindPage(CItemFile* pPage) {
  if (pPage == NULL) return -1;
  for (const auto& page : PagesInOrder(m_pMapStackFile))
    if (page.second == pPage) return page.first;
  return -1;
}

std::vector<CItemFile*> CItemFileStack::ReleasePages() {
  std::vector<CItemFile*> pages;
  for (const auto& page : PagesInOrder(m_pMapStackFile)) pages.push_back(page.second);
  if (m_pMapStackFile != NULL) m_pMapStackFile->RemoveAll();
  m_nTopIndex = 0;
  return pages;
}

void CItemFileStack::AddFileInfo(CItemFile* pPage) {
  if (pPage == NULL || pPage == this) return;
  if (m_pMapStackFile == NULL) {
    m_pMapStackFile = new CMapStringToOb(10);
    m_nTopIndex = 0;
  }
  if (pPage->GetDataType() == 1) {
    // Every page of the other stack joins this one, in its stack order, at
    // this stack's place; the emptied stack object is the caller's.
    CItemFileStack* pOther = dynamic_cast<CItemFileStack*>(pPage);
    if (pOther == NULL || pOther->m_pMapStackFile == NULL) return;
    const auto pages = PagesInOrder(pOther->m_pMapStackFile);
    pOther->m_pMapStackFile->RemoveAll();
    const long lPlace = GetCurrentIndex();
    for (const auto& page : pages) {
      CItemFile* pMoved = page.second;
      const long lNext = GetHighestStackIndex() + 1;
      pMoved->SetCurrentIndex(lPlace, FALSE);
      pMoved->SetStackIndex(lNext);
      // One top page per stack: the other stack's top becomes a page here.
      if (pMoved->GetDataType() == 3) pMoved->SetDataType(2);
      m_pMapStackFile->SetAt(KeyOf(lNext), pMoved);
    }
    return;
  }
  if (pPage->GetStackIndex() == -1) {
    // The first page of an empty stack keeps its place: the stack has none
    // yet to give it, and writing "none" (-1) would take the page's row out
    // of the order, and every other page's with it, when a stack made of
    // two plain files is not given its place afterwards.
    const long lPlace = GetCurrentIndex();
    pPage->SetStackIndex(m_pMapStackFile->GetCount());
    if (lPlace != -1) pPage->SetCurrentIndex(lPlace, FALSE);
    pPage->SetDataType(2);
  }
  CString strKey = KeyOf(pPage->GetStackIndex());
  CObject* pHeld = NULL;
  if (m_pMapStackFile->Lookup(strKey, pHeld) && pHeld != NULL && pHeld != pPage) {
    // Two rows claim one stack index: the newcomer takes the next free one,
    // so that neither page drops out of the map (and out of its owner).
    pPage->SetStackIndex(GetHighestStackIndex() + 1);
    strKey = KeyOf(pPage->GetStackIndex());
  }
  m_pMapStackFile->SetAt(strKey, pPage);
  if (pPage->GetDataType() == 3) {
    CItemFile* pOldTop = GetTopPage();
    if (pOldTop != NULL && pOldTop != pPage) pOldTop->SetDataType(2);
    m_nTopIndex = pPage->GetStackIndex();
  } else if (pPage->GetDataType() == 0) {
    pPage->SetDataType(2);
  }
}

CItemFile* CItemFileStack::RemoveStackPage(long lStackIndex) {
  if (m_pMapStackFile == NULL) return NULL;
  CObject* pFound = NULL;
  if (!m_pMapStackFile->Lookup(KeyOf(lStackIndex), pFound) || pFound == NULL) return NULL;
  CItemFile* pRemoved = (CItemFile*)pFound;
  m_pMapStackFile->RemoveKey(KeyOf(lStackIndex));
  const long lHighest = GetHighestStackIndex();
  for (long k = lStackIndex + 1; k <= lHighest; ++k) {
    CObject* pPage = NULL;
    if (!m_pMapStackFile->Lookup(KeyOf(k), pPage)) continue;
    m_pMapStackFile->RemoveKey(KeyOf(k));
    m_pMapStackFile->SetAt(KeyOf(k - 1), pPage);
    ((CItemFile*)pPage)->SetStackIndex(k - 1);
  }
  // The top index keeps naming the page that was on top: it moved down with
  // the pages above the removed one. When the top page itself left, the
  // first page is on top, as a reload of rows without a top page gives.
  if (lStackIndex < m_nTopIndex) {
    --m_nTopIndex;
  } else if (lStackIndex == m_nTopIndex) {
    m_nTopIndex = 0;
  }
  NotifyChanged();
  return pRemoved;
}

void CItemFileStack::SwapPages(long lFirst, long lSecond) {
  CObject* pFirst = NULL;
  CObject* pSecond = NULL;
  m_pMapStackFile->Lookup(KeyOf(lFirst), pFirst);
  m_pMapStackFile->Lookup(KeyOf(lSecond), pSecond);
  m_pMapStackFile->RemoveKey(KeyOf(lFirst));
  m_pMapStackFile->RemoveKey(KeyOf(lSecond));
  if (pFirst != NULL) {
    ((CItemFile*)pFirst)->SetStackIndex(lSecond);
    m_pMapStackFile->SetAt(KeyOf(lSecond), pFirst);
  }
  if (pSecond != NULL) {
    ((CItemFile*)pSecond)->SetStackIndex(lFirst);
    m_pMapStackFile->SetAt(KeyOf(lFirst), pSecond);
  }
}

void CItemFileStack::ArrangeStrack(Arrange_stack_index nMode) {
  if (m_pMapStackFile == NULL) return;
  const long lCount = m_pMapStackFile->GetCount();
  switch (nMode) {
    case ARRANGE_STACK_PREVIOUS:
      if (m_nTopIndex < 1) return;
      SwapPages(m_nTopIndex, m_nTopIndex - 1);
      --m_nTopIndex;
      break;
    case ARRANGE_STACK_NEXT:
      if (m_nTopIndex >= lCount - 1) return;
      SwapPages(m_nTopIndex, m_nTopIndex + 1);
      ++m_nTopIndex;
      break;
    case ARRANGE_STACK_FIRST:
      if (m_nTopIndex == 0) return;
      for (; m_nTopIndex > 0; --m_nTopIndex) SwapPages(m_nTopIndex, m_nTopIndex - 1);
      break;
    case ARRANGE_STACK_LAST:
      if (m_nTopIndex == lCount - 1) return;
      for (; m_nTopIndex < lCount - 1; ++m_nTopIndex) SwapPages(m_nTopIndex, m_nTopIndex + 1);
      break;
    default:
      break;
  }
  NotifyChanged();
}

void CItemFileStack::ArrangeStackIndex(CWordArray& order) {
  if (m_pMapStackFile == NULL) return;
  CMapStringToOb* pNew = new CMapStringToOb(10);
  for (INT_PTR i = 0; i < order.GetSize(); ++i) {
    const CString strOld = KeyOf((long)order.GetAt(i));
    CObject* pPage = NULL;
    // A page named twice is filed once (the first time).
    if (!m_pMapStackFile->Lookup(strOld, pPage) || pPage == NULL) continue;
    m_pMapStackFile->RemoveKey(strOld);
    const long lNew = (long)pNew->GetCount();
    ((CItemFile*)pPage)->SetStackIndex(lNew);
    pNew->SetAt(KeyOf(lNew), pPage);
  }
  // What the order does not name leaves the stack; the objects stay alive
  // until the stack goes, since the host may still hold them.
  POSITION pos = m_pMapStackFile->GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pPage = NULL;
    m_pMapStackFile->GetNextAssoc(pos, strKey, pPage);
    if (m_pDroppedPages == NULL) m_pDroppedPages = new CPtrList(10);
    m_pDroppedPages->AddTail(pPage);
  }
  delete m_pMapStackFile;
  m_pMapStackFile = pNew;
}

void CItemFileStack::ChangePage(BOOL bPrevious) {
  const long lCount = GetStackCount();
  if (lCount <= 0) return;
  if (bPrevious) {
    m_nTopIndex = (m_nTopIndex <= 0) ? lCount - 1 : m_nTopIndex - 1;
  } else {
    m_nTopIndex = (m_nTopIndex >= lCount - 1) ? 0 : m_nTopIndex + 1;
  }
  CDBManager* pManager = m_pFolder ? m_pFolder->GetDBManager() : NULL;
  if (pManager != NULL && m_pUpdateWnd != NULL) StartThumbnailsOf(pManager);
  NotifyChanged();
}
