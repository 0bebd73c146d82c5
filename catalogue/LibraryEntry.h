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

// The empty catalogue that a catalogue made outside the library's own
// directories starts from (a copy or move destination, a backup set, a
// package): "QD70.mdb" in the host program's directory, found ignoring
// letter case with the exact spelling preferred, else the library's own
// qd70.mdb. Empty when neither is a regular file, so that the caller writes
// nothing rather than a catalogue without tables.
CString FindCatalogueTemplate();
// The same choice between two given directories (Windows paths, with or
// without a trailing backslash).
CString FindCatalogueTemplateIn(const CString& strHostDir, const CString& strLibraryDir);
