// Utility library, part 1: pure name handling. The path and name helpers,
// the Windows file-name rules, and the one table from extension to format
// class and format code. Nothing here touches the disk.
#include <cstring>

#include "platform/qdcommon/QDCommon.h"
#include "platform/base/CaseFold.h"

namespace {

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

// Index of the last separator, or -1.
int LastSeparator(const std::string& path) {
  for (int i = (int)path.size() - 1; i >= 0; --i)
    if (IsSeparator(path[(size_t)i])) return i;
  return -1;
}

// Index of the dot that starts the extension of the file-name part, or -1.
// As on Windows, the last dot of the name counts, also as its first byte.
int ExtensionDot(const std::string& path) {
  int sep = LastSeparator(path);
  for (int i = (int)path.size() - 1; i > sep; --i)
    if (path[(size_t)i] == '.') return i;
  return -1;
}

std::string Text(LPCTSTR text) { return text ? std::string(text) : std::string(); }

struct FormatEntry {
  const char* ext;  // lower case, without the dot
  int nClass;       // IsSupportFormat
  int nCode;        // ExtToFormat
};

// The single table behind IsSupportFormat and ExtToFormat. Codes are stable:
// they travel to the conversion helper, so a new entry takes a new number.
constexpr FormatEntry kFormats[] = {
    // Class 2: raster images the imaging library decodes.
    {"tif", 2, QDFMT_TIF}, {"tiff", 2, QDFMT_TIF}, {"jpg", 2, QDFMT_JPG},
    {"jpeg", 2, QDFMT_JPG}, {"jpe", 2, QDFMT_JPG}, {"bmp", 2, QDFMT_BMP},
    {"dib", 2, QDFMT_BMP}, {"png", 2, QDFMT_PNG}, {"pcx", 2, QDFMT_PCX},
    {"webp", 2, QDFMT_WEBP}, {"heic", 2, QDFMT_HEIF}, {"heif", 2, QDFMT_HEIF},
    {"hif", 2, QDFMT_HEIF}, {"avif", 2, QDFMT_AVIF}, {"jxl", 2, QDFMT_JXL},
    {"pnm", 2, QDFMT_PNM}, {"pbm", 2, QDFMT_PNM}, {"pgm", 2, QDFMT_PNM},
    {"ppm", 2, QDFMT_PNM}, {"pam", 2, QDFMT_PNM},
    // Class 4: pictures the system's own picture support draws.
    {"gif", 4, QDFMT_GIF}, {"ico", 4, QDFMT_ICO}, {"wmf", 4, QDFMT_WMF},
    {"emf", 4, QDFMT_EMF},
    {"pdf", 5, QDFMT_PDF},
    {"xps", 9, QDFMT_XPS}, {"oxps", 9, QDFMT_OXPS},
    {"htm", 3, QDFMT_HTML}, {"html", 3, QDFMT_HTML}, {"mht", 3, QDFMT_MHT},
    // Class 8: office documents the document viewer renders.
    {"doc", 8, QDFMT_DOC}, {"dot", 8, QDFMT_DOC}, {"docx", 8, QDFMT_DOCX},
    {"dotx", 8, QDFMT_DOCX}, {"odt", 8, QDFMT_ODT}, {"rtf", 8, QDFMT_RTF},
    {"txt", 8, QDFMT_TXT}, {"csv", 8, QDFMT_CSV}, {"xls", 8, QDFMT_XLS},
    {"xlsx", 8, QDFMT_XLSX}, {"ods", 8, QDFMT_ODS}, {"ppt", 8, QDFMT_PPT},
    {"pps", 8, QDFMT_PPT}, {"pptx", 8, QDFMT_PPTX}, {"ppsx", 8, QDFMT_PPTX},
    {"odp", 8, QDFMT_ODP}, {"svg", 8, QDFMT_SVG},
    {"tbf", 10, QDFMT_TBF},
    // Catalogued without a renderer.
    {"wav", 1, QDFMT_WAV}, {"mp3", 1, QDFMT_MP3}, {"wma", 1, QDFMT_WMA},
    {"ogg", 1, QDFMT_OGG}, {"flac", 1, QDFMT_FLAC}, {"m4a", 1, QDFMT_M4A},
    {"avi", 6, QDFMT_AVI}, {"mpg", 6, QDFMT_MPEG}, {"mpeg", 6, QDFMT_MPEG},
    {"mp4", 6, QDFMT_MP4}, {"wmv", 6, QDFMT_WMV}, {"mov", 6, QDFMT_MOV},
    {"mkv", 6, QDFMT_MKV},
    {"zip", 11, QDFMT_ZIP}, {"lzh", 11, QDFMT_LZH}, {"rar", 11, QDFMT_RAR},
    {"7z", 11, QDFMT_7Z}, {"cab", 11, QDFMT_CAB},
    {"eml", 12, QDFMT_EML}, {"msg", 12, QDFMT_MSG},
    {"psd", 13, QDFMT_PSD}, {"dwg", 13, QDFMT_DWG},
};

const FormatEntry* FindFormat(const std::string& extWithoutDot) {
  if (extWithoutDot.empty()) return nullptr;
  for (const FormatEntry& e : kFormats)
    if (qd::EqualFolded(extWithoutDot, e.ext)) return &e;
  return nullptr;
}

bool IsReservedDeviceName(const std::string& name) {
  // The device names are reserved with any extension ("nul.txt"), and
  // Windows ignores trailing blanks before the dot ("CON .txt").
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (qd::EqualFolded(stem, d)) return true;
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
    std::string head = stem.substr(0, 3);
    if (qd::EqualFolded(head, "COM") || qd::EqualFolded(head, "LPT")) return true;
  }
  return false;
}

}  // namespace

