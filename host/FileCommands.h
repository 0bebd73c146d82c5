// qdhost's commands that change the disk and have the catalogue follow, as
// the desktop application does: rename (a folder, a category or a file),
// rm (files, and folder trees with -r), and sidefiles (where a file's
// annotation, recognised text and voice note lie).
//
// Each path is checked before anything changes. The disk is changed first,
// then the library is told; when the library refuses a rename the disk
// rename is undone, and a file leaves the disk only once its entry has left
// the catalogue, so disk and catalogue never part. Every failure is one
// line on standard error naming the path and the cause; exit 1 when any
// path failed.
#pragma once

#include "host/CommandLine.h"

namespace qdhost {

int RunRename(const Invocation& inv);
int RunRm(const Invocation& inv);
int RunSideFiles(const Invocation& inv);

}  // namespace qdhost
