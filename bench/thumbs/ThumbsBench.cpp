// Thumbnail worker benchmark: a host that shows a folder of photographs
// through the library's exports, as the desktop application does.
//
//   thumbs_bench corpus DIR N       writes N photo-like 3000 x 2000 JPEGs
//   thumbs_bench corpus-tiff DIR N  writes N A4 300 dpi pages, G4 and grey
//   thumbs_bench run DIR DATADIR    shows DIR: the first pass (render and
//                                   store every thumbnail), the second (every
//                                   thumbnail from the cache), then Stop in
//                                   the middle of a fresh pass
//
// A pass is timed from QDDB_GetFolderInfo (which loads and catalogues the
// folder, then starts the worker) to the last item's notice (message 0x464
// with lParam 1) reaching the host window; the host pumps its messages
// meanwhile; the visible figure is the time until the first 40 items (what
// a host at the top of the folder shows) had theirs. DATADIR is the product data directory (catalogue, cache, logs);
// it should be empty for a first pass.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/QDDB.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/mfc/WinThread.h"
#include "platform/mfc/Wnd.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Threads.h"
#include "platform/win32/WindowRegistry.h"

namespace {

using Clock = std::chrono::steady_clock;

// The items a host shows first: the top of the folder.
constexpr size_t kVisible = 40;

// The host's main window: counts the thumbnail notices, and notes when the
// first kVisible items (the range a host at the top shows) all had theirs.
class HostWnd : public CWnd {
 public:
  size_t m_nNotices = 0;
  std::vector<bool> m_visibleSeen;
  size_t m_nVisibleSeen = 0, m_nVisibleWanted = 0;
  Clock::time_point m_tVisible{};

