// The Backup Information dialog: every catalogue read first, each
// CBackupRecords gone before the tree is built while messages are served.
#include "backup/BackupInfoDlg.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "backup/BackupDialogs.h"
#include "backup/BackupRecords.h"
#include "backup/BackupTreeNode.h"
#include "backup/ShareCatalogues.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADODataBase.h"
#include "platform/base/CaseFold.h"
#include "platform/mfc/WaitCursor.h"
#include "platform/mfc/WinThread.h"
#include "platform/mfc/Wnd.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Win32.h"

namespace {

constexpr int kImageCount = 8;
constexpr int kImageHeight = 16;

std::string Folded(const CString& str) { return qd::FoldCase(str.str()); }

// One label's tree as collected: the label as recorded and its nodes.
struct Collected {
  CString strLabel;
  CBackupTreeNode* pNode = nullptr;  // owned
};
using LabelMap = std::map<std::string, Collected>;  // by folded label

void Merge(CMapStringToPtr& mapTree, LabelMap& labels) {
  for (POSITION pos = mapTree.GetStartPosition(); pos != NULL;) {
    CString strLabel;
    void* pValue = NULL;
    mapTree.GetNextAssoc(pos, strLabel, pValue);
    Collected& slot = labels[Folded(strLabel)];
    delete slot.pNode;  // a label met again replaces the earlier tree
    slot = {strLabel, static_cast<CBackupTreeNode*>(pValue)};
  }
  mapTree.RemoveAll();
}

// The trees of a share's catalogue, read without a manager and never
// written; a damaged or gone catalogue is passed over.
void CollectShare(const CString& strDir, LabelMap& labels) {
  CADODataBase db;
  CString strFile;
  if (!OpenShareCatalogue(strDir, db, strFile)) return;
  CMapStringToPtr mapTree;
  try {
    CBackupRecords records(&db, TRUE);
    records.BuildBackupTree(mapTree);
  } catch (CException* e) {
    FreeBackupTree(mapTree);
    CString strLog;
    strLog.Format("%s passed over: it cannot be read : CBackupInfoDlg::OnInitDialog()", (LPCTSTR)strFile);
    WriteLog("", 0, strLog, 0);
    e->Delete();
    return;
  }
  Merge(mapTree, labels);
}

void CollectMain(LabelMap& labels) {
  CDBManager* pManager = GetDefaultDBManager();
  if (pManager == NULL || !pManager->IsUsable()) return;
  CMapStringToPtr mapTree;
  try {
    CBackupRecords records(pManager);
    records.BuildBackupTree(mapTree);
  } catch (CException* e) {
    // Told once, with its cause and file; what was read of the shares
    // still shows. An engine error has no text key, so its own message is
    // shown.
    FreeBackupTree(mapTree);
    char szCause[512] = {0};
    e->GetErrorMessage(szCause, sizeof szCause);
    CString strText;
    strText.Format(LoadStringFromFile("QDDB", "IDS_ERR_BACKUPINFO_READ", "The backups recorded in %s cannot be read: %s"),
                   (LPCTSTR)pManager->m_strDBFile,
                   szCause);
    QDAfxMessageBox(strText);
    e->Delete();
    return;
  }
  Merge(mapTree, labels);
}

void CollectAll(LabelMap& labels) {
  ForEachShareDirectory([&](const CString& strDir) {
    CollectShare(strDir, labels);
    return true;
  });
  CollectMain(labels);
}

// The children of a node, sorted by name for a stable display.
std::vector<CBackupTreeNode*> Children(const CBackupTreeNode* pNode) {
  std::vector<CBackupTreeNode*> out;
  if (pNode->m_pChildren == NULL) return out;
  for (POSITION pos = pNode->m_pChildren->GetStartPosition(); pos != NULL;) {
    CString strKey;
    void* pValue = NULL;
    pNode->m_pChildren->GetNextAssoc(pos, strKey, pValue);
    out.push_back(static_cast<CBackupTreeNode*>(pValue));
  }
  std::sort(out.begin(), out.end(), [](const CBackupTreeNode* a, const CBackupTreeNode* b) {
    return a->m_strName.str() < b->m_strName.str();
  });
  return out;
}

std::vector<CString> Components(const CString& strPath) {
  std::vector<CString> parts;
  std::string s = strPath.str(), part;
  for (char c : s) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part.c_str());
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part.c_str());
  return parts;
}

CString LastComponent(const CString& strPath) {
  const std::vector<CString> parts = Components(strPath);
  return parts.empty() ? strPath : parts.back();
}

void SetStatus(const CString& strText) {
  CWnd* pMain = AfxGetMainWnd();
  if (pMain == NULL || pMain->m_hWnd == NULL) return;
  ::SendMessage(pMain->m_hWnd, WM_SETMESSAGESTRING, 0, (LPARAM)strText.GetString());
}

