// COM initialisation as a per-thread counter. There is no COM here; the
// counter keeps the system's pairing of CoInitialize and CoUninitialize
// honest: the first initialisation on a thread answers S_OK, each further
// one S_FALSE (and must be balanced too), a different concurrency model
// than the thread's first answers RPC_E_CHANGED_MODE without counting.
#pragma once

#include "platform/base/WinTypes.h"

#define COINIT_MULTITHREADED     0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE   0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

#ifndef RPC_E_CHANGED_MODE
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)
#endif

// CoInitializeEx(NULL, COINIT_APARTMENTTHREADED). `pvReserved` must be NULL
// (E_INVALIDARG otherwise).
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
// Undoes one successful initialisation of the calling thread; nothing when
// the thread is not initialised.
void CoUninitialize();

namespace qd::com {
// How many successful initialisations the calling thread has not undone.
int InitCount();
}  // namespace qd::com
