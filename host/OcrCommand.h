// qdhost ocr: recognises the text of catalogued images and PDF pages with
// Tesseract and keeps it in each file's text-recognition side file (see
// host/OcrSideFiles.h and ocr/OcrText.h), then tells the file's item that
// it has one (SetHaveOCRResult).
//
// The pages of all files given are recognised on every core, one page a
// worker, each worker with an engine of its own. The catalogue is read and
// told on the command's own thread, as the library wants. A side file is
// written to a temporary file beside it and renamed into place, so Ctrl-C,
// a full disk or a crash never leaves half a side file; a file whose side
// file is newer than the file itself is passed over unless --force.
#pragma once

#include "host/CommandLine.h"

namespace qdhost {

int RunOcr(const Invocation& inv);

}  // namespace qdhost