  void Reset(size_t nFiles) {
    m_nNotices = 0;
    m_nVisibleWanted = std::min(kVisible, nFiles);
    m_visibleSeen.assign(m_nVisibleWanted, false);
    m_nVisibleSeen = 0;
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == 0x464 && lParam == 1) {
      ++m_nNotices;
      if ((size_t)wParam < m_nVisibleWanted && !m_visibleSeen[(size_t)wParam]) {
        m_visibleSeen[(size_t)wParam] = true;
        if (++m_nVisibleSeen == m_nVisibleWanted) m_tVisible = Clock::now();
      }
      return 0;
    }
    if (message == 0x464 || message == 0x466) return 0;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// Pumps the host's messages until `n` notices have come (and, with
// bVisible, the first items each had theirs: the visible range's are sent
// twice in a first pass, so the count alone may come first) or `seconds`
// pass.
bool PumpUntilNotices(HostWnd& wnd, size_t n, double seconds, bool bVisible = false) {
  const auto tEnd = Clock::now() + std::chrono::duration<double>(seconds);
  auto done = [&] { return wnd.m_nNotices >= n && (!bVisible || wnd.m_nVisibleSeen == wnd.m_nVisibleWanted); };
  while (!done()) {
    MSG msg;
    while (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    if (done()) break;
    if (Clock::now() > tEnd) return false;
    MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Z: is the host's root: /a/b is Z:\a\b.
CString WindowsPath(const std::string& strHost) {
  std::string s = "Z:" + strHost;
  for (char& c : s)
    if (c == '/') c = '\\';
  while (s.size() > 3 && s.back() == '\\') s.pop_back();
  return CString(s.c_str());
}

int WriteCorpus(const std::string& strDir, int n) {
  // A few distinct photographs, repeated under new names: each file is
  // decoded on its own, so repetition changes nothing of the work.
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

// A4 at 300 dpi, half G4 text pages, half grey scans (Deflate), named
// page*.tif so that the folder holds them alone.
int WriteTiffCorpus(const std::string& strDir, int n) {
  constexpr int kW = 2480, kH = 3508;
  qd::imgo::testkit::TiffPage g4;
  g4.w = kW; g4.h = kH; g4.bps = 1; g4.photometric = 0; g4.compression = 4; g4.xres = g4.yres = 300;
  g4.rows = qd::imgo::testkit::TextPageBits(kW, kH, 7);
  qd::imgo::testkit::TiffPage grey;
  grey.w = kW; grey.h = kH; grey.bps = 8; grey.photometric = 1; grey.compression = 8; grey.xres = grey.yres = 300;
  grey.rows = qd::imgo::testkit::GreyScan(kW, kH, 3).px;
  for (int i = 0; i < n; ++i) {
    char szName[64];
    snprintf(szName, sizeof(szName), "/page%04d.tif", i);
    if (!qd::imgo::testkit::WriteTiff(strDir + szName, {i % 2 == 0 ? g4 : grey})) return 1;
  }
  printf("wrote %d A4 pages at 300 dpi (G4 and grey) into %s\n", n, strDir.c_str());
  return 0;
}

int Run(const std::string& strDir, const std::string& strData, size_t nFiles) {
  qd::win32::SetEnvSettingOverride("QDDB_DATA_DIR", strData);
  qd::win32::SetEnvSettingOverride("QDDB_THUMB_LOG", std::string("0"));
  qd::win32::SetEnvSettingOverride("QDDB_LOG", std::string("0"));

  CWinThread hostThread;
  hostThread.AttachToCurrentThread();
  HostWnd wnd;
  const RECT rc = {0, 0, 0, 0};
  if (!wnd.CreateEx(0, AfxRegisterWndClass(0), "thumbs_bench", 0, rc, NULL, 0)) {
    fprintf(stderr, "cannot create the host window\n");
    return 1;
  }
  hostThread.m_pMainWnd = &wnd;

  QDDB_InItDB();
  CString strPath = WindowsPath(strDir);
  CItemFolder* pFolder = NULL;

  double dPass[2] = {0, 0};
  double dVisible = 0;
  for (int nPass = 0; nPass < 2; ++nPass) {
    wnd.Reset(nFiles);
    const auto t0 = Clock::now();
    // The second request builds the folder anew: its items hold no
    // thumbnails, so each comes from the cache.
    QDDB_GetFolderInfo(strPath, pFolder, &wnd, FALSE);
    if (!PumpUntilNotices(wnd, nFiles, 3600, true)) {
      fprintf(stderr, "pass %d: only %zu of %zu notices\n", nPass + 1, wnd.m_nNotices, nFiles);
      return 1;
    }
    dPass[nPass] = Seconds(t0);
    if (nPass == 0) dVisible = std::chrono::duration<double>(wnd.m_tVisible - t0).count();
    QDDB_ExitThumbnailThread();
  }

  // Stop in the middle of a pass that renders: a size the cache cannot
  // serve is no help (it rescales), so the cache is left behind by a new
  // data directory's worth of work: the thumbnails are dropped by asking
  // for the folder again after its cache rows aged (the files touched).
  const std::string strTouch = "touch -d '+1 min' " + strDir + "/*.*";
  if (std::system(strTouch.c_str()) != 0) fprintf(stderr, "touch failed\n");
  wnd.Reset(nFiles);
  QDDB_GetFolderInfo(strPath, pFolder, &wnd, FALSE);
  PumpUntilNotices(wnd, 20, 600);
  const auto tStop = Clock::now();
  QDDB_ExitThumbnailThread();
  const double dStop = Seconds(tStop);

  const double dFirst = (double)nFiles / dPass[0];
  const double dSecond = (double)nFiles / dPass[1];
  printf("first pass   %8.2f s  %9.1f items/s  (render, store, notify)\n", dPass[0], dFirst);
  printf("second pass  %8.2f s  %9.1f items/s  (from the cache)\n", dPass[1], dSecond);
  printf("second/first %8.1f x                (goal >= 20)\n", dSecond / dFirst);
  printf("stop         %8.1f ms during a rendering pass; one file takes %.1f ms\n", dStop * 1000,
         1000.0 / dFirst);
  printf("visible      %8.1f ms until the first %zu items had their thumbnails\n", dVisible * 1000,
         wnd.m_nVisibleWanted);
  printf("RESULT first_ips=%.3f second_ips=%.3f stop_ms=%.3f visible_ms=%.3f\n", dFirst, dSecond, dStop * 1000,
         dVisible * 1000);

  QDDB_UnInItDB();
  wnd.DestroyWindow();
  hostThread.DetachFromCurrentThread();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "corpus") return WriteCorpus(argv[2], atoi(argv[3]));
  if (argc >= 4 && std::string(argv[1]) == "corpus-tiff") return WriteTiffCorpus(argv[2], atoi(argv[3]));
  if (argc >= 5 && std::string(argv[1]) == "run") return Run(argv[2], argv[3], (size_t)atol(argv[4]));
  fprintf(stderr, "usage: thumbs_bench corpus DIR N | corpus-tiff DIR N | run DIR DATADIR N\n");
  return 2;
}
