// What the interchange tests share: the catalogue fixture (drive C: on a
// temporary directory), folders of files catalogued through the exports as
// a host does it, with values, zoom, side files and stacks given through
// the items; the form directory beside the default catalogue; the order of
// a folder read back as text; and the common-form module, real or a
// test-built stand-in, put on QDDB_PLUGIN_PATH.
//
// Header only, like the catalogue fixture.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "interchange/CommonForm.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "items/PropertyInfo.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/EnvSettings.h"
#include "testsupport/RawDatabase.h"

namespace qd::test {

// The values of one catalogued file, as the tests compare them.
struct FileValues {
  std::string key, author, memo, label;
  short nZoom = 0;
  friend bool operator==(const FileValues&, const FileValues&) = default;
};

class InterchangeTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    // No module unless a test puts one on the path: the real one lives in
    // a directory of its own.
    qd::win32::SetEnvSettingOverride("QDDB_PLUGIN_PATH", std::string());
    m_strForm = m_strData + "\\Common";
    m_context.m_strDirectory = m_strForm;
  }
  void TearDown() override {
    m_context.RemoveAllFolders();
    qd::win32::SetEnvSettingOverride("QDDB_PLUGIN_PATH", std::nullopt);
    CatalogueTest::TearDown();
  }

  void UseModuleDir(const std::string& strDir) { qd::win32::SetEnvSettingOverride("QDDB_PLUGIN_PATH", strDir); }

  static CItemFile* ItemOf(CItemFolder* pFolder, const char* pszName) {
    CItemFile* pItem = pFolder->GetItemFile(CString(pszName), FALSE);
    EXPECT_NE(nullptr, pItem) << pszName;
    return pItem;
  }

  // Gives a file its values and its side files (annotation and voice texts;
  // empty: none).
  void Give(const CString& strDir, const char* pszName, const FileValues& v, const std::string& strAno = "",
            const std::string& strWav = "") {
    WithFolder(strDir, [&](CItemFolder* pFolder) {
      CItemFile* pItem = ItemOf(pFolder, pszName);
      ASSERT_NE(nullptr, pItem);
      pItem->GetPropertyInfo(1)->SetProperData(v.key.c_str());
      pItem->GetPropertyInfo(2)->SetProperData(v.author.c_str());
      pItem->GetPropertyInfo(3)->SetProperData(v.memo.c_str());
      pItem->UpdateProperty(FALSE);
      pItem->SetZoomSize(v.nZoom);
      if (!v.label.empty()) pItem->SetBackupLabel(v.label.c_str());
      if (!strAno.empty()) Write(pItem->GetAnnotation(), strAno);
      if (!strWav.empty()) Write(pItem->GetWave(), strWav);
    });
  }

  // Stacks the named files of a folder into one stack.
  void Stack(const CString& strDir, std::initializer_list<const char*> names) {
    WithFolder(strDir, [&](CItemFolder* pFolder) {
      CPtrList items;
      for (const char* pszName : names) items.AddTail(ItemOf(pFolder, pszName));
      ASSERT_NE(nullptr, pFolder->StackFile(&items));
    });
  }

  // The folder's order as the catalogue holds it: "a.tif|[b.tif,c.tif]|d.tif",
  // the pages of a stack in stack order. Loaded without the disk check.
  std::string Order(const CString& strDir) {
    std::string strOrder;
    WithFolder(strDir, [&](CItemFolder* pFolder) {
      for (long i = 0; i < pFolder->GetFileCount(); ++i) {
        CItemFile* pItem = pFolder->GetItemFile(i);
        if (!strOrder.empty()) strOrder += "|";
        if (pItem->GetDataType() != 1) {
          strOrder += pItem->GetFileName().str();
          continue;
        }
        std::map<long, std::string> pages;
        for (POSITION pos = pItem->GetStackHeadPositon(); pos != NULL;) {
          CItemFile* pPage = pItem->GetStackNext(pos);
          pages[pPage->GetStackIndex()] = pPage->GetFileName().str();
        }
        strOrder += "[";
        for (auto it = pages.begin(); it != pages.end(); ++it)
          strOrder += (it == pages.begin() ? "" : ",") + it->second;
        strOrder += "]";
      }
    }, FALSE);
    return strOrder;
  }

  // The values and side files of one file.
  FileValues ValuesOf(const CString& strDir, const char* pszName, std::string* pAno = nullptr,
                      std::string* pWav = nullptr) {
    FileValues v;
    WithFolder(strDir, [&](CItemFolder* pFolder) {
      CItemFile* pItem = pFolder->GetItemFile(CString(pszName), FALSE);
      if (pItem == nullptr) {
        ADD_FAILURE() << pszName << " is not in " << strDir.GetString();
        return;
      }
      v.key = pItem->GetPropertyInfo(1)->GetProperData().str();
      v.author = pItem->GetPropertyInfo(2)->GetProperData().str();
      v.memo = pItem->GetPropertyInfo(3)->GetProperData().str();
      v.label = pItem->GetBackupLabel().str();
      v.nZoom = pItem->GetZoomSize();
      if (pAno) *pAno = Exists(pItem->GetAnnotation()) ? Read(pItem->GetAnnotation()) : "";
      if (pWav) *pWav = Exists(pItem->GetWave()) ? Read(pItem->GetWave()) : "";
    }, FALSE);
    return v;
  }

  // The rows of a folder in the default catalogue, "name:index:stack" in
  // row order, read by the engine as another program would.
  std::string Rows(const CString& strDir) {
    RemoveAllDBManagers();
    qd::testsupport::RawDatabase db(Host(DataFile("QD70.mdb")));
    std::string strSql =
        "SELECT group_concat(file_name || ':' || current_index || ':' || stack_index, ' ') FROM "
        "(SELECT f.* FROM file_info f JOIN folder_info d ON f.folder_id = d.folder_id WHERE d.path_name = '" +
        std::string(strDir.str()) + "' ORDER BY f.current_index, f.stack_index, f.file_name)";
    return db.Text(strSql);
  }

  long Export() { return QDDB_ConvertToCommon(m_context); }
  long Import() { return QDDB_ConvertFromCommon(m_context); }

  CFolderInfo* FolderRecord(const char* pszKey) {
    CObject* p = NULL;
    if (!m_context.m_mapFolder.Lookup(pszKey, p)) return nullptr;
    return dynamic_cast<CFolderInfo*>(p);
  }
  static std::vector<std::string> Keys(CMapStringToOb* pMap) {
    std::vector<std::string> keys;
    if (pMap == NULL) return keys;
    for (POSITION pos = pMap->GetStartPosition(); pos != NULL;) {
      CString strKey;
      CObject* p = NULL;
      pMap->GetNextAssoc(pos, strKey, p);
      keys.push_back(strKey.str());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  template <class T>
  static T* Entry(CMapStringToOb* pMap, const char* pszKey) {
    CObject* p = NULL;
    if (pMap == NULL || !pMap->Lookup(pszKey, p)) return nullptr;
    return dynamic_cast<T*>(p);
  }

  // The catalogue is gone, as a user who deleted it sees it: the file and
  // its Work tree.
  void RemoveCatalogue() {
    RemoveAllDBManagers();
    std::filesystem::remove(Host(DataFile("QD70.mdb")));
    std::filesystem::remove_all(Host(DataFile("Work")));
  }

  CString m_strForm;          // the form directory, beside the default catalogue
  CCommonContext m_context;   // its records are deleted in TearDown
};

}  // namespace qd::test