// Serves the window messages waiting on this thread, as a modal loop does.
void ServeWaitingMessages() {
  MSG msg;
  while (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// Draws the images of the tree: 8 images 17 wide, white around them.
QDBitmap DrawBackupTreeBitmap() {
  QDBitmap bmp;
  bmp.cx = kBackupImageWidth * kImageCount;
  bmp.cy = kImageHeight;
  bmp.pixels.assign((size_t)bmp.cx * bmp.cy, 0xFFFFFFu);
  auto put = [&](int image, int x, int y, uint32_t rgb) {
    if (x >= 0 && x < kBackupImageWidth && y >= 0 && y < kImageHeight)
      bmp.pixels[(size_t)y * bmp.cx + image * kBackupImageWidth + x] = rgb;
  };
  auto box = [&](int image, int x0, int y0, int x1, int y1, uint32_t fill, uint32_t edge) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) put(image, x, y, (x == x0 || x == x1 || y == y0 || y == y1) ? edge : fill);
  };
  for (int i = 0; i < kImageCount; ++i) {
    if (i == kBackupImageFile) {
      // A page with a folded corner and lines of text.
      box(i, 3, 1, 13, 14, 0xFAFAFAu, 0x505050u);
      for (int y = 1; y <= 4; ++y) put(i, 13 - 4 + y, y, 0x505050u);
      for (int y = 5; y <= 11; y += 2)
        for (int x = 5; x <= 11; ++x) put(i, x, y, 0x3060B0u);
    } else {
      // A folder: tab and body, yellow for folders, grey for the others.
      const uint32_t fill = i == kBackupImageFolder ? 0xF0C040u : 0xC8C8C8u;
      box(i, 1, 2, 7, 4, fill, 0x806020u);
      box(i, 1, 4, 15, 13, fill, 0x806020u);
    }
  }
  return bmp;
}

}  // namespace

void RegisterBackupTreeBitmap() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterBitmap(IDB_BACKUP_TREE, DrawBackupTreeBitmap()); });
}

CBackupInfoDlg::CBackupInfoDlg(CWnd* pParentWnd) : CDialog(Registered(IDD_BACKUP_INFO), pParentWnd) {}

INT_PTR CBackupInfoDlg::DoModal() {
  const INT_PTR nResult = CDialog::DoModal();
  m_tree.DeleteAllItems();
  m_paths.clear();
  return nResult;
}

BOOL CBackupInfoDlg::OnInitDialog() {
  CWaitCursor wait;
  SetWindowText(LoadStringFromFile("QDDB", "IDS_BACKUPINFO"));
  SetDlgItemText(IDOK, LoadStringFromFile("QDDB", "IDSOK"));
  m_tree.SubclassDlgItem(1019, this);
  RegisterBackupTreeBitmap();
  if (m_images.Create(IDB_BACKUP_TREE, kBackupImageWidth, 1, RGB(255, 255, 255))) m_tree.SetImageList(&m_images);

  // Every record first: no CBackupRecords is alive while messages are
  // served below, so nothing served can meet an open recordset.
  LabelMap labels;
  CollectAll(labels);

  for (auto& [strFolded, collected] : labels) {
    CBackupTreeNode* pLabel = collected.pNode;
    HTREEITEM hLabel = m_tree.InsertItem(collected.strLabel, kBackupImageFolder, kBackupImageFolder);
    const CString strBase = pLabel->m_strName;
    m_paths.push_back(strBase);
    HTREEITEM hBase = m_tree.InsertItem(LastComponent(strBase), kBackupImageFolder, kBackupImageFolder, hLabel);
    m_tree.SetItemData(hBase, (DWORD_PTR)&m_paths.back());
    const size_t nBaseParts = Components(strBase).size();
    // Children already made under each item, by folded text.
    std::map<HTREEITEM, std::map<std::string, HTREEITEM>> made;
    for (CBackupTreeNode* pFolder : Children(pLabel)) {
      SetStatus(pFolder->m_strName);
      ServeWaitingMessages();
      const std::vector<CString> parts = Components(pFolder->m_strName);
      // The chain below the backed-up folder; a folder outside it (no
      // folder row) hangs its whole path there.
      size_t nFirst = IsPathWithin(pFolder->m_strName, strBase) ? std::min(nBaseParts, parts.size()) : 0;
      HTREEITEM hItem = hBase;
      CString strPath = nFirst > 0 ? strBase : CString();
      for (size_t i = nFirst; i < parts.size(); ++i) {
        strPath = strPath.IsEmpty() ? parts[i] : strPath + "\\" + parts[i];
        auto& children = made[hItem];
        auto it = children.find(Folded(parts[i]));
        if (it != children.end()) {
          hItem = it->second;
          continue;
        }
        HTREEITEM hNew = m_tree.InsertItem(parts[i], kBackupImageFolder, kBackupImageFolder, hItem, TVI_FIRST);
        m_paths.push_back(strPath);
        m_tree.SetItemData(hNew, (DWORD_PTR)&m_paths.back());
        children.emplace(Folded(parts[i]), hNew);
        hItem = hNew;
      }
      for (CBackupTreeNode* pFile : Children(pFolder))
        m_tree.InsertItem(pFile->m_strName, kBackupImageFile, kBackupImageFile, hItem, TVI_LAST);
    }
    delete pLabel;
    collected.pNode = nullptr;
  }
  SetStatus("");
  return TRUE;
}

extern "C" QDDB_API void QDDB_ShowBackupInfo() {
  CBackupInfoDlg dlg;
  dlg.DoModal();
}
