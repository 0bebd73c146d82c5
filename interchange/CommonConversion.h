// What the two conversions to and from the common form share (their
// exports are declared in catalogue/QDDB.h): the side-file names of the
// form, the keys of the record maps, the release of the managers a
// conversion made, and the common-form module's prompt.
//
// Host's thread only, like the exports.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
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

// The names of one directory, read once, so that asking for the many side
// files that do not exist costs no directory search each (a name that is
// not there is otherwise looked for ignoring letter case, entry by entry),
// and asking whether one is a plain file costs no look-up of its own (the
// directory records the kind of each entry).
class CDirNames {
 public:
  // Reads the directory's names (none when it cannot be read).
  explicit CDirNames(const CString& strDir);
  // TRUE when the directory held a name equal to strName ignoring case.
  BOOL Has(const CString& strName) const;
  // TRUE when that name was a regular file, not a symbolic link.
  BOOL IsPlainFile(const CString& strName) const;
  // Notes a plain file written since.
  void Add(const CString& strName);

 private:
  std::unordered_map<std::string, bool> m_entries;  // folded name -> a plain file
};

// The names of every directory asked about, each read on first use.
class CDirCache {
 public:
  // FALSE for a path whose name its directory did not hold when it was
  // read (and that was not noted as written since).
  BOOL MayExist(const CString& strPath);
  // TRUE when the path was a regular file, not a symbolic link, when its
  // directory was read (or was noted as written since): the only kind of
  // side file either conversion copies. The copy itself opens only a
  // regular file, whatever came in its place meanwhile.
  BOOL IsPlainFile(const CString& strPath);
  // Notes a plain file written at strPath.
  void Added(const CString& strPath);

 private:
  CDirNames& NamesOf(const CString& strDir);
  std::map<std::string, std::unique_ptr<CDirNames>> m_dirs;  // by folded directory path
  // The same by the path as it was written, so that the side-file
  // directories asked about in turn cost no folding of their paths.
  std::unordered_map<std::string, CDirNames*> m_written;    // not owned: those of m_dirs
};

// Side files copied on a thread of their own while the conversion goes on
// with the catalogue: the copies cost about what the reading of the
// folders does, and the two do not wait for each other. Each copy goes
// through CopyFile (a temporary beside the target, renamed into place), in
// the order added. The thread starts at the first Add; Finish waits for
// the last copy. Add and Finish are the host's thread's; the texts of the
// copies that failed come back from Finish for it to report.
class CSideFileCopies {
 public:
  CSideFileCopies() = default;
  // Finish(), the faults unheard: call Finish to hear them.
  ~CSideFileCopies();
  CSideFileCopies(const CSideFileCopies&) = delete;
  CSideFileCopies& operator=(const CSideFileCopies&) = delete;

  // Queues the copy of strFrom onto strTo (replacing it).
  void Add(const CString& strFrom, const CString& strTo);
  // Waits for every copy queued; one text per failed copy ("cannot copy
  // the side file <from> to <to> (error <n>)"), in the order added. The
  // object may be used again afterwards.
  std::vector<CString> Finish();

 private:
  void Run();

  struct Copy {
    CString strFrom, strTo;
  };
  std::mutex m_mutex;                 // guards everything below but m_thread
  std::condition_variable m_cv;       // a copy queued, or the end asked
  std::deque<Copy> m_queue;
  std::vector<CString> m_faults;
  bool m_bEnd = false;                // no copy comes any more: the thread ends when the queue is empty
  std::thread m_thread;               // the host's thread's only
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
