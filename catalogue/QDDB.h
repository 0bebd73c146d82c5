// QDDB: the exported interface of the catalogue library (libQDDB_N.so).
//
// Conventions of every export declared here:
//
// Ownership. The library owns its catalogue managers, their database
// connections and the thumbnail manager; a host never deletes them. Folder
// items that an export hands back state with that export who releases them.
// Strings cross the boundary as CString, usually by reference.
//
// Threads. Every export runs on the host's thread, the one that called
// QDDB_InItDB. The library's only other threads are its thumbnail workers;
// the host meets them only through the window messages they post.
//
// Lifecycle. Call QDDB_InItDB once the library is loaded and QDDB_UnInItDB
// before it is unloaded. Catalogues open lazily on the first request for a
// folder of theirs; QDDB_UnInItDB closes them all.
//
// Failures come back as FALSE, a count or an identifier (-1 means none), as
// each export says. Exceptions thrown by the database layer (CADOException,
// by pointer) that no inner layer catches reach the host, which reports and
// deletes them (`catch (CException* e) { e->ReportError(); e->Delete(); }`).
//
// QDDB_API marks the only symbols the library shows: the QDDB_ functions and
// the exported classes CItemFolder, CItemFile and CPropertyInfo. Everything
// else is built hidden.
#pragma once

#if defined(__GNUC__)
#define QDDB_API __attribute__((visibility("default")))
#else
#define QDDB_API
#endif

#include "platform/mfc/Afx.h"

extern "C" {

// Starts the library: creates the process-wide thumbnail manager when there
// is none yet. Calling it again changes nothing. Always TRUE.
QDDB_API BOOL QDDB_InItDB();

// Stops the library: refreshes the safety copies of the default catalogue
// (QD70.bak, QD70_bak.mdb) and of the thumbnail cache (Thumbnail.bak) in the
// product's data directory, ends the thumbnail worker and deletes every
// catalogue manager, which closes every catalogue. Failing copies are
// ignored; an existing safety copy is never replaced by a failed one.
// After it returns, QDDB_InItDB may start the library again.
QDDB_API void QDDB_UnInItDB();

}  // extern "C"
