// CRenderAhead (see RenderAhead.h). Parts: the settings and the media test;
// the pool's life; feeding, taking and draining; the helpers.
#include "thumbnails/RenderAhead.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_set>

#include "platform/imgo/QDImgo.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/FindFile.h"

namespace {

constexpr char kThreadsSetting[] = "QDDB_RENDER_THREADS";
constexpr int kMaxThreads = 64;

// File systems whose reads travel over a network (statfs's f_type).
constexpr long kNetworkFileSystems[] = {
    0x6969,              // NFS
    0xFF534D42,          // CIFS
    0xFE534D42,          // SMB2
    0x517B,              // SMB
    0x564C,              // NCP
    0x65735546,          // FUSE (sshfs and the like: the safe side)
    0x01021997,          // 9P
    0x73757245,          // Coda
    0x47504653,          // GPFS
    0x00C36400,          // Ceph
    0x5346414F,          // AFS
};

// The "rotational" flag of the block device holding st_dev (a partition
// reads its disk's); FALSE when there is none (tmpfs, overlay, containers).
// A virtual machine's paravirtual disk (virtio) reports itself rotating
// whatever lies behind it: its flag says nothing, and counts as not.
BOOL RotatingDisk(dev_t dev) {
  const std::string strBase = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  char szReal[PATH_MAX] = {0};
  if (::realpath(strBase.c_str(), szReal) != NULL && std::strstr(szReal, "/virtio") != NULL) return FALSE;
  for (const char* pszRel : {"/queue/rotational", "/../queue/rotational"}) {
    std::ifstream in(strBase + pszRel);
    int nFlag = 0;
    if (in >> nFlag) return nFlag != 0 ? TRUE : FALSE;
  }
  return FALSE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings and media

int CRenderAhead::ConfiguredThreads() {
  if (const std::optional<std::string> value = qd::win32::GetEnvSetting(kThreadsSetting); value && !value->empty()) {
    long n = 0;
    const char* pEnd = value->data() + value->size();
    const auto [p, ec] = std::from_chars(value->data(), pEnd, n);
    if (ec == std::errc() && p == pEnd && n >= 1) return (int)std::min<long>(n, kMaxThreads);
    // A value that is no whole number from 1 is ignored, as if unset.
  }
  const unsigned nCores = std::thread::hardware_concurrency();
  return std::clamp((int)nCores - 1, 1, kMaxThreads);
}

BOOL CRenderAhead::IsSlowMedia(const std::string& strHostDir) {
  struct statfs fs {};
  if (::statfs(strHostDir.c_str(), &fs) == 0) {
    for (long nType : kNetworkFileSystems)
      if ((long)(unsigned long)(unsigned)fs.f_type == nType) return TRUE;
  }
  struct stat st {};
  if (::stat(strHostDir.c_str(), &st) != 0) return FALSE;
  return RotatingDisk(st.st_dev);
}

size_t CRenderAhead::WindowFor(int nHelpers) {
  // Enough that every helper has its next file while the worker stores the
  // results before it; a result is one reduced picture (about 135 KB).
  return (size_t)std::clamp(nHelpers * 3, 4, 96);
}

// ---------------------------------------------------------------------------
// Life

CRenderAhead::CRenderAhead(int nHelpers, size_t nWindow, Decoder decoder)
    : m_nWindow(std::max<size_t>(nWindow, 1)), m_decoder(std::move(decoder)) {
  nHelpers = std::clamp(nHelpers, 1, kMaxThreads);
  m_nLimit = nHelpers;
  m_threads.reserve((size_t)nHelpers);
  for (int i = 0; i < nHelpers; ++i) m_threads.emplace_back([this] { Helper(); });
}

CRenderAhead::~CRenderAhead() {
  Drain();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bEnd = true;
  }
  m_cvWork.notify_all();
  for (std::thread& t : m_threads) t.join();
}

void CRenderAhead::SetOneAtATime(BOOL bOne) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLimit = bOne ? 1 : (int)m_threads.size();
  }
  m_cvWork.notify_all();
}

uint64_t CRenderAhead::DecodesBegun() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nBegun;
}

// ---------------------------------------------------------------------------
// Feeding, taking, draining

void CRenderAhead::DropPendingLocked() {
  for (const std::string& strKey : m_pending) m_jobs.erase(strKey);
  m_pending.clear();
}

void CRenderAhead::Feed(const std::vector<CString>& wanted) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    DropPendingLocked();
    const size_t nWanted = std::min(wanted.size(), m_nWindow);
    std::unordered_set<std::string> keep;
    keep.reserve(nWanted);
    for (size_t i = 0; i < nWanted; ++i) keep.insert(std::string((LPCTSTR)wanted[i]));
    // Results no longer wanted go; what is in flight finishes and stays
    // while the next feed still wants it.
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
      if (it->second.state == State::kReady && keep.count(it->first) == 0)
        it = m_jobs.erase(it);
      else
        ++it;
    }
    for (size_t i = 0; i < nWanted && m_jobs.size() < m_nWindow; ++i) {
      std::string strKey((LPCTSTR)wanted[i]);
      if (m_jobs.count(strKey) != 0) continue;
      m_jobs.emplace(strKey, Job{});
      m_pending.push_back(std::move(strKey));
    }
  }
  m_cvWork.notify_all();
}

