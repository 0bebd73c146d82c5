// The registry of catalogue managers: keys exactly as derived, the default
// catalogue's manager that RemoveDBManager never removes, and the
// unregistered managers of OpenCatalogueManager.
#include "catalogue/DBManagerRegistry.h"

#include <gtest/gtest.h>

#include "catalogue/CatalogueTestFixture.h"
#include "foundation/ADORecordsetFolderInfo.h"

namespace {

using qd::test::CatalogueTest;

TEST_F(CatalogueTest, OneManagerPerKey) {
  CDBManager* pDefault = GetDefaultDBManager();
  ASSERT_NE(nullptr, pDefault);
  EXPECT_EQ(pDefault, GetDBManagerByPath(CString(), FALSE));
  EXPECT_EQ(pDefault, GetDBManagerByPath(m_strData, TRUE));
  EXPECT_EQ(DataFile("QD70.mdb"), pDefault->m_strDBFile);
  EXPECT_EQ(NULL, pDefault->m_pNotifyWnd);

  // A folder without a catalogue of its own is served by the default one.
  MakeDir("C:\\Docs");
  EXPECT_EQ(pDefault, GetDBManagerByPath("C:\\Docs", FALSE));
  EXPECT_EQ(1, g_mapDBManager.GetCount());

  // A folder holding its own catalogue has its own manager, whichever way
  // it is asked for.
  MakeCatalogueWithFolder("C:\\Shared\\QD70.mdb", "C:\\Shared");
  CDBManager* pShared = GetDBManagerByPath("C:\\Shared", FALSE);
  ASSERT_NE(nullptr, pShared);
  EXPECT_NE(pDefault, pShared);
  EXPECT_EQ(CString("C:\\Shared\\QD70.mdb"), pShared->m_strDBFile);
  EXPECT_EQ(pShared, GetDBManagerByPath("C:\\Shared", TRUE));
  EXPECT_TRUE(pShared->m_pFolderInfo->IsFolderCatalogued("C:\\Shared"));
  EXPECT_EQ(2, g_mapDBManager.GetCount());
}

TEST_F(CatalogueTest, KeysDifferingInCaseGiveTwoManagersOnOneFile) {
  MakeCatalogueWithFolder("C:\\Shared\\QD70.mdb", "C:\\Marker");

  CDBManager* pLower = GetDBManagerByPath("C:\\Shared", TRUE);
  CDBManager* pUpper = GetDBManagerByPath("C:\\SHARED", TRUE);

  ASSERT_NE(nullptr, pLower);
  ASSERT_NE(nullptr, pUpper);
  EXPECT_NE(pLower, pUpper);
  EXPECT_EQ(2, g_mapDBManager.GetCount());
  EXPECT_EQ(CString("C:\\SHARED\\QD70.mdb"), pUpper->m_strDBFile);
  // Both opened the one catalogue file; no second file appeared.
  EXPECT_TRUE(pLower->m_pFolderInfo->IsFolderCatalogued("C:\\Marker"));
  EXPECT_TRUE(pUpper->m_pFolderInfo->IsFolderCatalogued("C:\\Marker"));
  EXPECT_EQ(std::vector<std::string>{"QD70.mdb"}, List("C:\\Shared"));
}

TEST_F(CatalogueTest, RemoveDBManagerSparesTheDefaultCatalogue) {
  MakeCatalogueWithFolder("C:\\Shared\\QD70.mdb", "C:\\Marker");
  CDBManager* pDefault = GetDefaultDBManager();
  CDBManager* pShared = GetDBManagerByPath("C:\\Shared", TRUE);
  // The data directory spelt in other letters is the default catalogue too.
  CString strUpperData = m_strData;
  strUpperData.MakeUpper();
  CDBManager* pDefaultUpper = GetDBManagerByPath(strUpperData, TRUE);
  ASSERT_NE(pDefault, pDefaultUpper);
  CDBManager* pUnregistered = OpenCatalogueManager("C:\\Shared");
  ASSERT_NE(nullptr, pUnregistered);
  ASSERT_EQ(3, g_mapDBManager.GetCount());

  struct {
    CDBManager* pManager;
    int nCountAfter;
  } const cases[] = {
      {NULL, 3}, {pUnregistered, 3}, {pDefault, 3}, {pDefaultUpper, 3}, {pShared, 2},
      {pShared, 2},  // already gone: nothing happens
  };
  for (const auto& c : cases) {
    RemoveDBManager(c.pManager);
    EXPECT_EQ(c.nCountAfter, g_mapDBManager.GetCount());
  }

  // The default manager is still registered and alive.
  EXPECT_EQ(pDefault, GetDefaultDBManager());
  EXPECT_TRUE(pDefault->m_pFolderInfo->AddFolder("C:\\Docs"));
  EXPECT_TRUE(pDefault->m_pFolderInfo->IsFolderCatalogued("C:\\Docs"));
  // So is the one that was never registered; its owner deletes it.
  EXPECT_TRUE(pUnregistered->m_pFolderInfo->IsFolderCatalogued("C:\\Marker"));
  delete pUnregistered;
}

TEST_F(CatalogueTest, RemovingTheCurrentManagerClearsTheCurrentPointer) {
  MakeCatalogueWithFolder("C:\\Shared\\QD70.mdb", "C:\\Marker");
  g_pCurDBManager = GetDBManagerByPath("C:\\Shared", TRUE);
  RemoveDBManager(g_pCurDBManager);
  EXPECT_EQ(NULL, g_pCurDBManager);

  g_pCurDBManager = GetDefaultDBManager();
  RemoveAllDBManagers();
  EXPECT_EQ(NULL, g_pCurDBManager);
  EXPECT_EQ(0, g_mapDBManager.GetCount());
}

TEST_F(CatalogueTest, OpenCatalogueManagerNeverCreatesACatalogue) {
  MakeDir("C:\\Empty");
  EXPECT_EQ(NULL, OpenCatalogueManager(CString()));
  EXPECT_EQ(NULL, OpenCatalogueManager("C:\\Empty"));
  EXPECT_EQ(NULL, OpenCatalogueManager("C:\\Missing"));
  EXPECT_TRUE(List("C:\\Empty").empty());

  MakeCatalogueWithFolder("C:\\Shared\\QD70.mdb", "C:\\Marker");
  for (const char* pszDir : {"C:\\Shared", "C:\\Shared\\"}) {
    CDBManager* pManager = OpenCatalogueManager(pszDir);
    ASSERT_NE(nullptr, pManager) << pszDir;
    EXPECT_EQ(CString("C:\\Shared\\QD70.mdb"), pManager->m_strDBFile);
    EXPECT_TRUE(pManager->m_pFolderInfo->IsFolderCatalogued("C:\\Marker"));
    EXPECT_EQ(0, g_mapDBManager.GetCount());
    delete pManager;
  }
}

}  // namespace
