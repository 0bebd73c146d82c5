// CWnd on one thread: creation protocol, FromHandle, default handling and
// super-classing, self-deleting windows, the thumbnail worker's window form.
#include <gtest/gtest.h>

#include <vector>

#include "platform/mfc/WaitCursor.h"
#include "platform/mfc/Wnd.h"

namespace {

// The tests drive CWnd through registry windows on one thread and check message order, object
// lifetime and where unhandled messages end up. Recorder logs each message before passing it on to
// CWnd, and its public fields decide how WM_CREATE is answered and whether the object deletes
// itself. It reports through pointers to the test's own variables, because the object may be gone
// when the result is checked. The last test covers the wait-cursor count, which outlives a single
// test and is therefore measured from its starting value.
class Recorder : public CWnd {
 public:
  std::vector<UINT> seen;
  HWND hWndAtNcCreate = nullptr;
  int createAnswer = 0;
  bool* pDeleted = nullptr;
  bool* pPostNcDestroyRan = nullptr;
  bool bDeleteSelf = false;

  ~Recorder() override {
    if (pDeleted) *pDeleted = true;
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    seen.push_back(message);
    if (message == WM_NCCREATE) hWndAtNcCreate = m_hWnd;
    return CWnd::WindowProc(message, wParam, lParam);
  }
  int OnCreate(LPCREATESTRUCT cs) override {
    // A nonzero answer skips the base handler and goes straight back as the result of WM_CREATE,
    // so -1 makes the creation fail.
    if (createAnswer != 0) return createAnswer;
    return CWnd::OnCreate(cs);
  }
  void PostNcDestroy() override {
    if (pPostNcDestroyRan) *pPostNcDestroyRan = true;
    if (bDeleteSelf) delete this;
  }
};

TEST(Wnd, CreatesWithTheHandleSetBeforeTheFirstMessage) {
  Recorder wnd;
  ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), "rec", 0, 0, 0, 10, 10, nullptr, nullptr));
  ASSERT_NE(wnd.m_hWnd, nullptr);
  EXPECT_EQ(wnd.GetSafeHwnd(), wnd.m_hWnd);
  EXPECT_EQ(wnd.hWndAtNcCreate, wnd.m_hWnd);
  // This also shows that creation sends these two messages and no others.
  EXPECT_EQ(wnd.seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  EXPECT_EQ(CWnd::FromHandle(wnd.m_hWnd), &wnd);
  EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
  CString title;
  wnd.GetWindowText(title);
  EXPECT_EQ(title, "rec");
  // A second creation on a live object is refused.
  EXPECT_FALSE(wnd.CreateEx(0, AfxRegisterWndClass(0), "again", 0, 0, 0, 1, 1, nullptr, nullptr));
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  EXPECT_FALSE(wnd.DestroyWindow());
}

