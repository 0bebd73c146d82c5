// Pages of image files through the imaging library and of PDF files
// through poppler (see PageSource.h).
#include "ocr/PageSource.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <memory>
#include <mutex>

#include "platform/imgo/Imgo.h"
#include "platform/imgo/QDImgo.h"
#include "platform/win32/PathMap.h"

namespace qd::ocr {

namespace {

int DpiOf(long lDpm) { return lDpm > 0 ? (int)std::lround(lDpm * 0.0254) : 0; }

// ---- images ------------------------------------------------------------------------

bool LoadImagePage(const std::string& winPath, int nPage, PageContent& out, std::string& error) {
  ImgoImage image;
  int nSourceWidth = 0, nSourceHeight = 0;
  bool bDecoded = false;
  IMGO_IMAGEINFO info{};
  if (nPage == 0 && IMGO_ReadImageInfo(winPath.c_str(), &info) && info.lWidth > 0 && info.lHeight > 0) {
    // A page larger than the recogniser needs (a poster, a 1200 dpi scan)
    // is reduced while its rows are decoded.
    const Scale s = UsefulScale((int)info.lWidth, (int)info.lHeight, DpiOf(info.lDpmX), DpiOf(info.lDpmY));
    const double f = std::max(s.dX, s.dY);
    if (f < 0.98) {
      const int nBoxW = std::max(1, (int)std::lround(info.lWidth * f));
      const int nBoxH = std::max(1, (int)std::lround(info.lHeight * f));
      bDecoded = IMGO_FioGetThumbnail(&image, winPath.c_str(), nBoxW, nBoxH) != FALSE;
      if (bDecoded) {
        nSourceWidth = (int)info.lWidth;
        nSourceHeight = (int)info.lHeight;
      }
    }
  }
  if (!bDecoded && !IMGO_OpenImage2IMGO(winPath.c_str(), &image, 15, nPage)) {
    error = nPage == 0 ? "cannot be read as an image (damaged, or too large for the imaging library)"
                       : "page " + std::to_string(nPage + 1) + " cannot be read";
    return false;
  }
  if (nSourceWidth == 0) {
    nSourceWidth = image.GetImageWidth();
    nSourceHeight = image.GetImageHeight();
  }
  if (!IMGO_ConvertImage(&image, IT_256GRAY)) {
    error = "its picture cannot be turned to greys";
    return false;
  }
  GreyPicture& p = out.picture;
  p.nWidth = image.GetImageWidth();
  p.nHeight = image.GetImageHeight();
  p.nPageWidth = nSourceWidth;
  p.nPageHeight = nSourceHeight;
  // The resolution of the picture as decoded: a reduced one has less.
  p.nDpiX = DpiOf((long)image.GetDpmX());
  p.nDpiY = DpiOf((long)image.GetDpmY());
  if (p.nWidth != nSourceWidth && nSourceWidth > 0) p.nDpiX = (int)std::lround(p.nDpiX * (double)p.nWidth / nSourceWidth);
  if (p.nHeight != nSourceHeight && nSourceHeight > 0)
    p.nDpiY = (int)std::lround(p.nDpiY * (double)p.nHeight / nSourceHeight);
  const RGBQUAD* pTable = image.GetColorTable();
  const int nColours = image.GetColorCount();
  p.pixels.resize((size_t)p.nWidth * (size_t)p.nHeight);
  for (int y = 0; y < p.nHeight; ++y) {
    const BYTE* pRow = image.GetScanLine(y);
    uint8_t* pOut = p.pixels.data() + (size_t)y * p.nWidth;
    for (int x = 0; x < p.nWidth; ++x) pOut[x] = pRow[x] < nColours && pTable ? pTable[pRow[x]].rgbGreen : pRow[x];
  }
  return true;
}

// ---- PDF ---------------------------------------------------------------------------

void QuietPoppler(const std::string&, void*) {}

// The document of the last PDF file this thread opened, so that the pages
// of one file do not parse it once each.
struct OpenPdf {
  std::string strPath;
  std::unique_ptr<poppler::document> pDoc;
};
thread_local OpenPdf t_pdf;

poppler::document* PdfOf(const std::string& winPath, std::string& error) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { poppler::set_debug_error_function(&QuietPoppler, nullptr); });
  if (t_pdf.pDoc && t_pdf.strPath == winPath) return t_pdf.pDoc.get();
  t_pdf = OpenPdf();
  std::string hostPath;
  if (!qd::win32::ToHostPath(winPath, hostPath)) {
    error = "no drive of the drive map holds it";
    return nullptr;
  }
  std::unique_ptr<poppler::document> pDoc(poppler::document::load_from_file(hostPath));
  if (!pDoc) {
    error = "cannot be read as a PDF file (damaged, or no PDF)";
    return nullptr;
  }
  if (pDoc->is_locked()) {
    error = "the PDF file is locked with a password";
    return nullptr;
  }
  t_pdf.strPath = winPath;
  t_pdf.pDoc = std::move(pDoc);
  return t_pdf.pDoc.get();
}

