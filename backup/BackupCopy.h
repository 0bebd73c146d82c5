// CopyBackupTree: the recursive copy between a folder tree and a backup
// set's SourceFiles tree, in both directions, and the process-wide overwrite
// flag that the backup sets from the Backup Setting dialog's answer.
//
// Backup direction (source folder -> SourceFiles): every sub-folder at every
// depth is made, also when empty; every catalogued file (IsSupportFormat
// non-zero) is copied under its name with ".bak" appended; a file link is
// copied by content, a directory link is not entered. A file that cannot be
// copied is told to the user ("IDS_BACKUP_NAME_INVALID" with the file and
// its cause) and the walk goes on; so is an entry whose name no Windows path
// holds (a backslash, a trailing dot), and a second name equal to one copied
// before ignoring letter case (both would meet at one target).
//
// Restore direction (SourceFiles -> target): only files whose names end in
// ".bak" (any case) come back, under the name without it, with normal
// attributes, never onto a file that exists already (whatever the flag),
// never as a catalogue file name; links, devices and names no Windows path
// holds are passed over. Nothing is shown: the caller tells the user.
//
// Both directions stop (FALSE) at a path beyond 520 bytes, at a target
// directory that cannot be made, and at a failed copy whose cause every later
// copy would share (a full disk, a read-only or vanished volume); a link
// standing where a target directory should be is removed, never written
// through. Host's thread.
#pragma once

#include "platform/mfc/Afx.h"

enum {
  kCopyRestore = 0,
  kCopyBackup = 1,
};

// What one CopyBackupTree did, for callers that report it.
struct CBackupCopyResult {
  int nCopied = 0;         // files copied
  CStringList listFailed;  // files (source paths) that were not copied for a cause of their own
  CStringList listRefused; // entries passed over for their name, kind or a letter-case twin
  BOOL bStopped = FALSE;   // ended for a cause every later copy shares
  BOOL bTooLong = FALSE;   // ended at a path beyond 520 bytes (or a target not made)
  CString strStopPath;     // the path the walk ended at (bStopped or bTooLong)
  DWORD dwStopError = 0;   // the system error of that end (0 for a length)
};

// The overwrite flag: FALSE at load time; when FALSE a copy onto an existing
// file fails, when TRUE it replaces the file (backup direction).
void SetBackupOverwrite(BOOL bOverwrite);
BOOL GetBackupOverwrite();

// nDirection kCopyBackup or kCopyRestore. FALSE when either path is empty,
// at a stop named above, and in the restore direction also when any file
// failed to copy (the rest is copied first). pResult (optional) is filled.
BOOL CopyBackupTree(const CString& strSource, const CString& strTarget, int nDirection,
                    CBackupCopyResult* pResult = NULL);

// The system's text of an error code (FormatMessage), without the line end.
CString SystemErrorText(DWORD dwError);
