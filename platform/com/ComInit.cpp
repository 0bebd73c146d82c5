// The per-thread COM initialisation counter.
#include "platform/com/ComInit.h"

namespace {
// The calling thread's count and the concurrency model of its first
// initialisation; each thread has its own.
thread_local int t_nInitCount = 0;
thread_local DWORD t_dwModel = 0;
}  // namespace

HRESULT CoInitialize(LPVOID pvReserved) {
  return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
  if (t_nInitCount == 0) {
    t_dwModel = model;
    t_nInitCount = 1;
    return S_OK;
  }
  if (model != t_dwModel) return RPC_E_CHANGED_MODE;
  ++t_nInitCount;
  return S_FALSE;
}

void CoUninitialize() {
  if (t_nInitCount > 0) --t_nInitCount;
}

namespace qd::com {
int InitCount() { return t_nInitCount; }
}  // namespace qd::com
