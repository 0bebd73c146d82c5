// What the search tests share: the catalogue fixture (drive C: on a
// temporary directory, the product directories there), folders of files
// written on it, catalogued and given key, author and memo values through
// the exports as a host gives them, creation times set in the rows, and a
// recorder of the host's callbacks that answers as each test tells it.
//
// Header only, like the catalogue fixture.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "items/PropertyInfo.h"
#include "platform/qdcommon/QDCommon.h"

namespace qd::test {

inline std::vector<std::string> ToVector(const CStringList& list) {
  std::vector<std::string> out;
  for (POSITION pos = list.GetHeadPosition(); pos != NULL;) out.push_back(list.GetNext(pos).str());
  return out;
}

// The host's callbacks of QDDB_SearchEx, recording every call in order as
// "A|path|text|arg", "B|...", "C|...", "N|...", and answering TRUE for the
// file names each test lists. The continue callback counts its calls and
// answers FALSE from call nStopAt on (0: never).
struct HostCallbacks {
  std::vector<std::string> calls;
  std::set<std::string> passA, passB, passC, passName1, passName0;
  int nContinueCalls = 0;
  int nStopAt = 0;
  std::function<void()> onTestB;  // run inside host test B (a test may throw from it)

  static HostCallbacks*& Current() {
    static HostCallbacks* s_pCurrent = nullptr;
    return s_pCurrent;
  }
  static std::string Name(const CString& strPath) { return _GetNoPathName(strPath).str(); }
  static void Record(const char* pszWhich, const CString& strPath, const CString& strText, int nArg) {
    Current()->calls.push_back(std::string(pszWhich) + "|" + strPath.str() + "|" + strText.str() + "|" +
                               std::to_string(nArg));
  }
  static BOOL Continue() {
    HostCallbacks* p = Current();
    ++p->nContinueCalls;
    return p->nStopAt == 0 || p->nContinueCalls < p->nStopAt;
  }
  static BOOL TestA(CString& strPath, CString& strText, int nOption) {
    Record("A", strPath, strText, nOption);
    return Current()->passA.count(Name(strPath)) != 0;
  }
  static BOOL TestB(CString& strPath, CString& strText, BOOL bFlag) {
    Record("B", strPath, strText, bFlag);
    if (Current()->onTestB) Current()->onTestB();
    return Current()->passB.count(Name(strPath)) != 0;
  }
  static BOOL TestC(CString& strPath, CString& strText, BOOL bFlag) {
    Record("C", strPath, strText, bFlag);
    return Current()->passC.count(Name(strPath)) != 0;
  }
  static BOOL NameTest(CString& strPath, CString& strText, BOOL bFlag) {
    Record("N", strPath, strText, bFlag);
    // A callback may change its arguments; the search must not care.
    const bool bPass = (bFlag ? Current()->passName1 : Current()->passName0).count(Name(strPath)) != 0;
    strPath = "changed by the host";
    strText = "changed too";
    return bPass;
  }
};

class SearchTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    HostCallbacks::Current() = &m_host;
  }
  void TearDown() override {
    HostCallbacks::Current() = nullptr;
    CatalogueTest::TearDown();
  }

  // Sets the given standard values (nullptr: left as they are) of a file
  // and saves them, as a host does through the file's item.
  void SetValues(const CString& strFile, const char* pszKey, const char* pszAuthor, const char* pszMemo) {
    WithFolder(_GetPathName(strFile), [&](CItemFolder* pFolder) {
      CItemFile* pItem = pFolder->GetItemFile(_GetNoPathName(strFile), FALSE);
      ASSERT_NE(nullptr, pItem) << strFile.GetString();
      const char* values[] = {pszKey, pszAuthor, pszMemo};
      for (long k = 1; k <= 3; ++k)
        if (values[k - 1] != nullptr) pItem->GetPropertyInfo(k)->SetProperData(values[k - 1]);
      pItem->UpdateProperty(FALSE);
    });
  }

  // Appends a backup mark to a file through its item, as a backup does.
  void Label(const CString& strFile, const char* pszLabel) {
    WithFolder(_GetPathName(strFile), [&](CItemFolder* pFolder) {
      CItemFile* pItem = pFolder->GetItemFile(_GetNoPathName(strFile), FALSE);
      ASSERT_NE(nullptr, pItem) << strFile.GetString();
      pItem->SetBackupLabel(pszLabel);
    });
  }

  // The manager that serves a path, and the row of a file in it.
  static CDBManager* ManagerOf(const CString& strPath) { return GetDBManagerByPath(strPath, FALSE); }
  static long FileIDOf(const CString& strFile) { return ManagerOf(_GetPathName(strFile))->GetFileIDByPath(strFile); }

  // Edits the row of a file through a recordset of its own.
  void EditRow(const CString& strFile, const std::function<void(CADORecordsetFileInfo&)>& fn) {
    const long lFileID = FileIDOf(strFile);
    ASSERT_GT(lFileID, 0) << strFile.GetString();
    CADORecordsetFileInfo rs(ManagerOf(_GetPathName(strFile))->m_pDB, FALSE, -1);
    rs.Open();
    ASSERT_TRUE(rs.FindFileID(lFileID));
    rs.Edit();
    fn(rs);
    ASSERT_TRUE(rs.Update());
  }
  void SetCreated(const CString& strFile, int nYear, int nMonth, int nDay) {
    EditRow(strFile, [&](CADORecordsetFileInfo& rs) {
      rs.SetFieldValue("create_time", COleDateTime(nYear, nMonth, nDay, 10, 30, 0));
    });
  }

  // QDDB_SearchEx with the recorder's callbacks; the hits in the list's order.
  struct Outcome {
    BOOL bResult = FALSE;
    std::vector<std::string> hits;
  };
  Outcome Search(const CString& strRoot, DWORD dwFlags, const CString& strText, BOOL bMatchCase = FALSE,
                 const CString& strDate1 = "", const CString& strDate2 = "", int nOption = 0,
                 bool bCallbacks = true) {
    CString root = strRoot, text = strText, d1 = strDate1, d2 = strDate2;
    CStringList result;
    Outcome out;
    if (bCallbacks) {
      out.bResult = QDDB_SearchEx(root, &result, dwFlags, text, nOption, bMatchCase, d1, d2, &HostCallbacks::Continue,
                                  &HostCallbacks::TestA, &HostCallbacks::NameTest, &HostCallbacks::TestB,
                                  &HostCallbacks::TestC);
    } else {
      out.bResult = QDDB_SearchEx(root, &result, dwFlags, text, nOption, bMatchCase, d1, d2, NULL, NULL, NULL, NULL,
                                  NULL);
    }
    out.hits = ToVector(result);
    return out;
  }

  HostCallbacks m_host;
};

}  // namespace qd::test
