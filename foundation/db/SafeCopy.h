// Consistent copies and soundness checks of database files (the catalogue,
// the thumbnail cache), done with the engine itself rather than with file
// copies, so that a connection writing the file at that moment can never
// leave a torn copy behind.
//
// Paths are Windows paths. Each function opens its own short-lived engine
// connection; none touches the connections of the catalogue managers.
// Callable from any thread.
#pragma once

#include "platform/mfc/Afx.h"

// Copies the database strSource to strTarget as one consistent snapshot
// (the engine's online backup), waiting a while for a writer of another
// connection to finish. The copy is built beside the target under a
// temporary name and only then takes the target's place, so on failure the
// target is left exactly as it was, whether it existed or not. FALSE when
// the source is missing, is no database, or stayed busy.
BOOL SafeCopyDatabase(const CString& strSource, const CString& strTarget);

// The verdict of CheckDatabaseFile.
enum class DatabaseCheck {
  Sound,     // a database that passes the quick integrity check and has the tables asked for
  Damaged,   // certainly unusable: not a database, corrupt, or tables missing
  Unknown,   // could not be examined now (locked by a writer, I/O error, missing file)
};

// Examines strFile: the engine's quick integrity check, then that each table
// of ppszTables (a NULL-terminated list; NULL for none) exists. Only a
// definite fault gives Damaged: a busy or unreadable file is Unknown, so a
// caller never mistakes a catalogue that another process is writing for a
// broken one.
DatabaseCheck CheckDatabaseFile(const CString& strFile, const char* const* ppszTables);
