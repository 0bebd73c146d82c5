// The pieces both conversions share: form directory and side-file names,
// unique keys, the release of the managers a conversion made, and the
// common-form module's prompt.
#include "interchange/CommonConversion.h"

#include <algorithm>

#include "catalogue/DBManagerRegistry.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Files.h"
#include "platform/win32/FindFile.h"
#include "platform/win32/Module.h"

namespace qdcf {

// Both slash kinds count as trailing, and the length test stops the stripping at a drive root:
// "C:\Form\" becomes "C:\Form", while "C:\" keeps its backslash, which the drive test below needs.
// "C:Form" and "Form" come back empty.
CString FormDirectory(const CString& strDirectory) {
  CString strDir(strDirectory);
  while (strDir.GetLength() > 3 && (strDir.Right(1) == "\\" || strDir.Right(1) == "/")) DelLastBackslash(strDir);
  // The cast keeps a character above 127 from reaching isalpha as a negative value, for which its
  // behaviour is undefined.
  const bool bDrive = strDir.GetLength() >= 3 && isalpha((unsigned char)strDir[0]) && strDir[1] == ':' &&
                      (strDir[2] == '\\' || strDir[2] == '/');
  const bool bServer = strDir.GetLength() > 2 && strDir.Left(2) == "\\\\";
  if (!bDrive && !bServer) strDir.Empty();
  return strDir;
}

CString FormSideFile(const CString& strDir, long lNumber, BOOL bVoice) {
  CString strPath;
  if (bVoice)
    strPath.Format("%s\\WAVEDB\\%d.wav", (LPCTSTR)strDir, (int)lNumber);
  else
    strPath.Format("%s\\ANNODB\\%d.ano", (LPCTSTR)strDir, (int)lNumber);
  return strPath;
}

CDirNames::CDirNames(const CString& strDir) {
  std::vector<qd::win32::DirectoryName> names;
  // A directory that cannot be read leaves the map empty, so Has answers FALSE until Add notes a
  // name.
  if (!qd::win32::ListDirectoryNames(strDir.str(), names)) return;
  m_entries.reserve(names.size());
  // Of two names equal but for letter case, the pair counts as a plain
  // file only when both are.
  for (const qd::win32::DirectoryName& n : names) {
    // emplace leaves an entry already there untouched, so the flag of the first name survives to
    // be combined with the second: a file "A.ano" beside a link "a.ano" ends as false.
    auto [it, bNew] = m_entries.emplace(qd::FoldCase(n.strName), n.bPlainFile);
    if (!bNew) it->second = it->second && n.bPlainFile;
  }
}

BOOL CDirNames::Has(const CString& strName) const { return m_entries.count(qd::FoldCase(strName.str())) != 0; }

BOOL CDirNames::IsPlainFile(const CString& strName) const {
  const auto it = m_entries.find(qd::FoldCase(strName.str()));
  return it != m_entries.end() && it->second;
}

// Assignment, unlike the constructor's emplace, overrides a false flag read earlier.
void CDirNames::Add(const CString& strName) { m_entries[qd::FoldCase(strName.str())] = true; }

// Two spellings of one directory get an entry each in m_written but share one CDirNames, so a name
// noted through one is seen through the other. The raw pointers stay good because m_dirs holds
// each object by unique_ptr and never drops one.
CDirNames& CDirCache::NamesOf(const CString& strDir) {
  CDirNames*& pWritten = m_written[strDir.str()];
  if (pWritten != NULL) return *pWritten;
  std::unique_ptr<CDirNames>& pNames = m_dirs[qd::FoldCase(strDir.str())];
  if (!pNames) pNames = std::make_unique<CDirNames>(strDir);
  pWritten = pNames.get();
  return *pNames;
}

BOOL CDirCache::MayExist(const CString& strPath) {
  return !strPath.IsEmpty() && NamesOf(_GetPathName(strPath)).Has(_GetNoPathName(strPath));
}

BOOL CDirCache::IsPlainFile(const CString& strPath) {
  return !strPath.IsEmpty() && NamesOf(_GetPathName(strPath)).IsPlainFile(_GetNoPathName(strPath));
}

void CDirCache::Added(const CString& strPath) { NamesOf(_GetPathName(strPath)).Add(_GetNoPathName(strPath)); }

CSideFileCopies::~CSideFileCopies() { Finish(); }

void CSideFileCopies::Add(const CString& strFrom, const CString& strTo) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back({strFrom, strTo});
  }
  m_cv.notify_one();
  // Not joinable means no Add yet, or a Finish since. Starting after the push loses nothing: Run
  // tests the queue before it sleeps.
  if (!m_thread.joinable()) m_thread = std::thread(&CSideFileCopies::Run, this);
}

