// The thumbnail exports: QDDB_StartImageThread, QDDB_ExitThumbnailThread and
// QDDB_SetThumbnailSize. They act through the catalogue manager of the most
// recent folder request (g_pCurDBManager) and its thumbnail manager; without
// either they do nothing.
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "thumbnails/ThumManager.h"

namespace {

CThumManager* CurrentThumManager() {
  return g_pCurDBManager != NULL ? g_pCurDBManager->GetThumManager() : NULL;
}

}  // namespace

extern "C" QDDB_API void QDDB_StartImageThread() {
  if (CThumManager* pManager = CurrentThumManager()) pManager->Start();
}

extern "C" QDDB_API void QDDB_ExitThumbnailThread() {
  if (CThumManager* pManager = CurrentThumManager()) pManager->Stop();
}

extern "C" QDDB_API void QDDB_SetThumbnailSize(SIZE* pSize) {
  if (pSize == NULL) return;
  if (CThumManager* pManager = CurrentThumManager()) pManager->SetThumbnailSize(pSize->cx, pSize->cy);
}
