// QDDB_ShowBackupInfo with the scripted user and a host window: the tree of
// every catalogue's backups (a label met in two catalogues once, chains of
// sub-folders first and files after them, the images), the status bar, and
// catalogues that cannot be read.
#include "backup/BackupInfoDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backup/BackupDialogs.h"
#include "backup/BackupRecords.h"
#include "catalogue/QDDB.h"
#include "testsupport/ItemFixture.h"
#include "testsupport/RawDatabase.h"

namespace {

using qd::test::ItemTest;
using qd::testsupport::RawDatabase;

constexpr char kShared[] = "C:\\Shared";
constexpr char kSharedDB[] = "C:\\Shared\\QD70.mdb";

// Makes an SQL text literal: a quote inside the text is doubled, so O'Neil becomes 'O''Neil', and
// the whole is put in single quotes.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Collects each item's kept path (depth first) when it gets WM_APP.
class CPathsDlg : public CBackupInfoDlg {
 public:
  // Copies, not pointers: the base class empties its own private list of the same name when
  // DoModal ends, so the texts must be taken while the dialog is up. In the tests this name means
  // this vector.
  std::vector<std::string> m_paths;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_APP) Walk(m_tree.GetRootItem());
    return CBackupInfoDlg::WindowProc(message, wParam, lParam);
  }

 private:
  // Goes along the siblings and into the children of each before the next one. An item without
  // item data, which is a label or a file, adds an empty string, so the result lines up with the
  // rows of the tree.
  void Walk(HTREEITEM hItem) {
    for (; hItem != nullptr; hItem = m_tree.GetNextSiblingItem(hItem)) {
      const auto* p = reinterpret_cast<const CString*>(m_tree.GetItemData(hItem));
      m_paths.push_back(p ? p->str() : std::string());
      Walk(m_tree.GetChildItem(hItem));
    }
  }
};

class BackupInfoTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so this one has to stop by
    // itself before it uses the window.
    if (HasFatalFailure()) return;
    // The dialog sends this with SendMessage, so the text behind lParam is valid only during the
    // call and is copied here.
    m_pWnd->SetHandler(WM_SETMESSAGESTRING, [this](WPARAM, LPARAM lParam) -> LRESULT {
      m_status.push_back(reinterpret_cast<const char*>(lParam));
      return 0;
    });
  }
  // A file row in a folder of a catalogue, carrying the marks.
  static void AddFile(RawDatabase& db, long lFolderID, const std::string& name, const std::string& marks) {
    // Each label stands between its own pair of $$ marks; "$$X$$$$L1$$" puts the file in both X
    // and L1.
    ASSERT_TRUE(db.Exec("INSERT INTO file_info (file_name, folder_id, backup_label, current_index, stack_index)"
                        " VALUES (" + Quoted(name) + ", " + std::to_string(lFolderID) + ", " + Quoted(marks) +
                        ", 0, -1)"));
  }
  static long AddFolder(RawDatabase& db, const std::string& path) {
    EXPECT_TRUE(db.Exec("INSERT INTO folder_info (path_name, file_count, sort_type) VALUES (" + Quoted(path) +
                        ", 0, 0)"));
    // The highest id is taken to be the row just inserted.
    return std::stol(db.Text("SELECT max(folder_id) FROM folder_info"));
  }
  QDDialogRecord Show() {
    // Queued before the call, because DoModal returns only once the dialog has been closed.
    m_driver.QueueDialog(IDD_BACKUP_INFO, {QDDialogAction::Press(IDOK)});
    QDDB_ShowBackupInfo();
    const auto dialogs = m_driver.Dialogs();
    return dialogs.empty() ? QDDialogRecord() : dialogs.back();
  }
  // One line per tree row, as depth, text and image: "2 a.tif 6" is a file two levels below its
  // label.
  static std::vector<std::string> Lines(const QDDialogRecord& rec) {
    std::vector<std::string> lines;
    for (const QDControlState& c : rec.controls) {
      if (c.nID != 1019) continue;
      for (const QDTreeItemState& item : c.treeItems)
        lines.push_back(std::to_string(item.nDepth) + " " + item.strText.str() + " " + std::to_string(item.nImage));
    }
    return lines;
  }
  std::vector<std::string> m_status;
};