std::vector<CString> CSideFileCopies::Finish() {
  if (m_thread.joinable()) {
    {
      // Set under the mutex, the flag cannot slip between Run's test and its sleep; the wake-up
      // would then be missed and join would wait forever.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bEnd = true;
    }
    m_cv.notify_one();
    m_thread.join();
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Left true, it would let the next thread end at its first empty queue while still joinable, and
  // later copies would find no thread to take them.
  m_bEnd = false;
  std::vector<CString> faults;
  faults.swap(m_faults);
  return faults;
}

void CSideFileCopies::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_cv.wait(lock, [this] { return m_bEnd || !m_queue.empty(); });
    // The end flag alone does not stop the loop: whatever is still queued is copied first.
    if (m_queue.empty()) return;
    const Copy copy = m_queue.front();
    m_queue.pop_front();
    // The copy runs unlocked so that Add never waits for a file to be written.
    lock.unlock();
    const BOOL bCopied = CopyFile(copy.strFrom, copy.strTo, FALSE);
    // Read at once, before locking or formatting can change the thread's last error.
    const DWORD dwError = bCopied ? 0 : GetLastError();
    lock.lock();
    if (!bCopied) {
      CString strFault;
      strFault.Format("cannot copy the side file %s to %s (error %u)", (LPCTSTR)copy.strFrom, (LPCTSTR)copy.strTo,
                      (unsigned)dwError);
      m_faults.push_back(strFault);
    }
  }
}

// With "A.TIF" and "A.TIF:4" both taken, place 4 yields "A.TIF:5": the suffix is always put on the
// original key, never on the last attempt.
CString PutUnique(CMapStringToOb& map, const CString& strKey, long nPlace, CObject* pValue) {
  CObject* pHeld = NULL;
  CString strUsed(strKey);
  for (long n = nPlace; map.Lookup(strUsed, pHeld); ++n) strUsed.Format("%s:%d", (LPCTSTR)strKey, (int)n);
  map.SetAt(strUsed, pValue);
  return strUsed;
}

namespace {

// A snapshot, so that Release can remove managers without holding a position in the map it is
// changing.
std::vector<CDBManager*> RegisteredManagers() {
  std::vector<CDBManager*> managers;
  POSITION pos = g_mapDBManager.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    void* pValue = NULL;
    g_mapDBManager.GetNextAssoc(pos, strKey, pValue);
    managers.push_back((CDBManager*)pValue);
  }
  return managers;
}

}  // namespace

// Construction time decides what stays: QDDB_ConvertFromCommon fetches the default manager first,
// so that one is kept.
CManagersMade::CManagersMade() : m_before(RegisteredManagers()) {}

CManagersMade::~CManagersMade() { Release(); }

void CManagersMade::Release() {
  for (CDBManager* pManager : RegisteredManagers()) {
    if (std::find(m_before.begin(), m_before.end(), pManager) == m_before.end()) RemoveDBManager(pManager);
  }
}

CComDBPrompt::~CComDBPrompt() {
  if (m_hModule != NULL) FreeLibrary(m_hModule);
}

BOOL CComDBPrompt::IsAvailable() {
  if (!m_bTried) {
    // Set before loading, so that a failure is remembered too and logged once.
    m_bTried = TRUE;
    m_hModule = LoadLibrary("QDComDB.dll");
    if (m_hModule != NULL) {
      m_pfnPrompt = (PFN_SHOWPROMPTDLG)GetProcAddress(m_hModule, "ShowPromptDlg");
      if (m_pfnPrompt == NULL) WriteLog("", 0, "ShowPromptDlg == NULL : CComDBPrompt::IsAvailable()", 0);
    } else {
      WriteLog("", 0, "QDComDB.dll not loaded : CComDBPrompt::IsAvailable()", 0);
    }
  }
  return m_pfnPrompt != NULL;
}

int CComDBPrompt::Ask(CString& strFolder, LONG& lAskAgain) {
  if (!IsAvailable()) return 0;
  try {
    return m_pfnPrompt(strFolder, lAskAgain);
  } catch (CException* e) {
    // Class-library exceptions are thrown as pointers, and the catcher has to free them.
    e->Delete();
  } catch (...) {
  }
  WriteLog("", 0, "ShowPromptDlg threw : CComDBPrompt::Ask()", 0);
  return 0;
}

}  // namespace qdcf
