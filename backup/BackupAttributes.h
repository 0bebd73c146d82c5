// SaveOrLoadAttributes: the attribute files of a backup set. Each directory
// of the set's AttributeFiles tree holds one QDBackup.attr, the archive of a
// map from file name to CAttrData for the files that lie directly in the
// corresponding source folder:
//   - the entry count (16 bits, or 0xFFFF and 32 bits from 0xFFFF on);
//   - per entry the name (ANSI bytes, length-prefixed as the class library
//     prefixes strings) and the CAttrData object reference: the class
//     description in the first entry, the class tag 0x8001 after it, then
//     the 32-bit attributes.
// A folder without files gets a file of count 0.
//
// Host's thread (the backup and the restore); no lock.
#pragma once

#include "platform/mfc/Afx.h"

// The longest path the backup and the restore build, in bytes.
constexpr int kBackupMaxPath = 520;

// bStore TRUE (the backup): walks strFolder at every depth and writes, in
// strAttrDir and its sub-directories named as the folder's, one
// QDBackup.attr per directory with the attributes the listing reports (less
// the link bit). bStore FALSE (the restore): reads each directory's
// QDBackup.attr and sets the stored read-only, hidden, system and archive
// bits on the files of the folder that the file names.
//
// FALSE when either path is empty, a path would pass 520 bytes, an attribute
// directory cannot be made (storing) or a QDBackup.attr cannot be written
// (storing) or is missing (loading: also when it or its directory is a
// symbolic link); each failure is logged with its file. A damaged
// QDBackup.attr is no failure: what could be read is applied and the rest
// of the file is passed over.
//
// Loading writes nothing to the set. Entries whose names no Windows path can
// hold (_IsValidFileName FALSE: a backslash, a trailing dot, "..") and linked
// sub-directories are passed over in both directions; loading also passes
// over linked files and devices, so no attribute reaches a file outside the
// restored folder. A name in QDBackup.attr is only ever matched against the
// folder's own listing, never joined to a path.
BOOL SaveOrLoadAttributes(const CString& strFolder, const CString& strAttrDir, BOOL bStore);
