// CBackupScanDlg, ScanSourceTree and the side-file index (see BackupScan.h).
#include "backup/BackupScan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "backup/BackupAttributes.h"
#include "backup/BackupDialogs.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "platform/base/CaseFold.h"
#include "platform/plugins/Dlgwarden/LongFileException.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/FindFile.h"
#include "platform/win32/Win32.h"

namespace {

// The worker's request for a display update, served on the dialog's thread.
constexpr UINT WM_SCAN_SHOW = WM_APP + 0x51;
constexpr int kNumberField = 1023, kCaptionField = 1032, kUnitField = 1033;
constexpr LONG kLongPathCode = 5;
constexpr int kShowEveryMs = 20;
// A folder with fewer files to check is checked on the walk's own thread.
constexpr size_t kPoolFromFiles = 32;

void Log(const CString& strText) { WriteLog("", 0, strText, 0); }

std::string Key(const CString& strFolder, const CString& strName) {
  return qd::FoldCase((strFolder + "\\" + strName).str());
}

// "<digits>.<ext>" -> the id; -1 for any other name.
long IdOfSideFile(const CString& strName, int nExtLength) {
  const int nDigits = strName.GetLength() - nExtLength - 1;
  if (nDigits <= 0 || nDigits > 10) return -1;
  long lID = 0;
  for (int i = 0; i < nDigits; ++i) {
    const char c = strName[i];
    if (c < '0' || c > '9') return -1;
    lID = lID * 10 + (c - '0');
  }
  return lID;
}

// The sizes of the side files "<id>.<ext>" in a directory, by id: one
// listing for the whole scan.
std::map<long, ULONGLONG> SideFileSizes(const CString& strDir, LPCTSTR lpszExt) {
  std::map<long, ULONGLONG> sizes;
  const int nExt = (int)strlen(lpszExt);
  WIN32_FIND_DATA fd;
  HANDLE hFind = FindFirstFile(strDir + "\\*." + lpszExt, &fd);
  if (hFind == INVALID_HANDLE_VALUE) return sizes;
  do {
    if (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) continue;
    const long lID = IdOfSideFile(fd.cFileName, nExt);
    if (lID >= 0) sizes[lID] = ((ULONGLONG)fd.nFileSizeHigh << 32) | fd.nFileSizeLow;
  } while (FindNextFile(hFind, &fd));
  FindClose(hFind);
  return sizes;
}

}  // namespace

// Runs the open-for-read checks of one folder's files on a few threads:
// each check is a handful of system calls that the disk answers for each
// file on its own, so the walk waits for the slowest of a few rather than
// for the sum. The folder's order, the list and the total stay the walk's:
// it reads the results in order afterwards. The threads are made when a
// folder first has enough files, and live as long as the scan.
class CScanCheckPool {
 public:
  CScanCheckPool() = default;
  CScanCheckPool(const CScanCheckPool&) = delete;
  CScanCheckPool& operator=(const CScanCheckPool&) = delete;
  ~CScanCheckPool() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bStop = true;
    }
    m_work.notify_all();
    for (std::thread& t : m_threads) t.join();
  }

  // fn(i) for every i below n, on the pool and the calling thread; returns
  // when all have run.
  void Run(size_t n, const std::function<void(size_t)>& fn) {
    if (m_threads.empty()) {
      const unsigned nCores = std::thread::hardware_concurrency();
      const unsigned nThreads = nCores > 1 ? std::min(nCores - 1, 3u) : 0u;
      for (unsigned i = 0; i < nThreads; ++i) m_threads.emplace_back([this] { Work(); });
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_pFn = &fn;
      m_nItems = n;
      m_nNext.store(0);
      m_nBusy = (unsigned)m_threads.size();
      ++m_nRound;
    }
    m_work.notify_all();
    Claim(fn, n);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_nBusy == 0; });
    m_pFn = nullptr;
  }

 private:
  void Claim(const std::function<void(size_t)>& fn, size_t n) {
    for (size_t i = m_nNext.fetch_add(1); i < n; i = m_nNext.fetch_add(1)) fn(i);
  }
  void Work() {
    unsigned nSeen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_work.wait(lock, [&] { return m_bStop || m_nRound != nSeen; });
      if (m_bStop) return;
      nSeen = m_nRound;
      const std::function<void(size_t)>* pFn = m_pFn;
      const size_t n = m_nItems;
      lock.unlock();
      Claim(*pFn, n);
      lock.lock();
      if (--m_nBusy == 0) m_done.notify_one();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_work, m_done;
  const std::function<void(size_t)>* m_pFn = nullptr;
  size_t m_nItems = 0;
  std::atomic<size_t> m_nNext{0};
  unsigned m_nBusy = 0;   // pool threads still in the round
  unsigned m_nRound = 0;  // counts the rounds, so a thread takes each once
  bool m_bStop = false;
  std::vector<std::thread> m_threads;
};