TEST_F(BackupInfoTest, TheTreeOfEveryCatalogueOnceALabel) {
  {
    RawDatabase main(Host(m_strData + "\\QD70.mdb"));
    const long lDocs = FolderIdOf(m_pManager, kFolder);
    AddFile(main, lDocs, "a.tif", "$$L1$$");
    AddFile(main, AddFolder(main, "C:\\Docs\\Sub\\Deep"), "b.tif", "$$L1$$");
    // The other letter case must not make a second branch. "C:\Docs\Sub\Deep" sorts first and
    // makes Sub, which this folder then finds by folded text. X has no backup_info row and gets no
    // tree.
    AddFile(main, AddFolder(main, "C:\\docs\\sub"), "c.tif", "$$X$$$$L1$$");
    ASSERT_TRUE(main.Exec("INSERT INTO backup_info VALUES ('L1', 'C:\\Docs', 'Set 1')"));
  }
  // The share records the same label in other letters, and one of its own.
  MakeCatalogueWithFolder(kSharedDB, kShared);
  {
    RawDatabase share(Host(kSharedDB));
    const long lShared = std::stol(share.Text("SELECT min(folder_id) FROM folder_info"));
    // The main catalogue is read after the shares and replaces the tree of l1, so x.tif shows
    // under S only and the label reads L1.
    AddFile(share, lShared, "x.tif", "$$l1$$$$S$$");
    ASSERT_TRUE(share.Exec("INSERT INTO backup_info VALUES ('l1', 'C:\\Shared', 'Share set')"));
    ASSERT_TRUE(share.Exec("INSERT INTO backup_info VALUES ('S', 'C:\\Shared', 'Share only')"));
  }
  m_drive->AddShare("Shared", kShared);
  const std::string before = Read(kSharedDB);

  const QDDialogRecord rec = Show();
  EXPECT_EQ("Backup Information", rec.strTitle.str());
  // Folders are inserted first and files last among their siblings, so Sub stands above a.tif
  // although a.tif was inserted earlier.
  const std::vector<std::string> expected = {
      "0 L1 1", "1 Docs 1", "2 Sub 1", "3 Deep 1", "4 b.tif 6", "3 c.tif 6", "2 a.tif 6",
      "0 S 1",  "1 Shared 1", "2 x.tif 6",
  };
  EXPECT_EQ(expected, Lines(rec));
  const QDControlState* pTree = nullptr;
  for (const QDControlState& c : rec.controls)
    if (c.nID == 1019) pTree = &c;
  ASSERT_NE(nullptr, pTree);
  ASSERT_NE(nullptr, pTree->pImages);
  EXPECT_EQ(17, pTree->pImages->cx);
  // The file image has index 6, so at least seven images must exist.
  EXPECT_GE(pTree->pImages->nCount, 7);
  EXPECT_EQ(0u, pTree->pImages->pixels[0]) << "white is transparent";
  // Each folder item keeps its full path while the dialog is up.
  m_driver.QueueDialog(IDD_BACKUP_INFO, {QDDialogAction::PostMsg(WM_APP, 0), QDDialogAction::Press(IDOK)});
  CPathsDlg dlg;
  dlg.DoModal();
  EXPECT_EQ((std::vector<std::string>{"", "C:\\Docs", "C:\\Docs\\Sub", "C:\\Docs\\Sub\\Deep", "", "", "",
                                      "", "C:\\Shared", ""}),
            dlg.m_paths);

  ASSERT_FALSE(m_status.empty());
  EXPECT_EQ("", m_status.back()) << "the status text is emptied at the end";
  EXPECT_NE(m_status.end(), std::find(m_status.begin(), m_status.end(), "C:\\Docs\\Sub\\Deep"));
  EXPECT_EQ(before, Read(kSharedDB)) << "a share's catalogue was written";
  EXPECT_TRUE(m_driver.Messages().empty());
}

TEST_F(BackupInfoTest, DamagedSharesArePassedOverAndAnEngineErrorIsToldOnce) {
  {
    RawDatabase main(Host(m_strData + "\\QD70.mdb"));
    AddFile(main, FolderIdOf(m_pManager, kFolder), "a.tif", "$$M$$");
    ASSERT_TRUE(main.Exec("INSERT INTO backup_info VALUES ('M', 'C:\\Docs', 'Main')"));
  }
  MakeDir("C:\\Bad");
  const std::string damaged(5000, '\x5A');
  Write("C:\\Bad\\qd70.mdb", damaged);
  m_drive->AddShare("Bad", "C:\\Bad");
  m_drive->AddShare("Gone", "C:\\NoSuchDir");
  QDDialogRecord rec = Show();
  EXPECT_EQ((std::vector<std::string>{"0 M 1", "1 Docs 1", "2 a.tif 6"}), Lines(rec));
  EXPECT_EQ(damaged, Read("C:\\Bad\\qd70.mdb"));
  EXPECT_TRUE(m_driver.Messages().empty());

  // The main catalogue's file_info cannot be read: one box, the shares'
  // trees still show, and nothing reaches the host.
  MakeCatalogueWithFolder(kSharedDB, kShared);
  {
    RawDatabase share(Host(kSharedDB));
    AddFile(share, std::stol(share.Text("SELECT min(folder_id) FROM folder_info")), "x.tif", "$$S$$");
    ASSERT_TRUE(share.Exec("INSERT INTO backup_info VALUES ('S', 'C:\\Shared', 'Share')"));
  }
  m_drive->AddShare("Shared", kShared);
  {
    RawDatabase main(Host(m_strData + "\\QD70.mdb"));
    // The catalogue still opens, but reading its files throws, which leads to the message box
    // rather than to a silent return.
    ASSERT_TRUE(main.Exec("ALTER TABLE file_info RENAME TO file_info_gone"));
  }
  m_driver.Clear();
  rec = Show();
  EXPECT_EQ((std::vector<std::string>{"0 S 1", "1 Shared 1", "2 x.tif 6"}), Lines(rec));
  // The damaged and the missing share are still registered here and add no box of their own.
  ASSERT_EQ(1u, m_driver.Messages().size());
  EXPECT_EQ(1, m_driver.CountMessages("IDS_ERR_BACKUPINFO_READ"));
  EXPECT_NE(std::string::npos, m_driver.Messages()[0].strText.str().find("QD70.mdb"));
}

}  // namespace
