// Text recognition of a page picture with Tesseract through its C++ API:
// the language data it needs, the resolution it reads best, and one
// recogniser per thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ocr/OcrText.h"

namespace tesseract {
class TessBaseAPI;
}

namespace qd::ocr {

// A page as a picture: one byte of grey a pixel, the top row first.
struct GreyPicture {
  int nWidth = 0, nHeight = 0;
  int nDpiX = 0, nDpiY = 0;  // 0 when the file gave none
  std::vector<uint8_t> pixels;
  // The size of the page the boxes are given in (the file's page in
  // pixels, a PDF page in points); the picture's own size when 0.
  int nPageWidth = 0, nPageHeight = 0;
};

// The resolution Tesseract's models are made for, and the size a page is
// brought to before it is read: a page below 250 or above 400 dpi is
// scaled to 300 dpi on each axis (a fax page of 204 x 98 dpi too), one of
// unknown resolution is left as it is, and no page keeps more than
// kMaxRecognisedPixels (a poster scan is reduced to that, keeping its
// proportions); enlargement is at most 4 times.
inline constexpr int kTargetDpi = 300;
inline constexpr double kMaxRecognisedPixels = 40e6;
struct Scale {
  double dX = 1.0, dY = 1.0;
};
Scale UsefulScale(int nWidth, int nHeight, int nDpiX, int nDpiY);

// The directory of Tesseract's language data: TESSDATA_PREFIX when it is
// set, else the first of Debian's tessdata directories that exists; empty
// when there is none.
std::string LanguageDataDir();

// Checks a --lang value: language codes (letters, digits, '_') joined by
// '+', each with its ".traineddata" in LanguageDataDir(). False with
// `error` one line naming the Debian package to install.
bool CheckLanguages(const std::string& languages, std::string& error);

// One Tesseract engine; used by one thread at a time.
class CRecognizer {
 public:
  CRecognizer();
  ~CRecognizer();
  CRecognizer(const CRecognizer&) = delete;
  CRecognizer& operator=(const CRecognizer&) = delete;

  // Loads the languages (checked with CheckLanguages first). The engine's
  // own threads are limited to the calling thread: a run uses one
  // recogniser per core instead.
  bool Init(const std::string& languages, std::string& error);

  // Recognises the picture into `out` (lines, words, boxes in the page's
  // size, confidences); a blank page gives no lines. `pCancel` (may be
  // null) is read while it runs: when it turns true the call returns false
  // with `error` "interrupted".
  bool Recognise(const GreyPicture& picture, const std::atomic<bool>* pCancel, OcrPage& out, std::string& error);

 private:
  std::unique_ptr<tesseract::TessBaseAPI> m_pApi;
};

}  // namespace qd::ocr
