// pdf_thumb_bench: throughput of PDF thumbnails as the thumbnail worker
// makes them - CreateThumnail into a BMP, read back and reduced into the
// 180 x 250 box with the imaging library - in one thread, one CPDFWindow.
//
//   pdf_thumb_bench corpus DIR          writes the generated PDFs into DIR
//   pdf_thumb_bench worker ROUNDS F...  the worker's road (sandboxed)
//   pdf_thumb_bench inprocess ROUNDS F... the same poppler render without
//                                       the sandbox, to show its cost
//   pdf_thumb_bench fork N              N empty sandbox runs
// Files are host paths. Prints one line of figures per mode.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/imgo/QDImgo.h"
#include "platform/plugins/PdfSnap/PDFWindow.h"
#include "platform/plugins/common/PagePicture.h"
#include "platform/plugins/common/RenderSandbox.h"
#include "platform/plugins/testkit/PluginFixtures.h"
#include "platform/win32/Files.h"
#include "platform/win32/PathMap.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace kit = qd::plugins::testkit;

// Times the same files by two roads into the same 180 x 250 box, one through CPDFWindow and a
// bitmap on disk, one straight through poppler, and times bare sandbox runs by themselves. Each
// mode is one function that main picks from the first argument, and each starts its clock before
// its own set-up, so that cost is part of the figure. The modes share no state; the corpus mode
// only writes input files for later runs.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

int Corpus(const std::string& dir) {
  std::vector<kit::PdfPage> many(40, kit::PdfPage{});
  // The chain stops at the first file that cannot be written; those before it stay in DIR.
  bool ok = kit::WriteTextPdf(dir + "/text-1page.pdf", {{595, 842}}) &&
            kit::WriteTextPdf(dir + "/text-40pages.pdf", many) &&
            kit::WriteTextPdf(dir + "/landscape.pdf", {{842, 595}, {842, 595}}) &&
            kit::WriteJpegScanPdf(dir + "/scan-grey-200dpi.pdf", 3, 1700, 2200, false) &&
            kit::WriteJpegScanPdf(dir + "/scan-colour-150dpi.pdf", 2, 1275, 1650, true) &&
            kit::WriteScannedPdf(dir + "/scan-lossless-100dpi.pdf", 2, 850, 1100);
  if (!ok) std::fprintf(stderr, "pdf_thumb_bench: cannot write the corpus into %s\n", dir.c_str());
  return ok ? 0 : 1;
}

int Worker(int rounds, const std::vector<std::string>& files) {
  std::vector<std::string> docs;
  for (const std::string& f : files) {
    std::string win;
    // CreateThumnail is given Windows paths here, so a host path that maps to none is left out of
    // the rounds and of both counts.
    if (qd::win32::ToWindowsPath(f, win)) docs.push_back(win);
  }
  char temp[MAX_PATH];
  if (docs.empty() || GetTempPath(sizeof(temp), temp) == 0) return 1;
  // GetTempPath ends its result with a backslash, so the name is joined on directly.
  const std::string bmp = std::string(temp) + "pdf_thumb_bench.bmp";
  const auto start = Clock::now();
  CPDFWindow window(nullptr);  // set-up counts, once
  int made = 0, failed = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& doc : docs) {
      // The call gets writable, zero-terminated copies, made afresh each time, so nothing it does
      // to them can reach docs or bmp.
      std::vector<char> d(doc.begin(), doc.end()), b(bmp.begin(), bmp.end());
      d.push_back('\0');
      b.push_back('\0');
      char empty[1] = "";
      LONG result = window.CreateThumnail(d.data(), empty, b.data(), 0);
      ImgoImage source, thumb;
      // Passed by address below, so the box is set again for each file.
      int w = 180, h = 250;
      // The order matters: the bitmap is opened only after a render that returned 0, converted
      // only if it is not yet true colour, and reduced last. A failure at any step counts the file
      // as failed.
      if (result == 0 && IMGO_OpenImage2IMGO(bmp.c_str(), &source, 15, 0) &&
          (source.GetImageType() == IT_TRUECLR || IMGO_ConvertImage(&source, IT_TRUECLR)) &&
          IMGO_RescaleFromIMGO2IMGO(&source, &thumb, &w, &h))
        ++made;
      else
        ++failed;
      // Without this, a render that wrote nothing could be counted by the previous file's bitmap.
      DeleteFile(bmp.c_str());
    }
  }
  const double s = Seconds(start);
  // The rate covers failures too, since their time is in s: 90 made and 10 failed in 5 s print
  // 20.0 per second.
  std::printf("worker (CreateThumnail + reduce, sandboxed): %d thumbnails, %d failed, %.3f s, %.1f per second\n",
              made, failed, s, (made + failed) / s);
  return failed == 0 ? 0 : 1;
}

