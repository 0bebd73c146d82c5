// What the two conversions to and from the common form share (their
// exports are declared in catalogue/QDDB.h): the side-file names of the
// form, the keys of the record maps, the release of the managers a
// conversion made, and the common-form module's prompt.
//
// Host's thread only, like the exports.
#pragma once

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
