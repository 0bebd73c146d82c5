// The thumbnail cache's file: getting a good Thumbnail.mdb in place before a
// worker opens it. The cache holds nothing that cannot be rendered again,
// so a damaged cache is rebuilt; but the damaged file is moved aside, not
// lost, so that a user can report it.
#pragma once

#include "platform/mfc/Afx.h"

// Makes strCache (the data directory's Thumbnail.mdb) a good cache file: one
// that passes the engine's quick integrity check and holds every table and
// column of the cache template Thumbnail.mdb beside the library.
//  - a good file is used as it is; one that cannot be examined now (another
//    process writes it) is left as it is and the open decides;
//  - a file that is not good (a directory, a link to nothing, empty, no
//    database, garbage pages, a column missing) is moved aside as
//    Thumbnail.mdb.damaged-YYYYMMDD-HHMMSS, said in the thumbnail log;
//  - a missing file is restored from a good Thumbnail.bak beside it
//    (renamed into place; a damaged one is moved aside too), else made from
//    the template.
// FALSE when there is no file to open: the worker runs without a cache.
// bReadOnly: the file (or its directory) cannot be written, so the worker
// may look thumbnails up but must not store any. Any thread; calls of one
// process take turns.
BOOL PrepareThumbnailCache(const CString& strCache, BOOL& bReadOnly);
