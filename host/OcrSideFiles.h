// Where qdhost keeps a file's recognised text and how it reads it back:
// shared by `ocr`, which writes the side file, and `search --content`,
// which reads it.
//
// The side file lies where the file's item names it (GetOcr: the
// catalogue directory's Work\DATDB\<id>.ifo). When that directory cannot
// be written (a catalogue on a read-only medium) it lies under the same
// name in the product directory of kind 3 (Data\Ocr), which the items name
// for an item without a catalogue. Names there are file ids of whatever
// catalogue, so one read from there counts only when its F record names
// the same file.
#pragma once

#include <map>
#include <string>

#include "ocr/OcrText.h"
#include "ocr/PageSource.h"

class CItemFolder;

namespace qdhost {

// Whether the file (by its name's format) is one `ocr` recognises: an
// image the imaging library reads, or a PDF file.
bool IsRecognisable(const std::string& fileName, qd::ocr::FileKind& eKind);

// The fallback place of a side file: the product directory of kind 3 and
// the side file's own name. Empty when that directory cannot be had.
std::string FallbackOcrPath(const std::string& strOcrWinPath);

// Reads the recognised text of the file (Windows paths) from its side
// file, the item's place first, then the fallback. False when neither
// holds a side file made for it.
bool ReadOcrText(const std::string& strOcrWinPath, const std::string& strFileWinPath, qd::ocr::OcrDocument& doc);

// The side-file paths of files, found through their folders' items; a
// folder is loaded once, when a file of it is first asked for, and
// released with the cache.
class COcrPathCache {
 public:
  COcrPathCache() = default;
  ~COcrPathCache();
  COcrPathCache(const COcrPathCache&) = delete;
  COcrPathCache& operator=(const COcrPathCache&) = delete;
  // The file's GetOcr (a Windows path); empty when the catalogue has no
  // item for it.
  std::string OcrPathOf(const std::string& strFileWinPath);

 private:
  std::map<std::string, CItemFolder*> m_folders;  // by folded directory
};

}  // namespace qdhost
