// CItemFileStack: several files of one folder that share one place in the
// folder's order and are shown as one entry, one of them on top.
//
// The stack has no row of its own (its own file id is 0 and its own fields
// stay empty): its pages are ordinary file items whose current_index is the
// stack's place and whose stack_index is their key in the page map; the top
// page has data type 3, the others 2. Most reads and writes go to the top
// page; a few go to every page; the page operations (adding, removing,
// reordering, turning) are the stack's own. The stack owns its pages.
//
// Threads: the stack takes no lock of its own; its pages' setters lock the
// folder's file recordset. Its page map is the host's thread's (the
// thumbnail thread reads it through GetStackCount and GetStackFile while the
// manager keeps the folder unchanged).
#pragma once

#include <vector>

#include "items/ItemFile.h"

class CItemFileStack : public CItemFile {
  // Puts the page map back when the catalogue rolled a change of the
  // folder's order back.
  friend class COrderChange;

 public:
  // An empty stack with pItem's update window, folder, path and file
  // recordset, and none of its row values.
  explicit CItemFileStack(CItemFile* pItem);
  // Deletes every page.
  ~CItemFileStack() override;

  // ---- Forwarded to the top page (the value in the comment without one) ----
  CString GetAnnotation() override;  // ""
  CString GetWave() override;        // ""
  CString GetOcr() override;         // ""
  CString GetBackupLabel() override; // ""
  CString GetAudieName() override;   // ""
  CString GetFileName() override;    // ""
  ImgoImage* GetThumbnail() override;                    // none
  CPtrList* GetPropertyList() override;                  // none
  CPropertyInfo* GetPropertyInfo(long lKeywordID) override;  // none
  long GetFileID() override;         // -1
  long GetImageWidth() override;     // 0 for these and the flags
  long GetImageHeight() override;
  long GetImageDPIX() override;
  long GetImageDPIY() override;
  long GetImageSize() override;
  short GetImageBitCount() override;
  short GetImageType() override;
  short GetZoomSize() override;
  BOOL IsHaveAnnotation() override;
  BOOL IsHaveWAV() override;
  BOOL IsHaveOCRResult() override;
  long IsFileUnchecked() override;
  COleDateTime GetCreateTime() override;  // a zero date-time
  COleDateTime GetModifyTime() override;
  // Nothing without a top page.
  void SetThumbnail(ImgoImage* pImage, BOOL bUpdateUI) override;
  void SetImageWidth(long lValue) override;
  void SetImageHeight(long lValue) override;
  void SetImageDPIX(long lValue) override;
  void SetImageDPIY(long lValue) override;
  void SetImageBitCount(int nValue) override;
  void SetImageType(int nValue) override;
  void SetImageSize(long lValue) override;
  void SetModifyTime(const COleDateTime& dtTime) override;
  void SetCreateTime(const COleDateTime& dtTime) override;
  void SetZoomSize(short nZoomSize) override;
  void SetFileName(const CString& strName) override;
  void SetDataType(short nDataType) override;
  void UpdateProperty(BOOL bReload) override;

  // ---- Applied to every page, in the map's order ----
  void SetBackupLabel(const CString& strLabel) override;
  // TRUE when every page's row left the order.
  BOOL DeleteFileA() override;
  BOOL SetCategoryType(long lCategoryID) override;  // TRUE
  BOOL RemoveCategoryItem() override;               // TRUE
  // Each page's SetCurrentIndex(index, FALSE), then one 0x464 (index, 0)
  // to the update window when there is one.
  void SetCurrentIndex(long lIndex, BOOL bNotify) override;

  // ---- The stack's own ----
  short GetDataType() override;   // 1
  long GetStackIndex() override;  // the top index
  // The place of the first page met in the map; -1 without pages.
  long GetCurrentIndex() override;
  int GetStackCount() override;
  // A walk over the pages in the map's order: start, then one page per step
  // (none at the end).
  POSITION GetStackHeadPositon() override;
  CItemFile* GetStackNext(POSITION& pos) override;
  CItemFile* GetStackFile(int nStackIndex) override;
  // Files a page (or every page of another stack, which is left empty to
  // the caller) into this stack. See ItemFileStack.cpp.
  void AddFileInfo(CItemFile* pPage) override;
  // Takes the page out: the pages above it move down one stack index. The
  // page is returned (its own stack index unchanged), or none.
  CItemFile* RemoveStackPage(long lStackIndex) override;
  // Moves the top page one place, or to an end (Arrange_stack_index).
  void ArrangeStrack(Arrange_stack_index nMode) override;
  // Re-files the pages: the page under order[i] becomes page i.
  void ArrangeStackIndex(CWordArray& order) override;
  // Turns to the next (or previous) page; only the top index changes.
  void ChangePage(BOOL bPrevious) override;

  // The top index (the stack index of the top page).
  long GetTopIndex() const { return m_nTopIndex; }

  // ---- For the folder's editing operations (not in the table) ----
  // The key (stack index) under which pPage is filed here; -1 when it is no
  // page of this stack.
  long FindPage(CItemFile* pPage);
  // Empties the page map without deleting or writing anything: the pages,
  // in stack-index order, become the caller's. The top index goes to 0.
  std::vector<CItemFile*> ReleasePages();

 private:
  // The page on top, or none.
  CItemFile* GetTopPage();
  // Swaps the pages under two stack indexes, rows and map.
  void SwapPages(long lFirst, long lSecond);
  // The highest key of the page map; -1 without pages.
  long GetHighestStackIndex();
  // Posts 0x464 (GetCurrentIndex(), 0) when there is an update window.
  void NotifyChanged();

  // Fields in the system's order.
  CMapStringToOb* m_pMapStackFile = NULL;  // owned, with its pages; "%d" of stack_index -> page
  long m_nTopIndex = 0;                    // stack index of the page on top
  // Ours: pages that ArrangeStackIndex left out of the map. Kept (and
  // deleted with the stack) because the host may still hold them.
  CPtrList* m_pDroppedPages = NULL;        // owned, with its pages
};
