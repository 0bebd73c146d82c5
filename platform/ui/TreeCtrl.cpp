// Tree items as nodes owned by their control's data; children in order.
#include "platform/ui/TreeCtrl.h"

#include <algorithm>
#include <map>
#include <mutex>

// Keeps the items of a tree control and cuts registered bitmaps into image lists. Nodes sit in one
// flat owning store and are linked by raw pointers into a hierarchy under a root node that is
// never handed out. The CTreeCtrl methods reach that data through the bound dialog item, holding
// the dialog's lock, and return an empty result while unbound. Changes to the items or the image
// list raise the control's revision and notify the dialog. SubclassDlgItem therefore has to come
// before other calls on a control, and RegisterBitmap before the CImageList::Create that names the
// bitmap.
struct QDTreeNode {
  CString strText;
  int nImage = 0;
  int nSelectedImage = 0;
  DWORD_PTR dwData = 0;
  QDTreeNode* pParent = nullptr;
  std::vector<QDTreeNode*> children;
};

struct QDTreeData {
  std::vector<std::unique_ptr<QDTreeNode>> store;  // owns every node
  // Held by value and not in the store, so it is not counted as an item. Its address identifies
  // the tree: walking up from an item of this tree ends here.
  QDTreeNode root;                                  // children: the root items
  std::shared_ptr<const QDImageListState> pImages;
};

namespace {
std::mutex g_bitmapsLock;
// The map is built on first use, so a bitmap registered during static initialisation still finds
// it constructed.
std::map<UINT, QDBitmap>& Bitmaps() {  // guarded by g_bitmapsLock
  static std::map<UINT, QDBitmap> bitmaps;
  return bitmaps;
}

// Emits the descendants of a node but not the node itself, which keeps the hidden root out of the
// result. A parent precedes its children: A holding a1 gives A at depth 0, then a1 at depth 1.
void Flatten(const QDTreeNode& node, int nDepth, std::vector<QDTreeItemState>& out) {
  for (const QDTreeNode* child : node.children) {
    out.push_back({nDepth, child->strText, child->nImage, child->nSelectedImage, (LPARAM)child->dwData});
    Flatten(*child, nDepth + 1, out);
  }
}
}  // namespace

void RegisterBitmap(UINT nID, QDBitmap bitmap) {
  std::lock_guard<std::mutex> lock(g_bitmapsLock);
  Bitmaps()[nID] = std::move(bitmap);
}

BOOL CImageList::Create(UINT nBitmapID, int cx, int, COLORREF crMask) {
  QDBitmap bitmap;
  {
    std::lock_guard<std::mutex> lock(g_bitmapsLock);
    auto it = Bitmaps().find(nBitmapID);
    if (it == Bitmaps().end()) return FALSE;
    // Copied under the lock, so the cutting below runs unlocked even if another thread replaces
    // the bitmap meanwhile.
    bitmap = it->second;
  }
  // The width must divide exactly: a bitmap 34 wide gives two images of 17, while 16 leaves a
  // remainder of 2 and is refused. The pixel count must also match the stated size.
  if (cx <= 0 || bitmap.cx <= 0 || bitmap.cx % cx != 0 ||
      bitmap.pixels.size() != (size_t)bitmap.cx * (size_t)bitmap.cy)
    return FALSE;
  auto pState = std::make_shared<QDImageListState>();
  pState->nBitmapID = nBitmapID;
  pState->cx = cx;
  pState->cy = bitmap.cy;
  pState->nCount = bitmap.cx / cx;
  // COLORREF is 0x00BBGGRR; the bitmap's pixels are 0x00RRGGBB.
  const uint32_t mask = ((crMask & 0xFF) << 16) | (crMask & 0xFF00) | ((crMask >> 16) & 0xFF);
  pState->pixels.reserve(bitmap.pixels.size());
  // The comparison ignores the top byte. With mask 0x112233, pixel 0x112233 becomes 0
  // (transparent) and 0xFF0000 becomes 0xFFFF0000 (opaque).
  for (uint32_t p : bitmap.pixels) pState->pixels.push_back((p & 0xFFFFFF) == mask ? 0u : (0xFF000000u | p));
  // Assigned only after everything succeeded, so a failed Create keeps the earlier images. Trees
  // already sharing the old state keep it too.
  m_pState = std::move(pState);
  return TRUE;
}

std::vector<QDTreeItemState> FlattenTree(const QDTreeData& tree) {
  std::vector<QDTreeItemState> out;
  out.reserve(tree.store.size());
  Flatten(tree.root, 0, out);
  return out;
}

BOOL CTreeCtrl::SubclassDlgItem(UINT nID, CDialog* pParent) {
  if (pParent == nullptr) return FALSE;
  CDlgItem* pItem = pParent->GetDlgItem((int)nID);
  std::lock_guard<std::recursive_mutex> lock(pParent->m_cs);
  pItem->m_state.kind = QDControlKind::Tree;
  // Data that already exists is kept, so binding a second CTreeCtrl to the same control reaches
  // the same items.
  if (!pItem->m_pTree) pItem->m_pTree = std::make_shared<QDTreeData>();
  m_pItem = pItem;
  return TRUE;
}

// Not wrapped in a block, because the lock and the name tree must last until the end of the
// calling method. The braces in the return yield NULL, 0, FALSE or an empty string, according to
// the method's return type.
#define QD_TREE_LOCK()                                                  \
  if (m_pItem == nullptr) return {};                                    \
  std::lock_guard<std::recursive_mutex> lock(m_pItem->m_pParent->m_cs); \
  QDTreeData& tree = *m_pItem->m_pTree

