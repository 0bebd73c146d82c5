// Message queues and windows across threads: posting order, filters,
// WM_QUIT, sends served while the receiver waits (the thumbnail manager's
// stop handshake), sends that must not hang, destroyed windows, FindWindow,
// and the message-aware wait.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/win32/Events.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Threads.h"
#include "platform/win32/WindowRegistry.h"
#include "testsupport/HostWindow.h"

using qd::test::HostWindow;
using qd::test::RecordedMessage;

namespace {

constexpr DWORD kDeadlockMs = 20000;

// A thread whose join is bounded. The faults these tests look for are
// hangs; a thread still blocked at the bound would later touch the test's
// frame, so the program ends there with the reason instead.
class BoundedThread {
 public:
  explicit BoundedThread(std::function<void()> body) : m_body(std::move(body)) {
    m_hThread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          static_cast<BoundedThread*>(p)->m_body();
          return 0;
        },
        this, 0, nullptr);
  }
  void Join(const char* what) {
    if (WaitForSingleObject(m_hThread, kDeadlockMs) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "deadlock: %s\n", what);
      std::fflush(stderr);
      std::_Exit(2);
    }
  }
  ~BoundedThread() {
    Join("thread left running");
    CloseHandle(m_hThread);
  }

 private:
  std::function<void()> m_body;
  HANDLE m_hThread;
};

// A class with the default procedure, for windows that only need to exist.
const char* PlainClass() {
  static const char* name = [] {
    WNDCLASSA wc{};
    wc.lpszClassName = "QdTestPlainWnd";
    RegisterClass(&wc);
    return "QdTestPlainWnd";
  }();
  return name;
}

HWND MakePlainWindow(const char* title = "", HWND parent = nullptr, DWORD style = 0, int id = 0) {
  return CreateWindowEx(0, PlainClass(), title, style, 0, 0, 0, 0, parent,
                        (HMENU)(intptr_t)id, nullptr, nullptr);
}

// Spins (pumping nothing) until the calling thread has a send waiting.
bool WaitForIncomingSend() {
  for (DWORD waited = 0; waited < kDeadlockMs; ++waited) {
    if (GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) return true;
    Sleep(1);
  }
  return false;
}

// The host side of the thumbnail manager's Stop: signal the stop event, then
// until the idle event is signalled keep taking the calling thread's
// messages, dropping input, commands and thumbnail notifications, and
// dispatching the rest. Bounded only so that a deadlock fails the test.
bool StopShapedWait(HANDLE stopEvent, HANDLE idleEvent, int* dropped) {
  SetEvent(stopEvent);
  const ULONGLONG deadline = GetTickCount64() + kDeadlockMs;
  DWORD r = WaitForSingleObject(idleEvent, 10);
  while (r != WAIT_OBJECT_0) {
    MSG msg;
    if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      switch (msg.message) {
        case 0x200: case 0x201: case 0x202: case 0x111:
        case 0x100: case 0x101: case 0x464: case 0xbd8:
          ++*dropped;
          break;
        default:
          TranslateMessage(&msg);
          DispatchMessage(&msg);
      }
    }
    if (GetTickCount64() > deadline) return false;
    r = WaitForSingleObject(idleEvent, 50);
  }
  return true;
}

TEST(Messages, PostedMessagesKeepTheirOrder) {
  HostWindow host;
  ASSERT_TRUE(host.IsWindow());
  host.Clear();
  constexpr int kPosts = 300;
  // Interleave this thread's posts with another thread's: each poster's
  // messages arrive in the order posted.
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) ASSERT_TRUE(PostMessage(host.m_hWnd, WM_USER + 2, i, 0));
  });
  for (int i = 0; i < kPosts; ++i) ASSERT_TRUE(PostMessage(host.m_hWnd, WM_USER + 1, i, 0));
  poster.join();
  ASSERT_TRUE(host.WaitForMessage(WM_USER + 2, kPosts));
  for (UINT message : {WM_USER + 1, WM_USER + 2}) {
    auto got = host.MessagesOf(message);
    ASSERT_EQ(got.size(), (size_t)kPosts);
    for (int i = 0; i < kPosts; ++i) EXPECT_EQ(got[i].wParam, (WPARAM)i);
  }
}

