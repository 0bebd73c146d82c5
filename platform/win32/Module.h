// Module loading: LoadLibrary, GetProcAddress (by name and by ordinal),
// FreeLibrary, GetModuleHandle(Ex), GetModuleFileName.
//
// LoadLibrary("X.dll") loads X.so, else libX.so (names matched ignoring
// case), from the module directory (the directory of the library that holds
// this layer, which is also the directory of libQDDB_N.so; or the one given
// to qd::win32::SetModuleDirectory), then from each absolute directory of
// QDDB_PLUGIN_PATH (colon-separated), and from nowhere else: never from the
// working directory, the loader's own search path, or a directory part the
// caller passes in (a name with '\\', '/', ':' or ".." is refused with
// ERROR_INVALID_NAME). "kernel32.dll" is built in and carries the entries
// the system looks up by name there (GetDiskFreeSpaceExA).
//
// Ordinals: GetProcAddress(h, MAKEINTRESOURCE(n)) looks n up in the module's
// own table (an exported QdOrdinalTable, see ModuleOrdinals.h), else in the
// fixed table of that module's name (QDINSO: 1 and 5), and resolves the
// exported name it gives.
//
// A module handle stays valid until its last FreeLibrary; handles of
// libraries the process linked at load time (GetModuleHandle,
// GetModuleHandleEx, ModuleOfAddress) are never unloaded.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

// An entry point, cast by the caller to its real type. Windows declares it
// returning INT_PTR; here it is void(*)(), the one function pointer type that
// GCC lets a caller cast to any other without a warning.
typedef void (*FARPROC)();

// A small integer in place of a name (an ordinal, a resource id).
#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCEA(i) ((LPSTR)(DWORD_PTR)((WORD)(i)))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEA(i)
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(p) ((((DWORD_PTR)(p)) >> 16) == 0)
#endif

#define GET_MODULE_HANDLE_EX_FLAG_PIN                0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS       0x00000004u

// NULL with ERROR_MOD_NOT_FOUND (no such module in the allowed
// directories), ERROR_INVALID_NAME (a path or ".." in the name) or
// ERROR_BAD_EXE_FORMAT (the file is no loadable library; the loader's
// message is logged to stderr).
HMODULE LoadLibrary(LPCSTR fileName);
#define LoadLibraryA LoadLibrary
// Drops one reference; the library is unloaded with the last.
BOOL FreeLibrary(HMODULE module);
// NULL with ERROR_PROC_NOT_FOUND when the module has no such entry.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// NULL: the host program. A name: a module already loaded (by LoadLibrary,
// or linked from the module directory), without taking a reference.
HMODULE GetModuleHandle(LPCSTR moduleName);
#define GetModuleHandleA GetModuleHandle
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, `moduleName` is an address
// inside the module. A reference is taken unless UNCHANGED_REFCOUNT or PIN.
BOOL GetModuleHandleEx(DWORD flags, LPCSTR moduleName, HMODULE* module);
// The Windows path of the module's file (NULL: the host program's). A path
// that does not fit is cut to size - 1 bytes plus NUL, and size is returned
// with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size);
#define GetModuleFileNameA GetModuleFileName

namespace qd::win32 {

// The module that holds `address` (a function or object of a library), so
// that a library can name its own module: ModuleOfAddress((void*)&SomeFn).
// NULL when the address is in no module.
HMODULE ModuleOfAddress(const void* address);

// Sets the first directory LoadLibrary searches (a host directory); an
// empty string returns to the directory of this layer's library.
void SetModuleDirectory(const std::string& hostDirectory);
// The first directory LoadLibrary searches, as a host path.
std::string ModuleDirectory();

}  // namespace qd::win32
