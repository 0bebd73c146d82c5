// qdhost ocr (see OcrCommand.h): the files are gathered and checked and
// their items found on this thread; the workers recognise pages; this
// thread writes each file's side file as soon as its last page is done.
#include "host/OcrCommand.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/QDDB.h"
#include "host/Failure.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/Json.h"
#include "host/OcrSideFiles.h"
#include "host/Progress.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "ocr/OcrText.h"
#include "ocr/PageSource.h"
#include "ocr/Recognizer.h"
#include "platform/base/CaseFold.h"
#include "platform/mfc/Exception.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/PathMap.h"

namespace qdhost {

namespace {

namespace fs = std::filesystem;
using qd::ocr::FileKind;
using qd::ocr::OcrDocument;

volatile std::sig_atomic_t g_ocrInterrupted = 0;
extern "C" void OnOcrSignal(int) { g_ocrInterrupted = 1; }

// One file to recognise, from its checks to its outcome.
struct OcrFile {
  std::string strHost, strWin;
  FileKind eKind = FileKind::kImage;
  CItemFile* pItem = nullptr;
  std::string strSideWin;      // where its side file goes
  int nPages = 0;
  int nLeft = 0;               // pages not done yet (under the pool's lock)
  OcrDocument doc;             // the pages as they come (under the pool's lock)
  std::string strError;        // the first failure of one of its pages
  std::string strResult;       // "recognised", "up to date"; empty on failure
  bool bFromFallback = false;  // the catalogue's place cannot be written
};

struct Job {
  size_t nFile;
  int nPage;
};

// The workers' shared state.
struct Pool {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Job> jobs;
  size_t nNext = 0;
  std::deque<size_t> finished;  // files whose last page is done
  long lPagesDone = 0;
  std::atomic<bool> bCancel{false};
  std::string strEngineError;   // a worker whose engine would not start
  int nRunning = 0;
};

bool HostMTime(const std::string& winPath, fs::file_time_type& out) {
  std::string host;
  std::error_code ec;
  if (!qd::win32::ToHostPath(winPath, host) || !fs::is_regular_file(host, ec)) return false;
  out = fs::last_write_time(host, ec);
  return !ec;
}

// Writes the bytes to a temporary file beside the side file, then renames
// it into place. False with `error` (the side file and the cause).
bool WriteSideFile(const std::string& strSideWin, const std::string& bytes, std::string& error) {
  std::string host;
  if (!qd::win32::ToHostPath(strSideWin, host)) {
    error = strSideWin + ": no drive of the drive map holds it";
    return false;
  }
  const std::string temp = host + ".qdhost-" + std::to_string(getpid()) + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = host + ": cannot be written: " + std::strerror(errno);
    return false;
  }
  size_t nDone = 0;
  int nErr = 0;
  while (nDone < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + nDone, bytes.size() - nDone);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      nErr = n < 0 ? errno : EIO;
      break;
    }
    nDone += (size_t)n;
  }
  if (nErr == 0 && fsync(fd) != 0) nErr = errno;
  if (close(fd) != 0 && nErr == 0) nErr = errno;
  if (nErr == 0 && rename(temp.c_str(), host.c_str()) != 0) nErr = errno;
  if (nErr != 0) {
    unlink(temp.c_str());
    error = host + ": cannot be written: " + std::strerror(nErr);
    return false;
  }
  return true;
}

// Where the file's side file goes: the item's place, or the fallback when
// the catalogue's directory cannot take it. False with the file's error.
bool ChooseSidePlace(OcrFile& f) {
  const std::string strOcr = f.pItem->GetOcr().str();
  const CString strDir = _GetPathName(CString(strOcr.c_str()));
  if (MakeFullDirPath(strDir) && _IsPathWriteable(strDir)) {
    f.strSideWin = strOcr;
    return true;
  }
  f.strSideWin = FallbackOcrPath(strOcr);
  f.bFromFallback = true;
  if (f.strSideWin.empty() || !_IsPathWriteable(_GetPathName(CString(f.strSideWin.c_str())))) {
    f.strError = f.strHost + ": neither " + HostPathOf(strDir.str()) +
                 " nor the product's directory for recognised text can be written";
    return false;
  }
  return true;
}