TEST(Messages, PeekFiltersByWindowRangeAndThreadMessages) {
  HWND a = MakePlainWindow();
  HWND b = MakePlainWindow();
  ASSERT_TRUE(a && b);
  PostMessage(a, 0x401, 1, 0);
  PostMessage(b, 0x500, 2, 0);
  PostThreadMessage(GetCurrentThreadId(), 0x402, 3, 0);
  PostMessage(a, 0x501, 4, 0);

  struct Case {
    HWND filter;
    UINT min, max;
    WPARAM expect;  // 0: nothing matches
  } cases[] = {
      {nullptr, 0, 0, 1},           {b, 0, 0, 2},
      {(HWND)(intptr_t)-1, 0, 0, 3}, {nullptr, 0x500, 0x5FF, 2},
      {a, 0x500, 0x5FF, 4},         {b, 0x401, 0x402, 0},
      {nullptr, 0x600, 0x700, 0},
  };
  for (const Case& c : cases) {
    MSG msg{};
    BOOL found = PeekMessage(&msg, c.filter, c.min, c.max, PM_NOREMOVE);
    EXPECT_EQ(found != FALSE, c.expect != 0) << c.min << "-" << c.max;
    if (found) {
      EXPECT_EQ(msg.wParam, c.expect);
    }
  }
  EXPECT_EQ(qd::win32::QueuedMessageCount(), 4u);  // PM_NOREMOVE took nothing

  // Removing with a filter takes the matching message out of the middle.
  MSG msg{};
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0x402, 0x402, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  std::vector<WPARAM> rest;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) rest.push_back(msg.wParam);
  EXPECT_EQ(rest, (std::vector<WPARAM>{1, 2, 4}));
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(Messages, QuitComesAfterWhatWasPostedAndEndsGetMessage) {
  HostWindow host;
  host.Clear();
  PostMessage(host.m_hWnd, WM_USER, 1, 0);
  PostQuitMessage(3);
  PostMessage(host.m_hWnd, WM_USER, 2, 0);
  MSG msg;
  std::vector<WPARAM> seen;
  BOOL r;
  while ((r = GetMessage(&msg, nullptr, 0, 0)) > 0) {
    seen.push_back(msg.wParam);
    DispatchMessage(&msg);
  }
  EXPECT_EQ(r, FALSE);
  EXPECT_EQ(msg.message, (UINT)WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2}));
  EXPECT_EQ(host.Count(WM_USER), 2u);
  // The quit was taken once.
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  // A filter on a window that is not this thread's is an error.
  EXPECT_EQ(GetMessage(&msg, (HWND)(intptr_t)0x7, 0, 0), -1);
}

TEST(Messages, SendIsServedWhileTheReceiverWaitsInTheStopLoop) {
  // The worker renders, asks the host's main window for its hand-over table
  // (SendMessage 0x25c4) and notifies it (posts), while the host sits in
  // Stop waiting for the idle event.
  HostWindow host("TamberqdMainWndClass-7.0.0.1");
  ASSERT_TRUE(host.IsWindow());
  static int table = 0;
  host.SetReply(0x25c4, (LRESULT)&table);
  host.Clear();
  HANDLE idle = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(idle);  // Start: a pass begins

  constexpr int kMinSends = 12;
  std::atomic<int> sends{0};
  std::atomic<int> wrongAnswers{0};
  const UINT dropList[] = {0x200, 0x201, 0x202, 0x111, 0x100, 0x101, 0x464, 0xbd8};
  BoundedThread worker([&] {
    int i = 0;
    // Keep going until stopped, but at least kMinSends times, so that
    // sends certainly arrive while the host is inside the stop loop.
    while (i < kMinSends || WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
      HWND hostWnd = FindWindow("TamberqdMainWndClass-7.0.0.1", nullptr);
      if (SendMessage(hostWnd, 0x25c4, 0, 0) != (LRESULT)&table) ++wrongAnswers;
      ++sends;
      PostMessage(hostWnd, dropList[i % 8], i, 1);  // dropped by the loop
      PostMessage(hostWnd, 0x466, i, 0);            // dispatched by the loop
      ++i;
    }
    SetEvent(idle);  // EndThumFun
  });
  int dropped = 0;
  bool ended = StopShapedWait(stop, idle, &dropped);
  if (!ended) SetEvent(stop);
  worker.Join("the worker's send was never served");
  ASSERT_TRUE(ended) << "the stop loop never saw the idle event";
  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_GE(sends.load(), kMinSends);
  // Every send ran in the host's window; posts left over after the idle
  // event are still queued and come out in order.
  EXPECT_EQ(host.Count(0x25c4), (size_t)sends.load());
  host.Pump();
  for (UINT m : dropList) EXPECT_LE(host.Count(m), (size_t)sends.load());
  auto notifications = host.MessagesOf(0x466);
  ASSERT_EQ(notifications.size(), (size_t)sends.load());
  for (size_t k = 0; k < notifications.size(); ++k) EXPECT_EQ(notifications[k].wParam, k);
  // What the loop dropped never reached the window.
  size_t droppedCount = 0;
  for (UINT m : dropList) droppedCount += host.Count(m);
  EXPECT_EQ(droppedCount + (size_t)dropped, (size_t)sends.load());
  EXPECT_GT(dropped, 0);
  CloseHandle(idle);
  CloseHandle(stop);
}

