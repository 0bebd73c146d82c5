// The registry of catalogue managers and the library's process-wide
// pointers.
//
// g_mapDBManager owns every registered CDBManager, keyed by its catalogue
// directory exactly as derived (letter case included, so two spellings of one
// directory give two managers on one file). It is constructed when the
// library is loaded and destroyed when it is unloaded.
//
// Threads: host's thread only. Neither the registry nor the pointers take a
// lock; the thumbnail workers never touch them.
#pragma once

#include "platform/mfc/Afx.h"

class CDBManager;
class CThumManager;

// Key: catalogue directory (Windows path); value: CDBManager*, owned.
extern CMapStringToPtr g_mapDBManager;
// The process-wide thumbnail manager; made by QDDB_InItDB, deleted by
// QDDB_UnInItDB; NULL outside that span.
extern CThumManager* g_pThumManager;
// Not owned: the manager of the folder most recently opened for the host.
// NULL when there is none; cleared when that manager is deleted.
extern CDBManager* g_pCurDBManager;

// The registered manager for the catalogue directory of strPath, made and
// registered when missing. The key is the product data directory for an
// empty path, strPath itself when bIsDBPath is TRUE, else _GetDBPath(strPath).
// NULL only when no key can be derived (no data directory can be had). The
// manager returned may be one that refuses every request (IsUsable FALSE).
CDBManager* GetDBManagerByPath(const CString& strPath, BOOL bIsDBPath = FALSE);

// The manager of the default catalogue: GetDBManagerByPath with an empty path.
CDBManager* GetDefaultDBManager();

// Unregisters and deletes pManager, unless it is registered under the product
// data directory (compared ignoring case): the default catalogue's manager
// lives until RemoveAllDBManagers. NULL or an unregistered manager: nothing.
// A manager with caller-owned folders alive is deleted when the last of them
// is (CDBManager::Release).
void RemoveDBManager(CDBManager* pManager);

// Deletes every registered manager (as RemoveDBManager does: a manager with
// caller-owned folders alive waits for them) and empties the registry.
void RemoveAllDBManagers();

// A new, unregistered manager for the catalogue in strDBDir (the caller
// deletes it). NULL when strDBDir is empty or holds no QD70.mdb: this never
// creates a catalogue where there was none.
CDBManager* OpenCatalogueManager(const CString& strDBDir);

// After a folder's own catalogue in strDBDir was replaced or removed: every
// manager registered under that directory (letter case ignored; never the
// default catalogue's) is unregistered at once, so no later request reaches
// a manager open on the old file. The folder it shows the host stays valid
// until the host's next request and goes, with the manager, then
// (CDBManager::ReleaseKeepingFolders). The number of managers let go.
int LetGoOfCatalogue(const CString& strDBDir);
