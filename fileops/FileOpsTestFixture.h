// What the tests of the file-operation exports share: the catalogue fixture
// (drive C: on a temporary directory), a host window that records the
// messages the shown folder's items post, folders of files written on the
// drive and catalogued as a host has them catalogued, the disk changes a
// host makes before it calls (renames, removals), and the rows of a
// catalogue read with the engine's own API, as another program reads them.
//
// Header only, like the catalogue fixture.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "items/PropertyInfo.h"
#include "platform/qdcommon/QDCommon.h"
#include "testsupport/FolderLayout.h"
#include "testsupport/HostWindow.h"
#include "testsupport/RawDatabase.h"

namespace qd::test {

class FileOpsTest : public CatalogueTest {
 protected:
  static constexpr UINT kItemUpdate = 0x464;

  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    m_pWnd = std::make_unique<HostWindow>();
    ASSERT_TRUE(m_pWnd->IsWindow());
  }
  void TearDown() override {
    CatalogueTest::TearDown();
    m_pWnd.reset();
  }

  // A directory of the named files ("data" in each).
  void Files(const CString& strDir, std::initializer_list<const char*> names) {
    MakeDir(strDir);
    for (const char* pszName : names) Write(strDir + "\\" + pszName, "data");
  }
  // The folder's rows and those of its files, made as a host's look at the
  // folder makes them (through a folder the caller owns, released again).
  void Catalogue(const CString& strDir) {
    CString strPath = strDir;
    CItemFolder* pFolder = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strPath, pFolder, TRUE, TRUE));
    ASSERT_NE(nullptr, pFolder) << strDir.GetString();
    QDDB_FreeFolder(pFolder);
  }
  // The folder opened for the host (the manager's current folder), its
  // items notifying the recording window; the messages of the load are
  // taken and forgotten.
  CItemFolder* Show(const CString& strDir) {
    CString strPath = strDir;
    CItemFolder* pFolder = NULL;
    EXPECT_TRUE(QDDB_GetFolderInfo(strPath, pFolder, m_pWnd.get(), FALSE));
    EXPECT_NE(nullptr, pFolder);
    QDDB_ExitThumbnailThread();
    m_pWnd->Pump();
    m_pWnd->Clear();
    return pFolder;
  }
  // A folder of a.tif, b.tif, p0.tif, p1.tif and z.tif as a user arranged it,
  // through the folder shown: "0:z.tif 1:a.tif 2:b.tif 3:p0.tif+p1.tif", b
  // unchecked.
  void UsersOwnOrder(const CString& strDir) {
    Files(strDir, {"a.tif", "b.tif", "p0.tif", "p1.tif", "z.tif"});
    CItemFolder* pFolder = Show(strDir);
    CPtrList list(10);
    list.AddTail(pFolder->GetItemFile(CString("p1.tif"), FALSE));
    list.AddTail(pFolder->GetItemFile(CString("p0.tif"), FALSE));
    ASSERT_NE(nullptr, pFolder->StackFile(&list));
    ASSERT_TRUE(pFolder->MoveItemToIndex(pFolder->GetItemFile(CString("z.tif"), FALSE), 0, FALSE));
    pFolder->GetItemFile(CString("b.tif"), FALSE)->SetCheckState(1, TRUE);
  }
  // The folder as a new folder item loads it from its rows.
  std::string Reloaded(const CString& strDir) {
    CString strPath = strDir;
    CItemFolder* pFolder = NULL;
    EXPECT_TRUE(QDDB_CreateFolder(strPath, pFolder, FALSE, TRUE));
    if (pFolder == nullptr) return "<none>";
    const std::string layout = FolderLayout(pFolder);
    QDDB_FreeFolder(pFolder);
    return layout;
  }
  // Sets a file's key (keyword 1) through its item, as a host does.
  void SetKey(const CString& strFile, const char* pszKey) {
    CString strPath = _GetPathName(strFile);
    CItemFolder* pFolder = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strPath, pFolder, TRUE, TRUE));
    ASSERT_NE(nullptr, pFolder);
    CItemFile* pItem = pFolder->GetItemFile(_GetNoPathName(strFile), FALSE);
    ASSERT_NE(nullptr, pItem) << strFile.GetString();
    pItem->GetPropertyInfo(1)->SetProperData(pszKey);
    pItem->UpdateProperty(FALSE);
    QDDB_FreeFolder(pFolder);
  }

  // The host renames or removes on disk before it calls the library.
  void RenameOnDisk(const CString& strOld, const CString& strNew) {
    std::error_code ec;
    std::filesystem::rename(Host(strOld), Host(strNew), ec);
    ASSERT_FALSE(ec) << strOld.GetString() << " -> " << strNew.GetString() << ": " << ec.message();
  }
  void RemoveOnDisk(const CString& strPath) {
    std::error_code ec;
    std::filesystem::remove_all(Host(strPath), ec);
    ASSERT_FALSE(ec) << ec.message();
  }

  // The catalogue files.
  std::string DefaultFile() const { return Host(m_strData + "\\QD70.mdb"); }
  std::string OwnFile(const CString& strFolder) const { return Host(strFolder + "\\QD70.mdb"); }

  // Folder rows of a catalogue file: id -> "path|file_count".
  std::map<long, std::string> FolderRows(const std::string& strHostFile) {
    std::map<long, std::string> rows;
    qd::testsupport::RawDatabase db(strHostFile);
    if (!db.IsOpen()) return rows;
    sqlite3_stmt* pStmt = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db.Handle(), "SELECT folder_id, path_name, file_count FROM folder_info",
                                            -1, &pStmt, nullptr));
    while (sqlite3_step(pStmt) == SQLITE_ROW)
      rows[(long)sqlite3_column_int64(pStmt, 0)] =
          std::string(reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 1))) + "|" +
          std::to_string(sqlite3_column_int64(pStmt, 2));
    sqlite3_finalize(pStmt);
    return rows;
  }
  long long Count(const std::string& strHostFile, const std::string& strSql) {
    qd::testsupport::RawDatabase db(strHostFile);
    return db.Int(strSql);
  }
  // The id of a folder's row by its path as stored, -1 when none.
  long FolderIDIn(const std::string& strHostFile, const std::string& strPath) {
    for (const auto& [lID, row] : FolderRows(strHostFile))
      if (row.substr(0, row.rfind('|')) == strPath) return lID;
    return -1;
  }

  std::unique_ptr<HostWindow> m_pWnd;
};

}  // namespace qd::test