TEST(Messages, ThreadsSendingToEachOtherDoNotDeadlock) {
  HWND first = nullptr, second = nullptr;
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  LRESULT outer = 0, nested = 0;
  size_t firstSawNested = 0;
  BoundedThread b([&] {
    HostWindow window;
    // Answering the first thread needs a send back to it first.
    window.SetHandler(WM_USER + 1, [&](WPARAM, LPARAM) {
      nested = SendMessage(first, WM_USER + 2, 0, 0);
      return (LRESULT)10;
    });
    second = window.m_hWnd;
    SetEvent(ready);
    window.PumpUntil([&] { return WaitForSingleObject(done, 0) == WAIT_OBJECT_0; }, kDeadlockMs);
  });
  BoundedThread a([&] {
    HostWindow window;
    window.SetReply(WM_USER + 2, 20);
    first = window.m_hWnd;
    WaitForSingleObject(ready, kDeadlockMs);
    outer = SendMessage(second, WM_USER + 1, 0, 0);
    firstSawNested = window.Count(WM_USER + 2);
    SetEvent(done);
    PostMessage(second, WM_NULL, 0, 0);  // wake its pump to see `done`
  });
  a.Join("the two senders blocked each other");
  b.Join("the second thread never finished");
  EXPECT_EQ(outer, 10);
  EXPECT_EQ(nested, 20);
  EXPECT_EQ(firstSawNested, 1u);
  CloseHandle(ready);
  CloseHandle(done);
}

TEST(Messages, WindowOfAnEndedThreadIsGoneAndASendReturnsAtOnce) {
  HWND orphan = nullptr;
  DWORD ownerId = 0;
  std::thread([&] {
    orphan = MakePlainWindow("orphan");
    ownerId = GetCurrentThreadId();
  }).join();  // ends without destroying its window
  ASSERT_NE(orphan, nullptr);
  EXPECT_FALSE(IsWindow(orphan));
  LRESULT sent = -1;
  BoundedThread([&] { sent = SendMessage(orphan, WM_USER, 0, 0); })
      .Join("a send to an ended thread's window hung");
  EXPECT_EQ(sent, 0);
  EXPECT_FALSE(PostMessage(orphan, WM_USER, 0, 0));
  EXPECT_EQ(FindWindow(PlainClass(), "orphan"), nullptr);
  EXPECT_FALSE(PostThreadMessage(ownerId, WM_USER, 0, 0));
}

TEST(Messages, SendPendingWhenTheOwnerEndsReturnsZero) {
  HWND target = nullptr;
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  bool sawSend = false;
  std::thread owner([&] {
    target = MakePlainWindow();
    SetEvent(ready);
    // Never pumps: the send stays queued until this thread ends.
    sawSend = WaitForIncomingSend();
  });
  ASSERT_EQ(WaitForSingleObject(ready, kDeadlockMs), WAIT_OBJECT_0);
  std::atomic<bool> returned{false};
  LRESULT result = -1;
  BoundedThread sender([&] {
    result = SendMessage(target, WM_USER, 0, 0);
    returned = true;
  });
  owner.join();
  sender.Join("a send pending when its window's thread ended hung");
  EXPECT_TRUE(sawSend);
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(result, 0);
  CloseHandle(ready);
}