TEST(Wnd, CreationFailures) {
  Recorder unknown;
  // An unregistered class fails before a window exists, so the object receives no message at all.
  EXPECT_FALSE(unknown.CreateEx(0, "QdNoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr));
  EXPECT_EQ(unknown.m_hWnd, nullptr);
  EXPECT_TRUE(unknown.seen.empty());

  bool postNcDestroyRan = false;
  Recorder refused;
  refused.createAnswer = -1;
  refused.pPostNcDestroyRan = &postNcDestroyRan;
  EXPECT_FALSE(refused.CreateEx(0, AfxRegisterWndClass(0), "", 0, 0, 0, 1, 1, nullptr, nullptr));
  EXPECT_EQ(refused.m_hWnd, nullptr);
  EXPECT_TRUE(postNcDestroyRan);
  // Answering -1 to WM_CREATE tears the half-made window down through the normal messages, which
  // is why PostNcDestroy runs although CreateEx returns FALSE.
  EXPECT_EQ(refused.seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));

  // The class library's default class stands in for a NULL class name.
  Recorder defaulted;
  // This window is still alive at the end of the scope. The CWnd destructor destroys it after the
  // Recorder part is gone, so those last messages no longer reach Recorder's override.
  EXPECT_TRUE(defaulted.CreateEx(0, nullptr, "", 0, 0, 0, 1, 1, nullptr, nullptr));
}

TEST(Wnd, ThumbnailWorkerWindowForm) {
  CWnd wnd;
  RECT empty{0, 0, 0, 0};
  // The RECT overload turns the empty rectangle into a width and height of 0, and passes 100 in
  // the menu parameter, from which GetDlgCtrlID reads it back.
  ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), "CThumThread", 0x40000000, empty,
                           CWnd::GetDesktopWindow(), 100));
  EXPECT_EQ(wnd.GetDlgCtrlID(), 100);
  ASSERT_NE(wnd.GetParent(), nullptr);
  EXPECT_EQ(wnd.GetParent()->m_hWnd, ::GetDesktopWindow());
  EXPECT_EQ(FindWindow(nullptr, "CThumThread"), wnd.m_hWnd);
  EXPECT_EQ(GetWindowLongPtr(wnd.m_hWnd, GWL_STYLE), (LONG_PTR)0x40000000);
  // The same attributes give the same registered class.
  EXPECT_STREQ(AfxRegisterWndClass(0), AfxRegisterWndClass(0));
  // The style is part of the generated name: "Afx:0:0:0:0" against "Afx:1:0:0:0".
  EXPECT_STRNE(AfxRegisterWndClass(0), AfxRegisterWndClass(1));
  WNDCLASSA info{};
  EXPECT_TRUE(GetClassInfo(nullptr, AfxRegisterWndClass(0), &info));
}

