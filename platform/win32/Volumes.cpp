// Volumes through statvfs/statfs and the mount table, the documents folder
// through XDG's user-dirs file, and the system's error texts from one table.
#include "platform/win32/Volumes.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/win32/DriveMap.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/LastError.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Syscalls.inc"

using namespace qd::win32;

namespace {

// Answers volume, documents-folder and error-text queries from host facilities. Both volume
// queries first pass through HostDirectory, which turns a Windows path into an existing host
// directory or sets the error; one then classifies the file system by its statfs type, the other
// combines statvfs figures with the matching line of the mount table. The folder query works the
// other way round: it finds a host directory from the environment and the user-dirs file, then
// maps it back to a Windows path. Error texts come from a constant table and need no host call.
constexpr long kIsoFsMagic = 0x9660;
constexpr long kUdfMagic = 0x15013346;
constexpr long kNfsMagic = 0x6969;
constexpr long kSmbMagic = 0x517B;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;
constexpr long kTmpfsMagic = 0x01021994;

// The host directory of a path, when it is an existing directory.
bool HostDirectory(LPCSTR path, std::string& host) {
  HostPathInfo info;
  if (!ResolvePath(path ? path : "C:\\", info)) return false;
  struct stat st;
  if (sys::Stat(info.strHost.c_str(), &st) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  // The output is written only on success, so a caller's string is untouched after a failure.
  host = info.strHost;
  return true;
}

// The mount-table entry (mount point, file-system type, options) whose
// mount point is the longest prefix of `host`. /proc/self/mounts escapes
// blanks as \040; the comparison works on the escaped form's unescaped text.
struct MountEntry {
  std::string strPoint, strType, strOptions;
};
// Turns a backslash and three octal digits back into one byte: "My\040Disk" becomes "My Disk", as
// octal 040 is 32, a blank. The index moves on by 3 here and by 1 in the loop header, which passes
// the whole escape. A backslash with fewer than three characters after it is copied as it stands.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit((unsigned char)s[i + 1])) {
      out += (char)std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8);
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}
// Scans the whole table and keeps the best match so far. A mount point matches when it is the
// root, equals the host path, or is followed there by a slash; "/mnt/a" therefore covers
// "/mnt/a/x" but not "/mnt/ab". Returns false when the table cannot be opened or nothing matches.
bool FindMount(const std::string& host, MountEntry& found) {
  std::ifstream in("/proc/self/mounts");
  if (!in) return false;
  std::string device, point, type, options, rest;
  size_t best = 0;
  bool any = false;
  while (in >> device >> point >> type >> options) {
    // Drops the remaining fields, so that the next round starts at a new line.
    std::getline(in, rest);
    point = Unescape(point);
    const bool prefix = point == "/" || host == point ||
                        (host.size() > point.size() && host.compare(0, point.size(), point) == 0 &&
                         host[point.size()] == '/');
    // With equal lengths the later line wins, since a later mount on the same point hides the
    // earlier one.
    if (prefix && point.size() >= best) {
      best = point.size();
      found = {point, type, options};
      any = true;
    }
  }
  return any;
}

// A null buffer means the caller does not want the value and counts as success. The size includes
// the terminator: "ext4" needs 5 bytes. A buffer that is too small is left unwritten.
bool CopyOut(const std::string& value, LPSTR buffer, DWORD size) {
  if (buffer == nullptr) return true;
  if (value.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return true;
}

struct ErrorText {
  DWORD dwCode;
  const char* pszText;
};
constexpr ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_BAD_NETPATH, "The network path was not found."},
    {ERROR_BAD_NET_NAME, "The network name cannot be found."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
};

