// QDDB_Restore (declared in catalogue/QDDB.h): a backup set rebuilt below a
// destination folder, its files with their attributes, and its catalogue
// data merged into the main catalogue at the new place.
//
// A set comes from outside and is read as hostile until checked: right
// after the Restore Setting dialog, before any prompt or deletion, the set
// must hold a plain BackupInfo.ini with a usable PATH, a decimal TotalSize
// (or none) and a usable verifier, a SourceFiles directory, and, when it
// carries one, a DBfiles\QD70.mdb that passes the integrity and table check
// once its work copy is disarmed. The set's catalogue is only ever read in
// that private work copy under the temporary directory (with the set's
// Work tree beside it), re-rooted there and imported from there; it never
// enters the target, and it is removed however the restore ends.
//
// This header gives the rules the export and its tests share.
#pragma once

#include "platform/mfc/Afx.h"

namespace qd::backup {

// What the check of a set read from it.
struct RestoreSet {
  CString strSetDir;        // the set directory, without trailing backslash
  CString strSourcePath;    // "PATH", trailing backslashes dropped ("Q:" for a drive root)
  CString strFolderName;    // the folder of the destination the set is restored into
  ULONGLONG ullTotalSize = 0;
  CString strVerifier;      // "PassWord"; empty: no password
  BOOL bCatalogue = FALSE;  // the set carries DBfiles\QD70.mdb (its disarmed copy is in the work directory)
};

// The folder name a set made of strPath is restored under, or empty when
// strPath is no absolute path whose parts are all usable names:
//   C:\Docs\Scans -> Scans;  Q: or Q:\ -> Q;  \\server\share -> share.
// Trailing backslashes are dropped first. A last part that
// IsBareRestoreName refuses (a catalogue file's name) gives empty as well.
CString RestoreFolderName(const CString& strPath);

// Checks the set in strSetDir as above and fills `set`. When the set
// carries a catalogue, its disarmed, examined work copy is left as
// QD70.mdb in strWorkDir (an existing empty directory). FALSE with the
// cause in strFault (words to follow the set's name) otherwise; nothing of
// the set is changed either way.
BOOL CheckRestoreSet(const CString& strSetDir, const CString& strWorkDir, RestoreSet& set, CString& strFault);

}  // namespace qd::backup
