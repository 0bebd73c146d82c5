// The records of the common form: creation by class name, their kinds and
// empty values, and the ownership of their maps (a folder record deleted
// with every kind of value in its map, run under LeakSanitizer by the
// sanitizer build).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "interchange/CommonForm.h"

namespace {

TEST(CommonFormTest, RecordsAreMadeByClassNameEmptyAndAnswerTheirKind) {
  struct Case {
    const char* pszClass;
    BOOL bFile, bFolder;
  } cases[] = {{"CItemInfo", FALSE, FALSE}, {"CFileInfo", TRUE, FALSE}, {"CFolderInfo", FALSE, TRUE},
               {"CStackInfo", FALSE, FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszClass);
    CRuntimeClass* pClass = CRuntimeClass::FromName(c.pszClass);
    ASSERT_NE(nullptr, pClass);
    EXPECT_EQ(1u, pClass->m_wSchema);
    EXPECT_TRUE(pClass->IsDerivedFrom(RUNTIME_CLASS(CItemInfo)));
    std::unique_ptr<CObject> pObject(CRuntimeClass::CreateObject(c.pszClass));
    ASSERT_NE(nullptr, pObject);
    EXPECT_STREQ(c.pszClass, pObject->GetRuntimeClass()->m_lpszClassName);
    CItemInfo* p = static_cast<CItemInfo*>(pObject.get());
    EXPECT_EQ(c.bFile, p->IsFileRecord());
    EXPECT_EQ(c.bFolder, p->IsFolderRecord());
    for (const CString* s : {&p->m_strProperty2, &p->m_strProperty3, &p->m_strProperty1, &p->m_strBackupLabel,
                             &p->m_strMonth, &p->m_strDay, &p->m_strYear})
      EXPECT_TRUE(s->IsEmpty());
    EXPECT_EQ(-1, p->m_lCurrentIndex);
    if (auto* f = dynamic_cast<CFileInfo*>(p)) {
      EXPECT_TRUE(f->m_strReserved.IsEmpty() && f->m_strPath.IsEmpty() && f->m_strFileName.IsEmpty());
      EXPECT_EQ(0, f->m_lSideFile);
      EXPECT_EQ(-1, f->m_lStackIndex);
      EXPECT_EQ(0, f->m_lZoomSize);
    }
    if (auto* f = dynamic_cast<CFolderInfo*>(p)) {
      EXPECT_EQ(nullptr, f->m_pMapItems);
      EXPECT_EQ(0, f->m_lFolderCount);
    }
    if (auto* s = dynamic_cast<CStackInfo*>(p)) {
      EXPECT_EQ(nullptr, s->m_pMapPages);
      EXPECT_EQ(0, s->m_lPageCount);
    }
  }
  EXPECT_EQ(nullptr, CRuntimeClass::CreateObject("CFILEINFO")) << "class names are exact";
}

TEST(CommonFormTest, AFolderRecordDeletesEveryObjectOfItsMapsOnce) {
  auto* pFolder = new CFolderInfo;
  pFolder->m_pMapItems = new CMapStringToOb;
  auto* pStack = new CStackInfo;
  pStack->m_pMapPages = new CMapStringToOb;
  auto* pPage = new CFileInfo;
  pStack->m_pMapPages->SetAt("0", pPage);
  pStack->m_pMapPages->SetAt("1", pPage);  // one object under two keys
  pStack->m_pMapPages->SetAt("2", NULL);
  pStack->m_pMapPages->SetAt("3", pStack);  // the stack itself
  pFolder->m_pMapItems->SetAt("QDSTACK0", pStack);
  pFolder->m_pMapItems->SetAt("A.TIF", new CFileInfo);
  pFolder->m_pMapItems->SetAt("MAP", new CMapStringToOb);  // any object of the class library
  pFolder->m_pMapItems->SetAt("NESTED", new CFolderInfo);
  pFolder->m_pMapItems->SetAt("NONE", NULL);
  pFolder->m_pMapItems->SetAt("SELF", pFolder);
  delete pFolder;  // the sanitizer build reports any block left or freed twice

  CCommonContext context;
  context.m_mapFolder.SetAt("C:\\A", new CFolderInfo);
  context.m_mapFolder.SetAt("C:\\B", NULL);
  context.RemoveAllFolders();
  EXPECT_EQ(0, context.m_mapFolder.GetCount());
}

}  // namespace
