// The freedesktop.org trash (see Trash.h): finding the trash of a file's
// file system, moving files in and out, and the info files.
#include "host/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/base/CaseFold.h"

namespace qdhost {

namespace {

// Trashing and restoring are done with renames and small text files, and everything known about
// the trash is read from disk on each call. MoveToTrash picks or makes a trash directory, reserves
// a name by creating the info file, then renames the file to that same name under files/.
// FindInTrash goes the other way: it reads the info files of the directories TrashDirsFor lists
// and fills a TrashEntry, which RestoreFromTrash turns back into a rename. The info file must
// exist before the file arrives and go only after the file has left.
std::string Cause(int nErr) { return std::strerror(nErr); }

// The root is kept as "/": "/a/b" gives "/a", while "/a" and "/" both give "/", which is where the
// upward walk in TopDirOf ends.
std::string DirOf(const std::string& strPath) {
  const size_t slash = strPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : strPath.substr(0, slash);
}

std::string BaseOf(const std::string& strPath) {
  const size_t slash = strPath.rfind('/');
  return slash == std::string::npos ? strPath : strPath.substr(slash + 1);
}

// The root already ends in a slash, so it is handled apart to avoid "//name".
std::string Join(const std::string& strDir, const std::string& strName) {
  return strDir == "/" ? "/" + strName : strDir + "/" + strName;
}

// lstat does not follow a final symbolic link, so a link to a directory counts as no directory.
// pStat is filled only when the result is true.
bool IsDir(const std::string& strPath, struct stat* pStat = nullptr) {
  struct stat st;
  if (lstat(strPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (pStat) *pStat = st;
  return true;
}

// With lstat a dangling link still counts as present, since it takes up the name.
bool Exists(const std::string& strPath) {
  struct stat st;
  return lstat(strPath.c_str(), &st) == 0;
}

// $XDG_DATA_HOME, else ~/.local/share; empty when neither can be had.
std::string DataHome() {
  const char* psz = std::getenv("XDG_DATA_HOME");
  // A relative or empty value is passed over in favour of HOME, which must be absolute as well.
  if (psz != nullptr && psz[0] == '/') return psz;
  const char* pszHome = std::getenv("HOME");
  if (pszHome == nullptr || pszHome[0] != '/') return std::string();
  return Join(pszHome, ".local/share");
}

// mkdir -p with mode for what it makes.
bool MakeDirs(const std::string& strPath, mode_t mode) {
  if (strPath.empty()) return false;
  if (IsDir(strPath)) return true;
  const std::string strParent = DirOf(strPath);
  // Missing parents are made 0700 whatever mode was asked for; mode applies to the last directory
  // alone.
  if (strParent != strPath && !MakeDirs(strParent, 0700)) return false;
  // EEXIST is success if a directory is there now, as when another process made it after the check
  // above.
  return mkdir(strPath.c_str(), mode) == 0 || (errno == EEXIST && IsDir(strPath));
}

// A trash directory of ours with files/ and info/ in it, made as needed.
bool ReadyTrash(const std::string& strTrash) {
  return MakeDirs(strTrash, 0700) && MakeDirs(strTrash + "/files", 0700) && MakeDirs(strTrash + "/info", 0700);
}

// The highest directory above strDir on the same file system.
std::string TopDirOf(const std::string& strDir) {
  struct stat st;
  if (stat(strDir.c_str(), &st) != 0) return std::string();
  std::string strTop = strDir;
  while (strTop != "/") {
    const std::string strParent = DirOf(strTop);
    struct stat parent;
    // A change of st_dev marks a mount point. With a volume mounted at /mnt/usb, /mnt/usb/docs
    // climbs to /mnt/usb and stops, because /mnt is on another device.
    if (stat(strParent.c_str(), &parent) != 0 || parent.st_dev != st.st_dev) break;
    strTop = strParent;
  }
  return strTop;
}

// $topdir/.Trash/$uid when $topdir/.Trash is usable for it (a directory, no
// link, the sticky bit set), else $topdir/.Trash-$uid; bMake makes the one
// chosen. Empty when neither can be used.
std::string TopTrashOf(const std::string& strTop, bool bMake) {
  const std::string strUid = std::to_string((unsigned long)getuid());
  struct stat st;
  const std::string strShared = Join(strTop, ".Trash");
  if (IsDir(strShared, &st) && (st.st_mode & S_ISVTX)) {
    const std::string strOwn = strShared + "/" + strUid;
    struct stat own;
    if (bMake) ReadyTrash(strOwn);
    // The result of ReadyTrash is not used; what counts is that the directory now exists, is no
    // link and belongs to this user. Otherwise the .Trash-$uid form below is tried.
    if (IsDir(strOwn, &own) && own.st_uid == getuid()) return strOwn;
  }
  const std::string strOwn = Join(strTop, ".Trash-" + strUid);
  if (bMake) ReadyTrash(strOwn);
  struct stat own;
  if (IsDir(strOwn, &own) && own.st_uid == getuid()) return strOwn;
  return std::string();
}

// The directory that relative paths of a trash's info files start from: the
// top of its file system for a $topdir trash; empty for the home trash.
std::string BaseOfTrash(const std::string& strTrash) {
  // The kind of trash is told from its path alone: /mnt/usb/.Trash-1000 and /mnt/usb/.Trash/1000
  // both give /mnt/usb, and a path of neither form counts as the home trash.
  const std::string strName = BaseOf(strTrash);
  if (strName.rfind(".Trash-", 0) == 0) return DirOf(strTrash);
  if (BaseOf(DirOf(strTrash)) == ".Trash") return DirOf(DirOf(strTrash));
  return std::string();
}

std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm {};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &tm);
  return text;
}

// Name number n of a file in a trash: the name itself, then "stem.n.ext".
std::string NumberedName(const std::string& strName, int n) {
  // For n = 2, "a.tif" becomes "a.2.tif" and "a.tar.gz" becomes "a.tar.2.gz". A name with no dot,
  // or only a leading one, gets the number at its end: ".profile.2".
  if (n == 1) return strName;
  const size_t dot = strName.rfind('.');
  if (dot == std::string::npos || dot == 0) return strName + "." + std::to_string(n);
  return strName.substr(0, dot) + "." + std::to_string(n) + strName.substr(dot);
}

// Reads Path and DeletionDate of an info file; false when it is no info file.
bool ReadInfo(const std::string& strFile, std::string& strPath, std::string& strDeleted) {
  std::ifstream in(strFile);
  if (!in) return false;
  std::string line;
  bool bGroup = false, bPath = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Keys count only inside this group; lines before it or under another heading are skipped.
      bGroup = line == "[Trash Info]";
      continue;
    }
    if (!bGroup) continue;
    // A later Path line replaces an earlier one, and a malformed escape in it makes the whole info
    // file fail.
    if (line.rfind("Path=", 0) == 0) bPath = DecodeTrashPath(line.substr(5), strPath);
    if (line.rfind("DeletionDate=", 0) == 0) strDeleted = line.substr(13);
  }
  // A missing DeletionDate is accepted and leaves strDeleted as the caller passed it.
  return bPath && !strPath.empty();
}

