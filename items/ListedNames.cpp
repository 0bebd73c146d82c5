// CListedNames (see ListedNames.h): the directories' listings, made on
// demand through the platform's directory search.
#include "items/ListedNames.h"

#include <vector>

#include "platform/base/CaseFold.h"
#include "platform/win32/FindFile.h"
#include "platform/win32/LastError.h"

namespace {

// Questions about one directory answered by the disk before it is listed: a
// copy of a few files should not read a directory of every file's side
// files, which the default catalogue's is.
constexpr int kAskedBeforeListing = 32;

// strPath's directory and last component, folded; FALSE without a
// backslash.
BOOL SplitFolded(const CString& strPath, std::string& strDir, std::string& strName) {
  const int nSlash = strPath.ReverseFind('\\');
  if (nSlash <= 0) return FALSE;
  strDir = qd::FoldCase(strPath.Left(nSlash).str());
  strName = qd::FoldCase(strPath.Mid(nSlash + 1).str());
  return TRUE;
}

// A directory that does not exist holds no side file; any other failure
// leaves the answers to the disk.
bool IsMissingDirectoryError(DWORD dwError) {
  return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
}

}  // namespace

CListedNames::Dir* CListedNames::Listed(const std::string& strDir) {
  Dir& dir = m_dirs[strDir];
  if (dir.bListed) return &dir;
  if (dir.nAsked < 0 || ++dir.nAsked <= kAskedBeforeListing) return NULL;
  if (!m_bDirectoriesOnly) {
    // Only names are asked for: the directory's own record of them, without
    // the attributes and times the search reads for every entry, which made
    // a listing of a catalogue's side-file directory cost a stat and an
    // attribute read per file.
    std::vector<qd::win32::DirectoryName> entries;
    if (qd::win32::ListDirectoryNames(strDir, entries)) {
      for (const qd::win32::DirectoryName& entry : entries) dir.names.insert(qd::FoldCase(entry.strName));
    } else if (!IsMissingDirectoryError(GetLastError())) {
      dir.nAsked = -1;
      return NULL;
    }
    dir.bListed = true;
    return &dir;
  }
  WIN32_FIND_DATA data;
  const CString strPattern = CString(strDir.c_str()) + "\\*";
  HANDLE hFind = FindFirstFile(strPattern, &data);
  if (hFind == INVALID_HANDLE_VALUE) {
    if (!IsMissingDirectoryError(GetLastError())) {
      dir.nAsked = -1;
      return NULL;
    }
  } else {
    do {
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) dir.names.insert(qd::FoldCase(data.cFileName));
    } while (FindNextFile(hFind, &data));
    FindClose(hFind);
  }
  dir.bListed = true;
  return &dir;
}

BOOL CListedNames::MayExist(const CString& strPath) {
  std::string strDir, strName;
  if (!SplitFolded(strPath, strDir, strName)) return TRUE;
  const Dir* pDir = Listed(strDir);
  return pDir == NULL || pDir->names.count(strName) != 0;
}

BOOL CListedNames::MayExistStartingWith(const CString& strPrefix) {
  std::string strDir, strName;
  if (!SplitFolded(strPrefix, strDir, strName)) return TRUE;
  const Dir* pDir = Listed(strDir);
  if (pDir == NULL) return TRUE;
  const auto it = pDir->names.lower_bound(strName);
  return it != pDir->names.end() && it->compare(0, strName.size(), strName) == 0;
}

void CListedNames::Made(const CString& strPath) {
  std::string strDir, strName;
  if (!SplitFolded(strPath, strDir, strName)) return;
  const auto it = m_dirs.find(strDir);
  if (it != m_dirs.end() && it->second.bListed) it->second.names.insert(strName);
}
