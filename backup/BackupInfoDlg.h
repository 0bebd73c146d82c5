// The Backup Information dialog (template 1005, QDDB_ShowBackupInfo): the
// recorded backups of this machine's shares and of the main catalogue as a
// tree, label -> backed-up folder -> sub-folders -> files.
#pragma once

#include <deque>

#include "platform/mfc/Afx.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/TreeCtrl.h"

// The status-bar text message of the class library: lParam the text.
#ifndef WM_SETMESSAGESTRING
#define WM_SETMESSAGESTRING 0x0362
#endif

// The images of bitmap 4000: 1 for folders and labels, 6 for files.
inline constexpr int kBackupImageFolder = 1;
inline constexpr int kBackupImageFile = 6;
inline constexpr int kBackupImageWidth = 17;
#define IDB_BACKUP_TREE 4000

// Draws bitmap 4000 and registers it (once).
void RegisterBackupTreeBitmap();

class CBackupInfoDlg : public CDialog {
 public:
  explicit CBackupInfoDlg(CWnd* pParentWnd = nullptr);
  // Runs the dialog; the paths kept with the items are freed when it ends.
  INT_PTR DoModal() override;
  CTreeCtrl m_tree;

 protected:
  BOOL OnInitDialog() override;

 private:
  CImageList m_images;
  std::deque<CString> m_paths;  // the full paths the items keep (item data)
};
