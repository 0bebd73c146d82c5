// IsDiscRecorderPath: whether a path lies on a disc-recorder drive, asked of
// the module vtCDVD.so (platform/plugins/vtCDVD/vtCDVD.h), which the backup
// and its dialogs call before they choose where to build a set.
#pragma once

#include "platform/mfc/String.h"

// TRUE when the path's drive ("R:" of "R:\Sets\x") is the letter of a drive
// that vtCDVD reports as a recorder (type above 3). FALSE for an empty path,
// a path without a drive letter, a module or entry that is missing, and a
// drive whose letter is not set. The module is loaded and unloaded by the
// call. Host's thread.
BOOL IsDiscRecorderPath(const CString& strPath);
