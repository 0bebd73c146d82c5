// render_bench: throughput of PDF thumbnails as the thumbnail worker makes
// them through RenderByFormat (the OpenImage road: host hand-over test,
// path tests, the PDF branch with its named events and temporary bitmap,
// the common step into 180 x 250), in one thread, on one worker window
// whose PDF renderer is made at the first file and kept, as the worker
// keeps it (so its set-up is counted once, in the first round).
//
//   render_bench ROUNDS FILE...   ROUNDS rounds, then one line of figures
//   render_bench serve FILE...    one round per line read on stdin, each
//                                 answered "<seconds> <made> <failed>", so
//                                 a script can interleave a peer's rounds
//                                 and both see the same machine load
// FILEs are host paths. The exit status is 1 when a file gave none.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/imgo/Imgo.h"
#include "platform/win32/Events.h"
#include "platform/win32/KernelObject.h"
#include "platform/win32/PathMap.h"
#include "thumbnails/RenderByFormat.h"
#include "thumbnails/ThumThreadWnd.h"

namespace {

struct Round {
  double dSeconds = 0;
  int nMade = 0, nFailed = 0;
};

Round RunRound(CThumThreadWnd& wnd, const std::vector<std::string>& docs, bool bReport) {
  using Clock = std::chrono::steady_clock;
  Round round;
  const auto start = Clock::now();
  for (const std::string& doc : docs) {
    long w = 0, h = 0, dx = 0, dy = 0;
    short bits = 0, type = 0;
    std::unique_ptr<ImgoImage> pThumb(RenderByFormat(wnd, doc.c_str(), w, h, dx, dy, bits, type));
    if (pThumb && pThumb->GetImageWidth() <= QD_THUMB_RENDER_WIDTH &&
        pThumb->GetImageHeight() <= QD_THUMB_RENDER_HEIGHT) {
      ++round.nMade;
    } else {
      ++round.nFailed;
      if (bReport) std::fprintf(stderr, "render_bench: no thumbnail of %s\n", doc.c_str());
    }
  }
  round.dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ROUNDS FILE... | serve FILE...\n", argv[0]);
    return 2;
  }
  const bool bServe = std::string(argv[1]) == "serve";
  const int nRounds = bServe ? 0 : std::max(1, std::atoi(argv[1]));
  std::vector<std::string> docs;
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    const std::string host = std::filesystem::absolute(argv[i], ec).lexically_normal().string();
    std::string win;
    if (!ec && qd::win32::ToWindowsPath(host, win))
      docs.push_back(win);
    else
      std::fprintf(stderr, "render_bench: no Windows path for %s, skipped\n", argv[i]);
  }
  if (docs.empty()) return 2;

  HANDLE hIdle = CreateEvent(NULL, TRUE, TRUE, NULL);
  HANDLE hStop = CreateEvent(NULL, TRUE, FALSE, NULL);
  auto pWnd = std::make_unique<CThumThreadWnd>(nullptr, hIdle, hStop);

  Round total;
  int nDone = 0;
  std::string line;
  while (bServe ? static_cast<bool>(std::getline(std::cin, line)) : nDone < nRounds) {
    const Round round = RunRound(*pWnd, docs, nDone == 0);
    ++nDone;
    total.dSeconds += round.dSeconds;
    total.nMade += round.nMade;
    total.nFailed += round.nFailed;
    if (bServe) {
      std::printf("%.6f %d %d\n", round.dSeconds, round.nMade, round.nFailed);
      std::fflush(stdout);
    }
  }
  if (!bServe)
    std::printf("RenderByFormat (OpenImage road, one thread): %d thumbnails, %d failed, %.3f s, %.1f per second\n",
                total.nMade, total.nFailed, total.dSeconds, (total.nMade + total.nFailed) / total.dSeconds);

  ReleaseRenderers(*pWnd);
  pWnd.reset();
  CloseHandle(hIdle);
  CloseHandle(hStop);
  return total.nFailed == 0 ? 0 : 1;
}
