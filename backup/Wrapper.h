// Wrapper catalogue packages: a set of files carried with their catalogue
// data in a small catalogue of their own, QD75Wrapper.mdb, beside them.
// QDDB_Create75WrapperDB writes that catalogue (the host lays the files);
// QDDB_RestoreWrapper unpacks a package into a catalogued folder. Both are
// declared in catalogue/QDDB.h with the record of the first's list; this
// header gives the helpers the two share with their tests.
#pragma once

#include "catalogue/QDDB.h"
#include "platform/mfc/Afx.h"

namespace qd::backup {

// The package catalogue's name in a package directory.
constexpr const char* kWrapperCatalogue = "QD75Wrapper.mdb";

// A label read back: a leading "$$" removed, then a trailing "$$".
CString StripMarks(const CString& strLabel);
// TRUE for a name the restore may use as a file of the destination: no
// directory or drive part, accepted by _IsValidFileName, and no catalogue
// file name (which would plant a catalogue in the destination).
BOOL IsBareRestoreName(const CString& strName);
// TRUE when the Windows path is a symbolic link (whatever it points at).
BOOL IsSymbolicLink(const CString& strPath);

}  // namespace qd::backup
