// Profile files: the line model, the reads with the Windows buffer rules,
// and the writes through a temporary file renamed over the old one. See
// Profile.h for the contract.
#include "platform/win32/Profile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/base/CaseFold.h"
#include "platform/win32/DriveMap.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/LastError.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/Syscalls.inc"

namespace qd::win32 {
namespace {

// Guards every profile call of the process, reads included, so a read never
// interleaves with the read-modify-write of another thread.
std::mutex g_profileMutex;

// Larger files are no settings file; refusing them keeps a stray path from
// pulling gigabytes into memory.
constexpr size_t kMaxProfileBytes = 16u << 20;

// Key is the kind for whatever is not blank, a header or a ';' comment, so a line without '=' is a
// Key too.
enum class LineKind { Blank, Comment, Section, Key };

// One line in two forms: strText is what gets written back, the other fields serve lookup. Lines
// that no write touches therefore keep their spacing and comments.
struct Line {
  std::string strText;  // the raw line without its line break
  LineKind eKind = LineKind::Blank;
  std::string strName;   // section or key name, trimmed
  std::string strValue;  // key value, trimmed
  // Tells "name=" from a bare "name"; both have an empty strValue, but GetPrivateProfileSection
  // lists them differently.
  bool bHasValue = false;
};

// The whole file in order. One line break serves all lines, so a file with mixed breaks becomes
// uniform when it is saved; a new file starts with CRLF and no byte order mark.
struct Document {
  std::vector<Line> lines;
  std::string strEol = "\r\n";
  bool bBom = false;
};

std::string Trim(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r')) --last;
  return std::string(text.substr(first, last - first));
}

Line ParseLine(std::string text) {
  Line line;
  line.strText = std::move(text);
  std::string trimmed = Trim(line.strText);
  if (trimmed.empty()) return line;
  if (trimmed[0] == '[') {
    line.eKind = LineKind::Section;
    size_t close = trimmed.find(']');
    // Text after the first ']' is ignored and a missing ']' lets the name run to the end: "[ Main
    // ] x" and "[Main" both give Main.
    line.strName = Trim(std::string_view(trimmed).substr(1, close == std::string::npos ? std::string::npos : close - 1));
  } else if (trimmed[0] == ';') {
    line.eKind = LineKind::Comment;
  } else {
    line.eKind = LineKind::Key;
    // The first '=' splits, so "F = a=b" has the name F and the value a=b.
    size_t eq = trimmed.find('=');
    if (eq == std::string::npos) {
      line.strName = trimmed;
    } else {
      line.strName = Trim(std::string_view(trimmed).substr(0, eq));
      line.strValue = Trim(std::string_view(trimmed).substr(eq + 1));
      line.bHasValue = true;
    }
  }
  return line;
}

// Refuses control bytes other than the listed ones, NUL included. Bytes from 0x80 up pass, so the
// check does not depend on the encoding of the text.
bool IsText(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v' && c != 0x1a) return false;
  }
  return true;
}

// A write may create a Missing file but must not replace a NotText or Error one; the reads treat
// all three as a file without content.
enum class LoadResult { Ok, Missing, NotText, Error };

// Reads a host file into the line model. Error leaves errno set.
LoadResult LoadDocument(const std::string& hostPath, Document& doc) {
  // A FIFO, socket or device at the name is no text (and is never opened).
  int fd = OpenRegularFile(hostPath, O_RDONLY, 0);
  if (fd < 0) return errno == ENOENT ? LoadResult::Missing : errno == ENXIO ? LoadResult::NotText : LoadResult::Error;
  struct stat st;
  if (sys::Fstat(fd, &st) != 0) {
    // Close may change errno, which the caller still needs for its message.
    int err = errno;
    sys::Close(fd);
    errno = err;
    return LoadResult::Error;
  }
  // The size is checked before reading to turn a huge file away early; the loop checks again,
  // since the file can grow meanwhile.
  if (!S_ISREG(st.st_mode) || (size_t)st.st_size > kMaxProfileBytes) {
    sys::Close(fd);
    return S_ISDIR(st.st_mode) ? (errno = EISDIR, LoadResult::Error) : LoadResult::NotText;
  }
  std::string bytes;
  char chunk[8192];
  for (;;) {
    ssize_t n = sys::Read(fd, chunk, sizeof(chunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      sys::Close(fd);
      errno = err;
      return LoadResult::Error;
    }
    if (n == 0) break;
    bytes.append(chunk, (size_t)n);
    if (bytes.size() > kMaxProfileBytes) {
      sys::Close(fd);
      return LoadResult::NotText;
    }
  }
  sys::Close(fd);
  // The mark is removed before parsing; left in place, it would hide the '[' of a header on the
  // first line and make that line a key. doc.bBom puts it back on saving.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    doc.bBom = true;
    bytes.erase(0, 3);
  }
  if (!IsText(bytes)) return LoadResult::NotText;
  size_t firstLf = bytes.find('\n');
  // The first line break decides for the file: "a\nb\r\n" counts as LF. Without any break CRLF is
  // taken.
  doc.strEol = (firstLf == std::string::npos || (firstLf > 0 && bytes[firstLf - 1] == '\r')) ? "\r\n" : "\n";
  size_t pos = 0;
  // A final line break opens no further line: "a\n" gives one line. Serialize ends each line with
  // a break, so a last line without one gains it on the next save.
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string text = bytes.substr(pos, end - pos);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    doc.lines.push_back(ParseLine(std::move(text)));
    pos = end + 1;
  }
  return LoadResult::Ok;
}

