// The first pass over a folder of photographs, as the desktop application
// shows it through the library's exports: with the desktop's thumbnail
// cache ($XDG_CACHE_HOME/thumbnails, set by the caller) empty, or holding
// the folder's large/ entries.
//
//   desktop_bench corpus DIR N          writes N photo-like 3000 x 2000 JPEGs
//   desktop_bench run DIR DATADIR N     shows DIR once and times the pass
//   desktop_bench road DIR DATADIR N    the worker's road for each file alone,
//                                       on one worker window in this thread:
//                                       through the desktop's cache, and the
//                                       render (OpenImage) it spares
//
// A pass is timed from QDDB_GetFolderInfo (which loads and catalogues the
// folder, then starts the worker) to the last item's notice (message 0x464
// with lParam 1) reaching the host window; the host pumps its messages
// meanwhile. DATADIR is the product data directory (catalogue, cache,
// logs); it should be empty, so that every thumbnail is a first one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <memory>

#include "catalogue/QDDB.h"
#include "platform/imgo/Imgo.h"
#include "thumbnails/DesktopThumbnails.h"
#include "thumbnails/ThumManager.h"
#include "thumbnails/ThumThreadWnd.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/mfc/WinThread.h"
#include "platform/mfc/Wnd.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Threads.h"
#include "platform/win32/WindowRegistry.h"