TEST(Wnd, CloseDestroysAndASelfDeletingWindowGoes) {
  bool deleted = false;
  auto* wnd = new Recorder;
  wnd->bDeleteSelf = true;
  wnd->pDeleted = &deleted;
  ASSERT_TRUE(wnd->CreateEx(0, AfxRegisterWndClass(0), "", 0, 0, 0, 1, 1, nullptr, nullptr));
  // Copied now, because the object no longer exists once WM_CLOSE has been handled.
  HWND hWnd = wnd->m_hWnd;
  // The whole teardown happens inside this call: OnClose destroys the window, WM_NCDESTROY
  // detaches the object, and PostNcDestroy deletes it before WindowProc returns 0.
  EXPECT_EQ(::SendMessage(hWnd, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(IsWindow(hWnd));
  EXPECT_EQ(CWnd::FromHandle(hWnd), nullptr);
}

TEST(Wnd, DeletingTheObjectDestroysItsWindow) {
  auto* wnd = new CWnd;
  ASSERT_TRUE(wnd->CreateEx(0, AfxRegisterWndClass(0), "", 0, 0, 0, 1, 1, nullptr, nullptr));
  HWND hWnd = wnd->m_hWnd;
  delete wnd;
  EXPECT_FALSE(IsWindow(hWnd));
}

TEST(Wnd, FromHandleWrapsForeignWindowsTemporarily) {
  WNDCLASSA wc{};
  wc.lpszClassName = "QdTestForeign";
  ASSERT_TRUE(AfxRegisterClass(&wc));
  EXPECT_TRUE(AfxRegisterClass(&wc));  // the same again is fine
  // Created without a CWnd, so the registry holds no object for it and FromHandle has to make a
  // wrapper.
  HWND raw = CreateWindowEx(0, "QdTestForeign", "raw", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                            nullptr);
  ASSERT_NE(raw, nullptr);
  CWnd* temp = CWnd::FromHandle(raw);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->m_hWnd, raw);
  EXPECT_EQ(CWnd::FromHandle(raw), temp);
  EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
  EXPECT_TRUE(temp->PostMessage(WM_USER));
  // From here on temp points to a deleted object and must not be used.
  CWnd::DeleteTempMap();
  EXPECT_TRUE(IsWindow(raw));  // the wrapper never destroys its window
  EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
  EXPECT_EQ(CWnd::FromHandle((HWND)(intptr_t)0x9), nullptr);

  // Attach routes the window's messages to an object; Detach gives them back.
  Recorder attached;
  // Works because a wrapper never counts as the window's object; Attach refuses a window that
  // already has one.
  ASSERT_TRUE(attached.Attach(raw));
  EXPECT_EQ(CWnd::FromHandle(raw), &attached);
  ::SendMessage(raw, WM_USER + 1, 0, 0);
  // The WM_USER posted earlier is missing here because it still waits in the queue, which nothing
  // has pumped yet.
  EXPECT_EQ(attached.seen, (std::vector<UINT>{WM_USER + 1}));
  EXPECT_EQ(attached.Detach(), raw);
  ::SendMessage(raw, WM_USER + 1, 0, 0);
  EXPECT_EQ(attached.seen.size(), 1u);
  // Takes the posted WM_USER off the thread's queue, so that it is not left for a later test.
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  DestroyWindow(raw);
}

TEST(Wnd, DefaultHandlingGoesToTheClassProcedure) {
  // Static because the lambda below must convert to a plain WNDPROC and so cannot capture a local
  // variable.
  static std::vector<UINT> classSaw;
  WNDCLASSA wc{};
  wc.lpszClassName = "QdTestSuperClass";
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    classSaw.push_back(m);
    if (m == WM_USER + 4) return 44;
    return DefWindowProc(h, m, w, l);
  };
  ASSERT_TRUE(AfxRegisterClass(&wc));
  CWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "QdTestSuperClass", "", 0, 0, 0, 1, 1, nullptr, nullptr));
  // No handler takes this message, so it passes from CWnd::WindowProc to DefWindowProc and on to
  // the class's procedure, whose 44 comes back unchanged.
  EXPECT_EQ(wnd.SendMessage(WM_USER + 4), 44);
  // WM_NCCREATE in the list proves that m_pfnSuper was already set when the first message arrived.
  EXPECT_EQ(classSaw, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_USER + 4}));
  wnd.DestroyWindow();
}

TEST(WaitCursor, CountsAndTellsTheObserver) {
  std::vector<std::pair<int, int>> told;
  qd::mfc::SetWaitCursorObserver([&](int count, int code) { told.emplace_back(count, code); });
  const int base = AfxGetWaitCursorCount();
  {
    CWaitCursor outer;
    EXPECT_EQ(AfxGetWaitCursorCount(), base + 1);
    CWnd wnd;
    wnd.BeginWaitCursor();
    EXPECT_EQ(AfxGetWaitCursorCount(), base + 2);
    outer.Restore();
    wnd.EndWaitCursor();
  }
  EXPECT_EQ(AfxGetWaitCursorCount(), base);
  // Each pair is the count after the call and the code passed: Restore reports 0 and leaves the
  // count at base + 2, and the last entry comes from outer's destructor.
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{
                      {base + 1, 1}, {base + 2, 1}, {base + 2, 0}, {base + 1, -1}, {base, -1}}));
  // Never below zero: an unbalanced end is absorbed.
  for (int i = 0; i < base + 2; ++i) AfxDoWaitCursor(-1);
  EXPECT_EQ(AfxGetWaitCursorCount(), 0);
  AfxDoWaitCursor(1);
  EXPECT_EQ(AfxGetWaitCursorCount(), 1);
  AfxDoWaitCursor(-1);
  // The observer refers to the local vector, so it has to be removed before the test returns.
  qd::mfc::SetWaitCursorObserver(nullptr);
  told.clear();
  AfxDoWaitCursor(1);
  AfxDoWaitCursor(-1);
  EXPECT_TRUE(told.empty());
}

}  // namespace
