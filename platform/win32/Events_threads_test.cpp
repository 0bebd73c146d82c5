// Events, waits and threads: named events shared by name, manual and auto
// reset, time-outs, waits on several objects, thread handles, suspended
// start and priorities.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/win32/Events.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Threads.h"

namespace {

// Generous bound for anything that must happen; only a deadlock reaches it.
constexpr DWORD kDeadlockMs = 20000;

// Runs `fn` on a thread of this layer and returns its handle.
template <class F>
HANDLE StartThread(F* fn, DWORD flags = 0, DWORD* id = nullptr) {
  // The captureless lambda becomes a plain thread procedure, and the callable travels through the
  // LPVOID parameter as a bare pointer. Nothing is copied, so `*fn` must outlive the thread: the
  // tests wait for the thread before their local lambda goes out of scope.
  return CreateThread(
      nullptr, 0, [](LPVOID p) -> DWORD { return (*static_cast<F*>(p))(); }, fn, flags, id);
}

// Three handles to one event are used in turn to set, reset and test it, so a state kept per
// handle instead of per event would show.
TEST(Events, NamedEventIsSharedByNameAndForgottenWithItsLastHandle) {
  HANDLE first = CreateEvent(nullptr, TRUE, FALSE, "FIOMULITTHREAD");
  ASSERT_NE(first, nullptr);
  // The second creation's arguments do not apply: it opens the same event.
  HANDLE second = CreateEvent(nullptr, FALSE, TRUE, "FIOMULITTHREAD");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // Had the second call's initial state of TRUE been applied, this would be WAIT_OBJECT_0.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
  HANDLE opened = OpenEvent(EVENT_ALL_ACCESS, FALSE, "FIOMULITTHREAD");
  ASSERT_NE(opened, nullptr);

  ASSERT_TRUE(SetEvent(second));
  // Manual reset, as the first creation said: every handle sees it, twice.
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(opened));
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);

  // Names are case sensitive, and another name is another event.
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "fiomulitthread"), nullptr);
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "CREATEPDFTHUM-none"), nullptr);
  // With no name there is nothing to look up, whereas CreateEvent takes NULL as a request for an
  // unnamed event.
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, nullptr), nullptr);

  // Signalled before the two closes, so that the wait through `opened` shows the state survived
  // them as well as the event.
  SetEvent(first);
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);  // still alive through `opened`
  EXPECT_TRUE(CloseHandle(opened));

  // All handles closed: the name is free and a new event takes its own state.
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "FIOMULITTHREAD"), nullptr);
  // The old event was signalled when its last handle closed, so a time-out on this one shows that
  // it is a new event and not the old one found again.
  HANDLE fresh = CreateEvent(nullptr, TRUE, FALSE, "FIOMULITTHREAD");
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
  CloseHandle(fresh);
}