BOOL _IsValidFileName(LPCTSTR lpszName) {
  std::string name = Text(lpszName);
  if (name.empty() || name.size() > 255) return FALSE;
  if (name == "." || name == "..") return FALSE;
  for (unsigned char ch : name) {
    if (ch < 0x20 || ch == 0x7f) return FALSE;
    if (std::strchr("\\/:*?\"<>|", (char)ch)) return FALSE;
  }
  if (name.back() == '.' || name.back() == ' ') return FALSE;
  if (IsReservedDeviceName(name)) return FALSE;
  return TRUE;
}

CString _GetPathName(LPCTSTR lpszPath) {
  std::string path = Text(lpszPath);
  int sep = LastSeparator(path);
  if (sep < 0) return CString();
  return CString(path.substr(0, (size_t)sep));
}

CString _GetNoPathName(LPCTSTR lpszPath) {
  std::string path = Text(lpszPath);
  return CString(path.substr((size_t)(LastSeparator(path) + 1)));
}

CString _GetExtName(LPCTSTR lpszPath) {
  std::string path = Text(lpszPath);
  int dot = ExtensionDot(path);
  return dot < 0 ? CString() : CString(path.substr((size_t)dot + 1));
}

CString _GetFileExtName(LPCTSTR lpszPath) {
  std::string path = Text(lpszPath);
  int dot = ExtensionDot(path);
  return dot < 0 ? CString() : CString(path.substr((size_t)dot));
}

CString _GetNoExtName(LPCTSTR lpszPath) {
  std::string path = Text(lpszPath);
  int dot = ExtensionDot(path);
  return dot < 0 ? CString(path) : CString(path.substr(0, (size_t)dot));
}

CString ReplaceFileExt(LPCTSTR lpszPath, LPCTSTR lpszNewExt) {
  std::string result = _GetNoExtName(lpszPath).str();
  std::string ext = Text(lpszNewExt);
  if (!ext.empty()) {
    if (ext[0] != '.') result += '.';
    result += ext;
  }
  return CString(result);
}

void DelLastBackslash(CString& strPath) {
  int n = strPath.GetLength();
  if (n > 0 && IsSeparator(strPath[n - 1])) strPath = strPath.Left(n - 1);
}

void DelLastBackslash(LPTSTR lpszPath) {
  if (!lpszPath) return;
  size_t n = std::strlen(lpszPath);
  if (n > 0 && IsSeparator(lpszPath[n - 1])) lpszPath[n - 1] = '\0';
}

BOOL _IsFtpFolderEx(LPCTSTR lpszPath) {
  return lpszPath && std::strstr(lpszPath, "$QD$") != nullptr;
}

int IsSupportFormat(LPCTSTR lpszFileName) {
  const FormatEntry* e = FindFormat(_GetExtName(lpszFileName).str());
  return e ? e->nClass : 0;
}

int ExtToFormat(LPCTSTR lpszExt) {
  std::string ext = Text(lpszExt);
  if (ext.size() < 2 || ext[0] != '.') return 0;
  const FormatEntry* e = FindFormat(ext.substr(1));
  return e ? e->nCode : 0;
}
