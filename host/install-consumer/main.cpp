// qddb_consumer DIR: opens DIR through the installed library and prints how
// many files its catalogue holds ("files=N"); exit 0 when it could.
#include <cstdio>

#include "catalogue/QDDB.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/win32/PathMap.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string win;
  if (!qd::win32::ToWindowsPath(argv[1], win)) return 1;
  QDDB_InItDB();
  CString strPath(win.c_str());
  CItemFolder* pFolder = nullptr;
  QDDB_GetFolderInfo(strPath, pFolder, nullptr, FALSE);
  const long n = pFolder ? pFolder->GetFileCount() : -1;
  CItemFile* pFirst = pFolder ? pFolder->GetItemFile(0L) : nullptr;
  std::printf("files=%ld first=%s\n", n, pFirst ? (const char*)pFirst->GetFileName() : "");
  QDDB_UnInItDB();
  return n >= 0 ? 0 : 1;
}