// Whether the side file there is newer than the file (and, at the
// fallback, was made for this file).
bool UpToDate(const OcrFile& f) {
  fs::file_time_type tFile, tSide;
  if (!HostMTime(f.strWin, tFile) || !HostMTime(f.strSideWin, tSide) || tSide < tFile) return false;
  if (!f.bFromFallback) return true;
  OcrDocument doc;
  return ReadOcrText(f.strSideWin, f.strWin, doc);
}

void Work(Pool& pool, std::vector<OcrFile>& files, const std::string& languages) {
  qd::ocr::CRecognizer recognizer;
  std::string error;
  const bool bReady = recognizer.Init(languages, error);
  for (;;) {
    Job job{};
    {
      std::lock_guard<std::mutex> guard(pool.lock);
      if (!bReady && pool.strEngineError.empty()) pool.strEngineError = error;
      if (!bReady || pool.bCancel || pool.nNext >= pool.jobs.size()) break;
      job = pool.jobs[pool.nNext++];
    }
    OcrFile& f = files[job.nFile];
    qd::ocr::PageContent content;
    qd::ocr::OcrPage page;
    std::string pageError;
    bool bOk = qd::ocr::LoadPage(f.strWin, f.eKind, job.nPage, content, pageError);
    if (bOk && content.bHasText) {
      page = std::move(content.text);
    } else if (bOk) {
      bOk = recognizer.Recognise(content.picture, &pool.bCancel, page, pageError);
    }
    page.nNumber = job.nPage + 1;
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.bCancel) break;
    if (bOk)
      f.doc.pages[job.nPage] = std::move(page);
    else if (f.strError.empty())
      f.strError = f.strHost + ": skipped, " + (f.nPages > 1 ? "page " + std::to_string(job.nPage + 1) + ": " : "") + pageError;
    ++pool.lPagesDone;
    if (--f.nLeft == 0) pool.finished.push_back(job.nFile);
    pool.changed.notify_all();
  }
  std::lock_guard<std::mutex> guard(pool.lock);
  --pool.nRunning;
  pool.changed.notify_all();
}

// The files a path stands for: itself, or the recognisable files of a
// folder (not of its sub-folders). Failures go to `bad`.
void Gather(const std::string& typed, std::vector<OcrFile>& files, std::vector<OcrFile>& bad) {
  const std::string host = AbsoluteHostPath(typed);
  std::error_code ec;
  const fs::file_status st = fs::status(host, ec);
  auto add = [&](const std::string& path, bool bNamed) {
    OcrFile f;
    f.strHost = path;
    std::string error;
    if (!FileToWindowsPath(path, f.strWin, error)) {
      f.strError = error;
      bad.push_back(f);
      return;
    }
    std::error_code ecFile;
    if (!fs::is_regular_file(path, ecFile)) {
      f.strError = path + ": not a regular file (a FIFO, socket or device is never read)";
      bad.push_back(f);
      return;
    }
    if (!IsRecognisable(fs::path(path).filename().string(), f.eKind)) {
      if (bNamed) {
        f.strError = path + ": not an image or PDF file (ocr reads TIFF, JPEG, PNG, BMP, GIF, PCX, WebP, HEIF, "
                            "AVIF, JPEG XL, Netpbm and PDF)";
        bad.push_back(f);
      }
      return;
    }
    files.push_back(f);
  };
  if (fs::is_directory(st)) {
    std::vector<std::string> names;
    for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code ecEntry;
      if (it->is_regular_file(ecEntry)) names.push_back(it->path().string());
    }
    if (ec) {
      OcrFile f;
      f.strHost = host;
      f.strError = host + ": cannot read the folder: " + ec.message();
      bad.push_back(f);
      return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) add(name, false);
  } else if (fs::exists(st)) {
    add(host, true);
  } else {
    OcrFile f;
    f.strHost = host;
    f.strError = host + ": no such file or folder";
    bad.push_back(f);
  }
}

