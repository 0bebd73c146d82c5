// Utility library, part 3: user-visible texts and message boxes. The
// language file is parsed once into a table and parsed again only when the
// chosen file or its modification time changes; every lookup after that is
// a map search under one lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/qdcommon/QDCommon.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommonInternal.h"
#include "platform/ui/UiDriver.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/RegularFile.h"

namespace {

struct LanguageTable {
  std::string hostPath;  // the file parsed; empty before the first load
  long long mtime = -1;  // its modification time then (ns), -1 when missing
  std::map<std::string, std::string> texts;  // folded "section\nkey" -> text
};

std::mutex g_textLock;
LanguageTable& Table() {  // guarded by g_textLock
  static LanguageTable table;
  return table;
}

// A language name is a file name and nothing else: letters, digits, '-'
// and '_'. Anything else would let a setting walk out of the directory.
bool IsLanguageName(const std::string& lang) {
  if (lang.empty() || lang.size() > 32) return false;
  for (unsigned char c : lang)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

std::string LanguageFile() {
  std::optional<std::string> file = qd::win32::GetEnvSetting("QDDB_LANG_FILE");
  if (file && !file->empty()) {
    if ((*file)[0] == '/') return *file;
    std::string host;
    return qd::common::HostPath(file->c_str(), host) ? host : std::string();
  }
  std::string lang = "en";
  std::optional<std::string> chosen = qd::win32::GetEnvSetting("QDDB_LANG");
  if (chosen && IsLanguageName(*chosen)) lang = *chosen;
  std::string dir = qd::common::LibraryDirectory();
  if (dir.empty()) return std::string();
  return dir + "/resources/lang/" + lang + ".ini";
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// "\n" and "\t" in a value stand for a line break and a tab, so that a
// message can span lines in a one-line-per-key file; "\\" is a backslash.
std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char n = value[i + 1];
      if (n == 'n') { out += '\n'; ++i; continue; }
      if (n == 't') { out += '\t'; ++i; continue; }
      if (n == '\\') { out += '\\'; ++i; continue; }
    }
    out += value[i];
  }
  if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
  return out;
}

// The whole of a language file; false when it is no regular file (never
// opened) or cannot be read.
bool ReadTextFile(const std::string& hostPath, std::string& out) {
  const int fd = qd::win32::OpenRegularFile(hostPath, O_RDONLY);
  if (fd < 0) return false;
  char chunk[8192];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(chunk, (size_t)n);
  }
  ::close(fd);
  return ok;
}

void Parse(std::istream& in, std::map<std::string, std::string>& texts) {
  std::string line, section;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line = line.substr(3);
    first = false;
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      section = qd::FoldCase(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || section.empty()) continue;
    std::string key = qd::FoldCase(Trim(line.substr(0, eq)));
    if (key.empty()) continue;
    // The first definition wins, as the profile functions read a file.
    texts.emplace(section + "\n" + key, Unescape(Trim(line.substr(eq + 1))));
  }
}

long long ModTime(const std::string& host) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return -1;
  return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

CString LoadStringFromFile(LPCTSTR lpszSection, LPCTSTR lpszKey, LPCTSTR lpszDefault) {
  CString fallback(lpszDefault ? lpszDefault : "");
  if (!lpszSection || !lpszKey || !*lpszSection || !*lpszKey) return fallback;
  std::string file = LanguageFile();
  std::lock_guard<std::mutex> lock(g_textLock);
  LanguageTable& table = Table();
  long long mtime = file.empty() ? -1 : ModTime(file);
  if (file != table.hostPath || mtime != table.mtime) {
    table.texts.clear();
    table.hostPath = file;
    table.mtime = mtime;
    std::string bytes;
    if (mtime >= 0 && ReadTextFile(file, bytes)) {
      std::istringstream in(bytes);
      Parse(in, table.texts);
    }
  }
  auto it = table.texts.find(qd::FoldCase(lpszSection) + "\n" + qd::FoldCase(lpszKey));
  return it == table.texts.end() ? fallback : CString(it->second);
}

int QDAfxMessageBox(LPCTSTR lpszText, UINT nType, UINT) {
  CString caption = LoadStringFromFile("QDDB", "IDS_APP_TITLE", qd::ui::kDefaultCaption);
  return MessageBox(nullptr, lpszText ? lpszText : "", caption, nType);
}
