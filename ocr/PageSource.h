// The pages of a file to be recognised: the pictures of an image file (the
// pages of a multi-page TIFF), and the pages of a PDF file, which give
// their own text when they carry some and are rendered otherwise.
#pragma once

#include <string>

#include "ocr/OcrText.h"
#include "ocr/Recognizer.h"

namespace qd::ocr {

enum class FileKind { kImage, kPdf };

// The number of pages of the file (a Windows path, as the library names
// files); 0 with `error` one line when it cannot be read (a damaged TIFF
// or PDF, one locked with a password, an empty file). An image of another
// format is one page without being decoded: LoadPage finds a damaged one.
int CountPages(const std::string& winPath, FileKind eKind, std::string& error);

// One page (0 the first) ready for recognition. For a PDF page that
// carries text, `bHasText` is set and `text` holds its words in points;
// otherwise `picture` holds the page, brought near the resolution the
// recogniser reads best while it is decoded (a large first page of an
// image is reduced as its rows are read, never held whole).
struct PageContent {
  bool bHasText = false;
  OcrPage text;
  GreyPicture picture;
};
bool LoadPage(const std::string& winPath, FileKind eKind, int nPage, PageContent& out, std::string& error);

}  // namespace qd::ocr
