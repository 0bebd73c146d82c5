// CThumManager placeholder: construction, destruction and an immediate Stop
// (see ThumManager.h; the thumbnail worker replaces this file's body).
#include "thumbnails/ThumManager.h"

CThumManager::CThumManager(const CString& strUnused) { (void)strUnused; }

CThumManager::~CThumManager() { Stop(); }

// No worker exists, so no pass can be running.
void CThumManager::Stop() {}