namespace {

using Clock = std::chrono::steady_clock;

// The host's main window: counts the thumbnail notices.
class HostWnd : public CWnd {
 public:
  size_t m_nNotices = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == 0x464 && lParam == 1) {
      ++m_nNotices;
      return 0;
    }
    if (message == 0x464 || message == 0x466) return 0;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

bool PumpUntilNotices(HostWnd& wnd, size_t n, double seconds) {
  const auto tEnd = Clock::now() + std::chrono::duration<double>(seconds);
  while (wnd.m_nNotices < n) {
    MSG msg;
    while (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    if (wnd.m_nNotices >= n) break;
    if (Clock::now() > tEnd) return false;
    MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

// Z: is the host's root: /a/b is Z:\a\b.
CString WindowsPath(const std::string& strHost) {
  std::string s = "Z:" + strHost;
  for (char& c : s)
    if (c == '/') c = '\\';
  while (s.size() > 3 && s.back() == '\\') s.pop_back();
  return CString(s.c_str());
}

int WriteCorpus(const std::string& strDir, int n) {
  // A few distinct photographs under many names: each file is decoded on
  // its own, so repetition changes nothing of the work.
  std::vector<std::vector<uint8_t>> photos;
  for (uint32_t seed = 1; seed <= 4; ++seed)
    photos.push_back(qd::imgo::testkit::JpegBytes(qd::imgo::testkit::PhotoLike(3000, 2000, seed), 85));
  for (int i = 0; i < n; ++i) {
    char szName[64];
    snprintf(szName, sizeof(szName), "/photo%04d.jpg", i);
    if (!qd::imgo::testkit::WriteBytes(strDir + szName, photos[(size_t)i % photos.size()])) return 1;
  }
  printf("wrote %d photographs of 3000 x 2000 (%zu KiB each) into %s\n", n, photos[0].size() / 1024,
         strDir.c_str());
  return 0;
}

int Run(const std::string& strDir, const std::string& strData, size_t nFiles) {
  qd::win32::SetEnvSettingOverride("QDDB_DATA_DIR", strData);
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", strData + "/log");
  qd::win32::SetEnvSettingOverride("QDDB_THUMB_LOG", std::string("0"));
  qd::win32::SetEnvSettingOverride("QDDB_LOG", std::string("0"));

  CWinThread hostThread;
  hostThread.AttachToCurrentThread();
  HostWnd wnd;
  const RECT rc = {0, 0, 0, 0};
  if (!wnd.CreateEx(0, AfxRegisterWndClass(0), "desktop_bench", 0, rc, NULL, 0)) {
    fprintf(stderr, "cannot create the host window\n");
    return 1;
  }
  hostThread.m_pMainWnd = &wnd;

  QDDB_InItDB();
  CItemFolder* pFolder = NULL;
  const auto t0 = Clock::now();
  CString strPath = WindowsPath(strDir);
  QDDB_GetFolderInfo(strPath, pFolder, &wnd, FALSE);
  const bool bDone = PumpUntilNotices(wnd, nFiles, 3600);
  const double dSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  QDDB_ExitThumbnailThread();
  if (!bDone) fprintf(stderr, "only %zu of %zu notices\n", wnd.m_nNotices, nFiles);
  printf("first pass  %8.2f s  %9.1f items/s  %6.2f ms/file\n", dSeconds, (double)nFiles / dSeconds,
         dSeconds * 1000 / (double)nFiles);
  printf("RESULT ips=%.3f ms=%.3f notices=%zu\n", (double)nFiles / dSeconds, dSeconds * 1000 / (double)nFiles,
         wnd.m_nNotices);

  QDDB_UnInItDB();
  wnd.DestroyWindow();
  hostThread.DetachFromCurrentThread();
  return bDone ? 0 : 1;
}

// Each file of DIR through RenderWithDesktopCache, then through OpenImage,
// one after the other on the worker's window (the worker itself idle).
int Road(const std::string& strDir, const std::string& strData, size_t nFiles) {
  qd::win32::SetEnvSettingOverride("QDDB_DATA_DIR", strData);
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", strData + "/log");
  qd::win32::SetEnvSettingOverride("QDDB_THUMB_LOG", std::string("0"));
  qd::win32::SetEnvSettingOverride("QDDB_LOG", std::string("0"));
  CThumManager manager{CString()};
  CThumThreadWnd* pWnd = static_cast<CThumThreadWnd*>(manager.GetThumbWnd());
  if (pWnd == nullptr) {
    fprintf(stderr, "no worker window\n");
    return 1;
  }
  std::vector<CString> paths;
  for (size_t i = 0; i < nFiles; ++i) {
    char szName[64];
    snprintf(szName, sizeof(szName), "/photo%04zu.jpg", i);
    paths.push_back(WindowsPath(strDir + szName));
  }
  auto timed = [&](bool bDesktop, size_t& nMade) {
    nMade = 0;
    const auto t0 = Clock::now();
    for (const CString& strPath : paths) {
      long w = 0, h = 0, dx = 0, dy = 0;
      short bits = 0, type = 0;
      std::unique_ptr<ImgoImage> pThumb(bDesktop ? RenderWithDesktopCache(*pWnd, NULL, strPath, w, h, dx, dy, bits, type)
                                                 : pWnd->OpenImage(strPath, w, h, dx, dy, bits, type));
      nMade += pThumb != nullptr;
    }
    return std::chrono::duration<double>(Clock::now() - t0).count() * 1000 / (double)nFiles;
  };
  // The desktop's side only reads here: writing is the pass's business.
  qd::win32::SetEnvSettingOverride("QDDB_DESKTOP_THUMBNAILS", std::string("read"));
  size_t nServed = 0, nRendered = 0;
  const double dServed = timed(true, nServed);
  const double dRendered = timed(false, nRendered);
  printf("road  %zu served from the desktop %6.2f ms/file; %zu rendered %6.2f ms/file\n", nServed, dServed, nRendered,
         dRendered);
  printf("RESULT road_desktop_ms=%.3f road_render_ms=%.3f served=%zu\n", dServed, dRendered, nServed);
  return nServed == nFiles && nRendered == nFiles ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "corpus") return WriteCorpus(argv[2], atoi(argv[3]));
  if (argc >= 5 && std::string(argv[1]) == "run") return Run(argv[2], argv[3], (size_t)atol(argv[4]));
  if (argc >= 5 && std::string(argv[1]) == "road") return Road(argv[2], argv[3], (size_t)atol(argv[4]));
  fprintf(stderr, "usage: desktop_bench corpus DIR N | run DIR DATADIR N | road DIR DATADIR N\n");
  return 2;
}
