// FolderEditFixture: what the tests of the folders' editing operations
// share. On the catalogue fixture: a host window that records every message
// (HostWindow); folders opened for the host through QDDB_GetFolderInfo (the
// manager's current folder, notifying that window); the folder as a reload
// and as its rows show it (FolderLayout's form); one file's row; the check
// that map, rows and reload agree; and an engine fault injected into the
// UPDATE of one row.
//
// Header only, like the catalogue fixture.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADOConnection.h"
#include "foundation/ADODataBase.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "testsupport/ExpectAdo.h"
#include "testsupport/FolderLayout.h"
#include "testsupport/HostWindow.h"

namespace qd::test {

class FolderEditTest : public CatalogueTest {
 protected:
  static constexpr const char* kDocs = "C:\\Docs";

  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    m_pWnd = std::make_unique<HostWindow>();
    ASSERT_TRUE(m_pWnd->IsWindow());
  }
  void TearDown() override {
    for (CItemFolder*& pFolder : m_owned) QDDB_FreeFolder(pFolder);
    CatalogueTest::TearDown();
    m_pWnd.reset();
  }

  // A directory of the named files, opened for the host: its folder, built
  // and loaded by the library (the manager's current folder).
  CItemFolder* OpenFolder(const CString& strDir, const std::vector<std::string>& names) {
    MakeDir(strDir);
    for (const std::string& name : names) Write(strDir + "\\" + name.c_str(), "data");
    return Reopen(strDir);
  }
  CItemFolder* Reopen(const CString& strDir) {
    CString strPath = strDir;
    CItemFolder* pFolder = NULL;
    EXPECT_TRUE(QDDB_GetFolderInfo(strPath, pFolder, m_pWnd.get(), FALSE));
    EXPECT_NE(nullptr, pFolder);
    m_pWnd->Pump();
    m_pWnd->Clear();
    return pFolder;
  }
  // The folder as a new folder item loads it from its rows (no scan).
  std::string Reloaded(const CString& strDir) {
    CString strPath = strDir;
    CItemFolder* pFolder = NULL;
    EXPECT_TRUE(QDDB_CreateFolder(strPath, pFolder, FALSE, TRUE));
    if (pFolder == nullptr) return "<none>";
    const std::string layout = FolderLayout(pFolder);
    QDDB_FreeFolder(pFolder);
    return layout;
  }
  // The rows of the folder in the order, as Layout shows a map.
  std::string RowLayout(const CString& strDir) {
    CDBManager* pManager = GetDBManagerByPath(strDir);
    short nSort = 0;
    const long lFolderID = pManager->m_pFolderInfo->FindOrAddFolder(strDir, nSort, FALSE);
    CADORecordsetFileInfo rs(pManager->m_pDB, FALSE, -1);
    rs.Open();
    std::map<long, std::map<long, std::string>> places;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
      if (rs.folder_id != lFolderID || rs.current_index < 0) continue;
      places[rs.current_index][rs.stack_index] = rs.file_name.str();
    }
    std::string out;
    for (const auto& [lPlace, pages] : places) {
      if (!out.empty()) out += " ";
      out += std::to_string(lPlace) + ":";
      bool bFirst = true;
      for (const auto& page : pages) {
        if (!bFirst) out += "+";
        out += page.second;
        bFirst = false;
      }
    }
    return out;
  }
  // The row of a file of the folder: place, stack index, data type.
  struct Row {
    long current_index = -2, stack_index = -2;
    short data_type = -2;
    long image_width = 0, image_dpix = 0;
    short unchecked = 0;
  };
  Row RowOf(const CString& strDir, const CString& strName) {
    CDBManager* pManager = GetDBManagerByPath(strDir);
    short nSort = 0;
    const long lFolderID = pManager->m_pFolderInfo->FindOrAddFolder(strDir, nSort, FALSE);
    CADORecordsetFileInfo rs(pManager->m_pDB, FALSE, -1);
    rs.Open();
    Row row;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
      if (rs.folder_id != lFolderID || rs.file_name.CompareNoCase(strName) != 0) continue;
      row = {rs.current_index, rs.stack_index, rs.data_type, rs.image_width, rs.image_dpix, rs.file_unchecked};
    }
    return row;
  }
  // Map, rows and a reload agree; every entry and page knows its place and
  // stack index; no object is held twice.
  void ExpectConsistent(CItemFolder* pFolder, const CString& strDir) {
    const std::string layout = FolderLayout(pFolder);
    EXPECT_EQ(layout, RowLayout(strDir)) << "the rows differ from the map";
    EXPECT_EQ(layout, Reloaded(strDir)) << "a reload differs from the map";
    std::set<CItemFile*> seen;
    const long n = pFolder->GetFileCount();
    for (long i = 0, met = 0; met < n && i < n + 1000; ++i) {
      CItemFile* pItem = pFolder->GetItemFile(i);
      if (pItem == nullptr) continue;
      ++met;
      EXPECT_TRUE(seen.insert(pItem).second) << "entry held twice at " << i;
      EXPECT_EQ(i, pItem->GetCurrentIndex());
      if (pItem->GetDataType() != 1) {
        EXPECT_EQ(0, pItem->GetDataType()) << "plain entry at " << i;
        continue;
      }
      for (int k = 0; k < pItem->GetStackCount(); ++k) {
        CItemFile* pPage = pItem->GetStackFile(k);
        ASSERT_NE(nullptr, pPage) << "stack at " << i << " has no page " << k;
        EXPECT_TRUE(seen.insert(pPage).second) << "page held twice";
        EXPECT_EQ(i, pPage->GetCurrentIndex());
        EXPECT_EQ(k, pPage->GetStackIndex());
        EXPECT_GE(pPage->GetDataType(), 2);
      }
    }
  }
  CItemFile* Named(CItemFolder* pFolder, const char* pszName) {
    CItemFile* pItem = pFolder->GetItemFile(CString(pszName), FALSE);
    EXPECT_NE(nullptr, pItem) << pszName;
    return pItem;
  }
  static CPtrList* ListOf(CPtrList& list, std::initializer_list<CItemFile*> items) {
    list.RemoveAll();
    for (CItemFile* p : items) list.AddTail(p);
    return &list;
  }
  // Stacks the named files (the last named becomes page 0).
  CItemFile* Stack(CItemFolder* pFolder, std::initializer_list<const char*> names) {
    CPtrList list(10);
    for (const char* psz : names) list.AddTail(Named(pFolder, psz));
    return pFolder->StackFile(&list);
  }
  std::vector<RecordedMessage> Posted(UINT message) {
    m_pWnd->Pump();
    return m_pWnd->MessagesOf(message);
  }
  std::vector<WPARAM> PlacesPosted(UINT message) {
    std::vector<WPARAM> places;
    for (const RecordedMessage& m : Posted(message)) places.push_back(m.wParam);
    return places;
  }
  static void ExpectReadOnly(const std::function<void()>& fn) { qd::testsupport::ExpectReadOnlyThrow(fn); }

  // An UPDATE of one row of file_info fails in the engine from now on, until
  // RemoveFault; counts its firings.
  void InjectUpdateFault(CDBManager* pManager, long lFileID) {
    m_nFired = 0;
    CADOConnection* pConn = pManager->m_pDB->GetActiveConnection();
    auto lock = pConn->Lock();
    sqlite3_create_function(pConn->Handle(), "qd_edit_fault", 0, SQLITE_UTF8, &m_nFired, &Fault, nullptr, nullptr);
    pConn->Execute(("CREATE TEMP TRIGGER qd_edit_fault BEFORE UPDATE ON main.file_info WHEN OLD.rowid = " +
                    std::to_string(lFileID) + " BEGIN SELECT qd_edit_fault(); END")
                       .c_str());
  }
  void RemoveFault(CDBManager* pManager) {
    CADOConnection* pConn = pManager->m_pDB->GetActiveConnection();
    auto lock = pConn->Lock();
    pConn->Execute("DROP TRIGGER IF EXISTS temp.qd_edit_fault");
  }
  static void Fault(sqlite3_context* pContext, int, sqlite3_value**) {
    ++*static_cast<int*>(sqlite3_user_data(pContext));
    sqlite3_result_error(pContext, "injected fault", -1);
  }


  std::unique_ptr<HostWindow> m_pWnd;
  std::vector<CItemFolder*> m_owned;  // caller-owned folders, freed by TearDown
  int m_nFired = 0;                   // firings of the injected fault

};

}  // namespace qd::test
