// The library's entry (see LibraryEntry.h): a static object of this library
// whose construction is the load step and whose destruction the unload step.
#include "catalogue/LibraryEntry.h"

#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/FindFile.h"
#include "platform/win32/Module.h"

namespace {

// Any address inside this library names its module.
void LibraryAnchor() {}

// The directory part of a module's Windows path, with its backslash.
CString ModuleFileDirectory(HMODULE hModule) {
  char szFile[QD_MAX_PATH] = {0};
  DWORD nLength = GetModuleFileName(hModule, szFile, sizeof(szFile));
  if (nLength == 0 || nLength >= sizeof(szFile)) return CString();
  CString strFile(szFile);
  int nSlash = strFile.ReverseFind('\\');
  if (nSlash < 0) return CString();
  return strFile.Left(nSlash + 1);
}

CString WithBackslash(const CString& strDir) {
  if (strDir.IsEmpty() || strDir.Right(1) == "\\") return strDir;
  return strDir + "\\";
}

// The regular file named strName in strDir, matched ignoring letter case;
// the exact spelling wins when both are present. Empty when there is none.
CString FindRegularFileNoCase(const CString& strDir, LPCTSTR pszName) {
  if (strDir.IsEmpty()) return CString();
  WIN32_FIND_DATA data;
  HANDLE hFind = FindFirstFile(strDir + pszName, &data);
  if (hFind == INVALID_HANDLE_VALUE) return CString();
  CString strFound;
  do {
    // A directory, FIFO or device under the name is no catalogue.
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) continue;
    if (CString(data.cFileName) == pszName) {
      strFound = data.cFileName;
      break;
    }
    if (strFound.IsEmpty()) strFound = data.cFileName;
  } while (FindNextFile(hFind, &data));
  FindClose(hFind);
  return strFound.IsEmpty() ? CString() : strDir + strFound;
}

HMODULE FindOwnModule() {
  HMODULE hModule = NULL;
  if (!GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCTSTR>(&LibraryAnchor), &hModule))
    return NULL;
  return hModule;
}

class CLibraryEntry {
 public:
  // The handle a Windows library is given when it is attached.
  CLibraryEntry() : m_hModule(FindOwnModule()) {}
  // Unloading leaves the managers that are still registered to the process's
  // end: closing catalogues belongs to QDDB_UnInItDB, which the host calls
  // while the rest of the process still stands.
  ~CLibraryEntry() { m_hModule = NULL; }

  HMODULE m_hModule;  // this library's module; not owned
};

CLibraryEntry g_libraryEntry;

}  // namespace

HMODULE GetLibraryModule() {
  // Asked again when the platform could not answer during the load.
  if (g_libraryEntry.m_hModule == NULL) g_libraryEntry.m_hModule = FindOwnModule();
  return g_libraryEntry.m_hModule;
}

CString GetLibraryModuleDirectory() {
  HMODULE hModule = GetLibraryModule();
  if (hModule == NULL) return CString();
  return ModuleFileDirectory(hModule);
}

CString FindCatalogueTemplateIn(const CString& strHostDir, const CString& strLibraryDir) {
  CString strTemplate = FindRegularFileNoCase(WithBackslash(strHostDir), "QD70.mdb");
  if (strTemplate.IsEmpty()) strTemplate = FindRegularFileNoCase(WithBackslash(strLibraryDir), "qd70.mdb");
  return strTemplate;
}

CString FindCatalogueTemplate() {
  return FindCatalogueTemplateIn(ModuleFileDirectory(NULL), GetLibraryModuleDirectory());
}
