// CPDFWindow on poppler's C++ interface: the one-time set-up in the parent,
// the page-1 render that runs in the sandbox child, and the BMP written by
// the imaging library in the parent.
#include "platform/plugins/PdfSnap/PDFWindow.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/imgo/QDImgo.h"
#include "platform/plugins/common/PagePicture.h"
#include "platform/plugins/common/RenderSandbox.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/RegularFile.h"

IMPLEMENT_DYNAMIC(CPDFWindow, CWnd)

namespace {

using qd::plugins::CRenderSandbox;
using qd::plugins::RenderOutput;
using qd::plugins::RenderSink;
using qd::plugins::RenderStatus;

// Poppler reports every damaged object of a hostile file on stderr; the
// result code already says what the caller needs.
void QuietPoppler(const std::string&, void*) {}

// A one-page PDF whose text is set in a font that is not embedded, so that
// rendering it makes poppler load fontconfig's configuration and its
// substitution once, here, instead of in every child.
std::string WarmUpPdf() {
  const char* objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 20] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      nullptr,  // the content stream, below
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  const std::string content = "BT /F1 12 Tf 2 5 Td (Aa) Tj ET";
  std::string pdf = "%PDF-1.4\n";
  std::string xref;
  char line[64];
  for (int i = 0; i < 5; ++i) {
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", pdf.size());
    xref += line;
    pdf += std::to_string(i + 1) + " 0 obj\n";
    if (objects[i] != nullptr) {
      pdf += objects[i];
    } else {
      pdf += "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    pdf += "\nendobj\n";
  }
  const size_t xrefAt = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f \n" + xref;
  pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
  return pdf;
}

void WarmUpPoppler() {
  poppler::set_debug_error_function(QuietPoppler, nullptr);
  std::string pdf = WarmUpPdf();
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(pdf.data(), (int)pdf.size()));
  if (!doc) return;
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  if (!page) return;
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.render_page(page.get(), 72.0, 72.0);
}

// Runs in the child: opens the document (a host path), renders page 1 into
// the thumbnail box, hands the rows back. kRenderLocked when a password is
// needed that `password` is not.
int RenderFirstPage(const std::string& hostPath, const std::string& password, RenderSink& sink) {
  // poppler opens by name: it is given the name of a file already checked
  // to be regular and held open, never a FIFO or device.
  qd::win32::HeldRegularFile file(hostPath);
  if (!file.IsOpen()) return qd::plugins::kRenderFailed;
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(file.Path(), password, password));
  if (!doc) return qd::plugins::kRenderFailed;
  if (doc->is_locked()) return qd::plugins::kRenderLocked;
  if (doc->pages() < 1) return qd::plugins::kRenderFailed;
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  if (!page) return qd::plugins::kRenderFailed;
  // The crop box is what a viewer shows; the page's own rotation turns it.
  poppler::rectf box = page->page_rect(poppler::crop_box);
  double w = box.width(), h = box.height();
  if (page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape)
    std::swap(w, h);
  int outW = 0, outH = 0;
  if (!qd::plugins::FitInBox(w, h, qd::plugins::kThumbBoxWidth, qd::plugins::kThumbBoxHeight, outW, outH))
    return qd::plugins::kRenderFailed;
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_bgr24);
  renderer.set_paper_color(0xFFFFFFFF);
  const double xres = 72.0 * outW / w, yres = 72.0 * outH / h;
  poppler::image img = renderer.render_page(page.get(), xres, yres, 0, 0, outW, outH);
  if (!img.is_valid() || img.width() < outW || img.height() < outH) return qd::plugins::kRenderFailed;
  uint8_t* out = sink.Raster(outW, outH);
  if (out == nullptr) return qd::plugins::kRenderFailed;
  const size_t row = (size_t)outW * 3u;
  const char* src = img.const_data();
  const int stride = img.bytes_per_row();
  if (src == nullptr || stride < (int)row) return qd::plugins::kRenderFailed;
  for (int y = 0; y < outH; ++y) std::memcpy(out + row * (size_t)y, src + (size_t)stride * (size_t)y, row);
  return qd::plugins::kRenderOk;
}

}  // namespace

CPDFWindow::CPDFWindow(CWnd* pParent) : m_pParentWnd(pParent) {
  CRenderSandbox::WarmUp("poppler", WarmUpPoppler);
}

CPDFWindow::~CPDFWindow() = default;

LONG CPDFWindow::CreateThumnail(char* document, char* second, char* bitmapPath, int /*flag*/) {
  if (document == nullptr || bitmapPath == nullptr || document[0] == '\0' || bitmapPath[0] == '\0')
    return PDFSNAP_FAILED;
  std::string hostBitmap, hostDocument;
  if (!qd::win32::ToHostPath(bitmapPath, hostBitmap)) return PDFSNAP_FAILED;
  // Whatever lies at the bitmap path now is no picture of this document:
  // the caller takes any file there as the result, so it goes before the
  // render, and a render that fails leaves nothing there.
  if (::unlink(hostBitmap.c_str()) != 0 && errno != ENOENT) return PDFSNAP_FAILED;
  if (!qd::win32::ToHostPath(document, hostDocument)) return PDFSNAP_FAILED;
  const std::string password = second != nullptr ? std::string(second) : std::string();

  RenderOutput output;
  RenderStatus status = CRenderSandbox::Run(
      [&hostDocument, &password](RenderSink& sink) { return RenderFirstPage(hostDocument, password, sink); },
      output, qd::plugins::DocumentLimits());
  if (status == RenderStatus::kLocked) return PDFSNAP_LOCKED;
  if (status != RenderStatus::kOk) return PDFSNAP_FAILED;
  ImgoImage image;
  if (!qd::plugins::ImageFromRaster(output, image)) return PDFSNAP_FAILED;
  // Written beside its name and renamed into place, so that no reader (the
  // worker, another process) ever sees a partial bitmap at the path.
  static std::atomic<unsigned> s_nPartial{0};
  const std::string partial = std::string(bitmapPath) + ".~" + std::to_string((long)::getpid()) + "-" +
                              std::to_string(s_nPartial.fetch_add(1));
  std::string hostPartial;
  if (!qd::win32::ToHostPath(partial, hostPartial)) return PDFSNAP_FAILED;
  if (!IMGO_SAVEIMGO(&image, IMGO_FT_BMP, 15, partial.c_str(), 0)) {
    ::unlink(hostPartial.c_str());
    return PDFSNAP_FAILED;
  }
  if (::rename(hostPartial.c_str(), hostBitmap.c_str()) != 0) {
    ::unlink(hostPartial.c_str());
    return PDFSNAP_FAILED;
  }
  return PDFSNAP_OK;
}
