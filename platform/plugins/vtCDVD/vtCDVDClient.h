// The callers' side of vtCDVD.so (see vtCDVD.h): the module loaded by name,
// its three entries looked up, every drive's record taken, and the module
// unloaded again. Shared by the backup's recorder test and qdhost's
// `recorders`, which link the platform layer.
#pragma once

#include <string>
#include <vector>

#include "platform/plugins/vtCDVD/vtCDVD.h"
#include "platform/win32/Module.h"

// The drives the module reports, in its order (a record it refuses is left
// out). False, with the reason in *pstrWhy, when the module or an entry is
// missing.
inline bool ListVtCdvdDevices(std::vector<VtCdvdDevice>& devices, std::string* pstrWhy = nullptr) {
  devices.clear();
  HMODULE hModule = LoadLibrary("vtCDVD.dll");
  if (hModule == NULL) {
    if (pstrWhy != nullptr) *pstrWhy = "vtCDVD.so cannot be loaded (it belongs beside libQDDB_N.so)";
    return false;
  }
  auto pfnLoad = reinterpret_cast<PFN_VTCDVDLOAD>(GetProcAddress(hModule, "vtCDVDLoad"));
  auto pfnUnload = reinterpret_cast<PFN_VTCDVDUNLOAD>(GetProcAddress(hModule, "vtCDVDUnload"));
  auto pfnExec = reinterpret_cast<PFN_VTCDVDEXECCOMMAND>(GetProcAddress(hModule, "vtCDVDExecCommand"));
  if (pfnLoad == NULL || pfnUnload == NULL || pfnExec == NULL) {
    FreeLibrary(hModule);
    if (pstrWhy != nullptr) *pstrWhy = "vtCDVD.so lacks vtCDVDLoad, vtCDVDUnload or vtCDVDExecCommand";
    return false;
  }
  const int nDevices = pfnLoad();
  for (int i = 0; i < nDevices; ++i) {
    VtCdvdDevice device{};
    if (pfnExec(i, &device, 0) != 0) continue;
    // The module's strings end within their fields whatever it wrote.
    device.szName[sizeof(device.szName) - 1] = '\0';
    device.szDevice[sizeof(device.szDevice) - 1] = '\0';
    devices.push_back(device);
  }
  pfnUnload();
  FreeLibrary(hModule);
  return true;
}