// Inside QD_TREE_LOCK's scope: the items changed, drivers are told.
#define QD_TREE_CHANGED()                 \
  do {                                    \
    ++m_pItem->m_state.nTreeRevision;     \
    m_pItem->m_pParent->ChangedLocked();  \
  } while (0)

namespace {
// The TVI_ values are markers and not addresses of nodes, so they must be filtered out before a
// handle is dereferenced.
bool IsSpecial(const QDTreeNode* h) { return h == TVI_ROOT || h == TVI_FIRST || h == TVI_LAST; }
}  // namespace

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent,
                                HTREEITEM hInsertAfter) {
  QD_TREE_LOCK();
  QDTreeNode* pParent = (hParent == TVI_ROOT || hParent == nullptr) ? &tree.root : hParent;
  if (IsSpecial(pParent)) return nullptr;
  // An item of another tree, or a freed one, is refused: its root is not ours.
  QDTreeNode* pUp = pParent;
  while (pUp->pParent != nullptr) pUp = pUp->pParent;
  if (pUp != &tree.root) return nullptr;
  auto pNode = std::make_unique<QDTreeNode>();
  pNode->strText = lpszItem ? lpszItem : "";
  pNode->nImage = nImage;
  pNode->nSelectedImage = nSelectedImage;
  pNode->pParent = pParent;
  auto& kids = pParent->children;
  if (hInsertAfter == TVI_FIRST) {
    kids.insert(kids.begin(), pNode.get());
  } else if (hInsertAfter == TVI_LAST || hInsertAfter == nullptr || hInsertAfter == TVI_ROOT) {
    kids.push_back(pNode.get());
  } else {
    auto it = std::find(kids.begin(), kids.end(), hInsertAfter);
    // Only children of the chosen parent count as a place to insert after. Nothing is linked yet
    // at this point, so the new node is simply freed and the tree is unchanged.
    if (it == kids.end()) return nullptr;
    kids.insert(it + 1, pNode.get());
  }
  // Moving the pointer does not move the node, so the link made above stays valid, and handles
  // survive later growth of the store.
  tree.store.push_back(std::move(pNode));
  QD_TREE_CHANGED();
  return tree.store.back().get();
}

BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR dwData) {
  QD_TREE_LOCK();
  (void)tree;
  if (hItem == nullptr || IsSpecial(hItem)) return FALSE;
  hItem->dwData = dwData;
  return TRUE;
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const {
  QD_TREE_LOCK();
  (void)tree;
  return (hItem == nullptr || IsSpecial(hItem)) ? 0 : hItem->dwData;
}

CString CTreeCtrl::GetItemText(HTREEITEM hItem) const {
  QD_TREE_LOCK();
  (void)tree;
  return (hItem == nullptr || IsSpecial(hItem)) ? CString() : hItem->strText;
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const {
  QD_TREE_LOCK();
  (void)tree;
  // On failure both output arguments keep the caller's values.
  if (hItem == nullptr || IsSpecial(hItem)) return FALSE;
  nImage = hItem->nImage;
  nSelectedImage = hItem->nSelectedImage;
  return TRUE;
}

HTREEITEM CTreeCtrl::GetRootItem() const {
  QD_TREE_LOCK();
  return tree.root.children.empty() ? nullptr : tree.root.children.front();
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM hItem) const {
  QD_TREE_LOCK();
  const QDTreeNode* p = (hItem == TVI_ROOT || hItem == nullptr) ? &tree.root : hItem;
  if (IsSpecial(p)) return nullptr;
  return p->children.empty() ? nullptr : p->children.front();
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM hItem) const {
  QD_TREE_LOCK();
  (void)tree;
  if (hItem == nullptr || IsSpecial(hItem) || hItem->pParent == nullptr) return nullptr;
  const auto& kids = hItem->pParent->children;
  // The position is searched for on each call, so stepping through a long row of siblings takes
  // quadratic time.
  auto it = std::find(kids.begin(), kids.end(), hItem);
  return (it == kids.end() || it + 1 == kids.end()) ? nullptr : *(it + 1);
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM hItem) const {
  QD_TREE_LOCK();
  // A top-level item's parent is the internal root, which must not leave this class as a handle,
  // so NULL is returned.
  if (hItem == nullptr || IsSpecial(hItem) || hItem->pParent == &tree.root) return nullptr;
  return hItem->pParent;
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM hItem) const {
  QD_TREE_LOCK();
  (void)tree;
  return hItem != nullptr && !IsSpecial(hItem) && !hItem->children.empty();
}

UINT CTreeCtrl::GetCount() const {
  QD_TREE_LOCK();
  return (UINT)tree.store.size();
}

BOOL CTreeCtrl::DeleteAllItems() {
  QD_TREE_LOCK();
  // The root is not in the store, so its child pointers must be cleared separately or they would
  // dangle once the nodes are freed. The image list stays.
  tree.root.children.clear();
  tree.store.clear();
  QD_TREE_CHANGED();
  return TRUE;
}

void CTreeCtrl::SetImageList(const CImageList* pImageList, int) {
  // The locking macro cannot serve here, since its braced return does not compile in a void
  // method.
  if (m_pItem == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(m_pItem->m_pParent->m_cs);
  m_pItem->m_pTree->pImages = pImageList ? pImageList->GetState() : nullptr;
  m_pItem->m_state.pImages = m_pItem->m_pTree->pImages;
  QD_TREE_CHANGED();
}
