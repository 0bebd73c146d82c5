// Ordinal exports of the product's modules. A Linux library exports names
// only, so an ordinal is mapped to a fixed exported name: a module may carry
// its own table (an exported array named QdOrdinalTable, ended by an entry
// with ordinal 0), and the modules the system calls by ordinal have their
// fixed names here, which both the module and its callers use.
//
// QDINSO (the document-viewer wrapper): ordinal 1 takes the calling
// library's module instance handle and returns the viewer library's module
// handle (NULL on failure); ordinal 5 takes (file path, 0, 0) and returns a
// global memory block (GlobalAlloc) holding a packed device-independent
// bitmap of the first page, or NULL. The block is the caller's to free.
#pragma once

#include "platform/base/WinTypes.h"

struct QdOrdinalExport {
  WORD nOrdinal;          // 1..65535; 0 ends a table
  const char* pszName;    // the exported (dlsym) name
};

#define QD_ORDINAL_TABLE_SYMBOL "QdOrdinalTable"

#define QDINSO_MODULE_NAME    "QDINSO"
#define QDINSO_ORDINAL1_NAME  "QDINSO_Ordinal1"
#define QDINSO_ORDINAL5_NAME  "QDINSO_Ordinal5"

extern "C" {
typedef HMODULE (*PFN_QDINSO_ORDINAL1)(HINSTANCE hInstance);
typedef HGLOBAL (*PFN_QDINSO_ORDINAL5)(LPCSTR lpszPath, int nReserved1, int nReserved2);
}
