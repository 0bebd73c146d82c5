// Fixture writers for the renderer modules' tests and benchmark: PDFs drawn
// with cairo's PDF surface (text pages, scanned-like pages), zip containers
// written with libzip (a minimal XPS, an OpenDocument or Office Open XML
// file carrying a preview), and PNG bytes. Made by Debian's libraries,
// never by the code under test. Paths are host paths.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qd::plugins::testkit {

struct PdfPage {
  double dWidth = 595;   // points
  double dHeight = 842;
};

// A PDF of text pages: each page has a coloured band and lines of text, so
// a render of it is not blank. False when cairo cannot write it.
bool WriteTextPdf(const std::string& hostPath, const std::vector<PdfPage>& pages);
// A PDF whose pages are each one full-page raster image of noisy greys
// (pixelsWide x pixelsHigh pixels each), kept losslessly (Flate): the
// heaviest kind of scanned page for a renderer.
bool WriteScannedPdf(const std::string& hostPath, int pages, int pixelsWide, int pixelsHigh);
// A PDF of scanned pages as scanners write them: each page one JPEG image
// (DCTDecode) of a grey scan, or of a colour picture when `colour`.
bool WriteJpegScanPdf(const std::string& hostPath, int pages, int pixelsWide, int pixelsHigh, bool colour);

// A zip file of (name, bytes) entries, deflated unless `store`.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;
// Entries are deflated unless `store`; an entry named "mimetype" is always
// stored, as OpenDocument requires.
bool WriteZip(const std::string& hostPath, const ZipEntries& entries, bool store = false);

// The parts of a minimal XPS document: one FixedDocumentSequence, one
// FixedDocument, one FixedPage of widthUnits x heightUnits (1/96 inch)
// holding a filled rectangle.
ZipEntries MinimalXpsParts(int widthUnits = 816, int heightUnits = 1056);
// The same document whose page is filled with a picture (PNG bytes) of
// imageW x imageH pixels, drawn through an image brush.
ZipEntries XpsPartsWithImage(const std::string& png, int imageW, int imageH);

// PNG bytes of a w x h picture (a gradient), written by cairo.
std::string PngBytes(int w, int h);

std::string ReadFile(const std::string& hostPath);
bool WriteFile(const std::string& hostPath, const std::string& bytes);

}  // namespace qd::plugins::testkit