// Successful creations must store ERROR_SUCCESS, not just leave the last error alone. The creating
// cases read it after CloseHandle, so a successful close must not put another code in its place.
TEST(Events, FailuresAndNamesSetTheLastError) {
  struct Case {
    const char* what;
    std::function<void()> call;
    DWORD expect;
  } cases[] = {
      {"new name", [] { CloseHandle(CreateEvent(nullptr, TRUE, FALSE, "QdLastErrorA")); },
       ERROR_SUCCESS},
      {"unnamed", [] { CloseHandle(CreateEvent(nullptr, TRUE, FALSE, nullptr)); }, ERROR_SUCCESS},
      {"open missing", [] { OpenEvent(EVENT_ALL_ACCESS, FALSE, "QdLastErrorNone"); },
       ERROR_FILE_NOT_FOUND},
      {"set bad", [] { SetEvent(nullptr); }, ERROR_INVALID_HANDLE},
      {"wait bad", [] { WaitForSingleObject(nullptr, 0); }, ERROR_INVALID_HANDLE},
      {"wait none", [] { WaitForMultipleObjects(0, nullptr, FALSE, 0); }, ERROR_INVALID_PARAMETER},
      {"priority", [] { SetThreadPriority(GetCurrentThread(), 4); }, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // A marker that equals none of the expected codes: a call that leaves the last error untouched
    // fails its case instead of passing on the previous one's value.
    SetLastError(0xdeadbeef);
    c.call();
    EXPECT_EQ(GetLastError(), c.expect) << c.what;
  }
  // ERROR_ALREADY_EXISTS needs the first handle still open during the second creation. The table's
  // cases close theirs at once, which frees the name.
  HANDLE first = CreateEvent(nullptr, TRUE, FALSE, "QdLastErrorB");
  SetLastError(0xdeadbeef);
  HANDLE second = CreateEvent(nullptr, TRUE, FALSE, "QdLastErrorB");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  CloseHandle(first);
  CloseHandle(second);
}

TEST(Events, NamedEventSetOnOneThreadWakesAWaiterOfAnotherHandle) {
  HANDLE mine = CreateEvent(nullptr, TRUE, TRUE, "CREATEPDFTHUM");
  // The event was created signalled, so without this reset the wait below would succeed before the
  // other thread had done anything.
  ASSERT_TRUE(ResetEvent(mine));
  auto setter = [] {
    // Since `mine` is open, this opens the same event and its TRUE for the initial state is
    // ignored; only the SetEvent that follows can wake the waiter.
    HANDLE theirs = CreateEvent(nullptr, TRUE, TRUE, "CREATEPDFTHUM");
    DWORD ok = SetEvent(theirs);
    CloseHandle(theirs);
    // The result of SetEvent becomes the thread's exit code, which carries it back to the test.
    return ok;
  };
  HANDLE thread = StartThread(&setter);
  EXPECT_EQ(WaitForSingleObject(mine, kDeadlockMs), WAIT_OBJECT_0);
  // The event can wake us before the setter has closed its handle and returned. Waiting for the
  // thread makes its exit code final and keeps `setter` alive for as long as it is used.
  EXPECT_EQ(WaitForSingleObject(thread, kDeadlockMs), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, (DWORD)TRUE);
  CloseHandle(thread);
  CloseHandle(mine);
}

// Sets the event once per waiter and checks after each set that exactly one more thread got
// through.
TEST(Events, AutoResetReleasesOneWaiterPerSet) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  constexpr int kWaiters = 4;
  std::atomic<int> released{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, kDeadlockMs) == WAIT_OBJECT_0)
        ++released;
      else
        ++failures;
    });
  }
  for (int k = 1; k <= kWaiters; ++k) {
    // It does not matter whether a waiter has reached its wait yet: an auto-reset event stays
    // signalled until some wait takes it. The next set must come only after that, because setting
    // an event that is already signalled adds nothing and one waiter would be left over.
    SetEvent(event);
    // The one released waiter consumed the signal...
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlockMs);
    while (released.load() < k && std::chrono::steady_clock::now() < until) Sleep(1);
    // Fewer than k means a set was lost, more means one set let two threads through. After the
    // second set, for example, the count must be 2 while two threads still wait.
    EXPECT_EQ(released.load(), k);
    // ...so nothing is left for anyone else.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "set " << k;
  }
  // The threads use `event` and both counters by reference, so they must end before the handle is
  // closed and the locals go.
  for (auto& t : waiters) t.join();
  EXPECT_EQ(failures.load(), 0);
  CloseHandle(event);
}

TEST(Events, ManualResetReleasesEveryWaiterAndStaysSignalled) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, kDeadlockMs) == WAIT_OBJECT_0) ++released;
    });
  // Some threads may not be waiting yet. The event stays signalled, so late ones pass too and the
  // count reaches 4 whatever the scheduling.
  SetEvent(event);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 4);
  // Tested twice because the first of these waits would reset an auto-reset event and the second
  // would then time out.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  CloseHandle(event);
}

// The second wait tells the reset modes apart: of the two events that start signalled, the manual
// one satisfies both waits and the auto-reset one only the first.
TEST(Events, InitialStateAndAutoResetConsumption) {
  struct Case {
    BOOL manual, initial;
    DWORD first, second;
  } cases[] = {
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    HANDLE event = CreateEvent(nullptr, c.manual, c.initial, "");
    EXPECT_EQ(WaitForSingleObject(event, 0), c.first) << c.manual << c.initial;
    EXPECT_EQ(WaitForSingleObject(event, 0), c.second) << c.manual << c.initial;
    CloseHandle(event);
  }
}

TEST(Events, WaitTimesOutAfterItsTime) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
  // Only the lower bound is checked, as a busy machine may wake the thread much later. The steady
  // clock keeps a change of the system time out of the measurement.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Events, BadHandlesFail) {
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(ResetEvent(nullptr));
  HANDLE event = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  // The valid event comes first and is signalled, so a wait that stopped at the first signalled
  // handle would return WAIT_OBJECT_0. The bad handle behind it must fail the whole call.
  HANDLE mixed[] = {event, nullptr};
  EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, mixed, FALSE, 0), WAIT_FAILED);
  // 65 entries, one above the limit. Each is a valid, signalled event, which leaves the count as
  // the reason to fail.
  std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, event);
  EXPECT_EQ(WaitForMultipleObjects((DWORD)tooMany.size(), tooMany.data(), FALSE, 0), WAIT_FAILED);
  CloseHandle(event);
  EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(Events, WaitForMultipleAnyGivesTheLowestAndAllIsAtomic) {
  // `a` and `b` are auto-reset and `c` is manual. Once set, `c` stays signalled for the rest of
  // the test, so later steps need to set only `a` and `b`.
  HANDLE a = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE b = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE c = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE all[] = {a, b, c};

  SetEvent(b);
  SetEvent(c);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);  // b, consumed
  // The wait before took `b`, so the lowest signalled index is now 2.
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);  // c, manual

  // Not all signalled: the wait fails and consumes nothing.
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
  // `b` is still signalled although the failed wait covered it. This wait takes it, so the next
  // step starts with only `c` signalled.
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);

  // All signalled: all consumed together.
  SetEvent(a);
  SetEvent(b);
  // A wait for all reports no index, just WAIT_OBJECT_0.
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);

  // A wait for all completes when the last one comes from another thread.
  std::thread setter([&] {
    // The wait may begin before, between or after the two sets. Whichever event is set first must
    // stay signalled until the other joins it, or the wait would never complete.
    SetEvent(a);
    SetEvent(b);
  });
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, kDeadlockMs), WAIT_OBJECT_0);
  setter.join();
  for (HANDLE h : all) CloseHandle(h);
}