int Report(const Invocation& inv, const std::vector<OcrFile>& files, bool bInterrupted) {
  int rc = kExitOk;
  long lDone = 0, lPages = 0, lUpToDate = 0, lFailed = 0;
  for (const OcrFile& f : files) {
    if (!f.strError.empty()) {
      Fail(f.strError);
      rc = kExitFailure;
      ++lFailed;
    } else if (f.strResult == "recognised") {
      ++lDone;
      lPages += f.nPages;
    } else if (f.strResult == "up to date") {
      ++lUpToDate;
    }
  }
  if (inv.Has("json")) {
    JsonWriter json;
    json.BeginArray();
    for (const OcrFile& f : files) {
      json.BeginObject();
      json.Key("path");
      json.String(f.strHost);
      if (!f.strError.empty()) {
        json.Key("error");
        json.String(f.strError);
      } else if (!f.strResult.empty()) {
        json.Key("result");
        json.String(f.strResult);
        if (f.strResult == "recognised") {
          json.Key("pages");
          json.Number((long long)f.nPages);
        }
        json.Key("side_file");
        json.String(HostPathOf(f.strSideWin));
      } else {
        json.Key("result");
        json.String("interrupted");
      }
      json.EndObject();
    }
    json.EndArray();
    std::fputs(json.Text().c_str(), stdout);
  } else {
    for (const OcrFile& f : files)
      if (f.strError.empty() && f.strResult == "recognised")
        std::printf("%s: recognised, %d %s -> %s\n", f.strHost.c_str(), f.nPages, f.nPages == 1 ? "page" : "pages",
                    HostPathOf(f.strSideWin).c_str());
      else if (f.strError.empty() && !f.strResult.empty())
        std::printf("%s: %s -> %s\n", f.strHost.c_str(), f.strResult.c_str(), HostPathOf(f.strSideWin).c_str());
  }
  if (std::fflush(stdout) != 0) {
    Fail("cannot write to standard output");
    rc = kExitFailure;
  }
  if (bInterrupted) {
    Fail("interrupted: the files not finished keep the side file they had");
    rc = kExitFailure;
  }
  if (!inv.Has("quiet"))
    std::fprintf(stderr, "qdhost: %ld %s recognised (%ld %s), %ld up to date, %ld failed\n", lDone,
                 lDone == 1 ? "file" : "files", lPages, lPages == 1 ? "page" : "pages", lUpToDate, lFailed);
  return rc;
}

}  // namespace

