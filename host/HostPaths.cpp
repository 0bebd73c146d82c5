// Host paths to Windows paths for qdhost, and safe output names.
#include "host/HostPaths.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/win32/DriveMap.h"
#include "platform/win32/PathMap.h"

namespace fs = std::filesystem;

namespace qdhost {

// Turns host paths into Windows paths and back through the drive map, and builds output file
// names. Each conversion to a Windows path clears its result first, then checks the file system
// and the map, and on failure returns false with a one-line reason naming the host path. The name
// functions touch no file: a catalogued name is first made safe byte by byte, and only if it is
// then too long is it cut and given a hash tag.
std::string AbsoluteHostPath(const std::string& typed) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(typed), ec);
  if (ec) p = fs::path(typed);
  // Normalising keeps a trailing slash, so "/a/b/../c/" becomes "/a/c/" and the loop below makes
  // it "/a/c"; its size test spares the root "/".
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool DirectoryToWindowsPath(const std::string& hostDir, std::string& winPath, std::string& error) {
  winPath.clear();
  std::error_code ec;
  if (!fs::is_directory(hostDir, ec)) {
    error = hostDir + ": " + (fs::exists(hostDir, ec) ? "not a directory" : "no such directory");
    return false;
  }
  if (!qd::win32::ToWindowsPath(hostDir, winPath)) {
    error = hostDir + ": no drive of the drive map (QDDB_DRIVES) holds this directory";
    return false;
  }
  return true;
}

bool OutputFileToWindowsPath(const std::string& hostFile, std::string& winPath, std::string& error) {
  winPath.clear();
  const fs::path p(hostFile);
  const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path("/");
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) {
    error = hostFile + ": the directory " + parent.string() + " does not exist";
    return false;
  }
  // "/docs/" gets this far, as its parent "/docs" exists, but it names no file.
  if (p.filename().empty()) {
    error = hostFile + ": no file name";
    return false;
  }
  if (!qd::win32::ToWindowsPath(hostFile, winPath)) {
    error = hostFile + ": no drive of the drive map (QDDB_DRIVES) holds this path";
    return false;
  }
  return true;
}

bool FileToWindowsPath(const std::string& hostFile, std::string& winPath, std::string& error) {
  winPath.clear();
  std::error_code ec;
  // Tested before existence, since a directory exists too and would pass the next check.
  if (fs::is_directory(hostFile, ec)) {
    error = hostFile + ": a directory, not a file";
    return false;
  }
  if (!fs::exists(hostFile, ec)) {
    error = hostFile + ": no such file";
    return false;
  }
  if (!qd::win32::ToWindowsPath(hostFile, winPath)) {
    error = hostFile + ": no drive of the drive map (QDDB_DRIVES) holds this file";
    return false;
  }
  return true;
}

bool LibraryFileToWindowsPath(const std::string& hostFile, std::string& winPath, std::string& error) {
  winPath.clear();
  // Kept local until the file is found, so that a failure leaves winPath empty.
  std::string strWin;
  if (!qd::win32::ToWindowsPath(hostFile, strWin)) {
    error = hostFile + ": no drive of the drive map (QDDB_DRIVES) holds this file";
    return false;
  }
  std::string strFound;
  std::error_code ec;
  if (!qd::win32::ToHostPath(strWin, strFound) || !fs::is_regular_file(strFound, ec)) {
    error = hostFile + ": " + (!strFound.empty() && fs::exists(strFound, ec) ? "not a file" : "no such file");
    return false;
  }
  winPath = strWin;
  return true;
}

std::string HostPathOf(const std::string& winPath) {
  std::string hostPath;
  return qd::win32::ToHostPath(winPath, hostPath) ? hostPath : winPath;
}

std::string SafeFileName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  // Bytes are taken unsigned: as negative chars, those of a UTF-8 letter would fall below 0x20 and
  // become '_'.
  for (unsigned char c : name) {
    const bool bad = c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' ||
                     c == '"' || c == '<' || c == '>' || c == '|';
    out += bad ? '_' : (char)c;
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.back() = '_';
  if (out.empty() || out == "." || out == "..") out = "_";
  // Device names are reserved with any extension; the drive map refuses them.
  if (!qd::win32::IsValidComponent(out)) out = "_" + out;
  return out;
}

namespace {

// FNV-1a, 32 bits: a short, stable tag of a name.
uint32_t NameHash(const std::string& name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// The longest prefix of `text` of at most n bytes that does not end inside
// a UTF-8 sequence.
std::string CutAtCharacter(const std::string& text, size_t n) {
  // Past this test text[n] is the first byte dropped. If it is a continuation byte the cut splits
  // a character, so the loop moves back to its lead byte: "\xc3\xa9" cut at 1 gives an empty
  // string.
  if (n >= text.size()) return text;
  while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

}  // namespace

std::string ThumbnailFileName(const std::string& name, const std::string& extension, size_t nMaxBytes) {
  const std::string safe = SafeFileName(name);
  if (safe.size() + extension.size() <= nMaxBytes) return safe + extension;
  // At 32 bytes the tag (9), the longest own extension kept (16) and ".jpg" (4) still leave 3 for
  // the stem. A smaller limit is raised, so the result may then exceed what the caller asked for.
  nMaxBytes = std::max(nMaxBytes, kMinShortenedNameBytes);
  char tag[16];
  // Hashes the original name, because two long names can become equal once their forbidden
  // characters are '_'.
  std::snprintf(tag, sizeof(tag), "~%08x", (unsigned)NameHash(name));
  // The name's own extension tells a.tif's thumbnail from a.png's; a long
  // "extension" is part of the name instead.
  std::string stem = safe, own;
  const size_t dot = safe.find_last_of('.');
  // The 16 bytes include the dot. A leading dot, as in ".profile", starts the stem and not an
  // extension.
  if (dot != std::string::npos && dot > 0 && safe.size() - dot <= 16) {
    stem = safe.substr(0, dot);
    own = safe.substr(dot);
  }
  // 300 times 'n' with ".jpg" and a limit of 255: 9 + 0 + 4 = 13 fixed bytes leave 242 for the
  // stem.
  const size_t fixed = std::strlen(tag) + own.size() + extension.size();
  const size_t room = nMaxBytes > fixed ? nMaxBytes - fixed : 0;
  return CutAtCharacter(stem, room) + tag + own + extension;
}

}  // namespace qdhost
