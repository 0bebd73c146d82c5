// The library's entry: what loading and unloading libQDDB_N.so do, and the
// library's own module, which it needs to find the template catalogue
// qd70.mdb installed beside it.
//
// Loading stands in for the class library's extension-module registration:
// a static initialiser of the library records its module handle, and the
// registry of catalogue managers (DBManagerRegistry.h) exists from load to
// unload.
#pragma once

#include "platform/mfc/Afx.h"

// The module handle of the library itself (not of the host program); NULL
// only when the platform could not name it at load.
HMODULE GetLibraryModule();

// The directory of the library's module file, with its trailing backslash
// (a Windows path), so that "<dir>qd70.mdb" names the template. Empty when
// the module file cannot be named.
CString GetLibraryModuleDirectory();