namespace {

BOOL IsWithin(const std::string& strFoldedPath, const std::string& strFoldedRoot) {
  if (strFoldedPath.compare(0, strFoldedRoot.size(), strFoldedRoot) != 0) return FALSE;
  return strFoldedPath.size() == strFoldedRoot.size() || strFoldedPath[strFoldedRoot.size()] == '\\' ||
         (!strFoldedRoot.empty() && strFoldedRoot.back() == '\\');
}

}  // namespace

// ---- CSideFileIndex ---------------------------------------------------------

void CSideFileIndex::Build(const CString& strRoot) {
  m_bytes.clear();
  CString strBase = strRoot;
  if (strBase.GetLength() > 3) DelLastBackslash(strBase);
  CDBManager* pManager = GetDBManagerByPath(strBase, FALSE);
  if (pManager == NULL || !pManager->IsUsable()) return;
  const CString strWork = _GetPathName(pManager->m_strDBFile) + "\\Work";
  const std::map<long, ULONGLONG> anno = SideFileSizes(strWork + "\\ANNODB", "ano");
  const std::map<long, ULONGLONG> wave = SideFileSizes(strWork + "\\WAVEDB", "wav");
  const std::map<long, ULONGLONG> data = SideFileSizes(strWork + "\\DATDB", "ifo");
  // Nothing to look up when the catalogue has no side files at all.
  if (anno.empty() && wave.empty() && data.empty()) return;
  try {
    const std::string strFoldedRoot = qd::FoldCase(strBase.str());
    std::map<long, CString> folders;  // folder_id -> path, the tree's folders only
    {
      CADORecordsetFolderInfo rs(pManager->m_pDB, TRUE);
      if (!rs.Open("SELECT * FROM [folder_info]")) throw new CADOException((int)0x80004005L);
      if (rs.GetRecordCount() > 0)
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
          if (IsWithin(qd::FoldCase(rs.path_name.str()), strFoldedRoot)) folders[rs.folder_id] = rs.path_name;
      rs.Close();
    }
    if (folders.empty()) return;
    CString strSql = "SELECT * FROM [file_info] WHERE [folder_id] IN (";
    for (auto it = folders.begin(); it != folders.end(); ++it) {
      CString strID;
      strID.Format(it == folders.begin() ? "%ld" : ",%ld", it->first);
      strSql += strID;
    }
    // Only the rows of files that have a side file: usually few of the tree's.
    std::set<long> ids;
    for (const auto* pSizes : {&anno, &wave, &data})
      for (const auto& entry : *pSizes) ids.insert(entry.first);
    strSql += ") AND [file_id] IN (";
    for (auto it = ids.begin(); it != ids.end(); ++it) {
      CString strID;
      strID.Format(it == ids.begin() ? "%ld" : ",%ld", *it);
      strSql += strID;
    }
    strSql += ")";
    CADORecordsetFileInfo rs(pManager->m_pDB, TRUE);
    if (!rs.Open(strSql)) throw new CADOException((int)0x80004005L);
    if (rs.GetRecordCount() > 0) {
      for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        ULONGLONG ullBytes = 0;
        auto a = anno.find(rs.file_id);
        if (a != anno.end()) ullBytes += a->second;
        // A file with an attached audio note has no voice file of its own.
        auto w = wave.find(rs.file_id);
        if (w != wave.end() && rs.audio_name.IsEmpty()) ullBytes += w->second;
        auto d = data.find(rs.file_id);
        if (d != data.end()) ullBytes += d->second;
        if (ullBytes != 0) m_bytes[Key(folders[rs.folder_id], rs.file_name)] += ullBytes;
      }
    }
    rs.Close();
  } catch (CException* e) {
    // The scan still counts the files; their side files are left out.
    e->Delete();
    m_bytes.clear();
    Log("Catalogue cannot be read for the side files of " + strBase + " : CSideFileIndex::Build()");
  }
}

ULONGLONG CSideFileIndex::SideBytes(const CString& strFolder, const CString& strName) const {
  return SideBytes(FolderKey(strFolder), strName.str());
}

std::string CSideFileIndex::FolderKey(const CString& strFolder) const {
  return m_bytes.empty() ? std::string() : Key(strFolder, "");
}

ULONGLONG CSideFileIndex::SideBytes(const std::string& strFolderKey, const std::string& strName) const {
  if (m_bytes.empty()) return 0;
  auto it = m_bytes.find(strFolderKey + qd::FoldCase(strName));
  return it == m_bytes.end() ? 0 : it->second;
}