std::string Utf8Of(const poppler::ustring& text) {
  const poppler::byte_array bytes = text.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

bool LoadPdfPage(const std::string& winPath, int nPage, PageContent& out, std::string& error) {
  poppler::document* pDoc = PdfOf(winPath, error);
  if (pDoc == nullptr) return false;
  std::unique_ptr<poppler::page> pPage(pDoc->create_page(nPage));
  if (!pPage) {
    error = "page " + std::to_string(nPage + 1) + " cannot be read";
    return false;
  }
  const poppler::rectf rect = pPage->page_rect();
  const int nWidthPt = std::max(1, (int)std::lround(rect.width())), nHeightPt = std::max(1, (int)std::lround(rect.height()));
  // The page's own text, word by word; a new line where a word does not
  // stand to the right of the one before on the same height.
  OcrPage& text = out.text;
  text.eSource = PageSource::kPdfText;
  text.nWidth = nWidthPt;
  text.nHeight = nHeightPt;
  double dLastRight = -1, dLastTop = 0, dLastBottom = 0;
  for (const poppler::text_box& box : pPage->text_list()) {
    std::string word = Utf8Of(box.text());
    if (word.find_first_not_of(" \t\r\n\f") == std::string::npos) continue;
    const poppler::rectf b = box.bbox();
    const double dMiddle = (b.top() + b.bottom()) / 2;
    if (text.lines.empty() || b.left() < dLastRight - 1 || dMiddle < dLastTop || dMiddle > dLastBottom)
      text.lines.emplace_back();
    OcrWord w;
    w.x0 = (int)std::floor(b.left());
    w.y0 = (int)std::floor(b.top());
    w.x1 = (int)std::ceil(b.right());
    w.y1 = (int)std::ceil(b.bottom());
    w.nConfidence = 100;
    w.strText = std::move(word);
    text.lines.back().words.push_back(std::move(w));
    dLastRight = b.right();
    dLastTop = b.top();
    dLastBottom = b.bottom();
  }
  if (!text.lines.empty()) {
    out.bHasText = true;
    return true;
  }
  // A scanned page: rendered at the useful resolution, or less for a page
  // so large that it would pass the recogniser's pixel bound.
  const double dInches = (rect.width() / 72.0) * (rect.height() / 72.0);
  double dDpi = kTargetDpi;
  if (dInches > 0 && dInches * dDpi * dDpi > kMaxRecognisedPixels) dDpi = std::sqrt(kMaxRecognisedPixels / dInches);
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  const poppler::image picture = renderer.render_page(pPage.get(), dDpi, dDpi);
  if (!picture.is_valid() || picture.format() != poppler::image::format_gray8) {
    error = "page " + std::to_string(nPage + 1) + " cannot be rendered";
    return false;
  }
  GreyPicture& p = out.picture;
  p.nWidth = picture.width();
  p.nHeight = picture.height();
  p.nDpiX = p.nDpiY = (int)std::lround(dDpi);
  p.nPageWidth = nWidthPt;
  p.nPageHeight = nHeightPt;
  p.pixels.resize((size_t)p.nWidth * (size_t)p.nHeight);
  const char* pData = picture.const_data();
  for (int y = 0; y < p.nHeight; ++y)
    std::copy_n(reinterpret_cast<const uint8_t*>(pData) + (size_t)y * picture.bytes_per_row(), p.nWidth,
                p.pixels.data() + (size_t)y * p.nWidth);
  return true;
}

}  // namespace

int CountPages(const std::string& winPath, FileKind eKind, std::string& error) {
  if (eKind == FileKind::kPdf) {
    poppler::document* pDoc = PdfOf(winPath, error);
    if (pDoc == nullptr) return 0;
    const int n = pDoc->pages();
    if (n <= 0) error = "the PDF file has no page";
    return std::max(0, n);
  }
  // Only a TIFF file has more than one page; any other image is one page,
  // and whether it can be read is found when it is decoded, on a worker,
  // rather than by decoding it here once more.
  if (!IMGO_IsValidMultiTiffFile(winPath.c_str())) {
    std::string hostPath;
    std::error_code ec;
    if (qd::win32::ToHostPath(winPath, hostPath) && std::filesystem::file_size(hostPath, ec) > 0 && !ec) return 1;
    error = "cannot be read as an image (empty, or gone)";
    return 0;
  }
  const int n = IMGO_GetImagePageCount(winPath.c_str());
  if (n <= 0) error = "cannot be read as an image (damaged, or not of a format the imaging library reads)";
  return std::max(0, n);
}

bool LoadPage(const std::string& winPath, FileKind eKind, int nPage, PageContent& out, std::string& error) {
  out = PageContent();
  out.text.nNumber = nPage + 1;
  return eKind == FileKind::kPdf ? LoadPdfPage(winPath, nPage, out, error) : LoadImagePage(winPath, nPage, out, error);
}

}  // namespace qd::ocr
