// The unique keys of a catalogue (QD70.mdb) and of a thumbnail cache
// (Thumbnail.mdb), and the one-time upgrade that gives them to a file made
// before them.
//
// The keys are what keeps two processes, or two connections of one
// process, that catalogue one folder at once from adding its rows twice:
//   folder_info_path_key      folder_info (path_name), ignoring case as the
//                             column compares;
//   file_info_name_key        file_info (folder_id, file_name COLLATE BINARY);
//   ThumbnailInfo_unique_key  ThumbnailInfo (folder_id, file_name COLLATE BINARY).
// File names compare exactly in the keys: on a case-sensitive file system
// A.jpg and a.jpg are two files, each with its own row and thumbnail, and
// a key that folded case would forbid one of them.
//
// The templates (resources/*.sql) carry the keys. A file without them had
// its duplicates made by earlier versions; the upgrade merges them and adds
// the keys, all in one write transaction, so another process sees either
// the old file or the upgraded one. Paths are Windows paths; the upgrade
// opens a short-lived engine connection of its own. Callable from any
// thread.
#pragma once

#include <functional>
#include <string>

#include "platform/mfc/String.h"

namespace qd::db {

enum class KeySchema {
  Catalogue,       // folder_info and file_info
  ThumbnailCache,  // ThumbnailInfo
};

struct KeyUpgrade {
  enum Result {
    Present,   // the file had every key; nothing was written
    Added,     // duplicates merged (nMergedRows of them) and the keys added
    ReadOnly,  // the file cannot be written; it keeps its rows as they are
    Busy,      // another connection held the write lock past the time-out
    Failed,    // the engine refused (strError says why); nothing was changed
  };
  Result eResult = Failed;
  int nMergedRows = 0;   // duplicate rows removed (Added only)
  std::string strError;  // the engine's message (ReadOnly, Busy, Failed)
};

// TRUE when the catalogue keeps side files (annotation, voice note, OCR
// result) under this file id. Asked only for the file ids of duplicate
// rows.
using SideFileCheck = std::function<bool(long long nFileID)>;

// How long the upgrade waits for another writer of the file, as the
// catalogue's own connections do.
inline constexpr int kUpgradeBusyTimeoutMs = 10000;

// Gives strFile the keys of eSchema when it lacks any of them. Duplicates
// are merged first:
//  - folder rows of one path (ignoring case): the row that most file,
//    property and category rows point at is kept (a live one before a
//    deleted one, then the lowest id); the rows pointing at the others are
//    pointed at it;
//  - file rows of one folder and exact name: the values of the row with the
//    most data (columns set; then one in the folder's order; then the
//    lowest id) are kept, under the id that property and category rows or
//    side files (hasSideFiles) point at, so nothing found by id is lost;
//    the properties and categories of the other rows move to it unless it
//    has its own for the same keyword or category;
//  - thumbnails of one folder and exact name: the one that holds a picture,
//    then the newest, then the lowest id.
// A missing hasSideFiles counts no side files. nBusyTimeoutMs: how long
// to wait for another writer. Never throws.
KeyUpgrade UpgradeUniqueKeys(const CString& strFile, KeySchema eSchema, const SideFileCheck& hasSideFiles = {},
                             int nBusyTimeoutMs = kUpgradeBusyTimeoutMs);

}  // namespace qd::db