// Cuts `text` to at most `max` bytes without splitting a UTF-8 character.
size_t CutAtCharacter(const std::string& text, size_t max) {
  if (text.size() <= max) return text.size();
  // text[n] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx) the
  // cut would fall inside a character, so it moves back to that character's lead byte. A two-byte
  // character cut at 1 gives 0.
  size_t n = max;
  while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

// Network, optical and memory file systems are told apart by type number; every other type counts
// as fixed, so DRIVE_REMOVABLE is never returned.
UINT GetDriveType(LPCSTR rootPathName) {
  std::string host;
  if (!HostDirectory(rootPathName, host)) return DRIVE_NO_ROOT_DIR;
  struct statfs fs;
  if (::statfs(host.c_str(), &fs) != 0) return DRIVE_UNKNOWN;
  const long type = (long)fs.f_type;
  if (type == kIsoFsMagic || type == kUdfMagic) return DRIVE_CDROM;
  if (type == kNfsMagic || type == kSmbMagic || type == kCifsMagic || type == kSmb2Magic) return DRIVE_REMOTE;
  if (type == kTmpfsMagic) return DRIVE_RAMDISK;
  return DRIVE_FIXED;
}

BOOL GetVolumeInformation(LPCSTR rootPathName, LPSTR volumeNameBuffer, DWORD volumeNameSize,
                          LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength,
                          LPDWORD fileSystemFlags, LPSTR fileSystemNameBuffer, DWORD fileSystemNameSize) {
  std::string host;
  if (!HostDirectory(rootPathName, host)) return FALSE;
  struct statvfs vfs;
  if (sys::Statvfs(host.c_str(), &vfs) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_NOT_READY);
    return FALSE;
  }
  MountEntry mount;
  std::string name, fsName;
  // Without a matching mount line both names stay empty and the call can still succeed.
  if (FindMount(host, mount)) {
    // "/media/Backup" gives the name "Backup"; the root "/" gives an empty name, because nothing
    // follows its slash.
    const size_t slash = mount.strPoint.find_last_of('/');
    name = slash == std::string::npos ? mount.strPoint : mount.strPoint.substr(slash + 1);
    fsName = mount.strType;
  }
  // The texts are copied before the numbers are stored, so a buffer that is too small leaves the
  // numeric outputs unset. The volume name may already have been written when the second copy
  // fails.
  if (!CopyOut(name, volumeNameBuffer, volumeNameSize) || !CopyOut(fsName, fileSystemNameBuffer, fileSystemNameSize))
    return FALSE;
  if (volumeSerialNumber) *volumeSerialNumber = (DWORD)vfs.f_fsid;
  if (maximumComponentLength) *maximumComponentLength = (DWORD)vfs.f_namemax;
  if (fileSystemFlags) *fileSystemFlags = (vfs.f_flag & ST_RDONLY) ? FILE_READ_ONLY_VOLUME : 0u;
  return TRUE;
}

namespace {
// XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs: a line
// XDG_DOCUMENTS_DIR="$HOME/Documents" (only $HOME is expanded, as the file's
// own rules say); empty when absent.
std::string XdgDocumentsDir(const std::string& home) {
  std::string config;
  // A relative or empty XDG_CONFIG_HOME is ignored in favour of ~/.config.
  if (auto c = GetEnvSetting("XDG_CONFIG_HOME"); c && !c->empty() && (*c)[0] == '/') config = *c;
  else config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    // The key includes the opening quote, so what follows it is the value itself. The first line
    // that starts with the key decides the result; later ones are not read.
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    if (line.compare(0, key.size(), key) != 0) continue;
    const size_t end = line.rfind('"');
    // With no closing quote, rfind meets the opening one at index 18, below the key's length of
    // 19, and the line counts as having no value.
    if (end == std::string::npos || end < key.size()) return {};
    std::string value = line.substr(key.size(), end - key.size());
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    // A folder equal to the home itself means that no documents folder is set; the caller then
    // uses ~/Documents.
    if (value.empty() || value[0] != '/' || value == home || value == home + "/") return {};
    return value;
  }
  return {};
}
}  // namespace

BOOL SHGetSpecialFolderPath(HWND, LPSTR path, int csidl, BOOL bCreate) {
  if (path == nullptr) return FALSE;
  // Emptied before any check, so each later failure leaves an empty string.
  path[0] = '\0';
  if (csidl != CSIDL_PERSONAL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::optional<std::string> home = GetEnvSetting("HOME");
  if (!home || home->empty() || (*home)[0] != '/') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string host = XdgDocumentsDir(*home);
  if (host.empty()) host = *home + "/Documents";
  struct stat st;
  if (sys::Stat(host.c_str(), &st) != 0) {
    // Mkdir makes only the last component, so a missing parent is still a failure. The second Stat
    // fills `st` for the directory check below.
    if (!bCreate || sys::Mkdir(host.c_str(), 0700) != 0 || sys::Stat(host.c_str(), &st) != 0) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  std::string win;
  // The terminator counts towards MAX_PATH, the size the caller's buffer must have.
  if (!ToWindowsPath(host, win) || win.size() + 1 > MAX_PATH) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::memcpy(path, win.c_str(), win.size() + 1);
  return TRUE;
}

// The result is cut rather than refused when the buffer is short, and the returned length excludes
// the terminator. The language and the insert arguments are ignored.
DWORD FormatMessage(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void*) {
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || buffer == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string text;
  for (const ErrorText& entry : kErrorTexts)
    if (entry.dwCode == messageId) text = entry.pszText;
  // Codes outside the table still get a text: 99999 becomes "Error 99999."
  if (text.empty()) text = "Error " + std::to_string(messageId) + ".";
  text += "\r\n";
  // One byte is held back for the terminator, which is why a size of 0 is rejected above: size - 1
  // would wrap around.
  const size_t n = CutAtCharacter(text, size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return (DWORD)n;
}
