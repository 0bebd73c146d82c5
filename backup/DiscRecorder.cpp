// IsDiscRecorderPath (see DiscRecorder.h).
#include "backup/DiscRecorder.h"

#include <string_view>

#include "platform/base/CaseFold.h"
#include "platform/plugins/vtCDVD/vtCDVDClient.h"

namespace {

// Types up to this one read discs only.
constexpr int kLastReaderType = 3;

}  // namespace

BOOL IsDiscRecorderPath(const CString& strPath) {
  if (strPath.IsEmpty()) return FALSE;
  std::vector<VtCdvdDevice> devices;
  if (!ListVtCdvdDevices(devices)) return FALSE;
  for (const VtCdvdDevice& device : devices) {
    // A drive without a letter (0), or with a code no drive letter has,
    // names no path.
    if (device.nType <= kLastReaderType || device.nLetter <= ' ' || device.nLetter > 0x7E) continue;
    const char szDrive[3] = {(char)device.nLetter, ':', '\0'};
    if (strPath.GetLength() >= 2 && qd::CompareFolded(std::string_view(strPath.GetString(), 2), szDrive) == 0)
      return TRUE;
  }
  return FALSE;
}
