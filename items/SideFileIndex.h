// Which side files (voice notes, annotations with their pages, OCR results)
// a batch of catalogue copies may meet. A copy asks for each of its source's
// and its own side files whether it exists; over a folder of thousands of
// files, most of which have none, those questions cost more than the rest
// of the copy, since each missing name is searched for ignoring letter case.
// So a side-file directory asked about often is listed once, and a name the
// listing lacks counts as missing without asking the disk again. Only that
// answer is taken from the listing: a name it holds is still looked up, so
// what exists is always seen as it is now.
//
// The listing is kept true for the files the batch makes itself (Made). A
// side file another process makes in a listed directory while the batch
// runs is not seen by the batch, as it would not be by a copy that asked
// just before it was made.
//
// One thread (the batch's) uses an object. Paths are Windows paths.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/mfc/Afx.h"

class CSideFileIndex {
 public:
  // FALSE only when no file named strPath exists (ignoring case); TRUE when
  // one may, and the disk must tell.
  BOOL MayExist(const CString& strPath);
  // FALSE only when no file of strPrefix's directory has a name beginning
  // with strPrefix's last component (ignoring case).
  BOOL MayExistStartingWith(const CString& strPrefix);
  // The batch made (copied) the file strPath.
  void Made(const CString& strPath);

 private:
  struct Dir {
    int nAsked = 0;          // questions before the listing
    bool bListed = false;    // names holds the directory's entries
    std::set<std::string> names;  // folded
  };
  // The directory's record, listed once it was asked about often enough;
  // NULL while the disk must answer (not listed yet, or unreadable).
  Dir* Listed(const std::string& strDir);

  std::map<std::string, Dir> m_dirs;  // by folded directory path
};