// ---- the display ------------------------------------------------------------

CString FormatScanTotal(ULONGLONG ullTotal) {
  const unsigned int nKB = (unsigned int)((ullTotal / 1024) & 0xFFFFFFFFull);
  CString strDigits;
  strDigits.Format("%u", nKB);
  CString strOut;
  const int n = strDigits.GetLength();
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) strOut += ',';
    strOut += strDigits[i];
  }
  return strOut;
}

// ---- CBackupScanDlg -----------------------------------------------------------

CBackupScanDlg::CBackupScanDlg(const CString& strSource, CWnd* pParentWnd)
    : CDialog(Registered(IDD_BACKUP_WAIT), pParentWnd), m_strSource(strSource) {}

CBackupScanDlg::~CBackupScanDlg() {
  if (m_pThread != nullptr) {
    // A dialog ended without its Cancel (a driver that closed it): the
    // worker must not outlive what it writes to.
    RequestCancel();
    WaitForSingleObject(m_pThread->m_hThread, INFINITE);
    delete m_pThread;
  }
}

BOOL CBackupScanDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(LoadStringFromFile("QDDB", "IDS_WAITDLG_TITLE"));
  SetDlgItemText(IDCANCEL, LoadStringFromFile("QDDB", "IDSCANCEL"));
  SetDlgItemText(kCaptionField, LoadStringFromFile("QDDB", "IDS_WAIT"));
  SetDlgItemText(kUnitField, LoadStringFromFile("ComClass", "IDS_BYTES"));
  SetDlgItemText(kNumberField, "0");
  m_ullTotal.store(0);
  m_nCancel.store(0);
  m_bScanned.store(false);
  // The catalogue is read here, on the host's thread; the worker never
  // touches it.
  m_sideFiles.Build(m_strSource);
  CWinThread* pThread = AfxBeginThread(ThreadProc, this, THREAD_PRIORITY_HIGHEST, 0, CREATE_SUSPENDED);
  if (pThread == nullptr) {
    Log("The scan thread cannot be started : CBackupScanDlg::OnInitDialog()");
    EndDialog(IDCANCEL);
    return TRUE;
  }
  pThread->m_bAutoDelete = FALSE;
  m_pThread = pThread;
  pThread->ResumeThread();
  return TRUE;
}

UINT CBackupScanDlg::ThreadProc(LPVOID pParam) {
  auto* pDlg = static_cast<CBackupScanDlg*>(pParam);
  BOOL bDone = FALSE;
  try {
    bDone = pDlg->ScanSourceTree(pDlg->m_strSource);
  } catch (CException* e) {
    // The long-path error, or any other of the class library: it tells the
    // user itself.
    e->ReportError();
    e->Delete();
    bDone = FALSE;
  } catch (...) {
    Log("The scan failed : CBackupScanDlg::ThreadProc()");
    bDone = FALSE;
  }
  pDlg->m_pChecks.reset();
  if (bDone && pDlg->IsCancelled()) bDone = FALSE;
  pDlg->m_bScanned.store(bDone != FALSE);
  pDlg->PostMessage(WM_COMMAND, MAKEWPARAM(bDone ? IDOK : IDCANCEL, BN_CLICKED), 0);
  return 0;
}

void CBackupScanDlg::ShowTotal() {
  if (IsCancelled()) return;
  // One request at a time, and not more often than the eye follows: the
  // dialog shows the total as it is when it serves the request, and the
  // last total when the scan ends.
  const auto now = std::chrono::steady_clock::now();
  if (now - m_lastShown < std::chrono::milliseconds(kShowEveryMs)) return;
  m_lastShown = now;
  if (!m_bUpdatePosted.exchange(true)) PostMessage(WM_SCAN_SHOW, 0, 0);
}

