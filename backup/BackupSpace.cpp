// QDDB_CheckSize: whether the volume of a path has room for a backup set or
// a restore. The free space is that of the file system holding the path's
// nearest existing directory (one drive letter may span several mounts
// here), in bytes free to the caller; on the staging drive a fifth more is
// wanted, for the image the burning program writes beside the staged set.
#include <limits>

#include "catalogue/QDDB.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Win32.h"

namespace {

using PFN_GETDISKFREESPACEEX = BOOL (*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

void Tell(LPCTSTR lpszKey, const CString& strPath) {
  CString strText;
  strText.Format(LoadStringFromFile("QDDB", lpszKey), (LPCTSTR)strPath);
  QDAfxMessageBox(strText, MB_OK | MB_ICONWARNING);
}

// The path itself when it is a directory, else the nearest directory above
// it that exists; empty when not even the root does.
CString NearestDirectory(CString strPath) {
  for (;;) {
    const DWORD dw = GetFileAttributes(strPath);
    if (dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_DIRECTORY) != 0) return strPath;
    DelLastBackslash(strPath);
    const int nSlash = strPath.ReverseFind('\\');
    if (nSlash <= 0) return CString();
    // "C:\x" climbs to "C:\", a network path no higher than its share.
    strPath = strPath.Left(nSlash == 2 && strPath[1] == ':' ? nSlash + 1 : nSlash);
    if (strPath.GetLength() < 3) return CString();
  }
}

}  // namespace

extern "C" QDDB_API BOOL QDDB_CheckSize(CString& strPath, ULONGLONG* pNeeded, BOOL bQuiet) {
  try {
    if (pNeeded == NULL || strPath.IsEmpty()) {
      WriteLog("", 0, "pNeeded == NULL or empty path : QDDB_CheckSize()", 0);
      return FALSE;
    }
    CString strFull = strPath;
    if (strFull.GetLength() == 2) strFull += "\\";
    const CString strRoot = strFull[0] == '\\' ? strFull : strFull.Left(3);

    CString strStaging;
    GetQDFilePath(5, strStaging);
    const CString strStagingRoot = strStaging.Left(3);

    HMODULE hKernel = LoadLibrary("kernel32.dll");
    auto pfn = hKernel != NULL ? reinterpret_cast<PFN_GETDISKFREESPACEEX>(GetProcAddress(hKernel, "GetDiskFreeSpaceExA"))
                               : NULL;
    if (pfn == NULL) {
      if (hKernel != NULL) FreeLibrary(hKernel);
      Tell("IDS_ERR_GETPROC", strFull);
      return FALSE;
    }
    ULARGE_INTEGER free;
    free.QuadPart = 0;
    const CString strDir = NearestDirectory(strFull);
    const BOOL bRead = !strDir.IsEmpty() && pfn(strDir, &free, NULL, NULL);
    const DWORD dwError = GetLastError();
    FreeLibrary(hKernel);
    if (!bRead) {
      WriteLog("", 0, "GetDiskFreeSpaceExA failed for " + strFull + " : QDDB_CheckSize()", dwError);
      Tell("IDS_ERR_GETDISKSPACE", strFull);
      return FALSE;
    }

    const ULONGLONG ullNeeded = *pNeeded;
    if (bQuiet) return free.QuadPart > ullNeeded;
    ULONGLONG ullRequired = ullNeeded;
    if (strRoot == strStagingRoot) {
      const ULONGLONG ullFifth = ullNeeded / 5;
      // A need near 2^64 asks for more than any volume has.
      ullRequired = ullNeeded > std::numeric_limits<ULONGLONG>::max() - ullFifth
                        ? std::numeric_limits<ULONGLONG>::max()
                        : ullNeeded + ullFifth;
    }
    if (free.QuadPart > ullRequired) return TRUE;
    Tell("IDS_ERR_DISKSPACE", strFull);
    return FALSE;
  } catch (CException* e) {
    e->Delete();
    return FALSE;
  } catch (...) {
    return FALSE;
  }
}
