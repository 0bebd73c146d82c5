// The tree control and the image list of the dialog model. A CTreeCtrl is a
// handle on a dialog's control (SubclassDlgItem); its items live in the
// control, so every driver sees them in the control's state (treeItems,
// depth first) and the scripted driver records them. Items are handles
// (HTREEITEM) valid until DeleteAllItems or the dialog's end.
//
// Images: bitmaps are resources registered by id (RegisterBitmap); an image
// list cuts one into images of a width, the mask colour made transparent.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Dialog.h"

struct QDTreeNode;
typedef QDTreeNode* HTREEITEM;

#define TVI_ROOT  ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST  ((HTREEITEM)(ULONG_PTR)-0x0FFFE)

#ifndef TVS_HASBUTTONS
#define TVS_HASBUTTONS   0x0001u
#define TVS_HASLINES     0x0002u
#define TVS_LINESATROOT  0x0004u
#endif
#define TVSIL_NORMAL 0

#ifndef RGB
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#endif

// A bitmap resource: width by height pixels, 0x00RRGGBB, row by row.
struct QDBitmap {
  int cx = 0, cy = 0;
  std::vector<uint32_t> pixels;
};
// Registers (or replaces) the bitmap resource `nID`.
void RegisterBitmap(UINT nID, QDBitmap bitmap);

class CImageList {
 public:
  CImageList() = default;
  // Cuts bitmap resource nBitmapID into images cx wide (its height high);
  // pixels of crMask become transparent. FALSE for a missing bitmap or a
  // width that does not divide it.
  BOOL Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask);
  int GetImageCount() const { return m_pState ? m_pState->nCount : 0; }
  std::shared_ptr<const QDImageListState> GetState() const { return m_pState; }

 private:
  std::shared_ptr<const QDImageListState> m_pState;
};

class CTreeCtrl {
 public:
  CTreeCtrl() = default;
  CTreeCtrl(const CTreeCtrl&) = delete;
  CTreeCtrl& operator=(const CTreeCtrl&) = delete;

  // Binds to control nID of the dialog (made a tree when it was none).
  BOOL SubclassDlgItem(UINT nID, CDialog* pParent);

  // Inserts an item under hParent (TVI_ROOT: a root item) after
  // hInsertAfter (TVI_FIRST, TVI_LAST or a child of hParent). NULL when
  // unbound or when hParent/hInsertAfter are no items of this tree.
  HTREEITEM InsertItem(LPCTSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                       HTREEITEM hInsertAfter = TVI_LAST);
  HTREEITEM InsertItem(LPCTSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST) {
    return InsertItem(lpszItem, 0, 0, hParent, hInsertAfter);
  }
  BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData);
  DWORD_PTR GetItemData(HTREEITEM hItem) const;
  CString GetItemText(HTREEITEM hItem) const;
  BOOL GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const;
  HTREEITEM GetRootItem() const;
  HTREEITEM GetChildItem(HTREEITEM hItem) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const;
  HTREEITEM GetParentItem(HTREEITEM hItem) const;
  BOOL ItemHasChildren(HTREEITEM hItem) const;
  UINT GetCount() const;
  BOOL DeleteAllItems();
  // The list is shared with the control; the caller's object may go.
  void SetImageList(const CImageList* pImageList, int nImageListType = TVSIL_NORMAL);

 private:
  CDlgItem* m_pItem = nullptr;  // not owned
};

// The items of a tree in depth-first order (for the control's state).
std::vector<QDTreeItemState> FlattenTree(const QDTreeData& tree);
