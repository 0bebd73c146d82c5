// The --timeout watchdog; see RunWatchdog.h.
#include "host/RunWatchdog.h"

#include <cstdio>
#include <cstdlib>

#include "platform/qdcommon/QDCommon.h"

namespace qdhost {

CRunWatchdog::CRunWatchdog(Clock::time_point start, double dSeconds, std::string strOption, double dGraceSeconds)
    : m_deadline(start + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(dSeconds + dGraceSeconds))),
      m_dSeconds(dSeconds),
      m_strOption(std::move(strOption)),
      m_thread([this] { Watch(); }) {}

CRunWatchdog::~CRunWatchdog() {
  Disarm();
  if (m_thread.joinable()) m_thread.join();
}

void CRunWatchdog::Disarm() {
  {
    std::lock_guard<std::mutex> lock(m_cs);
    m_bDisarmed = true;
  }
  m_cv.notify_all();
}

std::string CRunWatchdog::LineFor(const std::string& strOption, double dSeconds, const char* pszPhase) {
  char text[256];
  std::snprintf(text, sizeof(text), "--timeout %s: the run did not finish within %g s (%s); ended",
                strOption.c_str(), dSeconds, pszPhase ? pszPhase : "working");
  return text;
}

void CRunWatchdog::Watch() {
  {
    std::unique_lock<std::mutex> lock(m_cs);
    if (m_cv.wait_until(lock, m_deadline, [this] { return m_bDisarmed; })) return;
  }
  const std::string line = "qdhost: " + LineFor(m_strOption, m_dSeconds, m_pszPhase.load()) + "\n";
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // The logs' pending lines are what a user would send with a report; but
  // a thread stuck in a log write must not hold the exit too, so the flush
  // gets a second of its own.
  std::mutex flushCs;
  std::condition_variable flushed;
  bool bFlushed = false;
  std::thread([&] {
    FlushQDLogs();
    std::lock_guard<std::mutex> lock(flushCs);
    bFlushed = true;
    flushed.notify_all();
  }).detach();
  {
    std::unique_lock<std::mutex> lock(flushCs);
    flushed.wait_for(lock, std::chrono::seconds(1), [&] { return bFlushed; });
  }
  // No destructors, no exit handlers: the threads they would wait for are
  // the ones that hang.
  std::_Exit(1);
}

}  // namespace qdhost
