// CWnd: creation through the registry with AfxWndProc as the procedure, the
// default handlers, the temporary-object map of FromHandle, and window-class
// registration helpers.
#include "platform/mfc/Wnd.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/mfc/WaitCursor.h"
#include "platform/mfc/WinThread.h"

// Ties a C++ object to a registry window so that the window's messages become virtual calls.
// CreateEx or Attach binds the two; AfxWndProc then finds the object by handle and calls
// WindowProc, which picks a handler or goes through DefWindowProc to the class's own procedure in
// m_pfnSuper. Default() takes the message from t_msgCur, which is meaningful only while AfxWndProc
// is running. At WM_NCDESTROY the object is unbound and PostNcDestroy may delete it, so code
// further up the stack must not touch it afterwards.
IMPLEMENT_DYNAMIC(CWnd, CObject)

namespace {

// The message that WindowProc is handling on this thread, for Default().
thread_local MSG t_msgCur{};  // this thread only

const char kDefaultClass[] = "AfxWnd42s";

}  // namespace

// The calling thread's FromHandle wrappers. Deleted by DeleteTempMap and at
// the thread's end; the wrappers never destroy their windows.
struct QdTempWndMap {
  std::unordered_map<HWND, std::unique_ptr<CWnd>> map;  // this thread only
  ~QdTempWndMap() { Clear(); }
  void Clear() {
    // With the handle cleared, the CWnd destructor that map.clear() runs returns at its first test
    // and leaves the window alone.
    for (auto& [hwnd, pWnd] : map) pWnd->m_hWnd = nullptr;
    map.clear();
  }
};

namespace {
thread_local QdTempWndMap t_tempMap;
}  // namespace

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* pWnd = static_cast<CWnd*>(qd::win32::GetWindowObject(hWnd));
  if (pWnd == nullptr) return ::DefWindowProc(hWnd, message, wParam, lParam);
  if (pWnd->m_hWnd == nullptr) pWnd->m_hWnd = hWnd;  // the first message of a new window
  // Handling nests: Default() for WM_CLOSE destroys the window, which brings WM_DESTROY through
  // here before WM_CLOSE has returned. Restoring the copy lets the outer handler still call
  // Default() for its own message.
  MSG saved = t_msgCur;
  t_msgCur = MSG{hWnd, message, wParam, lParam, 0, {0, 0}};
  // pWnd may delete itself inside (PostNcDestroy): no member use afterwards.
  LRESULT result;
  try {
    result = pWnd->WindowProc(message, wParam, lParam);
  } catch (...) {
    t_msgCur = saved;
    throw;
  }
  t_msgCur = saved;
  return result;
}

CWnd::CWnd() = default;

CWnd::~CWnd() {
  if (m_hWnd == nullptr || m_bTemporary) return;
  // The handle may by now be bound to another object or to none; the window is then not this
  // object's to destroy.
  if (qd::win32::GetWindowObject(m_hWnd) != this) return;
  if (GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId()) {
    // Only CWnd's own handlers can run now: the derived parts are gone.
    ::DestroyWindow(m_hWnd);
  } else {
    // A window can be destroyed only on its own thread, so here it is merely unbound; AfxWndProc
    // then finds no object for it.
    qd::win32::SetWindowObject(m_hWnd, nullptr);
  }
  m_hWnd = nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  return static_cast<CWnd*>(qd::win32::GetWindowObject(hWnd));
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  if (CWnd* pWnd = FromHandlePermanent(hWnd)) return pWnd;
  if (!::IsWindow(hWnd)) return nullptr;
  // The slot is empty on the first request and reused after that, so repeated calls give the same
  // pointer until DeleteTempMap. Dead handles were turned away above and add no entry.
  std::unique_ptr<CWnd>& slot = t_tempMap.map[hWnd];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = hWnd;
    slot->m_bTemporary = true;
  }
  return slot.get();
}

void CWnd::DeleteTempMap() { t_tempMap.Clear(); }

