// vtCDVD.so (see vtCDVD.h): the kernel's CD-ROM file read into a drive list,
// the letters of QDDB_RECORDERS, and the three entries. The list is kept
// from vtCDVDLoad to vtCDVDUnload under one lock.
#include "platform/plugins/vtCDVD/vtCDVD.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Turns the kernel's CD-ROM table and the configured letters into fixed-size records and hands
// them out by index through C entry points. Loading parses into a local list and then puts it in
// place under the lock; the command entry copies one record out under the same lock. Before a
// load, or after an unload, the list is empty and every index is refused. An unreadable or
// malformed file is reported as zero drives, not as an error. The macro keeps the entry names
// unmangled and visible, so they can be looked up by name.
#define VTCDVD_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kKernelFile[] = "/proc/sys/dev/cdrom/info";
// The kernel's file is a few kilobytes; anything larger is no such file.
constexpr size_t kMaxFileBytes = 64 * 1024;

std::mutex s_mutex;
std::vector<VtCdvdDevice> s_devices;  // guarded by s_mutex

// The file's bytes, or false when it is not a regular file or too large.
bool ReadInfoFile(const char* pszPath, std::string& out) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of hanging. The
  // type is then checked on the descriptor, so the file checked is the file read.
  int fd = ::open(pszPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  char buf[4096];
  bool ok = true;
  // Files under /proc report a size of 0, so the text is read until end of file rather than by
  // st_size.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buf, (size_t)n);
    // Checked after appending, so `out` can exceed the limit by up to one buffer, and after a
    // failure it holds partial text the caller must not use.
    if (out.size() > kMaxFileBytes) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

std::vector<std::string> SplitColumns(const std::string& text) {
  std::vector<std::string> columns;
  std::istringstream in(text);
  std::string word;
  while (in >> word) columns.push_back(word);
  return columns;
}

struct Letter {
  char chLetter;
  std::string strDevice;
};

// QDDB_RECORDERS: entries that are no letter A-Z and a device are passed over.
std::vector<Letter> ReadLetters() {
  std::vector<Letter> letters;
  const char* pszValue = std::getenv("QDDB_RECORDERS");
  if (pszValue == nullptr) return letters;
  std::string text(pszValue);
  size_t at = 0;
  // The last item ends at text.size() and moves `at` one past it, which ends the loop. An empty
  // value or a trailing ';' yields one empty item, skipped below.
  while (at <= text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(at, end - at);
    at = end + 1;
    // Three bytes are the least possible: letter, '=' and one byte of device. "R=" fails on
    // length, "RR=/dev/sr0" on its second byte.
    if (item.size() < 3 || item[1] != '=') continue;
    char ch = item[0];
    if (ch >= 'a' && ch <= 'z') ch = (char)(ch - 'a' + 'A');
    if (ch < 'A' || ch > 'Z') continue;
    letters.push_back({ch, item.substr(2)});
  }
  return letters;
}

// Whether a configured device stands for the drive of that kernel name.
bool DeviceNames(const std::string& strDevice, const std::string& strName) {
  if (strDevice == "/dev/" + strName) return true;
  constexpr char kStdio[] = "stdio:";
  if (strDevice.compare(0, sizeof(kStdio) - 1, kStdio) != 0) return false;
  const size_t slash = strDevice.find_last_of('/');
  // "stdio:/tmp/burn/sr0" gives "sr0"; without a slash, all that follows the prefix is the name.
  const std::string strFile = slash == std::string::npos ? strDevice.substr(sizeof(kStdio) - 1) : strDevice.substr(slash + 1);
  return strFile == strName;
}

// Clearing first and copying at most nSize - 1 bytes leaves the field terminated, with no stray
// bytes after the text. nSize must be at least 1.
void CopyCut(char* pDest, size_t nSize, const std::string& str) {
  std::memset(pDest, 0, nSize);
  std::memcpy(pDest, str.data(), std::min(str.size(), nSize - 1));
}

// The drives of the file's text; none when it is malformed.
std::vector<VtCdvdDevice> ParseInfo(const std::string& text) {
  std::vector<std::string> names;
  std::vector<std::string> speeds;
  std::vector<bool> cdWrite, dvdWrite;
  bool bMalformed = false;
  std::istringstream in(text);
  std::string line;
  // Merges the rows of one kind of disc: a drive with 0 for CD-R and 1 for CD-RW counts as a CD
  // writer. The name row must come first, since a flag row is measured against the names read so
  // far.
  auto flags = [&](const std::vector<std::string>& columns, std::vector<bool>& into) {
    if (columns.size() != names.size()) {
      bMalformed = true;
      return;
    }
    if (into.empty()) into.assign(names.size(), false);
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] != "0" && columns[i] != "1") bMalformed = true;
      if (columns[i] == "1") into[i] = true;
    }
  };
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    const std::vector<std::string> columns = SplitColumns(line.substr(colon + 1));
    if (key == "drive name") {
      // A second name row would put the columns already read out of step with the drives.
      if (!names.empty() || columns.empty()) bMalformed = true;
      names = columns;
    } else if (key == "drive speed") {
      if (columns.size() != names.size()) bMalformed = true;
      speeds = columns;
    } else if (key == "Can write CD-R" || key == "Can write CD-RW") {
      flags(columns, cdWrite);
    } else if (key == "Can write DVD-R" || key == "Can write DVD-RAM") {
      flags(columns, dvdWrite);
    }
  }
  std::vector<VtCdvdDevice> devices;
  // One bad row discards the whole file, because columns are matched to drives by position alone.
  if (bMalformed || names.empty()) return devices;
  const std::vector<Letter> letters = ReadLetters();
  for (size_t i = 0; i < names.size(); ++i) {
    // A name of 16 bytes or more is refused, not cut, as a cut name could denote another drive; it
    // empties the whole list.
    if (names[i].size() >= sizeof(VtCdvdDevice::szName)) return {};
    VtCdvdDevice device;
    std::memset(&device, 0, sizeof(device));
    CopyCut(device.szName, sizeof(device.szName), names[i]);
    // DVD is tested first, so a drive that writes both kinds gets type 5. A vector is empty when
    // its rows were absent, hence the check before indexing.
    device.nType = (!dvdWrite.empty() && dvdWrite[i]) ? kVtCdvdDvdWriter
                   : (!cdWrite.empty() && cdWrite[i]) ? kVtCdvdCdWriter
                                                      : kVtCdvdReader;
    if (i < speeds.size()) device.nSpeed = std::atoi(speeds[i].c_str());
    std::string strDevice = "/dev/" + names[i];
    // The first matching entry wins, and its device text replaces the /dev/ path, so a stdio:
    // device is reported as configured.
    for (const Letter& letter : letters) {
      if (!DeviceNames(letter.strDevice, names[i])) continue;
      device.nLetter = letter.chLetter;
      strDevice = letter.strDevice;
      break;
    }
    CopyCut(device.szDevice, sizeof(device.szDevice), strDevice);
    devices.push_back(device);
  }
  return devices;
}

}  // namespace

