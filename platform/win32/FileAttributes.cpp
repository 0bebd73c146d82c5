// File attributes over the owner's write bit and user.DOSATTRIB; see
// FileAttributes.h. The DOSATTRIB reader takes both forms Samba writes: the
// hex string ("0x22", with or without a NUL) and the NDR blob (an optional
// hex string, then version, union level and the info structure of that
// version, aligned to 8 bytes).
#include "platform/win32/FileAttributes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/win32/DriveMap.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Syscalls.inc"

namespace qd::win32 {
namespace {

constexpr const char kDosAttrib[] = "user.DOSATTRIB";
constexpr DWORD kDosBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

bool IsUnsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS; }

uint32_t ReadLe32(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

bool ParseHex(const char* text, size_t size, DWORD& attributes) {
  if (size < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  DWORD value = 0;
  size_t i = 2;
  for (; i < size && text[i] != '\0'; ++i) {
    char c = text[i];
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (digit < 0 || value > 0x0fffffffu) return false;
    value = (value << 4) | (DWORD)digit;
  }
  if (i == 2) return false;
  attributes = value;
  return true;
}

}  // namespace

bool ParseDosAttrib(const void* data, size_t size, DWORD& attributes) {
  const char* text = static_cast<const char*>(data);
  if (size == 0) return false;
  size_t nul = 0;
  while (nul < size && text[nul] != '\0') ++nul;
  // The leading string, when it holds a hex value, is the answer in both
  // forms: Samba keeps it in step with the blob.
  if (nul > 0 && ParseHex(text, nul, attributes)) return true;
  if (nul >= size || nul > 0) return false;  // text that is not hex, and no blob
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_t pos = 1;                      // past the empty string's NUL
  pos = (pos + 1) & ~(size_t)1;        // version is 2-aligned
  if (pos + 4 > size) return false;
  unsigned version = (unsigned)p[pos] | ((unsigned)p[pos + 1] << 8);
  unsigned level = (unsigned)p[pos + 2] | ((unsigned)p[pos + 3] << 8);
  if (version != level) return false;
  pos = (pos + 4 + 7) & ~(size_t)7;    // the info structures hold 8-byte members
  size_t offset;
  switch (version) {
    case 1: offset = 0; break;           // attrib first
    case 2: offset = 4; break;           // flags, attrib
    case 3: case 4: case 5: offset = 4; break;  // valid_flags, attrib
    default: return false;
  }
  if (pos + offset + 4 > size) return false;
  if (version >= 3) {
    uint32_t valid = ReadLe32(p + pos);
    if ((valid & 0x1u) == 0) return false;  // XATTR_DOSINFO_ATTRIB not set
  }
  attributes = ReadLe32(p + pos + offset);
  return true;
}

DWORD ReadDosAttributes(const std::string& hostPath) {
  char value[256];
  int saved = errno;
  ssize_t n = sys::Getxattr(hostPath.c_str(), kDosAttrib, value, sizeof(value));
  errno = saved;
  DWORD attributes = 0;
  if (n <= 0 || !ParseDosAttrib(value, (size_t)n, attributes)) return 0;
  return attributes & kDosBits;
}

DWORD ReadDosAttributesOf(int fd) {
  char value[256];
  int saved = errno;
  ssize_t n = sys::Fgetxattr(fd, kDosAttrib, value, sizeof(value));
  errno = saved;
  DWORD attributes = 0;
  if (n <= 0 || !ParseDosAttrib(value, (size_t)n, attributes)) return 0;
  return attributes & kDosBits;
}

bool WriteDosAttributes(const std::string& hostPath, DWORD attributes) {
  DWORD bits = attributes & kDosBits;
  if (bits == 0) {
    if (sys::Removexattr(hostPath.c_str(), kDosAttrib) == 0) return true;
    return errno == ENODATA || IsUnsupported(errno);
  }
  char text[16];
  int length = std::snprintf(text, sizeof(text), "0x%x", (unsigned)bits);
  if (sys::Setxattr(hostPath.c_str(), kDosAttrib, text, (size_t)length, 0) == 0) return true;
  return IsUnsupported(errno);
}

void CopyDosAttributes(const std::string& fromHost, const std::string& toHost) {
  char value[512];
  int saved = errno;
  ssize_t n = sys::Getxattr(fromHost.c_str(), kDosAttrib, value, sizeof(value));
  if (n > 0) sys::Setxattr(toHost.c_str(), kDosAttrib, value, (size_t)n, 0);
  errno = saved;
}

DWORD HostFileAttributes(const std::string& hostPath, const std::string& name) {
  struct stat st;
  if (sys::Lstat(hostPath.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  DWORD link = 0;
  if (S_ISLNK(st.st_mode)) {
    // What the link leads to gives the other bits; a dangling link is no
    // file, as on Windows a link to nothing cannot be opened.
    if (sys::Stat(hostPath.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    link = FILE_ATTRIBUTE_REPARSE_POINT;
  }
  DWORD attributes = HostFileAttributesOfMode(st.st_mode, hostPath, name);
  if (link != 0) attributes = (attributes & ~FILE_ATTRIBUTE_NORMAL) | link;
  return attributes;
}

DWORD HostFileAttributesOfMode(unsigned mode, const std::string& hostPath, const std::string& name) {
  DWORD attributes = 0;
  if (S_ISDIR(mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // What is neither a file nor a directory (a FIFO, a socket, a character
  // or block device) is marked as Windows marks its devices, so that a
  // directory walk can pass it over without opening it.
  else if (!S_ISREG(mode)) attributes |= FILE_ATTRIBUTE_DEVICE;
  if ((mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  attributes |= ReadDosAttributes(hostPath);
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  return attributes;
}

}  // namespace qd::win32

using namespace qd::win32;

DWORD GetFileAttributes(LPCSTR fileName) {
  HostPathInfo info;
  if (fileName == nullptr || !ResolvePath(fileName, info)) {
    if (fileName == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = HostFileAttributes(info.strHost, info.bRoot ? std::string() : info.strName);
  if (attributes == INVALID_FILE_ATTRIBUTES) SetErrorForPath(errno, info);
  return attributes;
}

BOOL SetFileAttributes(LPCSTR fileName, DWORD attributes) {
  HostPathInfo info;
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ResolvePath(fileName, info)) return FALSE;
  struct stat st;
  if (sys::Stat(info.strHost.c_str(), &st) != 0) {
    SetErrorForPath(errno, info);
    return FALSE;
  }
  const char* path = info.strHost.c_str();
  bool isDir = S_ISDIR(st.st_mode);
  unsigned mode = st.st_mode & 07777;
  unsigned wanted = mode;
  if (!isDir) {
    wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222u) : (mode | S_IWUSR);
  }
  // user.* extended attributes need write permission on the file, so the
  // DOS bits are written while the owner's write bit is on.
  bool writable = (mode & S_IWUSR) != 0;
  if (!writable && sys::Chmod(path, mode | S_IWUSR) != 0) {
    SetErrorForPath(errno, info);
    return FALSE;
  }
  bool ok = WriteDosAttributes(info.strHost, attributes);
  int err = errno;
  unsigned now = writable ? mode : (mode | S_IWUSR);
  unsigned target = ok ? wanted : mode;
  if (target != now && sys::Chmod(path, target) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    SetErrorForPath(err, info);
    return FALSE;
  }
  return TRUE;
}