CWnd* CWnd::GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }

BOOL CWnd::Attach(HWND hWndNew) {
  if (m_hWnd != nullptr || hWndNew == nullptr) return FALSE;
  if (GetWindowThreadProcessId(hWndNew, nullptr) != GetCurrentThreadId()) return FALSE;
  if (qd::win32::GetWindowObject(hWndNew) != nullptr) return FALSE;
  if (!qd::win32::SetWindowObject(hWndNew, this)) return FALSE;
  // From now on the window's messages come to this object; its former
  // procedure does the default handling.
  m_pfnSuper = (WNDPROC)GetWindowLongPtr(hWndNew, GWLP_WNDPROC);
  // The former procedure must be read before this: if m_pfnSuper held AfxWndProc, DefWindowProc
  // would lead back into WindowProc without end.
  SetWindowLongPtr(hWndNew, GWLP_WNDPROC, (LONG_PTR)&AfxWndProc);
  m_hWnd = hWndNew;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hWnd = m_hWnd;
  if (hWnd == nullptr || m_bTemporary) return nullptr;
  if (qd::win32::GetWindowObject(hWnd) == this) {
    qd::win32::SetWindowObject(hWnd, nullptr);
    if (m_pfnSuper != nullptr) SetWindowLongPtr(hWnd, GWLP_WNDPROC, (LONG_PTR)m_pfnSuper);
  }
  m_hWnd = nullptr;
  return hWnd;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                    LPVOID lpParam) {
  if (m_hWnd != nullptr || m_bTemporary) return FALSE;
  // CREATESTRUCT lists its fields in nearly the reverse of the parameter order, with height before
  // width and y before x.
  CREATESTRUCT cs{lpParam, nullptr,        nIDorHMenu,    hWndParent, nHeight,  nWidth,
                  y,       x,              (LONG)dwStyle, lpszWindowName, lpszClassName, dwExStyle};
  if (!PreCreateWindow(cs)) {
    // A refusal ends like a creation that failed late, so an object that deletes itself is freed
    // here too. No member may be used after this call.
    PostNcDestroy();
    return FALSE;
  }
  // Tested only after PreCreateWindow, which may have supplied a class name itself.
  if (cs.lpszClass == nullptr) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ::DefWindowProc;
    wc.lpszClassName = kDefaultClass;
    AfxRegisterClass(&wc);
    cs.lpszClass = kDefaultClass;
  }
  HWND hWnd = qd::win32::CreateWindowWithProc(cs.dwExStyle, cs.lpszClass, cs.lpszName,
                                              (DWORD)cs.style, cs.x, cs.y, cs.cx, cs.cy,
                                              cs.hwndParent, cs.hMenu, cs.lpCreateParams,
                                              &AfxWndProc, this, &m_pfnSuper);
  // On failure after WM_NCCREATE this object may be gone (PostNcDestroy).
  return hWnd != nullptr ? TRUE : FALSE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
  // A rectangle of (10, 20, 110, 70) becomes x 10, y 20, width 100, height 50. The child's ID
  // travels in the menu parameter.
  return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top,
                  pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr,
                  (HMENU)(UINT_PTR)nID, lpParam);
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, CCreateContext* pContext) {
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID,
                  (LPVOID)pContext);
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hWnd, message, wParam, lParam);
}

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

BOOL CWnd::IsWindow() const { return m_hWnd != nullptr && ::IsWindow(m_hWnd); }

void CWnd::SetWindowText(LPCTSTR lpszString) { ::SetWindowText(m_hWnd, lpszString); }

void CWnd::GetWindowText(CString& rString) const {
  int n = ::GetWindowTextLength(m_hWnd);
  // One extra byte holds the terminator: "rec" needs 4. The second call's count sets the final
  // size, which drops the terminator again.
  std::string text((size_t)n + 1, '\0');
  n = ::GetWindowText(m_hWnd, text.data(), n + 1);
  text.resize((size_t)n);
  rString = text;
}

