// What the restores (of a backup set and of a wrapper package) share to
// read a catalogue that came from outside: a private work directory under
// the temporary directory, removed however the restore ends, the test for
// a plain file that is no link, and the disarming of the work copy of the
// outside catalogue before the library opens it.
//
// Host's thread; paths are Windows paths.
#pragma once

#include <string>

#include "platform/mfc/Afx.h"

namespace qd::backup {

// The host path of a Windows path, empty when no drive maps it.
std::string HostPathOf(const CString& strWinPath);

// A regular file that is no symbolic link: what may be read out of a set or
// a package.
BOOL IsPlainFile(const CString& strPath);

// The system's temporary directory followed by strName, without backslash;
// empty when there is no temporary directory.
CString TempDirectory(const CString& strName);

// A directory made anew, empty: what was there is deleted first.
BOOL FreshDirectory(const CString& strDir);

// A directory deleted with its content when the object goes.
class CWorkDirectory {
 public:
  explicit CWorkDirectory(const CString& strDir) : m_strDir(strDir) {}
  ~CWorkDirectory();
  CWorkDirectory(const CWorkDirectory&) = delete;
  CWorkDirectory& operator=(const CWorkDirectory&) = delete;
  const CString& Path() const { return m_strDir; }

 private:
  CString m_strDir;
};

// Opens the work copy strFile of an outside catalogue with the engine's
// defensive mode on and its schema untrusted, drops every trigger and view
// it carries (before any other statement runs on it), then runs pszAfter
// (NULL for none) there, with the catalogue's folding functions registered.
// FALSE, with the engine's words in strFault when asked, when the file
// cannot be opened as a database or a statement fails.
BOOL DisarmCatalogue(const CString& strFile, const char* pszAfter = nullptr, CString* pFault = nullptr);

}  // namespace qd::backup
