// The library as a host meets it: libQDDB_N.so itself, reached only through
// what it exports. Checks that the start and stop exports work from outside
// and that nothing internal shows through the boundary.
#include "catalogue/QDDB.h"

#include <gtest/gtest.h>

#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/Files.h"
#include "platform/win32/Module.h"
#include "testsupport/TempDrive.h"

namespace {

TEST(QDDBBoundary, ExportsAreVisibleAndInternalsHidden) {
  HMODULE hLibrary = LoadLibrary("QDDB_N.dll");
  ASSERT_NE(nullptr, hLibrary);
  EXPECT_EQ(reinterpret_cast<FARPROC>(&QDDB_InItDB), GetProcAddress(hLibrary, "QDDB_InItDB"));
  EXPECT_EQ(reinterpret_cast<FARPROC>(&QDDB_UnInItDB), GetProcAddress(hLibrary, "QDDB_UnInItDB"));
  for (const char* pszInternal : {"GetDBManagerByPath", "_Z18GetDBManagerByPathRK7CStringi", "g_mapDBManager",
                                  "g_pThumManager", "g_pCurDBManager", "_Z19RemoveAllDBManagersv"})
    EXPECT_EQ(nullptr, GetProcAddress(hLibrary, pszInternal)) << pszInternal;
  EXPECT_TRUE(FreeLibrary(hLibrary));
}

TEST(QDDBBoundary, StartAndStopThroughTheLibrary) {
  qd::test::TempDrive drive("C");
  qd::win32::SetEnvSettingOverride("QDDB_DATA_DIR", std::string());
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", drive.Base());  // never the real home
  CString strData;
  ASSERT_TRUE(GetQDFilePath(0, strData));
  // A catalogue left by an earlier session, made from the template that the
  // build puts beside the library.
  char szModule[QD_MAX_PATH] = {0};
  HMODULE hLibrary = NULL;
  ASSERT_TRUE(GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCSTR>(&QDDB_InItDB), &hLibrary));
  ASSERT_GT(GetModuleFileName(hLibrary, szModule, sizeof(szModule)), 0u);
  CString strTemplate(szModule);
  strTemplate = strTemplate.Left(strTemplate.ReverseFind('\\') + 1) + "qd70.mdb";
  ASSERT_TRUE(CopyFile(strTemplate, strData + "\\QD70.mdb", FALSE));

  EXPECT_TRUE(QDDB_InItDB());
  EXPECT_TRUE(QDDB_InItDB());
  QDDB_UnInItDB();

  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributes(strData + "\\QD70_bak.mdb"));
  const DWORD dwBak = GetFileAttributes(strData + "\\QD70.bak");
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, dwBak);
  EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, dwBak & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  FlushQDLogs();
  qd::win32::SetEnvSettingOverride("QDDB_DATA_DIR", std::nullopt);
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", std::nullopt);
}

}  // namespace