TEST(Messages, DestroyedWindowDropsItsMessagesAndPendingSends) {
  auto* host = new HostWindow;
  HWND h = host->m_hWnd;
  // The thread's main window posts WM_QUIT when it goes.
  const bool wasMainWindow = AfxGetMainWnd() == host;
  host->Clear();
  // Queued before the destruction: never dispatched afterwards.
  PostMessage(h, WM_USER + 5, 0, 0);
  PostMessage(h, WM_USER + 5, 1, 0);
  HWND other = MakePlainWindow();
  PostMessage(other, WM_USER + 6, 0, 0);  // another window's message stays
  // A send from another thread that is waiting when the window goes.
  LRESULT sendResult = -1;
  BoundedThread sender([&] { sendResult = SendMessage(h, WM_USER + 7, 0, 0); });
  ASSERT_TRUE(WaitForIncomingSend());

  ASSERT_TRUE(DestroyWindow(h));
  sender.Join("a send pending when its window was destroyed hung");
  EXPECT_EQ(sendResult, 0);
  auto seen = host->Messages();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2].message, (UINT)WM_DESTROY);
  EXPECT_EQ(seen.back().message, (UINT)WM_NCDESTROY);
  EXPECT_EQ(host->m_hWnd, nullptr);  // detached at WM_NCDESTROY

  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, WM_USER + 5, 2, 0));
  EXPECT_EQ(SendMessage(h, WM_USER + 5, 3, 0), 0);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, other);
  if (wasMainWindow) {
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
  }
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(host->Count(WM_USER + 5), 0u);
  EXPECT_EQ(host->Count(WM_USER + 7), 0u);
  delete host;
  DestroyWindow(other);
}

TEST(Messages, DestroyWindowTakesChildrenAndOnlyWorksOnItsThread) {
  HWND parent = MakePlainWindow("parent");
  HWND child = MakePlainWindow("child", parent, WS_CHILD, 12);
  ASSERT_TRUE(parent && child);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_EQ(GetDlgCtrlID(child), 12);
  BOOL fromOther = TRUE;
  std::thread([&] { fromOther = DestroyWindow(parent); }).join();
  EXPECT_FALSE(fromOther);
  EXPECT_TRUE(IsWindow(parent));
  EXPECT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(DestroyWindow(parent));
}