TEST(Threads, HandleSignalsAtTheEndWithTheExitCode) {
  // Holds the thread inside its body, so that the checks for a running thread cannot race with its
  // end.
  HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  DWORD seenId = 0;
  auto body = [&] {
    seenId = GetCurrentThreadId();
    WaitForSingleObject(go, kDeadlockMs);
    // The cast makes the lambda return DWORD, the type the thread procedure hands on as the exit
    // code.
    return (DWORD)42;
  };
  DWORD id = 0;
  HANDLE thread = StartThread(&body, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(GetThreadId(thread), id);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  SetEvent(go);
  // An ASSERT, since `seenId` is a plain variable written by the thread and may be read only once
  // the thread has ended.
  ASSERT_EQ(WaitForSingleObject(thread, kDeadlockMs), WAIT_OBJECT_0);
  EXPECT_EQ(seenId, id);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  // Ended threads stay signalled, and have no queue any more.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));
  CloseHandle(thread);
  CloseHandle(go);
}

TEST(Threads, SuspendedThreadHasAQueueAndRunsOnResume) {
  auto body = [] {
    MSG msg;
    // The message posted before the start is waiting for us.
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) return (DWORD)0;
    return (DWORD)msg.wParam;
  };
  DWORD id = 0;
  HANDLE thread = StartThread(&body, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  // The queue must exist from creation: the thread has not run yet and could not have made one
  // itself.
  EXPECT_TRUE(PostThreadMessage(id, WM_USER + 7, 1234, 0));
  // ResumeThread gives the suspend count from before the call: 1 for a thread created suspended,
  // and 0 below, where it is no longer suspended.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, kDeadlockMs), WAIT_OBJECT_0);
  EXPECT_EQ(ResumeThread(thread), 0u);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  // 1234 went from the posted wParam through PeekMessage to the exit code; 0 would mean the thread
  // found no message.
  EXPECT_EQ(code, 1234u);
  CloseHandle(thread);
  EXPECT_EQ(ResumeThread(nullptr), (DWORD)-1);
}

TEST(Threads, DuplicatedHandleOutlivesTheOriginal) {
  auto body = [] { return (DWORD)5; };
  HANDLE thread = StartThread(&body, CREATE_SUSPENDED);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  ResumeThread(thread);
  // The original goes while the thread may still be running; the wait and the exit code must then
  // work through `copy` alone.
  CloseHandle(thread);
  EXPECT_EQ(WaitForSingleObject(copy, kDeadlockMs), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(copy, &code));
  EXPECT_EQ(code, 5u);
  CloseHandle(copy);
}

TEST(Threads, PrioritiesAreKeptAndValidated) {
  auto body = [] { return (DWORD)0; };
  HANDLE thread = StartThread(&body, CREATE_SUSPENDED);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  for (int p : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                THREAD_PRIORITY_TIME_CRITICAL}) {
    EXPECT_TRUE(SetThreadPriority(thread, p));
    EXPECT_EQ(GetThreadPriority(thread), p);
  }
  // 3 is none of the accepted levels. The refused call must leave the last value set by the loop
  // in place.
  EXPECT_FALSE(SetThreadPriority(thread, 3));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
  // The suspended thread holds a pointer to the local `body`, so it has to run and end before the
  // test returns.
  ResumeThread(thread);
  WaitForSingleObject(thread, kDeadlockMs);
  CloseHandle(thread);

  EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_NORMAL));
  EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
  // A std::thread was not made by CreateThread, yet GetCurrentThread must work there too. Using a
  // separate thread also keeps the raised priority away from the thread that runs the tests.
  std::thread([] {
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
  }).join();
}

TEST(Threads, IdsAreDistinctAndStable) {
  DWORD mine = GetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(GetCurrentThreadId(), mine);
  DWORD other = 0;
  // Joined at once, so `other` is written before it is read.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
}

TEST(Threads, TickCountMovesForward) {
  DWORD before = GetTickCount();
  Sleep(20);
  // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x00000008 it
  // gives 24.
  EXPECT_GE((DWORD)(GetTickCount() - before), 20u);
}

}  // namespace
