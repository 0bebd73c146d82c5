// CCriticalSection, CSingleLock and CEvent across threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/mfc/CriticalSection.h"
#include "platform/win32/Events.h"

namespace {

constexpr DWORD kDeadlockMs = 20000;

// Whether another thread could take `cs` at once.
bool OtherThreadCanLock(CCriticalSection& cs) {
  BOOL got = FALSE;
  std::thread([&] {
    got = cs.Lock(0);
    if (got) cs.Unlock();
  }).join();
  return got != FALSE;
}

TEST(CriticalSection, IsRecursiveAndHeldUntilTheLastUnlock) {
  CCriticalSection cs;
  ASSERT_TRUE(cs.Lock());
  ASSERT_TRUE(cs.Lock());
  EXPECT_FALSE(OtherThreadCanLock(cs));
  EXPECT_TRUE(cs.Unlock());
  EXPECT_FALSE(OtherThreadCanLock(cs));
  EXPECT_TRUE(cs.Unlock());
  EXPECT_TRUE(OtherThreadCanLock(cs));
  // Unlocking what this thread does not hold fails and breaks nothing.
  EXPECT_FALSE(cs.Unlock());
  ASSERT_TRUE(cs.Lock());
  BOOL otherUnlock = TRUE;
  std::thread([&] { otherUnlock = cs.Unlock(); }).join();
  EXPECT_FALSE(otherUnlock);
  EXPECT_FALSE(OtherThreadCanLock(cs));
  cs.Unlock();
}

TEST(CriticalSection, TimedLockGivesUp) {
  CCriticalSection cs;
  cs.Lock();
  BOOL got = TRUE;
  std::thread([&] { got = cs.Lock(20); }).join();
  EXPECT_FALSE(got);
  cs.Unlock();
}

TEST(SingleLock, ReleasesOnDestructionAndLocksOnce) {
  CCriticalSection cs;
  {
    CSingleLock lock(&cs, TRUE);
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_TRUE(lock.Lock());  // held already: not taken twice
    EXPECT_FALSE(OtherThreadCanLock(cs));
  }
  EXPECT_TRUE(OtherThreadCanLock(cs));
  {
    CSingleLock lock(&cs);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.Unlock());
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(OtherThreadCanLock(cs));
    EXPECT_TRUE(lock.Unlock());  // nothing held: fine
  }
  CSingleLock none(nullptr, TRUE);
  EXPECT_FALSE(none.IsLocked());
  EXPECT_FALSE(none.Lock());
}

TEST(SingleLock, SerialisesWritersOfSharedState) {
  // As the file recordset's lock does for the host and the thumbnail worker.
  CCriticalSection cs;
  long total = 0;  // guarded by cs
  constexpr int kThreads = 4, kRounds = 5000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        CSingleLock lock(&cs, TRUE);
        CSingleLock nested(&cs, TRUE);  // recursion inside one operation
        long v = total;
        total = v + 1;
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(total, (long)kThreads * kRounds);
}

TEST(Event, LocksThroughCSingleLock) {
  CEvent event(FALSE, TRUE);
  ASSERT_NE((HANDLE)event, nullptr);
  CSingleLock lock(&event);
  EXPECT_FALSE(lock.Lock(0));
  std::thread([&] { event.SetEvent(); }).join();
  EXPECT_TRUE(lock.Lock(kDeadlockMs));
  EXPECT_TRUE(lock.Unlock());
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // manual: still set
  event.ResetEvent();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

}  // namespace