int RunOcr(const Invocation& inv) {
  // Ctrl-C is the command's own from its first step: one that comes while
  // the files are still being found stops the run before any page.
  g_ocrInterrupted = 0;
  struct SignalScope {
    struct sigaction saIntBefore {}, saTermBefore{};
    SignalScope() {
      struct sigaction sa {};
      sa.sa_handler = OnOcrSignal;
      sigemptyset(&sa.sa_mask);
      sigaction(SIGINT, &sa, &saIntBefore);
      sigaction(SIGTERM, &sa, &saTermBefore);
    }
    ~SignalScope() {
      sigaction(SIGINT, &saIntBefore, nullptr);
      sigaction(SIGTERM, &saTermBefore, nullptr);
    }
  } signals;
  const std::string languages = inv.Has("lang") ? inv.Value("lang") : "eng";
  std::string error;
  if (!qd::ocr::CheckLanguages(languages, error)) {
    Fail(error);
    return kExitFailure;
  }
  unsigned nJobs = std::max(1u, std::thread::hardware_concurrency());
  if (inv.Has("jobs")) {
    const std::string typed = inv.Value("jobs");
    char* pEnd = nullptr;
    const long l = std::strtol(typed.c_str(), &pEnd, 10);
    if (typed.empty() || *pEnd != '\0' || l < 1 || l > 256) {
      Fail("--jobs " + typed + ": not a number of workers from 1 to 256");
      return kExitUsage;
    }
    nJobs = (unsigned)l;
  }
  // Each page's pictures and networks are large blocks; given back to the
  // system after every page, each return would stop every worker's core
  // to drop the mapping (a fifth more time on a busy machine). They stay
  // in the process instead, for the next page.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }

  std::vector<OcrFile> files, bad;
  for (const std::string& typed : inv.args) Gather(typed, files, bad);
  // Two names of one file (a folder and a file in it) are one file.
  std::vector<OcrFile> unique;
  for (OcrFile& f : files)
    if (std::none_of(unique.begin(), unique.end(), [&](const OcrFile& u) { return qd::EqualFolded(u.strWin, f.strWin); }))
      unique.push_back(std::move(f));
  files = std::move(unique);

  // Each file's item, through its folder (loaded once, released at the end).
  std::vector<std::pair<std::string, CItemFolder*>> folders;
  struct FolderRelease {
    std::vector<std::pair<std::string, CItemFolder*>>& list;
    ~FolderRelease() {
      for (auto& [dir, pFolder] : list)
        if (pFolder != NULL) QDDB_FreeFolder(pFolder);
    }
  } release{folders};
  const bool bForce = inv.Has("force");
  std::vector<Job> jobs;
  for (size_t i = 0; i < files.size(); ++i) {
    OcrFile& f = files[i];
    CString strDir = _GetPathName(CString(f.strWin.c_str()));
    auto it = std::find_if(folders.begin(), folders.end(),
                           [&](const auto& p) { return qd::EqualFolded(p.first, strDir.str()); });
    if (it == folders.end()) {
      CItemFolder* pFolder = NULL;
      try {
        if (!QDDB_CreateFolder(strDir, pFolder, TRUE, TRUE)) pFolder = NULL;
      } catch (CException* e) {
        f.strError = HostPathOf(strDir.str()) + ": " + Describe(e);
        pFolder = NULL;
      }
      folders.push_back({strDir.str(), pFolder});
      it = folders.end() - 1;
    }
    if (it->second != NULL) f.pItem = it->second->GetItemFile(_GetNoPathName(CString(f.strWin.c_str())), TRUE);
    if (f.pItem == NULL || f.pItem->GetFileID() <= 0) {
      if (f.strError.empty())
        f.strError = f.strHost + ": not in the catalogue (a read-only catalogue that never saw it, or none for its folder)";
      continue;
    }
    if (!ChooseSidePlace(f)) continue;
    if (!bForce && UpToDate(f)) {
      f.strResult = "up to date";
      continue;
    }
    f.nPages = qd::ocr::CountPages(f.strWin, f.eKind, error);
    if (f.nPages <= 0) {
      f.strError = f.strHost + ": skipped, " + error;
      continue;
    }
    f.nLeft = f.nPages;
    f.doc.strSourcePath = f.strWin;
    f.doc.pages.resize((size_t)f.nPages);
    for (int p = 0; p < f.nPages; ++p) jobs.push_back({i, p});
  }

  Pool pool;
  pool.jobs = std::move(jobs);
  const long lTotal = (long)pool.jobs.size();
  ProgressStyle style;
  style.strLabel = "pages";
  const bool bBar = ProgressWanted(stderr, inv.Has("quiet"), style);
  CProgressBar bar(stderr, bBar, style);

  std::vector<std::thread> workers;
  const unsigned nWorkers = (unsigned)std::min<long>(nJobs, lTotal);
  pool.nRunning = (int)nWorkers;
  for (unsigned w = 0; w < nWorkers; ++w) workers.emplace_back(Work, std::ref(pool), std::ref(files), languages);
  const auto start = std::chrono::steady_clock::now();
  {
    std::unique_lock<std::mutex> guard(pool.lock);
    for (;;) {
      pool.changed.wait_for(guard, std::chrono::milliseconds(100));
      if (g_ocrInterrupted && !pool.bCancel) pool.bCancel = true;
      // Each finished file is written on this thread, without the lock.
      while (!pool.finished.empty() && !pool.bCancel) {
        const size_t n = pool.finished.front();
        pool.finished.pop_front();
        guard.unlock();
        OcrFile& f = files[n];
        if (f.strError.empty()) {
          if (WriteSideFile(f.strSideWin, qd::ocr::FormatOcrDocument(f.doc), error)) {
            f.pItem->SetHaveOCRResult(TRUE);
            f.strResult = "recognised";
          } else {
            f.strError = f.strHost + ": its recognised text was not kept: " + error;
          }
        }
        f.doc = OcrDocument();
        guard.lock();
      }
      const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      bar.Update(pool.lPagesDone, lTotal, dSeconds);
      if (pool.nRunning == 0 && (pool.finished.empty() || pool.bCancel)) break;
    }
  }
  for (std::thread& t : workers) t.join();
  bar.Finish();
  if (!pool.strEngineError.empty()) Fail(pool.strEngineError);
  const bool bInterrupted = pool.bCancel.load();
  // Pages a worker could not take (its engine did not start) fail their file.
  for (OcrFile& f : files)
    if (f.strError.empty() && f.strResult.empty() && f.nPages > 0 && !bInterrupted)
      f.strError = f.strHost + ": not recognised" + (pool.strEngineError.empty() ? "" : ": " + pool.strEngineError);
  bad.insert(bad.end(), files.begin(), files.end());
  int rc = Report(inv, bad, bInterrupted);
  if (!pool.strEngineError.empty()) rc = kExitFailure;
  return rc;
}

}  // namespace qdhost