// Renames without replacing what is there.
int RenameNoReplace(const std::string& strFrom, const std::string& strTo) {
  // With the flag, the kernel checks for the target and renames in one step, so no file can slip
  // in between. EEXIST goes back to the caller, and only an unsupported flag or call leads to the
  // fallback.
  if (renameat2(AT_FDCWD, strFrom.c_str(), AT_FDCWD, strTo.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: the name was checked just before.
  if (Exists(strTo)) return EEXIST;
  return rename(strFrom.c_str(), strTo.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string EncodeTrashPath(const std::string& strPath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: for 0xC3 the shift below gives 12, whereas a negative char would
  // index outside kHex.
  for (unsigned char c : strPath) {
    const bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::strchr("/-_.~!*'()", c) != nullptr;
    // strchr also finds the terminating null of its string, so a zero byte would pass as plain
    // without this test.
    if (bPlain && c != 0) {
      out += (char)c;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// On false, strPath holds whatever was decoded before the bad escape.
bool DecodeTrashPath(const std::string& strEncoded, std::string& strPath) {
  strPath.clear();
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < strEncoded.size(); ++i) {
    if (strEncoded[i] != '%') {
      strPath += strEncoded[i];
      continue;
    }
    // Two digits must follow the percent sign. In "/x/%2" it stands at index 3 of 5 characters, so
    // 3 + 2 >= 5 refuses it before any read past the end.
    if (i + 2 >= strEncoded.size() || hex(strEncoded[i + 1]) < 0 || hex(strEncoded[i + 2]) < 0) return false;
    const char c = (char)(hex(strEncoded[i + 1]) * 16 + hex(strEncoded[i + 2]));
    // A null byte would cut the path short once it is passed on as a C string.
    if (c == '\0') return false;
    strPath += c;
    i += 2;
  }
  return true;
}

std::vector<std::string> TrashDirsFor(const std::string& strDir) {
  std::vector<std::string> dirs;
  const std::string strData = DataHome();
  const std::string strHome = strData.empty() ? std::string() : strData + "/Trash";
  if (!strHome.empty() && IsDir(strHome)) dirs.push_back(strHome);
  const std::string strTop = TopDirOf(strDir.empty() ? std::string("/") : strDir);
  if (!strTop.empty()) {
    // With bMake false, a mere search creates no directories.
    const std::string strTopTrash = TopTrashOf(strTop, false);
    if (!strTopTrash.empty() && strTopTrash != strHome) dirs.push_back(strTopTrash);
  }
  return dirs;
}

bool MoveToTrash(const std::string& strPath, TrashEntry& entry, std::string& error) {
  struct stat st;
  // lstat makes a symbolic link count as itself: the link is what gets trashed, and its own device
  // chooses the trash.
  if (lstat(strPath.c_str(), &st) != 0) {
    error = strPath + ": " + Cause(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = strPath + ": a directory, not a file";
    return false;
  }
  // The trash of the file's own file system: trashing stays a rename.
  std::string strTrash;
  const std::string strData = DataHome();
  struct stat data;
  // The data directory has to exist before stat can tell its device, so it is made first, even if
  // it then turns out to lie on another file system. Trash is made in it only when the devices
  // match.
  if (!strData.empty() && MakeDirs(strData, 0700) && stat(strData.c_str(), &data) == 0 && data.st_dev == st.st_dev &&
      ReadyTrash(strData + "/Trash")) {
    strTrash = strData + "/Trash";
  } else {
    const std::string strTop = TopDirOf(DirOf(strPath));
    if (!strTop.empty()) strTrash = TopTrashOf(strTop, true);
  }
  // TopTrashOf does not report whether files/ and info/ could be made, so this second ReadyTrash
  // decides it.
  if (strTrash.empty() || !ReadyTrash(strTrash)) {
    error = strPath + ": no trash can be used on its file system";
    return false;
  }
  const std::string strBase = BaseOfTrash(strTrash);
  std::string strRecorded = strPath;
  // With base /mnt/usb, /mnt/usb/docs/a.tif is recorded as docs/a.tif. The slash added to the
  // prefix keeps /mnt/usb2 from matching.
  if (!strBase.empty() && strPath.rfind(strBase == "/" ? "/" : strBase + "/", 0) == 0)
    strRecorded = strPath.substr(strBase == "/" ? 1 : strBase.size() + 1);
  const std::string strDeleted = Now();
  const std::string strInfo = "[Trash Info]\nPath=" + EncodeTrashPath(strRecorded) + "\nDeletionDate=" + strDeleted + "\n";
  const std::string strName = BaseOf(strPath);
  for (int n = 1; n < 100000; ++n) {
    const std::string strCandidate = NumberedName(strName, n);
    const std::string strInfoFile = strTrash + "/info/" + strCandidate + ".trashinfo";
    // The info file, made exclusively, reserves the name in this trash.
    const int fd = open(strInfoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // The number is taken by another entry, so the next is tried; other errors would recur with
      // each name and end the call.
      if (errno == EEXIST) continue;
      error = strPath + ": cannot be moved to the trash " + strTrash + ": " + Cause(errno);
      return false;
    }
    const std::string strTarget = strTrash + "/files/" + strCandidate;
    // A short write counts as a failure too, since a cut-off info file would lose the path or the
    // date.
    bool bWritten = write(fd, strInfo.data(), strInfo.size()) == (ssize_t)strInfo.size();
    // errno is saved here because close and unlink may overwrite it.
    const int nWriteErr = errno;
    // close stands first so that the descriptor is released even when the write failed.
    bWritten = close(fd) == 0 && bWritten;
    if (!bWritten) {
      unlink(strInfoFile.c_str());
      error = strPath + ": cannot be moved to the trash " + strTrash + ": " + Cause(nWriteErr);
      return false;
    }
    const int nErr = RenameNoReplace(strPath, strTarget);
    if (nErr == EEXIST) {
      // A file without its info file holds the name; try the next one.
      unlink(strInfoFile.c_str());
      continue;
    }
    if (nErr != 0) {
      // Removing the info file frees the reserved name and leaves no entry without a file.
      unlink(strInfoFile.c_str());
      error = strPath + ": cannot be moved to the trash: " + Cause(nErr);
      return false;
    }
    entry.strTrashDir = strTrash;
    entry.strName = strCandidate;
    entry.strOriginal = strPath;
    entry.strDeleted = strDeleted;
    return true;
  }
  error = strPath + ": the trash holds too many files of that name";
  return false;
}

bool FindInTrash(const std::string& strDir, const std::string& strName, TrashEntry& entry, bool bAnyDirectory) {
  const std::string strWanted = qd::FoldCase(strName);
  bool bFound = false;
  for (const std::string& strTrash : TrashDirsFor(strDir)) {
    const std::string strBase = BaseOfTrash(strTrash);
    DIR* pDir = opendir((strTrash + "/info").c_str());
    if (pDir == nullptr) continue;
    while (struct dirent* pEntry = readdir(pDir)) {
      const std::string strInfoName = pEntry->d_name;
      const std::string kSuffix = ".trashinfo";
      // The <= also drops a file named just ".trashinfo", which would leave an empty name under
      // files/.
      if (strInfoName.size() <= kSuffix.size() ||
          strInfoName.compare(strInfoName.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        continue;
      std::string strOriginal, strDeleted;
      if (!ReadInfo(strTrash + "/info/" + strInfoName, strOriginal, strDeleted)) continue;
      // ReadInfo returns true only for a path that is not empty, so there is a first character to
      // test.
      if (strOriginal[0] != '/') {
        if (strBase.empty()) continue;  // the home trash holds absolute paths only
        strOriginal = Join(strBase, strOriginal);
      }
      if (qd::FoldCase(BaseOf(strOriginal)) != strWanted) continue;
      // Only the file name is compared with case folded; the directory must match strDir exactly.
      if (!bAnyDirectory && DirOf(strOriginal) != strDir) continue;
      const std::string strFileName = strInfoName.substr(0, strInfoName.size() - kSuffix.size());
      if (!Exists(strTrash + "/files/" + strFileName)) continue;
      // Dates in this fixed form sort as text in order of time, an empty one lowest; on a tie the
      // entry found first stays. bFound is tested first because entry may still hold the caller's
      // old values.
      if (bFound && strDeleted <= entry.strDeleted) continue;
      entry = {strTrash, strFileName, strOriginal, strDeleted};
      bFound = true;
    }
    closedir(pDir);
  }
  return bFound;
}

bool RestoreFromTrash(const TrashEntry& entry, std::string& error) {
  // This check and the next give a clear message; RenameNoReplace still guards against a file that
  // appears in between.
  if (Exists(entry.strOriginal)) {
    error = entry.strOriginal + ": a file of that name is there already";
    return false;
  }
  if (!IsDir(DirOf(entry.strOriginal))) {
    error = entry.strOriginal + ": its directory is gone";
    return false;
  }
  const int nErr = RenameNoReplace(entry.strTrashDir + "/files/" + entry.strName, entry.strOriginal);
  if (nErr != 0) {
    error = entry.strOriginal + ": cannot be brought back from the trash: " + Cause(nErr);
    return false;
  }
  // The info file goes last, so a failed rename leaves the entry whole. Should it stay behind,
  // FindInTrash skips it for want of its file.
  unlink((entry.strTrashDir + "/info/" + entry.strName + ".trashinfo").c_str());
  return true;
}

}  // namespace qdhost
