// Utility library, part 4: the product log (QDDB.log) and the thumbnail
// log (QDThumb.log). A thumbnail pass writes a line per decision for every
// file, so lines are gathered in memory and written by one flusher thread:
// when 64 KiB are pending, once a second, on FlushQDLogs and at unload.
// Each write opens the file for appending and closes it again, so a log
// directory changed by a setting takes effect at the next write and no
// descriptor is held.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/qdcommon/QDCommon.h"
#include "platform/qdcommon/QDCommonInternal.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/RegularFile.h"

namespace {

constexpr size_t kFlushThreshold = 64 * 1024;

bool SwitchedOff(const char* setting) {
  std::optional<std::string> v = qd::win32::GetEnvSetting(setting);
  return v && (*v == "0" || *v == "off" || *v == "OFF" || *v == "no" || *v == "false");
}

// The host directory of the logs, created; empty when none can be had.
std::string LogDirectory() {
  std::string win;
  if (qd::common::SettingPath("QDDB_LOG_DIR", win)) {
    std::string host;
    if (!qd::common::HostPath(win.c_str(), host)) return std::string();
    MakeFullDirPath(win.c_str());
    return host;
  }
  std::optional<std::string> state = qd::win32::GetEnvSetting("XDG_STATE_HOME");
  if (state && !state->empty() && (*state)[0] == '/') {
    std::string dir = *state + "/quilldesk/log";
    std::string winDir;
    // Through the drive map when it covers the directory, so that the
    // creation follows the same rules as every other directory.
    if (qd::win32::ToWindowsPath(dir, winDir) && MakeFullDirPath(winDir.c_str())) return dir;
    return std::string();
  }
  char data[QD_MAX_PATH];
  if (GetQDFilePath(0, data)) {
    std::string logWin = std::string(data) + "\\Log";
    std::string host;
    if (MakeFullDirPath(logWin.c_str()) && _IsPathWriteable(logWin.c_str()) &&
        qd::common::HostPath(logWin.c_str(), host))
      return host;
  }
  // A data directory that cannot be written (a read-only medium) is when
  // the log matters most: it goes to the per-user state directory then.
  std::optional<std::string> home = qd::win32::GetEnvSetting("HOME");
  if (!home || home->empty() || (*home)[0] != '/') return std::string();
  std::string dir = *home + "/.local/state/quilldesk/log";
  std::string winDir;
  if (qd::win32::ToWindowsPath(dir, winDir) && MakeFullDirPath(winDir.c_str())) return dir;
  return std::string();
}

class CLogFile {
 public:
  CLogFile(const char* fileName, const char* offSetting) : m_fileName(fileName), m_offSetting(offSetting) {}

  // Returns true when the pending text passed the threshold.
  bool Append(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_cs);
    m_pending += line;
    return m_pending.size() >= kFlushThreshold;
  }

  void Flush() {
    // One writer at a time keeps the file's lines in the order they came.
    std::lock_guard<std::mutex> writeLock(m_writeCs);
    std::string text;
    {
      std::lock_guard<std::mutex> lock(m_cs);
      text.swap(m_pending);
    }
    if (text.empty()) return;
    std::string dir = LogDirectory();
    if (dir.empty()) return;  // no log directory: the lines are dropped
    std::string path = dir + "/" + m_fileName;
    // Never anything but a regular file: a FIFO at the log's name would
    // hold every logging thread until a reader came.
    const int fd = qd::win32::OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0) return;
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += (size_t)n;
    }
    ::close(fd);
  }

  bool Enabled() const { return !SwitchedOff(m_offSetting); }

 private:
  const char* const m_fileName;
  const char* const m_offSetting;
  std::mutex m_cs;       // guards m_pending
  std::mutex m_writeCs;  // held while a batch goes to the file
  std::string m_pending;
};

CLogFile g_productLog("QDDB.log", "QDDB_LOG");
CLogFile g_thumbLog("QDThumb.log", "QDDB_THUMB_LOG");

// The flusher thread, started with the first line. Its destructor runs when
// the library is unloaded or the process exits, and writes what is left.
class CLogFlusher {
 public:
  ~CLogFlusher() {
    {
      std::lock_guard<std::mutex> lock(m_cs);
      m_bStop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
    g_productLog.Flush();
    g_thumbLog.Flush();
  }

  void Wake(bool urgent) {
    std::lock_guard<std::mutex> lock(m_cs);
    if (!m_thread.joinable() && !m_bStop) m_thread = std::thread([this] { Run(); });
    if (urgent) {
      m_bUrgent = true;
      m_cv.notify_all();
    }
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_cs);
    while (!m_bStop) {
      m_cv.wait_for(lock, std::chrono::seconds(1), [this] { return m_bStop || m_bUrgent; });
      m_bUrgent = false;
      lock.unlock();
      g_productLog.Flush();
      g_thumbLog.Flush();
      lock.lock();
    }
  }

  std::mutex m_cs;  // guards the members below
  std::condition_variable m_cv;
  std::thread m_thread;
  bool m_bStop = false;
  bool m_bUrgent = false;
};

CLogFlusher g_flusher;

std::string FormatLine(LPCTSTR lpszSource, const void* pObject, LPCTSTR lpszMessage, DWORD dwError) {
  using namespace std::chrono;
  system_clock::time_point now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  int ms = (int)(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char head[96];
  std::snprintf(head, sizeof(head), "%04d-%02d-%02d %02d:%02d:%02d.%03d [%ld] ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, (long)syscall(SYS_gettid));
  std::string line(head);
  if (pObject) {
    char obj[32];
    std::snprintf(obj, sizeof(obj), "[%p] ", pObject);
    line += obj;
  }
  if (lpszSource && *lpszSource) {
    line += '[';
    line += lpszSource;
    line += "] ";
  }
  if (lpszMessage) line += lpszMessage;
  if (dwError) {
    char err[32];
    std::snprintf(err, sizeof(err), " (error 0x%x)", (unsigned)dwError);
    line += err;
  }
  line += '\n';
  return line;
}

void Write(CLogFile& log, LPCTSTR lpszSource, const void* pObject, LPCTSTR lpszMessage, DWORD dwError) {
  if (!log.Enabled()) return;
  bool full = log.Append(FormatLine(lpszSource, pObject, lpszMessage, dwError));
  g_flusher.Wake(full);
}

}  // namespace

void WriteLog(LPCTSTR lpszSource, const void* pObject, LPCTSTR lpszMessage, DWORD dwError) {
  Write(g_productLog, lpszSource, pObject, lpszMessage, dwError);
}

void WriteThumbLog(LPCTSTR lpszSource, const void* pObject, LPCTSTR lpszMessage, DWORD dwError) {
  Write(g_thumbLog, lpszSource, pObject, lpszMessage, dwError);
}

void FlushQDLogs() {
  g_productLog.Flush();
  g_thumbLog.Flush();
}

BOOL GetQDLogDirectory(CString& strDir) {
  strDir.Empty();
  const std::string host = LogDirectory();
  std::string win;
  if (host.empty() || !qd::win32::ToWindowsPath(host, win)) return FALSE;
  strDir = win.c_str();
  DelLastBackslash(strDir);
  return TRUE;
}