BOOL CRenderAhead::Take(const CString& strPath, ImgoImage** ppImage, BOOL& bDecoded) {
  *ppImage = NULL;
  bDecoded = FALSE;
  const std::string strKey((LPCTSTR)strPath);
  Job job;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = m_jobs.find(strKey);
    if (it == m_jobs.end()) return FALSE;
    if (it->second.state == State::kPending) {
      // Not begun: the caller decodes it at once, no helper will.
      m_pending.erase(std::find(m_pending.begin(), m_pending.end(), strKey));
      m_jobs.erase(it);
      return FALSE;
    }
    // While its file is in flight the caller is one more decoder: it takes
    // the next pending file rather than wait idle (within the limit).
    for (;;) {
      it = m_jobs.find(strKey);
      if (it == m_jobs.end() || it->second.state == State::kReady) break;
      if (!m_pending.empty() && m_nInFlight < m_nLimit)
        RunOneLocked(lock);
      else
        m_cvDone.wait(lock);
    }
    if (it == m_jobs.end()) return FALSE;
    job = std::move(it->second);
    m_jobs.erase(it);
  }
  // The file as it is now against the file that was decoded: a file
  // rewritten meanwhile is decoded again, as the pass would have.
  if (!(StampOf(strPath) == job.stamp)) return FALSE;
  *ppImage = job.image.release();
  bDecoded = job.bDecoded;
  return TRUE;
}

void CRenderAhead::Post(Chore chore) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // At most one waiting per helper: a Stop's drain runs what waits, and
    // that must cost about one file, not a window's worth.
    if (m_chores.size() < m_threads.size()) {
      m_chores.push_back(std::move(chore));
      chore = nullptr;
    }
  }
  if (chore) {
    // As many chores wait as there are helpers: the worker is ahead of
    // them, and does this one itself rather than let them pile up.
    try {
      chore();
    } catch (...) {
    }
    return;
  }
  m_cvWork.notify_one();
}

void CRenderAhead::FinishChores() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_chores.empty()) RunChoreLocked(lock);
  m_cvDone.wait(lock, [&] { return m_nChoresRunning == 0; });
}

void CRenderAhead::Drain() {
  std::unique_lock<std::mutex> lock(m_mutex);
  DropPendingLocked();
  while (!m_chores.empty()) RunChoreLocked(lock);
  m_cvDone.wait(lock, [&] { return m_nInFlight == 0 && m_nChoresRunning == 0; });
  m_jobs.clear();
}

// ---------------------------------------------------------------------------
// The helpers

CRenderAhead::FileStamp CRenderAhead::StampOf(const CString& strPath) {
  FileStamp stamp;
  WIN32_FIND_DATA data;
  HANDLE hFind = FindFirstFile(strPath, &data);
  if (hFind == INVALID_HANDLE_VALUE) return stamp;
  FindClose(hFind);
  stamp.bFound = TRUE;
  stamp.nTime = ((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
  stamp.nSize = ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
  return stamp;
}

void CRenderAhead::RunOneLocked(std::unique_lock<std::mutex>& lock) {
  const std::string strKey = std::move(m_pending.front());
  m_pending.pop_front();
  m_jobs[strKey].state = State::kInFlight;
  ++m_nInFlight;
  ++m_nBegun;
  lock.unlock();

  const CString strPath(strKey.c_str());
  const FileStamp stamp = StampOf(strPath);
  auto image = std::make_unique<ImgoImage>();
  BOOL bDecoded = FALSE;
  try {
    bDecoded = m_decoder(strPath, *image);
  } catch (...) {
    // The decoder's failure is the file's: no thumbnail from it.
    bDecoded = FALSE;
  }

  lock.lock();
  --m_nInFlight;
  // Drain and Take wait for a job in flight, so it is still there.
  Job& job = m_jobs[strKey];
  job.state = State::kReady;
  job.image = std::move(image);
  job.bDecoded = bDecoded;
  job.stamp = stamp;
  m_cvDone.notify_all();
  // A slot is free again for a helper held back by the limit.
  m_cvWork.notify_one();
}

void CRenderAhead::RunChoreLocked(std::unique_lock<std::mutex>& lock) {
  Chore chore = std::move(m_chores.front());
  m_chores.pop_front();
  ++m_nChoresRunning;
  lock.unlock();
  try {
    chore();
  } catch (...) {
    // A chore's failure (memory) costs only what it would have written.
  }
  chore = nullptr;  // what it holds goes before the count says it is done
  lock.lock();
  --m_nChoresRunning;
  m_cvDone.notify_all();
}

void CRenderAhead::Helper() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // Chores first: each holds a finished render's copy, and none reads the
    // folder's media, so the one-at-a-time limit is not theirs.
    m_cvWork.wait(lock, [&] {
      return m_bEnd || !m_chores.empty() || (!m_pending.empty() && m_nInFlight < m_nLimit);
    });
    if (m_bEnd) return;
    if (!m_chores.empty())
      RunChoreLocked(lock);
    else
      RunOneLocked(lock);
  }
}