// The index of the first header of `section`, or -1.
int FindSection(const Document& doc, std::string_view section) {
  // Names are compared trimmed and without regard to case, so " main " finds [MAIN]. Of several
  // sections with one name the first is used.
  std::string folded = FoldCase(Trim(section));
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    if (doc.lines[i].eKind == LineKind::Section && FoldCase(doc.lines[i].strName) == folded) return (int)i;
  }
  return -1;
}

// One past the last line of the section whose header is at `header`.
size_t SectionEnd(const Document& doc, int header) {
  // Stops at the next header or at the end of the file, so the range takes in comments and blank
  // lines too.
  size_t i = (size_t)header + 1;
  while (i < doc.lines.size() && doc.lines[i].eKind != LineKind::Section) ++i;
  return i;
}

// Accepts the -1 of FindSection and returns -1 for it, so callers can chain the two. The first of
// duplicate keys wins.
int FindKey(const Document& doc, int header, std::string_view key) {
  if (header < 0) return -1;
  std::string folded = FoldCase(Trim(key));
  size_t end = SectionEnd(doc, header);
  for (size_t i = (size_t)header + 1; i < end; ++i) {
    if (doc.lines[i].eKind == LineKind::Key && FoldCase(doc.lines[i].strName) == folded) return (int)i;
  }
  return -1;
}

// Takes off one pair of equal quotes, single or double. A lone quote character is shorter than a
// pair and stays.
std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Copies a value with the Windows rule: cut to size - 1, NUL-terminated.
DWORD CopyValue(const std::string& value, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  // The test above keeps size - 1 from wrapping at 0. With size 4, "abcdef" becomes "abc" and the
  // result is 3.
  size_t n = std::min<size_t>(value.size(), size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return (DWORD)n;
}

// Copies a list of names (each followed by NUL, then one more NUL); a list
// that does not fit is cut and still ends with two NULs, giving size - 2.
DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list += '\0';
  }
  // ab and c make a list of 5 bytes, ab NUL c NUL, which needs size 6 with the closing NUL; the
  // result is 5, without that last NUL.
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    // An empty list has no name whose NUL could be the first of the two, so the second is written
    // here if there is room for it.
    if (list.empty() && size >= 2) buffer[1] = '\0';
    return (DWORD)list.size();
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  // With size 5 the list of ab and c keeps 3 bytes, then NULs go to positions 3 and 4, and the
  // result is 3.
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

