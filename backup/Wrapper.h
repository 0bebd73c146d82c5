// Wrapper catalogue packages: a set of files carried with their catalogue
// data in a small catalogue of their own, QD75Wrapper.mdb, beside them.
// QDDB_Create75WrapperDB writes that catalogue (the host lays the files);
// QDDB_RestoreWrapper unpacks a package into a catalogued folder. Both are
// declared in catalogue/QDDB.h; this header gives the record of the list
// that the first takes and the helpers the two share with their tests.
#pragma once

#include "platform/mfc/Afx.h"

// One record of QDDB_Create75WrapperDB's list (the caller owns it): the full
// path of a catalogued file, and the path whose file-name part is the name
// that the file bears in the package.
struct QDWrapperRecord {
  CString strSourcePath;
  CString strPackagePath;
};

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
