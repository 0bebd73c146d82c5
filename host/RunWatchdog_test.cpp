// The --timeout watchdog: past its deadline (and grace) it ends the process
// with status 1 and one line naming the time-out and what the run was
// doing; disarmed in time, it never fires.
#include "host/RunWatchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qdhost {
namespace {

using namespace std::chrono_literals;

TEST(RunWatchdog, TheLineNamesTheTimeoutAndThePhase) {
  EXPECT_EQ(CRunWatchdog::LineFor("10", 10, "reading the folder"),
            "--timeout 10: the run did not finish within 10 s (reading the folder); ended");
  EXPECT_EQ(CRunWatchdog::LineFor("0.5", 0.5, nullptr), "--timeout 0.5: the run did not finish within 0.5 s (working); ended");
}

TEST(RunWatchdogDeathTest, PastTheDeadlineTheProcessEndsWithOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CRunWatchdog watchdog(CRunWatchdog::Clock::now(), 0.1, "0.1", 0.1);
        watchdog.SetPhase("stopping the thumbnail worker: a render did not return");
        // A render that never returns.
        for (;;) std::this_thread::sleep_for(1h);
      },
      ::testing::ExitedWithCode(1),
      "^qdhost: --timeout 0\\.1: the run did not finish within 0\\.1 s \\(stopping the thumbnail worker: a render did "
      "not return\\); ended\n$");
}

TEST(RunWatchdogDeathTest, DisarmedInTimeItNeverFires) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        {
          CRunWatchdog watchdog(CRunWatchdog::Clock::now(), 0.05, "0.05", 0.0);
          watchdog.Disarm();
          std::this_thread::sleep_for(300ms);  // well past its deadline
        }
        std::fputs("survived", stderr);
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "^survived$");
}

}  // namespace
}  // namespace qdhost
