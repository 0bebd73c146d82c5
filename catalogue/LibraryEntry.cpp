// The library's entry (see LibraryEntry.h): a static object of this library
// whose construction is the load step and whose destruction the unload step.
#include "catalogue/LibraryEntry.h"

#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Module.h"

namespace {

// Any address inside this library names its module.
void LibraryAnchor() {}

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
  char szFile[QD_MAX_PATH] = {0};
  DWORD nLength = GetModuleFileName(hModule, szFile, sizeof(szFile));
  if (nLength == 0 || nLength >= sizeof(szFile)) return CString();
  CString strFile(szFile);
  int nSlash = strFile.ReverseFind('\\');
  if (nSlash < 0) return CString();
  return strFile.Left(nSlash + 1);
}
