// Page pictures of known text for the tests and the benchmark of text
// recognition: sentences laid out with pango on a white page at a given
// resolution, as a grey raster the imaging library's fixture writers turn
// into PNG and TIFF files (1-bit fax pages too).
#pragma once

#include <string>
#include <vector>

#include "platform/imgo/testkit/ImgoFixtures.h"

namespace qd::ocr::testkit {

struct PageLayout {
  double dWidthInches = 8.27, dHeightInches = 11.69;  // A4
  int nDpi = 300;
  double dFontPoints = 12;
  double dMarginInches = 0.8;
};

// The lines drawn black on white, one after another from the top margin,
// in a serif face; grey pixels (channels 1), top row first.
qd::imgo::testkit::Raster RenderText(const std::vector<std::string>& lines, const PageLayout& layout);

// The raster as one 1-bit page (black where darker than middle grey), for
// a TIFF file (photometric MinIsWhite, the form of fax pages).
qd::imgo::testkit::TiffPage BilevelPage(const qd::imgo::testkit::Raster& grey, float xDpi, float yDpi, int nCompression);
// The raster as an 8-bit grey TIFF page.
qd::imgo::testkit::TiffPage GreyPage(const qd::imgo::testkit::Raster& grey, float dpi);
// The raster with every second row or column dropped, as a fax of half
// the vertical (bRows) or horizontal resolution is scanned.
qd::imgo::testkit::Raster DropRows(const qd::imgo::testkit::Raster& grey);

// Writes a PDF file of two A4 pages: the first carries `text` as text (as a
// word processor writes it), the second only a picture of `scanned` (as a
// scanner writes it). False when cairo cannot write it.
bool WriteTextAndScanPdf(const std::string& hostPath, const std::vector<std::string>& text,
                         const std::vector<std::string>& scanned);

// Sentences of ordinary English for pages of known text; `n` of them,
// cycling through a fixed list with a running number added, so that every
// page of a corpus differs.
std::vector<std::string> Sentences(int nFirst, int n);

}  // namespace qd::ocr::testkit
