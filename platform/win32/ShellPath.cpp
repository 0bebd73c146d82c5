// The shell's path helpers; see ShellPath.h.
#include "platform/win32/ShellPath.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/FileAttributes.h"

namespace {

// Works on Windows path strings by scanning for separators, with both slash kinds accepted, and
// asks the disk only for the existence and directory checks. RootLength decides which leading part
// must survive, so cutting, root testing and combining all start from its result. Helpers that
// only shorten write into the caller's buffer directly. Those that may lengthen by more than one
// character build a std::string first and hand it to Store, the single place that checks it
// against MAX_PATH.
bool IsSep(char c) { return c == '\\' || c == '/'; }

// Length of the root part: "C:\" is 3, "\\server\share\" up to after share.
size_t RootLength(const char* p) {
  size_t n = std::strlen(p);
  // "C:\a" gives 3, but "C:a" and "C:" give 2, because the drive alone is the root when no
  // separator follows.
  if (n >= 2 && p[1] == ':') return (n >= 3 && IsSep(p[2])) ? 3 : 2;
  if (n >= 2 && IsSep(p[0]) && IsSep(p[1])) {
    size_t i = 2;
    while (i < n && !IsSep(p[i])) ++i;  // server
    if (i < n) ++i;
    while (i < n && !IsSep(p[i])) ++i;  // share
    // The separator after the share is not counted: "\\s\share\a" gives 9, the index of that
    // backslash.
    return i;
  }
  if (n >= 1 && IsSep(p[0])) return 1;
  return 0;
}

bool Store(LPSTR dest, const std::string& text) {
  // The terminator needs a byte too, so the longest text accepted is MAX_PATH - 1 characters. A
  // refusal leaves dest untouched.
  if (text.size() >= MAX_PATH) return false;
  std::memcpy(dest, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

BOOL PathFileExists(LPCSTR path) { return path != nullptr && GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

BOOL PathIsDirectory(LPCSTR path) {
  if (path == nullptr) return FALSE;
  DWORD attributes = GetFileAttributes(path);
  // The invalid value has all bits set, the directory bit included, so it must be ruled out before
  // the bit test.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

LPSTR PathFindFileName(LPCSTR path) {
  if (path == nullptr) return nullptr;
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    // A separator moves the name only when another component follows, so "C:\a\" yields "a\" and
    // "C:\" yields the whole string. The colon makes "C:a" yield "a".
    if ((IsSep(*p) || *p == ':') && p[1] != '\0' && !IsSep(p[1])) name = p + 1;
  }
  return const_cast<LPSTR>(name);
}

LPSTR PathFindExtension(LPCSTR path) {
  if (path == nullptr) return nullptr;
  const char* dot = nullptr;
  const char* p = path;
  for (; *p; ++p) {
    // A dot before a separator or a space doesn't count: "dir.d\file" has no extension, nor has
    // "a.b c".
    if (IsSep(*p) || *p == ' ') dot = nullptr;
    else if (*p == '.') dot = p;
  }
  // Without a dot, p stands on the terminator. Callers rely on this: cutting there changes
  // nothing, and renaming there appends.
  return const_cast<LPSTR>(dot ? dot : p);
}

BOOL PathRemoveFileSpec(LPSTR path) {
  if (path == nullptr || path[0] == '\0') return FALSE;
  size_t root = RootLength(path);
  size_t n = std::strlen(path);
  // cut ends on the last separator at or after the root. In "C:\a\b.txt" the root is 3 and cut
  // becomes 4, leaving "C:\a".
  size_t cut = root;
  for (size_t i = root; i < n; ++i) {
    if (IsSep(path[i])) cut = i;
  }
  if (cut == root && root > 0 && n > root) {
    path[root] = '\0';  // "C:\a" -> "C:\", "\\s\share\a" -> "\\s\share"
    return TRUE;
  }
  // A bare name such as "name.ext" has neither root nor separator, so all of it is the file part
  // and the result is empty.
  if (cut == 0 && root == 0) {
    path[0] = '\0';
    return TRUE;
  }
  // Reached with cut at the end when the path is just a root, such as "C:\": nothing is removed.
  if (cut >= n || path[cut] == '\0') return FALSE;
  path[cut] = '\0';
  return TRUE;
}

LPSTR PathAddBackslash(LPSTR path) {
  if (path == nullptr) return nullptr;
  size_t n = std::strlen(path);
  if (n > 0 && IsSep(path[n - 1])) return path + n;
  // One more character plus the terminator must fit, so the longest path that can still grow has
  // MAX_PATH - 2 characters.
  if (n + 1 >= MAX_PATH) return nullptr;
  path[n] = '\\';
  path[n + 1] = '\0';
  return path + n + 1;
}

LPSTR PathRemoveBackslash(LPSTR path) {
  if (path == nullptr) return nullptr;
  size_t n = std::strlen(path);
  if (n > 0 && IsSep(path[n - 1]) && !PathIsRoot(path)) {
    path[n - 1] = '\0';
    return path + n - 1;
  }
  // With nothing removed, the result points at the last character rather than the terminator, or
  // at the start of an empty string.
  return path + (n > 0 ? n - 1 : 0);
}

BOOL PathAppend(LPSTR path, LPCSTR more) {
  if (path == nullptr || more == nullptr) return FALSE;
  std::string result(path);
  while (IsSep(*more)) ++more;
  if (*more != '\0') {
    // Reached only when something is left to add, so an empty or all-separator `more` leaves the
    // path as it was, with no backslash added.
    if (!result.empty() && !IsSep(result.back())) result += '\\';
    result += more;
  }
  return Store(path, result) ? TRUE : FALSE;
}

LPSTR PathCombine(LPSTR dest, LPCSTR dir, LPCSTR more) {
  if (dest == nullptr || (dir == nullptr && more == nullptr)) return nullptr;
  std::string joined;
  if (more != nullptr && (RootLength(more) >= 2 || (more[0] != '\0' && more[1] == ':'))) {
    joined = more;
  } else {
    joined = dir ? dir : "";
    if (more != nullptr && IsSep(more[0]) && dir != nullptr) {
      // Only the drive is kept from dir: "C:\a\b" with "\root" gives "C:\root".
      joined = std::string(dir, RootLength(dir) >= 2 ? 2 : 0) + more;  // rooted on dir's drive
    } else if (more != nullptr && more[0] != '\0') {
      if (!joined.empty() && !IsSep(joined.back())) joined += '\\';
      joined += more;
    }
  }
  // Apply "." and ".." without climbing above the root.
  size_t root = RootLength(joined.c_str());
  std::string out = joined.substr(0, root);
  for (char& c : out) if (c == '/') c = '\\';
  std::string rest = joined.substr(root);
  std::string comps;
  std::vector<std::string> parts;
  size_t pos = 0;
  // Splitting loses a final separator, so it is remembered here and put back after the last
  // component.
  bool trailing = !rest.empty() && IsSep(rest.back());
  while (pos < rest.size()) {
    size_t end = rest.find_first_of("\\/", pos);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // With no component left to drop, ".." is ignored: "C:\" with "..\..\x" gives "C:\x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    out += parts[i];
    if (i + 1 < parts.size() || trailing) out += '\\';
  }
  if (out.size() == 2 && out[1] == ':') out += '\\';
  // dest is first written here, after both inputs were copied, so it may be the same buffer as
  // dir. On overflow it is emptied, unlike in PathAppend, which keeps the old text.
  if (!Store(dest, out)) {
    dest[0] = '\0';
    return nullptr;
  }
  return dest;
}

void PathRemoveExtension(LPSTR path) {
  if (path == nullptr) return;
  *PathFindExtension(path) = '\0';
}

BOOL PathRenameExtension(LPSTR path, LPCSTR extension) {
  if (path == nullptr || extension == nullptr) return FALSE;
  // Keeps everything before the extension. The new one is added as given, so the caller supplies
  // its dot.
  std::string result(path, (size_t)(PathFindExtension(path) - path));
  result += extension;
  return Store(path, result) ? TRUE : FALSE;
}

void PathStripPath(LPSTR path) {
  if (path == nullptr) return;
  LPSTR name = PathFindFileName(path);
  // Source and destination overlap in one buffer, hence memmove; the extra byte carries the
  // terminator.
  if (name != path) std::memmove(path, name, std::strlen(name) + 1);
}

BOOL PathIsRoot(LPCSTR path) {
  if (path == nullptr || path[0] == '\0') return FALSE;
  size_t n = std::strlen(path);
  size_t root = RootLength(path);
  // A bare "C:" has root length 2 and is not a root, while "C:\" and "\" are.
  if (root == n) return root == 1 || (root == 3 && path[1] == ':') || (root > 3 && IsSep(path[0]));
  // "\\server\share\" counts as a root too.
  return root + 1 == n && IsSep(path[n - 1]) && IsSep(path[0]) && IsSep(path[1]);
}

BOOL PathIsRelative(LPCSTR path) {
  if (path == nullptr || path[0] == '\0') return TRUE;
  // "C:a" counts as not relative, since the colon alone decides. Reading path[1] is within the
  // string because path[0] is not the terminator.
  return !(IsSep(path[0]) || (path[1] == ':')) ? TRUE : FALSE;
}