bool ResolveProfileFile(LPCSTR fileName, HostPathInfo& info) {
  if (fileName == nullptr || fileName[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!ResolvePath(fileName, info)) return false;
  // A root is a directory and has no name from which SaveDocument could build its temporary file.
  if (info.bRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

std::string Serialize(const Document& doc) {
  std::string out;
  if (doc.bBom) out = "\xEF\xBB\xBF";
  for (const Line& line : doc.lines) {
    out += line.strText;
    out += doc.strEol;
  }
  return out;
}

// Writes `doc` to a temporary file beside `info.strHost` and renames it over
// the old file, keeping the old file's mode and DOS attributes.
bool SaveDocument(const HostPathInfo& info, const Document& doc, bool existed) {
  struct stat old;
  unsigned mode = 0666;
  // Only the permission bits are taken, since st_mode also carries the file type.
  if (existed && sys::Stat(info.strHost.c_str(), &old) == 0) mode = old.st_mode & 07777;
  // One generator per thread, so it needs no lock of its own.
  static thread_local std::mt19937_64 rng(std::random_device{}());
  std::string tmp;
  int fd = -1;
  // O_EXCL makes the open fail on a name already in use; only that failure is worth another random
  // name, and others end the loop at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[20];
    std::snprintf(suffix, sizeof(suffix), ".%012llx", (unsigned long long)(rng() & 0xffffffffffffULL));
    // The same directory as the target, because rename cannot cross file systems.
    tmp = info.strParent + "/." + info.strName + suffix + ".tmp";
    // A copy of an existing file is created private and gets the old mode
    // once it is whole; a new file gets the usual creation mode.
    fd = sys::Open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    SetErrorForPath(errno, info);
    return false;
  }
  std::string bytes = Serialize(doc);
  size_t done = 0;
  int err = 0;
  // A write may take fewer bytes than offered, so the loop goes on from where it stopped.
  while (done < bytes.size()) {
    ssize_t n = sys::Write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += (size_t)n;
  }
  // The data must be on disk before the rename, or a crash could leave the name pointing to an
  // incomplete file. From here on each step runs only if err is still 0, so the first error is the
  // one reported.
  if (err == 0 && sys::Fsync(fd) != 0) err = errno;
  if (err == 0 && existed && sys::Fchmod(fd, mode) != 0) err = errno;
  // Closes even after an error, so the descriptor does not leak, but does not overwrite an earlier
  // err.
  if (sys::Close(fd) != 0 && err == 0) err = errno;
  // Must come before the rename, while strHost still names the old file whose attributes are
  // copied.
  if (err == 0 && existed) CopyDosAttributes(info.strHost, tmp);
  // Until this succeeds the old file is unchanged; readers see either the old content or the whole
  // new one.
  if (err == 0 && sys::Rename(tmp.c_str(), info.strHost.c_str()) != 0) err = errno;
  if (err != 0) {
    sys::Unlink(tmp.c_str());
    SetErrorForPath(err, info);
    return false;
  }
  return true;
}

// Refuses names that would read back as something else: a line break makes two lines, ']' ends a
// section name early, '=' splits a key, and a leading '[' or ';' turns a key into a header or a
// comment. An empty section name passes, an empty key does not.
bool IsWritableName(std::string_view name, bool isSection) {
  if (name.find_first_of("\r\n") != std::string_view::npos) return false;
  if (isSection) return name.find(']') == std::string_view::npos;
  return name.find('=') == std::string_view::npos && !Trim(name).empty() && Trim(name)[0] != '[' &&
         Trim(name)[0] != ';';
}

// Cuts a value at its first line break, so that it cannot add lines of its own to the file:
// "a\r\n[x]" becomes "a".
std::string FirstLine(const char* value) {
  std::string_view v(value);
  return std::string(v.substr(0, v.find_first_of("\r\n")));
}

// Loads a document for a write; false with SetLastError when it must not be
// written (unreadable, not text, read-only).
bool LoadForWrite(const HostPathInfo& info, Document& doc, bool& existed) {
  LoadResult result = LoadDocument(info.strHost, doc);
  existed = result != LoadResult::Missing;
  if (result == LoadResult::Error) {
    SetErrorForPath(errno, info);
    return false;
  }
  if (result == LoadResult::NotText) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  if (existed) {
    struct stat st;
    // Checked here because the save replaces the file by rename, which asks for rights on the
    // directory and would not be stopped by a file's own read-only mode.
    if (sys::Stat(info.strHost.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  return true;
}

// Appends a new section header (after a blank line when the file has text).
int AppendSection(Document& doc, std::string_view section) {
  // Returns the index of the header, which comes after the blank line when one is added. An empty
  // document gets no blank line.
  if (!doc.lines.empty() && doc.lines.back().eKind != LineKind::Blank) doc.lines.push_back(Line());
  doc.lines.push_back(ParseLine("[" + Trim(section) + "]"));
  return (int)doc.lines.size() - 1;
}

// Where a new key of the section goes: after its last non-blank line.
size_t InsertionPoint(const Document& doc, int header) {
  // With the header at 0, a key at 1, a blank at 2 and the next header at 3, the result is 2, so
  // the blank still separates the sections. It does not go above the line after the header.
  size_t end = SectionEnd(doc, header);
  while (end > (size_t)header + 1 && doc.lines[end - 1].eKind == LineKind::Blank) --end;
  return end;
}

}  // namespace

// False means that the file could not be loaded; a file without the section gives true and no
// entries. Entries come in file order, duplicates included, with their quotes removed.
bool ReadProfileSection(const std::string& hostFile, std::string_view section,
                        std::vector<std::pair<std::string, std::string>>& entries) {
  entries.clear();
  std::lock_guard<std::mutex> lock(g_profileMutex);
  Document doc;
  if (LoadDocument(hostFile, doc) != LoadResult::Ok) return false;
  int header = FindSection(doc, section);
  if (header < 0) return true;
  size_t end = SectionEnd(doc, header);
  for (size_t i = (size_t)header + 1; i < end; ++i) {
    const Line& line = doc.lines[i];
    if (line.eKind == LineKind::Key) entries.emplace_back(line.strName, Unquote(line.strValue));
  }
  return true;
}

}  // namespace qd::win32

using namespace qd::win32;

// Three requests in one: a NULL section lists the section names, a NULL key lists the keys of the
// section, and otherwise one value is copied. A file that cannot be loaded behaves like an empty
// one.
DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                              LPCSTR fileName) {
  if (buffer == nullptr || size == 0) return 0;
  std::string def = defaultValue ? defaultValue : "";
  while (!def.empty() && def.back() == ' ') def.pop_back();

  std::lock_guard<std::mutex> lock(g_profileMutex);
  HostPathInfo info;
  Document doc;
  // LoadDocument adds lines only after all its checks have passed, so doc is still empty when
  // loaded is false and the code below can use it either way.
  bool loaded = ResolveProfileFile(fileName, info) && LoadDocument(info.strHost, doc) == LoadResult::Ok;
  if (section == nullptr) {
    std::vector<std::string> names;
    for (const Line& line : doc.lines) {
      if (line.eKind == LineKind::Section) names.push_back(line.strName);
    }
    return CopyList(names, buffer, size);
  }
  int header = loaded ? FindSection(doc, section) : -1;
  if (key == nullptr) {
    std::vector<std::string> names;
    if (header >= 0) {
      size_t end = SectionEnd(doc, header);
      for (size_t i = (size_t)header + 1; i < end; ++i) {
        if (doc.lines[i].eKind == LineKind::Key) names.push_back(doc.lines[i].strName);
      }
    }
    return CopyList(names, buffer, size);
  }
  int index = FindKey(doc, header, key);
  if (index < 0) {
    // Set for a missing key, section or file alike, so a caller can tell the default from a stored
    // value that happens to be equal.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyValue(def, buffer, size);
  }
  // Clears an error left by an earlier call, as the two outcomes are told apart by GetLastError.
  SetLastError(ERROR_SUCCESS);
  return CopyValue(Unquote(doc.lines[(size_t)index].strValue), buffer, size);
}

// Takes no lock itself: GetPrivateProfileString does, and g_profileMutex cannot be locked twice by
// one thread.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
  if (section == nullptr || key == nullptr) return (UINT)defaultValue;
  char value[64];
  // A length of 0 means a missing key or an empty value, and both give the default. A value
  // without leading digits, such as abc, gives 0 instead.
  if (GetPrivateProfileString(section, key, "", value, sizeof(value), fileName) == 0) return (UINT)defaultValue;
  const char* p = value;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  // Kept modulo 2^32 at each digit, so long input wraps and 4294967297 gives 1. Reading stops at
  // the first non-digit, so 12ab gives 12.
  uint64_t result = 0;
  while (*p >= '0' && *p <= '9') result = (result * 10 + (uint64_t)(*p++ - '0')) & 0xffffffffu;
  // -5 comes back as 4294967291, which is -5 again when the caller stores it in an INT.
  return (UINT)(negative ? (0u - (uint32_t)result) : (uint32_t)result);
}

namespace {

// WritePrivateProfileString on a resolved file; the caller holds the lock.
BOOL WriteKeyLocked(const HostPathInfo& info, LPCSTR section, LPCSTR key, LPCSTR value) {
  Document doc;
  bool existed = false;
  if (!LoadForWrite(info, doc, existed)) return FALSE;
  int header = FindSection(doc, section);
  // A NULL key deletes the whole section, a NULL value deletes one key. If there is nothing to
  // delete, the call succeeds without rewriting the file.
  if (key == nullptr || value == nullptr) {
    if (header < 0) return TRUE;  // nothing to delete
    if (key == nullptr) {
      // The range runs up to the next header, so the section's comments and trailing blank lines
      // go with it.
      doc.lines.erase(doc.lines.begin() + header, doc.lines.begin() + (long)SectionEnd(doc, header));
    } else {
      int index = FindKey(doc, header, key);
      if (index < 0) return TRUE;
      doc.lines.erase(doc.lines.begin() + index);
    }
    return SaveDocument(info, doc, existed) ? TRUE : FALSE;
  }
  std::string text = Trim(key) + "=" + FirstLine(value);
  if (header < 0) {
    header = AppendSection(doc, section);
    // AppendSection has just put the header on the last line, so the end of the document is inside
    // the new section.
    doc.lines.push_back(ParseLine(text));
  } else if (int index = FindKey(doc, header, key); index >= 0) {
    // The key keeps the spelling it has in the file.
    doc.lines[(size_t)index] = ParseLine(doc.lines[(size_t)index].strName + "=" + FirstLine(value));
  } else {
    // Goes before the blank lines that separate this section from the next.
    doc.lines.insert(doc.lines.begin() + (long)InsertionPoint(doc, header), ParseLine(text));
  }
  return SaveDocument(info, doc, existed) ? TRUE : FALSE;
}

// A NULL key is allowed, as it asks for the section to be deleted and writes no name.
bool IsWritableKey(LPCSTR section, LPCSTR key) {
  return IsWritableName(section, true) && (key == nullptr || IsWritableName(key, false));
}

}  // namespace

namespace qd::win32 {

bool WriteProfileKey(const std::string& hostFile, const char* section, const char* key, const char* value) {
  // Takes an absolute host path, so no drive mapping is involved. The leading '/' also guarantees
  // that rfind below finds a slash.
  if (hostFile.empty() || hostFile[0] != '/' || section == nullptr || !IsWritableKey(section, key)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  HostPathInfo info;
  info.strHost = hostFile;
  const size_t slash = hostFile.rfind('/');
  // /etc/a.ini gives /etc, but /a.ini has its slash at 0 and must give "/", not an empty parent.
  info.strParent = hostFile.substr(0, slash == 0 ? 1 : slash);
  info.strWrittenName = info.strName = hostFile.substr(slash + 1);
  std::lock_guard<std::mutex> lock(g_profileMutex);
  return WriteKeyLocked(info, section, key, value) != FALSE;
}

}  // namespace qd::win32

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  if (section == nullptr) {
    // All NULL is the request to flush a cache, of which there is none.
    if (key == nullptr && value == nullptr) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Names are checked before the lock and the file, so a refused call leaves the file untouched.
  if (!IsWritableKey(section, key)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_profileMutex);
  HostPathInfo info;
  if (!ResolveProfileFile(fileName, info)) return FALSE;
  return WriteKeyLocked(info, section, key, value);
}

// Returns the keys as name=value with the blanks around '=' removed. Quotes around a value stay,
// unlike in GetPrivateProfileString, and comments are left out.
DWORD GetPrivateProfileSection(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName) {
  if (buffer == nullptr || size == 0) return 0;
  std::lock_guard<std::mutex> lock(g_profileMutex);
  std::vector<std::string> lines;
  HostPathInfo info;
  Document doc;
  if (section != nullptr && ResolveProfileFile(fileName, info) && LoadDocument(info.strHost, doc) == LoadResult::Ok) {
    int header = FindSection(doc, section);
    if (header >= 0) {
      size_t end = SectionEnd(doc, header);
      for (size_t i = (size_t)header + 1; i < end; ++i) {
        const Line& line = doc.lines[i];
        if (line.eKind != LineKind::Key) continue;
        lines.push_back(line.bHasValue ? line.strName + "=" + line.strValue : line.strName);
      }
    }
  }
  return CopyList(lines, buffer, size);
}

// Replaces the content of a section with the given lines. NULL data deletes the section; an empty
// list keeps its header and removes the lines below it.
BOOL WritePrivateProfileSection(LPCSTR section, LPCSTR data, LPCSTR fileName) {
  if (section == nullptr || !IsWritableName(section, true)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<Line> content;
  // data is a run of NUL-ended strings closed by an empty one: for a=1 NUL b=2 NUL NUL, p moves 4
  // bytes each time and then meets the last NUL.
  for (const char* p = data; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
    std::string entry = FirstLine(p);
    Line line = ParseLine(entry);
    // A header among the lines would start another section. It is refused before the file is
    // loaded, so nothing is half written.
    if (line.eKind == LineKind::Section) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    content.push_back(std::move(line));
  }
  std::lock_guard<std::mutex> lock(g_profileMutex);
  HostPathInfo info;
  if (!ResolveProfileFile(fileName, info)) return FALSE;
  Document doc;
  bool existed = false;
  if (!LoadForWrite(info, doc, existed)) return FALSE;
  int header = FindSection(doc, section);
  if (data == nullptr) {
    if (header < 0) return TRUE;
    doc.lines.erase(doc.lines.begin() + header, doc.lines.begin() + (long)SectionEnd(doc, header));
    return SaveDocument(info, doc, existed) ? TRUE : FALSE;
  }
  if (header < 0) {
    header = AppendSection(doc, section);
    doc.lines.insert(doc.lines.end(), content.begin(), content.end());
  } else {
    // Blank lines that separate this section from the next one stay.
    size_t end = InsertionPoint(doc, header);
    // The end is at least header + 1, so the range is valid even for an empty section. Comments
    // inside the section go too, and the header's index still holds, as it lies before the range.
    doc.lines.erase(doc.lines.begin() + header + 1, doc.lines.begin() + (long)end);
    doc.lines.insert(doc.lines.begin() + header + 1, content.begin(), content.end());
  }
  return SaveDocument(info, doc, existed) ? TRUE : FALSE;
}

DWORD GetPrivateProfileSectionNames(LPSTR buffer, DWORD size, LPCSTR fileName) {
  return GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, size, fileName);
}