// Swallows poppler's messages, so damaged files do not print to the terminal inside the timed
// loop.
void Quiet(const std::string&, void*) {}

int InProcess(int rounds, const std::vector<std::string>& files) {
  const auto start = Clock::now();
  poppler::set_debug_error_function(Quiet, nullptr);
  int made = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& f : files) {
      std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(f));
      // A file that is unreadable, locked or without pages is skipped; it is not in the page
      // count, though the time spent on it is.
      if (!doc || doc->is_locked() || doc->pages() < 1) continue;
      std::unique_ptr<poppler::page> page(doc->create_page(0));
      poppler::rectf box = page->page_rect(poppler::crop_box);
      int w = 0, h = 0;
      if (!qd::plugins::FitInBox(box.width(), box.height(), 180, 250, w, h)) continue;
      poppler::page_renderer renderer;
      renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
      renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
      renderer.set_image_format(poppler::image::format_bgr24);
      // Points are 1/72 inch, so 72 * pixels / points is the resolution that fills the box. A page
      // of 595 x 842 fitted to 177 x 250 needs about 21.4 dpi each way; the axes are worked out
      // apart because whole pixels round differently.
      poppler::image img =
          renderer.render_page(page.get(), 72.0 * w / box.width(), 72.0 * h / box.height(), 0, 0, w, h);
      made += img.is_valid();
    }
  }
  const double s = Seconds(start);
  std::printf("poppler in-process (render only, no sandbox, no file): %d pages, %.3f s, %.1f per second\n", made, s,
              made / s);
  return 0;
}

int Forks(int n) {
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    qd::plugins::RenderOutput out;
    // The child only asks for a raster and draws nothing. 177 x 250 is what an A4 page of 595 x
    // 842 comes to at 250 high: 595 * 250 / 842 = 176.7.
    qd::plugins::CRenderSandbox::Run(
        [](qd::plugins::RenderSink& sink) { return sink.Raster(177, 250) ? 0 : -1; }, out);
  }
  const double s = Seconds(start);
  std::printf("sandbox alone (fork, limits, wait, copy of a 177x250 raster): %.3f ms per render\n", s * 1000 / n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "corpus") return Corpus(argv[2]);
  if (argc >= 3 && std::string(argv[1]) == "fork") return Forks(std::atoi(argv[2]));
  // The two modes that need only one argument are settled above; these need ROUNDS and at least
  // one file.
  if (argc >= 4) {
    std::vector<std::string> files(argv + 3, argv + argc);
    // atoi gives 0 for text that is no number, and the floor of 1 still runs one round.
    const int rounds = std::max(1, std::atoi(argv[2]));
    if (std::string(argv[1]) == "worker") return Worker(rounds, files);
    if (std::string(argv[1]) == "inprocess") return InProcess(rounds, files);
  }
  std::fprintf(stderr, "usage: %s corpus DIR | worker ROUNDS FILE... | inprocess ROUNDS FILE... | fork N\n", argv[0]);
  return 2;
}
