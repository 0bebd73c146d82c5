// qdsave-convert FORMAT SOURCE OUTPUT: the worker of QDSave.so. Reads SOURCE
// (a host path) with the imaging library and writes OUTPUT (a host path,
// a new file) in the format of the code FORMAT: TIFF with every page
// (libtiff), PNG, JPEG and BMP of the first page (the imaging library), PDF
// with a page per image page (cairo). Status 0 when OUTPUT was written
// whole; otherwise OUTPUT is removed and the status is 1 (2 for bad
// arguments). It runs in a process of its own for each file, so that a
// hostile file never reaches the host.
#include <cairo-pdf.h>
#include <cairo.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/imgo/Imgo.h"
#include "platform/imgo/QDImgo.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/PathMap.h"

namespace {

// Page p of the source as 24-bit colour, or false.
bool ReadPage(const std::string& strWinSource, int nPage, ImgoImage& image) {
  // The conversion gives the callers one layout whatever the source's depth: three bytes a pixel,
  // in blue, green, red order.
  return IMGO_OpenImage2IMGO(strWinSource.c_str(), &image, 15, nPage) && IMGO_ConvertImage(&image, IT_TRUECLR);
}

// Dots per metre to dots per inch, an inch being 0.0254 m: 11811 gives about 300. An unset
// resolution counts as 72, which keeps WritePdf from dividing by zero and makes one pixel one
// point.
double DotsPerInch(UINT nDpm) { return nDpm == 0 ? 72.0 : nDpm * 0.0254; }

// Writes one TIFF directory per page and holds only one decoded page at a time. The first failure
// ends the loop; the file is still closed, and main removes what was written.
bool WriteTiff(const std::string& strWinSource, int nPages, const std::string& strOut) {
  TIFF* pTiff = TIFFOpen(strOut.c_str(), "w");
  if (pTiff == nullptr) return false;
  bool bOk = true;
  std::vector<uint8_t> row;
  for (int p = 0; p < nPages && bOk; ++p) {
    ImgoImage image;
    if (!ReadPage(strWinSource, p, image)) {
      bOk = false;
      break;
    }
    const int w = image.GetImageWidth(), h = image.GetImageHeight();
    // The tags are set again for each page, because TIFFWriteDirectory starts an empty directory,
    // and they must stand before the first scanline is written.
    TIFFSetField(pTiff, TIFFTAG_IMAGEWIDTH, (uint32_t)w);
    TIFFSetField(pTiff, TIFFTAG_IMAGELENGTH, (uint32_t)h);
    TIFFSetField(pTiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(pTiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(pTiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(pTiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(pTiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The default strip size is worked out from the width, samples and depth, so those tags have
    // to be set before this.
    TIFFSetField(pTiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(pTiff, 0));
    // When either resolution is unknown the tags are left out, rather than recording the 72 that
    // DotsPerInch would supply.
    if (image.GetDpmX() != 0 && image.GetDpmY() != 0) {
      TIFFSetField(pTiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TIFFSetField(pTiff, TIFFTAG_XRESOLUTION, (float)DotsPerInch(image.GetDpmX()));
      TIFFSetField(pTiff, TIFFTAG_YRESOLUTION, (float)DotsPerInch(image.GetDpmY()));
    }
    // Page numbers count from zero: the first of three pages is written as 0, 3.
    if (nPages > 1) {
      TIFFSetField(pTiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(pTiff, TIFFTAG_PAGENUMBER, (uint16_t)p, (uint16_t)nPages);
    }
    row.resize((size_t)w * 3);
    for (int y = 0; y < h && bOk; ++y) {
      const BYTE* pLine = image.GetScanLine(y);
      for (int x = 0; x < w; ++x) {  // blue-green-red to red-green-blue
        row[3 * x] = pLine[3 * x + 2];
        row[3 * x + 1] = pLine[3 * x + 1];
        row[3 * x + 2] = pLine[3 * x];
      }
      bOk = TIFFWriteScanline(pTiff, row.data(), (uint32_t)y, 0) == 1;
    }
    if (bOk) bOk = TIFFWriteDirectory(pTiff) == 1;
  }
  TIFFClose(pTiff);
  return bOk;
}

bool WritePdf(const std::string& strWinSource, int nPages, const std::string& strOut) {
  // The size given here is only a placeholder; each page sets its own before it is drawn.
  cairo_surface_t* pPdf = cairo_pdf_surface_create(strOut.c_str(), 72, 72);
  if (cairo_surface_status(pPdf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(pPdf);
    return false;
  }
  cairo_t* cr = cairo_create(pPdf);
  bool bOk = true;
  for (int p = 0; p < nPages && bOk; ++p) {
    ImgoImage image;
    if (!ReadPage(strWinSource, p, image)) {
      bOk = false;
      break;
    }
    const int w = image.GetImageWidth(), h = image.GetImageHeight();
    cairo_surface_t* pImage = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(pImage) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(pImage);
      bOk = false;
      break;
    }
    // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards.
    cairo_surface_flush(pImage);
    unsigned char* pData = cairo_image_surface_get_data(pImage);
    const int nStride = cairo_image_surface_get_stride(pImage);
    for (int y = 0; y < h; ++y) {
      const BYTE* pLine = image.GetScanLine(y);
      uint32_t* pOut = reinterpret_cast<uint32_t*>(pData + (size_t)y * nStride);
      // An RGB24 pixel is a native-endian 32-bit word with red in bits 16 to 23, green in 8 to 15
      // and blue lowest, so the source bytes 10 20 30 (hex) become 0x302010.
      for (int x = 0; x < w; ++x)
        pOut[x] = (uint32_t)pLine[3 * x + 2] << 16 | (uint32_t)pLine[3 * x + 1] << 8 | pLine[3 * x];
    }
    cairo_surface_mark_dirty(pImage);
    // The page keeps the image's size on paper at its resolution.
    const double sx = 72.0 / DotsPerInch(image.GetDpmX()), sy = 72.0 / DotsPerInch(image.GetDpmY());
    // The size must be set before anything is drawn on the page. An image 2480 pixels wide at
    // 11811 dots per metre comes out about 595 points wide, the width of A4.
    cairo_pdf_surface_set_size(pPdf, w * sx, h * sy);
    // Save and restore keep this page's scale from multiplying into the next one's.
    cairo_save(cr);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, pImage, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_show_page(cr);
    cairo_surface_destroy(pImage);
    bOk = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  }
  cairo_destroy(cr);
  // Finishing writes the end of the document, so only the status read after it tells whether the
  // whole file went out.
  cairo_surface_finish(pPdf);
  if (cairo_surface_status(pPdf) != CAIRO_STATUS_SUCCESS) bOk = false;
  cairo_surface_destroy(pPdf);
  return bOk;
}

bool WritePng(const std::string& strWinSource, const std::string& strOut) {
  ImgoImage image;
  std::vector<uint8_t> bytes;
  // The picture is encoded in memory first, so a source that fails to decode or encode creates no
  // file.
  if (!ReadPage(strWinSource, 0, image) || !IMGO_EncodePNG(&image, {}, bytes)) return false;
  // The x makes the open fail when the path already exists, instead of overwriting it.
  FILE* pFile = fopen(strOut.c_str(), "wbx");
  if (pFile == nullptr) return false;
  bool bOk = fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
  // The call stands left of && so that it runs even after a failed write; likewise below, where
  // fclose must always release the file. The flush comes before fsync, which reaches only data
  // that stdio has already handed to the kernel.
  bOk = (fflush(pFile) == 0) && bOk;
  bOk = (fsync(fileno(pFile)) == 0) && bOk;
  return (fclose(pFile) == 0) && bOk;
}

bool WriteWithImgo(const std::string& strWinSource, int nFileType, const std::string& strOut) {
  std::string strWinOut;
  // The imaging library is given Windows paths, so the host output path is mapped back first.
  if (!qd::win32::ToWindowsPath(strOut, strWinOut)) return false;
  ImgoImage image;
  if (!IMGO_OpenImage2IMGO(strWinSource.c_str(), &image, 15, 0)) return false;
  // An 8-bit grey image goes to JPEG as it is; other types, and everything bound for BMP, are
  // turned into 24-bit colour.
  if (nFileType == IMGO_FT_BMP || image.GetImageType() != IT_256GRAY) IMGO_ConvertImage(&image, IT_TRUECLR);
  return IMGO_SAVEIMGO(&image, nFileType, 15, strWinOut.c_str(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int nFormat = std::atoi(argv[1]);
  const std::string strSource = argv[2], strOut = argv[3];
  std::string strWinSource;
  if (!qd::win32::ToWindowsPath(strSource, strWinSource)) return 2;
  // Without these, libtiff prints its messages to standard error; failures are taken from return
  // values instead.
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  const int nPages = IMGO_GetImagePageCount(strWinSource.c_str());
  bool bOk = false;
  if (nPages > 0) {
    switch (nFormat) {
      case QDFMT_TIF: bOk = WriteTiff(strWinSource, nPages, strOut); break;
      case QDFMT_PDF: bOk = WritePdf(strWinSource, nPages, strOut); break;
      case QDFMT_PNG: bOk = WritePng(strWinSource, strOut); break;
      case QDFMT_JPG: bOk = WriteWithImgo(strWinSource, IMGO_FT_JPEG, strOut); break;
      case QDFMT_BMP: bOk = WriteWithImgo(strWinSource, IMGO_FT_BMP, strOut); break;
      // An unknown format code leaves bOk false and so ends in status 1, not 2.
      default: break;
    }
  }
  if (!bOk) {
    unlink(strOut.c_str());
    return 1;
  }
  return 0;
}