TEST(Messages, FindWindowByClassAndTitle) {
  HWND desktopChild = MakePlainWindow("CThumThread", GetDesktopWindow(), WS_CHILD, 100);
  HWND older = MakePlainWindow("Quilldesk");
  HWND newer = MakePlainWindow("Other");
  HWND child = MakePlainWindow("Inner", newer, WS_CHILD, 1);
  struct Case {
    const char* cls;
    const char* title;
    HWND expect;
  } cases[] = {
      {"QdTestPlainWnd", "Quilldesk", older},
      {"qdtestplainwnd", nullptr, child == nullptr ? nullptr : newer},  // newest top-level
      {nullptr, "quilldesk", older},
      {nullptr, "CThumThread", desktopChild},  // a child of the desktop is top-level
      {"QdTestPlainWnd", "Inner", nullptr},    // children are not searched
      {"NoSuchClass", nullptr, nullptr},
      {"QdTestPlainWnd", "Missing", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindWindow(c.cls, c.title), c.expect)
        << (c.cls ? c.cls : "NULL") << " / " << (c.title ? c.title : "NULL");
  DestroyWindow(newer);
  EXPECT_EQ(FindWindow("QdTestPlainWnd", "Other"), nullptr);
  DestroyWindow(older);
  DestroyWindow(desktopChild);
  EXPECT_TRUE(IsWindow(GetDesktopWindow()));
  EXPECT_FALSE(DestroyWindow(GetDesktopWindow()));
  EXPECT_FALSE(PostMessage(GetDesktopWindow(), WM_USER, 0, 0));
}

TEST(Messages, CreationFailsForAnUnknownClassOrParent) {
  EXPECT_EQ(CreateWindowEx(0, "QdNeverRegistered", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                           nullptr),
            nullptr);
  EXPECT_EQ(CreateWindowEx(0, nullptr, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(MakePlainWindow("", (HWND)(intptr_t)0x8), nullptr);
  WNDCLASSA wc{};
  wc.lpszClassName = "qdtestplainwnd";  // same name ignoring case
  PlainClass();
  EXPECT_EQ(RegisterClass(&wc), 0);
  EXPECT_EQ(RegisterClass(nullptr), 0);
}

TEST(Messages, FailuresSetTheLastError) {
  HWND mine = MakePlainWindow();
  struct Case {
    const char* what;
    std::function<void()> call;
    DWORD expect;
  } cases[] = {
      {"post to no window", [] { PostMessage((HWND)(intptr_t)0x8, WM_USER, 0, 0); },
       ERROR_INVALID_WINDOW_HANDLE},
      {"send to no window", [] { SendMessage((HWND)(intptr_t)0x8, WM_USER, 0, 0); },
       ERROR_INVALID_WINDOW_HANDLE},
      {"post to no thread", [] { PostThreadMessage(0, WM_USER, 0, 0); }, ERROR_INVALID_THREAD_ID},
      {"unknown class",
       [] { CreateWindowEx(0, "QdNeverRegistered", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                           nullptr); },
       ERROR_CANNOT_FIND_WND_CLASS},
      {"class twice",
       [] {
         WNDCLASSA wc{};
         wc.lpszClassName = PlainClass();
         RegisterClass(&wc);
       },
       ERROR_CLASS_ALREADY_EXISTS},
      {"destroy no window", [] { DestroyWindow((HWND)(intptr_t)0x8); }, ERROR_INVALID_WINDOW_HANDLE},
  };
  for (const Case& c : cases) {
    SetLastError(0xdeadbeef);
    c.call();
    EXPECT_EQ(GetLastError(), c.expect) << c.what;
  }
  std::thread([mine] {
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DestroyWindow(mine));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  }).join();
  DestroyWindow(mine);
}

TEST(Messages, CreateProtocolAndRefusal) {
  static std::vector<UINT> seen;
  static LRESULT createAnswer = 0;
  WNDCLASSA wc{};
  wc.lpszClassName = "QdTestCreateProtocol";
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    seen.push_back(m);
    if (m == WM_CREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(l);
      EXPECT_STREQ(cs->lpszName, "made");
      EXPECT_EQ(cs->cx, 30);
      return createAnswer;
    }
    return DefWindowProc(h, m, w, l);
  };
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND made = CreateWindowEx(0, "QdTestCreateProtocol", "made", 0, 1, 2, 30, 40, nullptr,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  seen.clear();
  // WM_CLOSE's default is destruction.
  SendMessage(made, WM_CLOSE, 0, 0);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(made));

  seen.clear();
  createAnswer = -1;
  EXPECT_EQ(CreateWindowEx(0, "QdTestCreateProtocol", "made", 0, 1, 2, 30, 40, nullptr, nullptr,
                           nullptr, nullptr),
            nullptr);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(UnregisterClass("QdNeverRegistered", nullptr));
  EXPECT_TRUE(UnregisterClass("QdTestCreateProtocol", nullptr));
}

TEST(Messages, MsgWaitWakesForObjectsMessagesAndServesSends) {
  HostWindow host;
  host.Clear();
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // Nothing at all: time-out.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
  // A posted message wakes it; one of a kind outside the mask does not.
  PostMessage(host.m_hWnd, WM_KEYDOWN, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10, QS_POSTMESSAGE), WAIT_TIMEOUT);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, kDeadlockMs, QS_KEY), WAIT_OBJECT_0 + 1);
  host.Pump();
  // The object wins over an empty queue.
  SetEvent(event);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, kDeadlockMs, QS_ALLINPUT), WAIT_OBJECT_0);
  ResetEvent(event);
  // A send from another thread runs inside the wait; the sender then
  // signals the object we wait for.
  host.SetReply(WM_USER + 9, 99);
  LRESULT answer = 0;
  BoundedThread sender([&] {
    answer = SendMessage(host.m_hWnd, WM_USER + 9, 0, 0);
    SetEvent(event);
  });
  DWORD r;
  do {
    r = MsgWaitForMultipleObjects(1, &event, FALSE, kDeadlockMs, QS_POSTMESSAGE);
  } while (r == WAIT_OBJECT_0 + 1 && host.Pump() >= 0);
  sender.Join("the send was not served inside the wait");
  EXPECT_EQ(r, WAIT_OBJECT_0);
  EXPECT_EQ(answer, 99);
  EXPECT_EQ(host.Count(WM_USER + 9), 1u);
  // Pure message wait, bad arguments.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  HANDLE bad = nullptr;
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &bad, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  CloseHandle(event);
}

TEST(Messages, DispatchReachesOnlyTheCallingThreadsWindows) {
  HostWindow host;
  host.Clear();
  MSG msg{host.m_hWnd, WM_USER + 3, 1, 2, 0, {0, 0}};
  LRESULT fromOther = -1;
  std::thread([&] { fromOther = DispatchMessage(&msg); }).join();
  EXPECT_EQ(fromOther, 0);
  EXPECT_EQ(host.Count(WM_USER + 3), 0u);
  DispatchMessage(&msg);
  EXPECT_EQ(host.MessagesOf(WM_USER + 3), (std::vector<RecordedMessage>{{WM_USER + 3, 1, 2}}));
  MSG threadMsg{nullptr, WM_USER, 0, 0, 0, {0, 0}};
  EXPECT_EQ(DispatchMessage(&threadMsg), 0);
}

}  // namespace
