// The run's last resort for --timeout. The wait for thumbnails ends at the
// deadline by itself and stops the worker, which finishes the file in
// hand first; but a render that never returns (a renderer loaded by name
// that hangs, a file system that stops answering) would hold that stop,
// and the folder's load, for ever. The watchdog is a thread that, when the
// deadline and a short grace have passed and the command has not disarmed
// it, prints one line naming the time-out and what the run was doing,
// flushes the logs as far as it can, and ends the process with exit
// status 1.
//
// One watchdog per command, made and disarmed on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qdhost {

class CRunWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // How long the orderly stop may take past the deadline: the worker ends
  // the file it renders, which takes well under this unless it hangs.
  static constexpr double kGraceSeconds = 2.0;

  // Arms the watchdog for `dSeconds` from `start`, plus `dGraceSeconds`.
  // `strOption` is the time-out as the user gave it ("10"), for the line.
  CRunWatchdog(Clock::time_point start, double dSeconds, std::string strOption,
               double dGraceSeconds = kGraceSeconds);
  // Disarms and joins.
  ~CRunWatchdog();
  CRunWatchdog(const CRunWatchdog&) = delete;
  CRunWatchdog& operator=(const CRunWatchdog&) = delete;

  // What the run is doing now, named in the line ("reading the folder"); a
  // string literal. Any thread.
  void SetPhase(const char* pszPhase) { m_pszPhase.store(pszPhase, std::memory_order_release); }
  // The run is past everything a render could hold: the watchdog will not
  // fire. Main thread.
  void Disarm();

  // The line the watchdog prints, without the "qdhost: " prefix (tests).
  static std::string LineFor(const std::string& strOption, double dSeconds, const char* pszPhase);

 private:
  void Watch();

  const Clock::time_point m_deadline;  // start + time-out + grace
  const double m_dSeconds;             // the time-out itself
  const std::string m_strOption;       // as typed
  std::atomic<const char*> m_pszPhase{"opening the folder"};
  std::mutex m_cs;
  std::condition_variable m_cv;  // signalled by Disarm
  bool m_bDisarmed = false;      // guarded by m_cs
  std::thread m_thread;          // last: starts once the fields above are made
};

}  // namespace qdhost
