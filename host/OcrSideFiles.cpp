// The recognised text's side files (see OcrSideFiles.h).
#include "host/OcrSideFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "catalogue/QDDB.h"
#include "host/HostPaths.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/PathMap.h"

namespace qdhost {

namespace {

// A side file is read up to this size; one larger is no side file of ours
// (a page of dense text takes some 100 KiB).
constexpr std::streamsize kSideFileLimit = 64 << 20;

// Returns false for a path that is empty, cannot be mapped to the host or cannot be opened, so
// callers treat all of these as no side file. Use bytes only on true, since a file over the limit
// has already filled it.
bool ReadSideFile(const std::string& strWinPath, std::string& bytes) {
  std::string host;
  if (strWinPath.empty() || !qd::win32::ToHostPath(strWinPath, host)) return false;
  // Only a regular file: a FIFO would wait for a writer.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(host, ec)) return false;
  std::ifstream in(host, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return (std::streamsize)bytes.size() <= kSideFileLimit;
}

}  // namespace

// Goes by the extension alone and never opens the file. eKind is set only on true; otherwise it
// keeps the caller's value.
bool IsRecognisable(const std::string& fileName, qd::ocr::FileKind& eKind) {
  switch (ExtToFormat(_GetFileExtName(fileName.c_str()))) {
    case QDFMT_PDF:
      eKind = qd::ocr::FileKind::kPdf;
      return true;
    case QDFMT_TIF:
    case QDFMT_JPG:
    case QDFMT_BMP:
    case QDFMT_PNG:
    case QDFMT_PCX:
    case QDFMT_GIF:
    case QDFMT_WEBP:
    case QDFMT_HEIF:
    case QDFMT_AVIF:
    case QDFMT_JXL:
    case QDFMT_PNM:
      eKind = qd::ocr::FileKind::kImage;
      return true;
    default:
      return false;
  }
}

std::string FallbackOcrPath(const std::string& strOcrWinPath) {
  // Only the last name of the path is kept: a side file 12.ifo from whatever catalogue becomes
  // 12.ifo in the kind 3 directory.
  CString strDir;
  if (!GetQDFilePath(3, strDir) || strOcrWinPath.empty()) return std::string();
  return strDir.str() + "\\" + _GetNoPathName(CString(strOcrWinPath.c_str())).str();
}

// doc counts only on true: a fallback that parses but names another source has already filled it
// by the time the comparison fails.
bool ReadOcrText(const std::string& strOcrWinPath, const std::string& strFileWinPath, qd::ocr::OcrDocument& doc) {
  std::string bytes, error;
  if (ReadSideFile(strOcrWinPath, bytes) && qd::ocr::ParseOcrDocument(bytes, doc, error)) return true;
  const std::string fallback = FallbackOcrPath(strOcrWinPath);
  return !fallback.empty() && ReadSideFile(fallback, bytes) && qd::ocr::ParseOcrDocument(bytes, doc, error) &&
         qd::EqualFolded(doc.strSourcePath, strFileWinPath);
}

COcrPathCache::~COcrPathCache() {
  for (auto& [key, pFolder] : m_folders)
    if (pFolder != NULL) QDDB_FreeFolder(pFolder);
}

std::string COcrPathCache::OcrPathOf(const std::string& strFileWinPath) {
  const CString strFile(strFileWinPath.c_str());
  CString strDir = _GetPathName(strFile);
  const std::string key = qd::FoldCase(strDir.str());
  auto it = m_folders.find(key);
  if (it == m_folders.end()) {
    CItemFolder* pFolder = NULL;
    // A folder that fails to load is stored as NULL too, so later files of that directory get an
    // empty path without another attempt.
    if (!QDDB_CreateFolder(strDir, pFolder, FALSE, TRUE)) pFolder = NULL;
    it = m_folders.emplace(key, pFolder).first;
  }
  if (it->second == NULL) return std::string();
  // The item belongs to the cached folder, so the path is returned as a string of its own that
  // outlives the cache.
  CItemFile* pItem = it->second->GetItemFile(_GetNoPathName(strFile), TRUE);
  return pItem != NULL ? pItem->GetOcr().str() : std::string();
}

}  // namespace qdhost