BOOL CBackupScanDlg::ScanSourceTree(const CString& strDir) {
  if (IsCancelled() || strDir.IsEmpty()) return FALSE;
  ShowTotal();
  CString strBase = strDir;
  if (strBase.GetLength() > 3) DelLastBackslash(strBase);
  const CString strJoin = strBase.Right(1) == "\\" ? strBase : strBase + "\\";
  if (strJoin.GetLength() + 3 > kBackupMaxPath) throw new CLongFileException(kLongPathCode, strJoin + "*.*");

  // The directory is resolved and listed once; each entry's kind comes with
  // the listing, and a file is opened relative to it, so a file costs its
  // open-for-read check and no more.
  qd::win32::CHostDirectoryList list;
  if (!list.Open(strJoin)) return TRUE;
  const std::string strSideKey = m_sideFiles.FolderKey(strBase);
  // The files to check, decided by their names, are checked together; the
  // walk then takes the entries in the listing's order.
  const std::vector<qd::win32::CHostDirectoryList::Entry>& entries = list.Entries();
  struct Check {
    uint64_t ullSize = 0;
    DWORD dwAttributes = 0;
    bool bReadable = false;
  };
  std::vector<char> wanted(entries.size(), 0);
  std::vector<size_t> toCheck;
  for (size_t i = 0; i < entries.size(); ++i) {
    const qd::win32::CHostDirectoryList::Entry& entry = entries[i];
    const char* pszName = entry.strName.c_str();
    // A name alone decides these; what the disk holds is asked only after.
    if (entry.kind == qd::win32::CHostDirectoryList::kDirectory || pszName[0] == '.' ||
        !_IsValidFileName(pszName) || IsSupportFormat(pszName) == 0)
      continue;
    wanted[i] = 1;
    const bool bTooLong = strJoin.GetLength() + (int)entry.strName.size() > kBackupMaxPath;
    if (!bTooLong && entry.kind == qd::win32::CHostDirectoryList::kFile) toCheck.push_back(i);
  }
  std::vector<Check> checks(entries.size());
  const auto check = [&](size_t k) {
    if (IsCancelled()) return;
    Check& c = checks[toCheck[k]];
    c.bReadable = list.OpenForRead(entries[toCheck[k]], c.ullSize, c.dwAttributes);
  };
  if (toCheck.size() >= kPoolFromFiles) {
    if (!m_pChecks) m_pChecks = std::make_unique<CScanCheckPool>();
    m_pChecks->Run(toCheck.size(), check);
  } else {
    for (size_t k = 0; k < toCheck.size(); ++k) check(k);
  }

  for (size_t i = 0; i < entries.size(); ++i) {
    if (IsCancelled()) return FALSE;
    const qd::win32::CHostDirectoryList::Entry& entry = entries[i];
    const char* pszName = entry.strName.c_str();
    if (entry.kind == qd::win32::CHostDirectoryList::kDirectory) {
      if (!_IsValidFileName(pszName)) continue;
      if (list.DosAttributes(entry) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
      const CString strPath = strJoin + pszName;
      if (m_dirsMet.insert(qd::FoldCase(strPath.str())).second) {
        m_listPaths.AddTail(strPath);
        ScanSourceTree(strPath);
      }
      continue;
    }
    // Links to directories are not entered (as the copy does not enter
    // them), nor are hidden names, names no path holds or other formats.
    if (!wanted[i]) continue;
    if (strJoin.GetLength() + (int)entry.strName.size() > kBackupMaxPath) {
      // A hidden or system file is passed over before its length counts.
      if (list.DosAttributes(entry) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
      throw new CLongFileException(kLongPathCode, strJoin + pszName);
    }
    // A FIFO or device is not opened: a read would wait for a writer.
    if (entry.kind != qd::win32::CHostDirectoryList::kFile) continue;
    const Check& c = checks[i];
    if (!c.bReadable || (c.dwAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) continue;
    m_listPaths.AddTail(strJoin + pszName);
    m_ullTotal.fetch_add(c.ullSize + m_sideFiles.SideBytes(strSideKey, entry.strName));
    if (IsCancelled()) return FALSE;
    ShowTotal();
  }
  return TRUE;
}

void CBackupScanDlg::WaitForWorker() {
  if (m_pThread == nullptr) return;
  // The worker's display requests keep being served, so neither thread
  // waits on the other. Its own OK or Cancel, met meanwhile, is left to
  // this wait (m_bWaiting).
  m_bWaiting = true;
  while (WaitForSingleObject(m_pThread->m_hThread, 10) == WAIT_TIMEOUT) PumpMessages();
  m_bWaiting = false;
  delete m_pThread;
  m_pThread = nullptr;
}

void CBackupScanDlg::OnOK() {
  // Only the worker ends the dialog with OK, once its scan is complete.
  if (m_bWaiting || !m_bScanned.load() || IsCancelled()) return;
  WaitForWorker();
  SetDlgItemText(kNumberField, FormatScanTotal(m_ullTotal.load()));
  EndDialog(IDOK);
}

void CBackupScanDlg::OnCancel() {
  if (m_bWaiting) return;
  RequestCancel();
  WaitForWorker();
  EndDialog(IDCANCEL);
}

LRESULT CBackupScanDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SCAN_SHOW) {
    m_bUpdatePosted.store(false);
    SetDlgItemText(kNumberField, FormatScanTotal(m_ullTotal.load()));
    return 0;
  }
  if (message == WM_CLOSE) {
    OnCancel();
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}
