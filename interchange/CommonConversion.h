// What the two conversions to and from the common form share (their
// exports are declared in catalogue/QDDB.h): the side-file names of the
// form, the keys of the record maps, the release of the managers a
// conversion made, and the common-form module's prompt.
//
// Host's thread only, like the exports.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/mfc/Afx.h"

class CDBManager;

namespace qdcf {

// The form directory as the conversions use it: without trailing
// backslash; empty when it is empty or not an absolute Windows path (a
// drive "X:\..." or a server "\\server\share..."), so that nothing is
// written to or read from a directory the caller did not name in full.
CString FormDirectory(const CString& strDirectory);
// "<dir>\ANNODB\<n>.ano" (bVoice FALSE) or "<dir>\WAVEDB\<n>.wav".
CString FormSideFile(const CString& strDir, long lNumber, BOOL bVoice);
// TRUE when strPath is a regular file that is not a symbolic link: the only
// kind of side file either conversion copies.
BOOL IsPlainFile(const CString& strPath);

// The names of one directory, read once, so that asking for the many side
// files that do not exist costs no directory search each (a name that is
// not there is otherwise looked for ignoring letter case, entry by entry).
class CDirNames {
 public:
  // Reads the directory's entries (none when it cannot be read).
  explicit CDirNames(const CString& strDir);
  // TRUE when the directory held a name equal to strName ignoring case.
  BOOL Has(const CString& strName) const;
  // Notes a name written since.
  void Add(const CString& strName);

 private:
  std::unordered_set<std::string> m_names;  // folded names
};

// The names of every directory asked about, each read on first use:
// MayExist is FALSE for a path whose name its directory did not hold then
// (or that was written since and noted).
class CDirCache {
 public:
  BOOL MayExist(const CString& strPath);
  void Added(const CString& strPath);

 private:
  CDirNames& NamesOf(const CString& strDir);
  std::map<std::string, std::unique_ptr<CDirNames>> m_dirs;  // by folded directory path
};

// Puts pValue into the map under strKey; when the key is taken, under
// strKey + ":" + nPlace (and, should that be taken too, with ":" and the
// next free number after it), so that no record replaces another. The key
// used.
CString PutUnique(CMapStringToOb& map, const CString& strKey, long nPlace, CObject* pValue);

// The managers registered while a conversion runs are released at its end;
// the ones that were registered before it (the host's, with its folder and
// worker) stay.
class CManagersMade {
 public:
  CManagersMade();
  // Release().
  ~CManagersMade();
  CManagersMade(const CManagersMade&) = delete;
  CManagersMade& operator=(const CManagersMade&) = delete;
  // Removes (RemoveDBManager) every manager registered now that was not
  // registered at construction. Safe to call twice.
  void Release();

 private:
  std::vector<CDBManager*> m_before;  // not owned: the managers registered at construction
};

// The common-form module QDComDB.dll and its prompt: loaded at the first
// folder that needs it, once per conversion (a missing module or entry is
// not tried again), unloaded by the destructor.
class CComDBPrompt {
 public:
  CComDBPrompt() = default;
  ~CComDBPrompt();
  CComDBPrompt(const CComDBPrompt&) = delete;
  CComDBPrompt& operator=(const CComDBPrompt&) = delete;

  // TRUE when "ShowPromptDlg" can be had (loads the module on first use).
  BOOL IsAvailable();
  // Asks whether the folder's catalogue data may be replaced; lAskAgain may
  // be set to 0 by the module. A module that throws answers No (0), and so
  // does a missing module or entry.
  int Ask(CString& strFolder, LONG& lAskAgain);

 private:
  typedef int (*PFN_SHOWPROMPTDLG)(CString& strFolder, LONG& lAskAgain);
  BOOL m_bTried = FALSE;
  HMODULE m_hModule = NULL;            // owned reference, freed by the destructor
  PFN_SHOWPROMPTDLG m_pfnPrompt = NULL;
};

}  // namespace qdcf