void CWnd::BeginWaitCursor() { AfxDoWaitCursor(1); }
void CWnd::EndWaitCursor() { AfxDoWaitCursor(-1); }
void CWnd::RestoreWaitCursor() { AfxDoWaitCursor(0); }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_NCDESTROY:
      // The object may be deleted when this returns, so only a constant follows.
      OnNcDestroy();
      return 0;
    default:
      return DefWindowProc(message, wParam, lParam);
  }
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::CallWindowProc(m_pfnSuper != nullptr ? m_pfnSuper : ::DefWindowProc, m_hWnd, message,
                          wParam, lParam);
}

// Replays the message as AfxWndProc received it; parameters that an override changed before
// calling CWnd::WindowProc are not seen here.
LRESULT CWnd::Default() { return DefWindowProc(t_msgCur.message, t_msgCur.wParam, t_msgCur.lParam); }

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

void CWnd::PostNcDestroy() {}

int CWnd::OnCreate(LPCREATESTRUCT) { return (int)Default(); }

void CWnd::OnClose() { Default(); }

void CWnd::OnDestroy() { Default(); }

void CWnd::OnNcDestroy() {
  CWinThread* pThread = AfxGetThread();
  if (pThread != nullptr && pThread->m_pMainWnd == this) {
    // The thread's main window is gone: its message loop ends.
    ::PostQuitMessage(0);
    pThread->m_pMainWnd = nullptr;
  }
  // The order matters: default handling still needs m_hWnd, which Detach clears, and PostNcDestroy
  // comes last because it may delete this object.
  Default();
  Detach();
  PostNcDestroy();
}

LPCTSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HANDLE hbrBackground, HICON hIcon) {
  // One name per set of attributes, kept for the process's lifetime (the
  // class library returns a pointer into a buffer of its own).
  static std::mutex lock;
  static auto* names = new std::set<std::string>;  // guarded by lock; never destroyed
  char name[96];
  // The attributes are the key: style 1 with no handles gives "Afx:1:0:0:0". The longest name is
  // 63 characters, so it fits the buffer.
  std::snprintf(name, sizeof name, "Afx:%x:%llx:%llx:%llx", nClassStyle,
                (unsigned long long)(uintptr_t)hCursor, (unsigned long long)(uintptr_t)hbrBackground,
                (unsigned long long)(uintptr_t)hIcon);
  // Held through registration and insertion, so two threads asking for the same attributes cannot
  // both register them.
  std::lock_guard<std::mutex> guard(lock);
  auto it = names->find(name);
  if (it != names->end()) return it->c_str();
  WNDCLASSA wc{};
  wc.style = nClassStyle;
  wc.lpfnWndProc = ::DefWindowProc;
  wc.hCursor = hCursor;
  wc.hbrBackground = hbrBackground;
  wc.hIcon = hIcon;
  wc.lpszClassName = name;
  if (!AfxRegisterClass(&wc)) return nullptr;
  // Set elements do not move when others are added, so the returned pointer stays valid. A failed
  // registration is not remembered and is tried again next time.
  return names->insert(name).first->c_str();
}

BOOL AfxRegisterClass(WNDCLASSA* lpWndClass) {
  if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr) return FALSE;
  WNDCLASSA existing{};
  if (::GetClassInfo(lpWndClass->hInstance, lpWndClass->lpszClassName, &existing)) {
    // A null procedure counts as DefWindowProc, so registering such a class twice succeeds. Only
    // the procedure is compared; a differing style or cursor is accepted silently.
    WNDPROC wanted = lpWndClass->lpfnWndProc ? lpWndClass->lpfnWndProc : ::DefWindowProc;
    return existing.lpfnWndProc == wanted ? TRUE : FALSE;
  }
  // Two threads may register the same name at once: the loser checks again.
  if (::RegisterClass(lpWndClass) != 0) return TRUE;
  return ::GetClassInfo(lpWndClass->hInstance, lpWndClass->lpszClassName, &existing) ? TRUE : FALSE;
}
