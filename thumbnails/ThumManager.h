// CThumManager: the thumbnail manager, owner of one thumbnail worker.
//
// PLACEHOLDER, completed by the thumbnail worker. What exists here is what
// the library's start and stop need: the constructor that QDDB_InItDB and
// the catalogue managers call (one string argument, always empty), the
// destructor that QDDB_UnInItDB and a catalogue manager's destruction call,
// and Stop(). There is no worker thread yet, so no pass can ever run and
// Stop() returns at once. The thumbnail worker adds the thread, its events
// and window, the folder, the size, Start, SetFolder and SetThumbnailSize,
// and gives Stop and the destructor their real handshake.
#pragma once

#include "platform/mfc/Afx.h"

class CThumManager : public CObject {
 public:
  // The argument is unused (every caller passes an empty string).
  explicit CThumManager(const CString& strUnused);
  virtual ~CThumManager();

  // Ends the running pass and returns when the worker is idle. Host's thread
  // only. With no worker yet, the worker is always idle.
  void Stop();
};
