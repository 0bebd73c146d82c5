// Tests of CItemFolderDisk with special files in the folder: a FIFO, a
// socket, a device node and a link to each, all named like images, are
// never catalogued and never opened, by the first load, the later load
// (a file that became a FIFO leaves the order) and LoadFileItem; a link to
// a regular file is catalogued as the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "foundation/ADORecordsetFileInfo.h"
#include "items/ItemFile.h"
#include "items/ItemFolderDisk.h"
#include "testsupport/ItemFixture.h"
#include "testsupport/NonRegularFiles.h"

namespace qd::test {
namespace {

class SpecialFolder : public CItemFolderDisk {
 public:
  using CItemFolderDisk::CItemFolderDisk;
  using CItemFolderDisk::LoadFileItem;
  std::set<std::string> Names() {
    std::set<std::string> names;
    POSITION pos = m_mapItemFile.GetStartPosition();
    while (pos != NULL) {
      CString strKey;
      CObject* pObject = NULL;
      m_mapItemFile.GetNextAssoc(pos, strKey, pObject);
      names.insert(((CItemFile*)pObject)->GetFileName().str());
    }
    return names;
  }
};

class ItemFolderDiskSpecialTest : public ItemTest {
 protected:
  std::unique_ptr<SpecialFolder> MakeFolder() {
    return std::make_unique<SpecialFolder>(m_pManager, kFolder, m_lFolderID, (short)0, m_pWnd.get());
  }
  std::string Dir() const { return Host(kFolder); }
  long RowIdOf(const CString& strName) {
    CADORecordsetFileInfo rs(m_pManager->m_pDB, FALSE, -1);
    rs.Open();
    rs.FilterFolder(m_lFolderID);
    return rs.ScanFileName(strName) ? rs.file_id : -1;
  }
};

TEST_F(ItemFolderDiskSpecialTest, TheLoadsCatalogueOnlyRegularFilesAndOpenNothingElse) {
  Write(CString(kFolder) + "\\a.tif", "data");
  Write(CString(kFolder) + "\\was-file.jpg", "data");
  ASSERT_EQ(::symlink("a.tif", (Dir() + "/alias.tif").c_str()), 0);
  SpecialFiles specials(Dir());
  OpenRecorder opens;

  auto pFolder = MakeFolder();
  WithinSeconds(30, "the first load", [&] { pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE); });
  EXPECT_EQ((std::set<std::string>{"a.tif", "alias.tif", "was-file.jpg"}), pFolder->Names());
  for (const std::string& name : specials.Names()) EXPECT_EQ(-1, RowIdOf(name.c_str())) << name << ": catalogued";

  // A catalogued file replaced by a FIFO is gone from the disk for the
  // reconcile: it leaves the order, and its FIFO is not opened either.
  ASSERT_EQ(::unlink((Dir() + "/was-file.jpg").c_str()), 0);
  ASSERT_EQ(::mkfifo((Dir() + "/was-file.jpg").c_str(), 0644), 0);
  auto pAgain = MakeFolder();
  WithinSeconds(30, "the later load", [&] { pAgain->UpdateFolder(TRUE, TRUE, TRUE, FALSE); });
  EXPECT_EQ((std::set<std::string>{"a.tif", "alias.tif"}), pAgain->Names());

  std::vector<std::string> refused = specials.Names();
  refused.push_back("was-file.jpg");
  WithinSeconds(30, "LoadFileItem", [&] {
    for (const std::string& name : refused) EXPECT_EQ(nullptr, pAgain->LoadFileItem(name.c_str())) << name;
  });
  EXPECT_EQ((std::set<std::string>{"a.tif", "alias.tif"}), pAgain->Names());

  std::vector<std::string> paths = specials.Paths();
  paths.push_back(Dir() + "/was-file.jpg");
  EXPECT_EQ(opens.FirstOpened(paths), "") << "a special file was opened";
}

}  // namespace
}  // namespace qd::test
