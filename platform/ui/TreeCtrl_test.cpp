// The tree control and image list of the dialog model: insertion places
// (first, last, after an item), walks, item data, refusals, the state the
// drivers see, and an image list cut from a registered bitmap.
#include "platform/ui/TreeCtrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ScriptedUiDriver.h"

namespace {

// These tests build small trees and image lists and compare them with hand-worked results. Lines
// turns each flattened item into a string of depth, text and image number, so that a whole tree is
// checked in one comparison. The first test goes through insertion, refusals, walking and clearing
// on dialogs that are never run. The second cuts a bitmap under two mask colours, then runs a
// dialog under the scripted driver and looks for the tree in its record.
std::vector<std::string> Lines(const std::vector<QDTreeItemState>& items) {
  std::vector<std::string> out;
  for (const QDTreeItemState& i : items)
    out.push_back(std::to_string(i.nDepth) + " " + i.strText.str() + " " + std::to_string(i.nImage));
  return out;
}

TEST(TreeCtrl, InsertionPlacesWalksAndState) {
  CDialog dlg(9301);
  CTreeCtrl tree;
  EXPECT_EQ(nullptr, tree.InsertItem("unbound")) << "a tree bound to nothing takes no item";
  ASSERT_TRUE(tree.SubclassDlgItem(50, &dlg));
  HTREEITEM hA = tree.InsertItem("A", 1, 1);
  HTREEITEM hB = tree.InsertItem("B", 1, 1);
  // Goes before the two items already there, so the root items become first, A, B.
  HTREEITEM hFirst = tree.InsertItem("first", 2, 2, TVI_ROOT, TVI_FIRST);
  HTREEITEM hA2 = tree.InsertItem("a2", 6, 6, hA);
  HTREEITEM hA1 = tree.InsertItem("a1", 1, 1, hA, TVI_FIRST);
  // The children of A grow from a2 to a1, a2 and now to a1, mid, a2.
  HTREEITEM hMid = tree.InsertItem("mid", 6, 6, hA, hA1);
  ASSERT_TRUE(hA && hB && hFirst && hA2 && hA1 && hMid);
  EXPECT_EQ(nullptr, tree.InsertItem("x", 0, 0, hA, hB)) << "after an item of another parent";

  CDialog other(9302);
  CTreeCtrl otherTree;
  otherTree.SubclassDlgItem(50, &other);
  HTREEITEM hForeign = otherTree.InsertItem("foreign");
  EXPECT_EQ(nullptr, tree.InsertItem("x", 0, 0, hForeign)) << "a parent of another tree";

  EXPECT_EQ(hFirst, tree.GetRootItem());
  EXPECT_EQ(hA, tree.GetNextSiblingItem(hFirst));
  EXPECT_EQ(hB, tree.GetNextSiblingItem(hA));
  EXPECT_EQ(nullptr, tree.GetNextSiblingItem(hB));
  EXPECT_EQ(hA1, tree.GetChildItem(hA));
  EXPECT_EQ(hA, tree.GetParentItem(hMid));
  EXPECT_EQ(nullptr, tree.GetParentItem(hA));
  EXPECT_TRUE(tree.ItemHasChildren(hA));
  EXPECT_FALSE(tree.ItemHasChildren(hB));
  // Three root items and three children of A; the refused insertions added nothing.
  EXPECT_EQ(6u, tree.GetCount());
  CString strPath("C:\\kept");
  // The tree keeps only the number, so the string stays the caller's and must outlive any use of
  // the pointer.
  EXPECT_TRUE(tree.SetItemData(hMid, (DWORD_PTR)&strPath));
  EXPECT_EQ((DWORD_PTR)&strPath, tree.GetItemData(hMid));
  EXPECT_EQ("mid", tree.GetItemText(hMid).str());
  int nImage = 0, nSel = 0;
  EXPECT_TRUE(tree.GetItemImage(hA2, nImage, nSel));
  EXPECT_EQ(6, nImage);

  const QDControlState state = dlg.GetDlgItem(50)->GetState();
  EXPECT_EQ(QDControlKind::Tree, state.kind);
  EXPECT_EQ((std::vector<std::string>{"0 first 2", "0 A 1", "1 a1 1", "1 mid 6", "1 a2 6", "0 B 1"}),
            Lines(state.treeItems));
  // Index 3 is mid in the depth-first order above, the one item that was given data.
  EXPECT_EQ((LPARAM)&strPath, state.treeItems[3].lParam);

  EXPECT_TRUE(tree.DeleteAllItems());
  EXPECT_EQ(0u, tree.GetCount());
  EXPECT_EQ(nullptr, tree.GetRootItem());
  EXPECT_TRUE(dlg.GetDlgItem(50)->GetState().treeItems.empty());
}

TEST(TreeCtrl, AnImageListIsCutFromARegisteredBitmap) {
  QDBitmap bmp;
  bmp.cx = 34;
  bmp.cy = 2;
  bmp.pixels.assign(68, 0xFFFFFFu);
  bmp.pixels[1] = 0x112233u;
  // Row 1, column 17: the first column of the second image, in the lower of the two rows.
  bmp.pixels[17 + 34] = 0xFF0000u;
  RegisterBitmap(9400, bmp);
  CImageList images;
  EXPECT_FALSE(images.Create(9401, 17, 1, RGB(255, 255, 255))) << "no such bitmap";
  // 34 divided by 16 leaves 2.
  EXPECT_FALSE(images.Create(9400, 16, 1, RGB(255, 255, 255))) << "a width that does not divide it";
  ASSERT_TRUE(images.Create(9400, 17, 1, RGB(255, 255, 255)));
  EXPECT_EQ(2, images.GetImageCount());
  auto pState = images.GetState();
  EXPECT_EQ(0u, pState->pixels[0]) << "white is transparent";
  EXPECT_EQ(0xFF112233u, pState->pixels[1]);
  EXPECT_EQ(0xFFFF0000u, pState->pixels[17 + 34]);
  // Another mask colour (COLORREF is blue-green-red).
  ASSERT_TRUE(images.Create(9400, 17, 1, RGB(0x11, 0x22, 0x33)));
  // RGB(0x11, 0x22, 0x33) is the COLORREF 0x00332211, which has to be turned round to match pixel
  // 0x112233. Without the swap this pixel would stay opaque.
  EXPECT_EQ(0u, images.GetState()->pixels[1]);
  // White is no longer the mask, so it is now kept with full alpha.
  EXPECT_EQ(0xFFFFFFFFu, images.GetState()->pixels[0]);

  // The scripted driver records the tree and its images.
  CScriptedUiDriver driver;
  CUiDriver* pPrevious = qd::ui::SetDriver(&driver);
  struct CTreeDlg : CDialog {
    CTreeDlg(const CImageList& images) : CDialog(9303), m_images(images) {}
    BOOL OnInitDialog() override {
      // Binding comes first, because SetImageList and InsertItem do nothing on an unbound tree.
      m_tree.SubclassDlgItem(7, this);
      m_tree.SetImageList(&m_images);
      m_tree.InsertItem("root", 1, 1);
      return TRUE;
    }
    const CImageList& m_images;
    CTreeCtrl m_tree;
  } dlg(images);
  dlg.DoModal();
  qd::ui::SetDriver(pPrevious);
  const QDDialogRecord rec = driver.Dialogs().at(0);
  bool bSeen = false;
  for (const QDControlState& c : rec.controls) {
    if (c.nID != 7) continue;
    bSeen = true;
    EXPECT_EQ((std::vector<std::string>{"0 root 1"}), Lines(c.treeItems));
    // Stops the test here if the images are absent, since the next line dereferences the pointer.
    ASSERT_NE(nullptr, c.pImages);
    EXPECT_EQ(2, c.pImages->nCount);
  }
  EXPECT_TRUE(bSeen);
}

}  // namespace
