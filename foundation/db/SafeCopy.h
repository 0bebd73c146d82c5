// Consistent copies, soundness checks and the moving aside of database files
// (the catalogue, the thumbnail cache and their safety copies), done with
// the engine itself rather than with file copies, so that a connection
// writing the file at that moment can never leave a torn copy behind.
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
// target is left exactly as it was, whether it existed or not. FALSE, with
// GetLastError set (ERROR_DISK_FULL, ERROR_ACCESS_DENIED ...), when the
// source is missing, is no database, stayed busy, or the copy could not be
// written.
BOOL SafeCopyDatabase(const CString& strSource, const CString& strTarget);

// The verdict of CheckDatabaseFile and ExamineDatabaseFile.
enum class DatabaseCheck {
  Sound,     // a database that passes the quick integrity check and has the schema asked for
  Damaged,   // certainly unusable: no regular file, not a database, corrupt, or tables or columns missing
  Unknown,   // could not be examined now (locked by a writer, I/O error, no permission, missing file)
};

// What ExamineDatabaseFile found.
struct DatabaseVerdict {
  DatabaseCheck eCheck = DatabaseCheck::Unknown;
  BOOL bMissing = FALSE;   // nothing at all has that name (eCheck Unknown)
  BOOL bReadOnly = FALSE;  // Sound, but the engine can only read the file
  CString strFault;        // why it is not Sound, to follow the file's name in a
                           // message: "is empty", "lacks column file_info.image_width"
};

// Examines strFile, which is never created, never followed into anything
// but a regular file, and not changed (beyond the engine's own rollback of
// a transaction that a crash interrupted, which any open would do):
//  - an entry that is a directory, a link to nothing, a FIFO, a socket or a
//    device, and an empty file, are Damaged without being opened;
//  - then the engine's quick integrity check;
//  - then the schema: every table and every column of the database
//    strSchemaFile (the empty template the file was made from) must be
//    there, names compared ignoring case; extra tables and columns are
//    allowed. When strSchemaFile is empty or cannot be read, only the
//    tables of ppszTables (a NULL-terminated list; NULL for none) are
//    asked for.
// Only a definite fault gives Damaged: a busy or unreadable file is
// Unknown, so a caller never mistakes a catalogue that another process is
// writing for a broken one.
DatabaseVerdict ExamineDatabaseFile(const CString& strFile, const CString& strSchemaFile,
                                    const char* const* ppszTables);

// ExamineDatabaseFile without a schema file, giving the verdict alone; a
// missing file is Unknown.
DatabaseCheck CheckDatabaseFile(const CString& strFile, const char* const* ppszTables);

// Renames the entry strFile (a file, a directory or a link, which is moved
// as a link) to "<strFile>.<pszTag>-YYYYMMDD-HHMMSS", the time given by
// dtStamp, with "-2", "-3" ... added when that name is taken. The engine's
// side files of strFile (its rollback journal and write-ahead log) go with
// it under the new name, so that no other file later put in strFile's place
// takes them for its own. The new name, or empty (GetLastError set) when
// strFile could not be renamed; then nothing was moved.
CString MoveDatabaseAside(const CString& strFile, LPCTSTR pszTag, const COleDateTime& dtStamp);

// Copies the database strFile (kept in place) to "<strFile>.<pszTag>-
// YYYYMMDD-HHMMSS", the time being the file's own last write, numbered as
// MoveDatabaseAside does. The name of the copy, or empty when it could not
// be made.
CString CopyDatabaseAside(const CString& strFile, LPCTSTR pszTag);

// A few words for a system error code of the file calls ("access denied",
// "disk full"), with the code: "access denied (error 5)".
CString DescribeFileError(DWORD dwError);
