// ItemFixture: what the item-model tests share. On top of the catalogue
// fixture (drive C: on a temporary directory, product directories and logs
// there, scripted user interface), it gives
//  - a host window that records every message posted to it (HostWindow),
//  - a folder directory with catalogued rows (AddRow) on the default
//    catalogue's manager, or on a folder with its own catalogue,
//  - a minimal folder item (TestFolder) that binds the manager, a file
//    recordset filtered to the folder and the host window, as the disk
//    folder does, without loading anything itself,
//  - a second recordset (RowOf) to read what a row holds in the table.
//
// Header only, like the catalogue fixture: the library's own sources are
// compiled into the test programs through QDDB_N_objects.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "testsupport/ExpectAdo.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "testsupport/HostWindow.h"

namespace qd::test {

// A folder item holding just what a file item asks of its folder. It owns
// its file recordset and its map's items.
class TestFolder : public CItemFolder {
 public:
  TestFolder(CDBManager* pManager, long lFolderID, CWnd* pWnd, BOOL bReadOnly = FALSE) {
    m_pDBManager = pManager;
    m_lFolderID = lFolderID;
    m_pUpdateWnd = pWnd;
    m_pFileInfo = new CADORecordsetFileInfo(pManager->m_pDB, bReadOnly, lFolderID);
  }
  ~TestFolder() override {
    POSITION pos = m_mapItemFile.GetStartPosition();
    while (pos != NULL) {
      CString strKey;
      CObject* pItem = NULL;
      m_mapItemFile.GetNextAssoc(pos, strKey, pItem);
      delete pItem;
    }
    m_mapItemFile.RemoveAll();
    delete m_pFileInfo;
  }
  CADORecordsetFileInfo* FileInfo() { return m_pFileInfo; }
  CMapStringToOb& Map() { return m_mapItemFile; }
  void SetManager(CDBManager* pManager) { m_pDBManager = pManager; }
};

class ItemTest : public CatalogueTest {
 protected:
  static constexpr const char* kFolder = "C:\\Docs";

  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    m_pWnd = std::make_unique<HostWindow>();
    ASSERT_TRUE(m_pWnd->IsWindow());
    MakeDir(kFolder);
    m_pManager = GetDefaultDBManager();
    ASSERT_NE(nullptr, m_pManager);
    ASSERT_TRUE(m_pManager->IsUsable());
    m_lFolderID = FolderIdOf(m_pManager, kFolder);
    ASSERT_GT(m_lFolderID, 0);
    m_pFolder = std::make_unique<TestFolder>(m_pManager, m_lFolderID, m_pWnd.get());
  }

  void TearDown() override {
    m_items.clear();
    m_pFolder.reset();
    m_pWnd.reset();
    CatalogueTest::TearDown();
  }

  static long FolderIdOf(CDBManager* pManager, const CString& strPath) {
    short nSort = 0;
    return pManager->m_pFolderInfo->FindOrAddFolder(strPath, nSort, TRUE);
  }

  // Adds (or re-uses) the row of a file of the folder at a place, writes
  // the file on disk when bOnDisk, and returns its file_id.
  long AddRow(const CString& strName, long lIndex, bool bOnDisk = true, long lSize = 100) {
    if (bOnDisk) Write(CString(kFolder) + "\\" + strName, "data");
    CADORecordsetFileInfo* pRs = m_pFolder->FileInfo();
    COleDateTime dt(2024, 5, 1, 12, 0, 0);
    EXPECT_TRUE(pRs->AddOrUpdateFile(m_lFolderID, strName, lSize, dt, dt, lIndex));
    EXPECT_TRUE(pRs->FindFileName(strName));
    return pRs->file_id;
  }

  // A file item made on the folder's recordset positioned on the row of the
  // name, as the folder's load makes it; owned by the fixture.
  CItemFile* MakeItem(const CString& strName) {
    CADORecordsetFileInfo* pRs = m_pFolder->FileInfo();
    EXPECT_TRUE(pRs->FindFileName(strName)) << strName.GetString();
    m_items.emplace_back(new CItemFile(m_pFolder.get(), pRs, kFolder, m_pWnd.get()));
    return m_items.back().get();
  }

  // The folder's recordset, positioned on the row of the name.
  CADORecordsetFileInfo* OnRow(const CString& strName) {
    CADORecordsetFileInfo* pRs = m_pFolder->FileInfo();
    EXPECT_TRUE(pRs->FindFileName(strName)) << strName.GetString();
    return pRs;
  }

  // Runs fn, which must throw CADOException with code 1 (read-only).
  static void ExpectReadOnlyThrowOf(const std::function<void()>& fn) { qd::testsupport::ExpectReadOnlyThrow(fn); }

  // The row of a file as the table holds it now, read through a recordset
  // of its own (so nothing the items' recordset caches is seen).
  struct Row {
    bool bFound = false;
    long current_index = 0, stack_index = 0, image_width = 0, image_height = 0, image_dpix = 0,
         image_dpiy = 0, image_size = 0;
    short data_type = 0, zoom_size = 0, image_bit_count = 0, image_type = 0, file_unchecked = 0;
    CString file_name, backup_label;
    COleDateTime create_time, modify_time;
  };
  Row RowOf(long lFileID, CDBManager* pManager = nullptr) {
    if (pManager == nullptr) pManager = m_pManager;
    CADORecordsetFileInfo rs(pManager->m_pDB, FALSE, -1);
    rs.Open();
    Row row;
    if (!rs.FindFileID(lFileID)) return row;
    row.bFound = true;
    row.current_index = rs.current_index;
    row.stack_index = rs.stack_index;
    row.image_width = rs.image_width;
    row.image_height = rs.image_height;
    row.image_dpix = rs.image_dpix;
    row.image_dpiy = rs.image_dpiy;
    row.image_size = rs.image_size;
    row.data_type = rs.data_type;
    row.zoom_size = rs.zoom_size;
    row.image_bit_count = rs.image_bit_count;
    row.image_type = rs.image_type;
    row.file_unchecked = rs.file_unchecked;
    row.file_name = rs.file_name;
    row.backup_label = rs.backup_label;
    row.create_time = rs.create_time;
    row.modify_time = rs.modify_time;
    return row;
  }

  // The messages of one kind the host window received, after pumping what
  // is queued.
  std::vector<RecordedMessage> Posted(UINT message) {
    m_pWnd->Pump();
    return m_pWnd->MessagesOf(message);
  }

  std::unique_ptr<HostWindow> m_pWnd;
  CDBManager* m_pManager = nullptr;  // not owned; the default catalogue's
  long m_lFolderID = -1;
  std::unique_ptr<TestFolder> m_pFolder;
  std::vector<std::unique_ptr<CItemFile>> m_items;  // deleted before the folder
};

}  // namespace qd::test
