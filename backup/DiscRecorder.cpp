// IsDiscRecorderPath (see DiscRecorder.h).
#include "backup/DiscRecorder.h"

#include <cstring>

#include "platform/base/CaseFold.h"
#include "platform/plugins/vtCDVD/vtCDVD.h"
#include "platform/win32/Module.h"

namespace {

constexpr char kModule[] = "vtCDVD.dll";
constexpr int kRecordBytes = 84;
constexpr int kTypeOffset = 16;
constexpr int kLetterOffset = 28;
constexpr int kLastReaderType = 3;

}  // namespace

BOOL IsDiscRecorderPath(const CString& strPath) {
  if (strPath.IsEmpty()) return FALSE;
  HMODULE hModule = LoadLibrary(kModule);
  if (hModule == NULL) return FALSE;
  auto pfnLoad = reinterpret_cast<PFN_VTCDVDLOAD>(GetProcAddress(hModule, "vtCDVDLoad"));
  auto pfnUnload = reinterpret_cast<PFN_VTCDVDUNLOAD>(GetProcAddress(hModule, "vtCDVDUnload"));
  auto pfnExec = reinterpret_cast<PFN_VTCDVDEXECCOMMAND>(GetProcAddress(hModule, "vtCDVDExecCommand"));
  if (pfnLoad == NULL || pfnUnload == NULL || pfnExec == NULL) {
    FreeLibrary(hModule);
    return FALSE;
  }
  BOOL bRecorder = FALSE;
  const int nDevices = pfnLoad();
  for (int i = 0; i < nDevices && !bRecorder; ++i) {
    unsigned char record[kRecordBytes] = {0};
    if (pfnExec(i, record, 0) != 0) continue;
    int32_t nType = 0;
    int32_t nLetter = 0;
    std::memcpy(&nType, record + kTypeOffset, sizeof(nType));
    std::memcpy(&nLetter, record + kLetterOffset, sizeof(nLetter));
    // A drive without a letter (0) or with no letter of the alphabet can
    // name no path.
    if (nType <= kLastReaderType || nLetter <= ' ' || nLetter > 0x7E) continue;
    const char szDrive[3] = {(char)nLetter, ':', '\0'};
    bRecorder = strPath.GetLength() >= 2 && qd::CompareFolded(std::string_view(strPath.GetString(), 2), szDrive) == 0;
  }
  pfnUnload();
  FreeLibrary(hModule);
  return bRecorder;
}
