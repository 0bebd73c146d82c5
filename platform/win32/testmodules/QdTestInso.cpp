// A test stand-in built as QDINSO.so with the fixed ordinal names, and no
// table of its own: ordinals 1 and 5 must come from the loader's fixed table.
#include "platform/win32/ModuleOrdinals.h"

extern "C" {
__attribute__((visibility("default"))) HMODULE QDINSO_Ordinal1(HINSTANCE hInstance) {
  return reinterpret_cast<HMODULE>(hInstance);  // echoes the caller's handle back
}
__attribute__((visibility("default"))) HGLOBAL QDINSO_Ordinal5(LPCSTR, int, int) { return nullptr; }
}
