// Which names a directory holds, for a batch that asks about thousands of
// paths in a few directories: the side files (voice notes, annotations with
// their pages, OCR results) of a batch of catalogue copies, or which of the
// files handed to a copy are directories. Over a folder of thousands of
// files, most of which have no side file, asking the disk for each path
// cost more than the rest of the copy, since each missing name is searched
// for ignoring letter case. So a directory asked about often is listed once,
// and a name the listing lacks counts as missing without asking the disk
// again. Only that answer is taken from the listing: a name it holds is
// still asked of the disk, so what exists is always seen as it is now.
//
// The listing is kept true for the files the batch makes itself (Made). A
// name another process makes in a listed directory while the batch runs is
// not seen by the batch, as it would not be by a batch that asked just
// before it was made.
//
// One thread (the batch's) uses an object. Paths are Windows paths.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/mfc/Afx.h"

class CListedNames {
 public:
  // bDirectoriesOnly: only the directories (links followed) among a
  // directory's entries count.
  explicit CListedNames(bool bDirectoriesOnly = false) : m_bDirectoriesOnly(bDirectoriesOnly) {}

  // FALSE only when no entry named strPath exists (ignoring case); TRUE when
  // one may, and the disk must tell.
  BOOL MayExist(const CString& strPath);
  // FALSE only when no entry of strPrefix's directory has a name beginning
  // with strPrefix's last component (ignoring case).
  BOOL MayExistStartingWith(const CString& strPrefix);
  // The batch made (copied) the file strPath.
  void Made(const CString& strPath);

 private:
  struct Dir {
    int nAsked = 0;               // questions before the listing; -1 unreadable
    bool bListed = false;         // names holds the directory's entries
    std::set<std::string> names;  // folded
  };
  // The directory's record, listed once it was asked about often enough;
  // NULL while the disk must answer (not listed yet, or unreadable).
  Dir* Listed(const std::string& strDir);

  bool m_bDirectoriesOnly;
  std::map<std::string, Dir> m_dirs;  // by folded directory path
};
