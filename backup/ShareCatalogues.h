// The catalogues of this machine's shares, as the backup queries read them:
// every shared directory in NetShareEnum's order (level 2, all pages), and
// its qd70.mdb opened read-only without a manager, so a query never moves a
// damaged file aside or puts the template in place.
#pragma once

#include <functional>

#include "foundation/ADODataBase.h"
#include "platform/mfc/Afx.h"

// Calls fn with each shared directory until it returns false.
void ForEachShareDirectory(const std::function<bool(const CString& strDir)>& fn);

// Opens strDir's qd70.mdb read-only on db. FALSE (passed over) when there
// is none or it cannot be opened; strFile receives the file's path.
BOOL OpenShareCatalogue(const CString& strDir, CADODataBase& db, CString& strFile);