// An unset or empty QDDB_CDROM_INFO means the kernel's file. Reading and parsing happen before the
// lock is taken, so other entries wait only for the swap. Loading again replaces the list.
VTCDVD_API int vtCDVDLoad() {
  const char* pszFile = std::getenv("QDDB_CDROM_INFO");
  std::string text;
  std::vector<VtCdvdDevice> devices;
  if (ReadInfoFile(pszFile != nullptr && *pszFile != '\0' ? pszFile : kKernelFile, text)) devices = ParseInfo(text);
  std::lock_guard<std::mutex> lock(s_mutex);
  s_devices = std::move(devices);
  return (int)s_devices.size();
}

VTCDVD_API void vtCDVDUnload() {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_devices.clear();
}

VTCDVD_API int vtCDVDExecCommand(int nIndex, void* pRecord, int nCommand) {
  std::lock_guard<std::mutex> lock(s_mutex);
  // The index is checked under the lock, because the list could otherwise change before the copy.
  // pRecord must have room for a whole VtCdvdDevice.
  if (nCommand != 0 || pRecord == nullptr || nIndex < 0 || (size_t)nIndex >= s_devices.size()) return -1;
  std::memcpy(pRecord, &s_devices[(size_t)nIndex], sizeof(VtCdvdDevice));
  return 0;
}
