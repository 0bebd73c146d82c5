// The window registry: classes by folded name, windows by handle, creation
// with its WM_NCCREATE/WM_CREATE protocol, destruction with WM_DESTROY and
// WM_NCDESTROY, and the lookups. All registry state is guarded by
// SyncLock(); window procedures are always called without it.
#include "platform/win32/WindowRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/CaseFold.h"
#include "platform/win32/SyncState.h"

using namespace qd::win32::detail;

namespace {

// Keeps window classes and windows in one process-wide registry and runs the message protocol of
// creating and destroying windows. A class must be registered first; creation copies its name and
// procedure into a new record, then sends WM_NCCREATE and WM_CREATE. Destruction marks the record,
// sends WM_DESTROY, destroys the children, sends WM_NCDESTROY and only then removes the record.
// Functions whose names end in Locked expect the caller to hold SyncLock(). The lock is released
// before messages are sent, because procedures call back into these functions, which take it
// themselves.
struct WindowClass {
  WNDCLASSA info{};
  std::string name;      // as registered; info.lpszClassName points here
  std::string menuName;  // info.lpszMenuName points here (or is NULL)
};

// One window's state. A null owner marks the desktop, and functions that change a window refuse
// such a record. The parent is kept as a handle, not a pointer, so a parent that is already gone
// is noticed by a failed lookup.
struct WindowRecord {
  ThreadState* owner = nullptr;  // not owned; null for the desktop
  std::string className;
  std::string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;
  int id = 0;
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  void* object = nullptr;        // the class library's window object; not owned
  bool destroying = false;       // DestroyWindow has begun
  uint64_t serial = 0;           // creation order
};

struct Registry {
  std::unordered_map<HWND, WindowRecord> windows;
  std::map<std::string, WindowClass> classes;  // by folded name
  // Because handles are not reused, a stale one fails its lookup instead of reaching a newer
  // window. The desktop takes 0x10010 and the first window 0x10020.
  uintptr_t nextHandle = 0x10010;  // never reused
  uint64_t nextSerial = 1;
  HWND desktop = nullptr;

  HWND NewHandle() {
    HWND handle = reinterpret_cast<HWND>(nextHandle);
    nextHandle += 0x10;
    return handle;
  }
};

// Guarded by SyncLock(); never destroyed (see SyncState.cpp).
Registry& R() {
  // Built once, on first use. The desktop is entered here with serial 0 and no owner, so its
  // record exists before any lookup can run.
  static Registry* registry = [] {
    auto* r = new Registry;
    r->desktop = r->NewHandle();
    WindowRecord desktop;
    desktop.className = "#32769";
    desktop.serial = 0;
    r->windows.emplace(r->desktop, desktop);
    return r;
  }();
  return *registry;
}

// Returns null for an unknown handle. The pointer is good only while the lock is held, since
// another thread may remove the record afterwards.
WindowRecord* FindLocked(HWND hwnd) {
  auto it = R().windows.find(hwnd);
  return it == R().windows.end() ? nullptr : &it->second;
}

// Takes the window out of the registry: its queued messages are dropped and
// the sends pending to it complete with 0. Requires SyncLock().
void RemoveLocked(HWND hwnd) {
  WindowRecord* record = FindLocked(hwnd);
  if (record == nullptr) return;
  if (ThreadState* owner = record->owner) {
    // Queued messages go together with the record, so the owner does not later take out a message
    // for a window that no longer exists.
    std::erase_if(owner->posted, [hwnd](const MSG& msg) { return msg.hwnd == hwnd; });
    for (auto it = owner->incoming.begin(); it != owner->incoming.end();) {
      if ((*it)->hwnd == hwnd) {
        // The sender may be waiting for an answer, so the send is completed before its entry
        // leaves the queue.
        CompleteSendLocked(*it, 0);
        it = owner->incoming.erase(it);
      } else {
        ++it;
      }
    }
  }
  R().windows.erase(hwnd);
}

// Copies at most size - 1 bytes, always terminates, and returns the count without the terminator:
// "Button" into 4 bytes gives "But" and 3. A null buffer or a size of 0 or less gives 0 and writes
// nothing.
int CopyText(const std::string& text, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  int n = std::min<int>((int)text.size(), size - 1);
  std::memcpy(buffer, text.data(), (size_t)n);
  buffer[n] = '\0';
  return n;
}

}  // namespace

namespace qd::win32::detail {

// Removes the windows of one thread without sending them WM_DESTROY or WM_NCDESTROY. Requires
// SyncLock().
void DropWindowsOfThreadLocked(ThreadState* owner) {
  // The handles are collected first, because RemoveLocked erases from the map and would invalidate
  // the iterator of a loop over it.
  std::vector<HWND> doomed;
  for (auto& [hwnd, record] : R().windows)
    if (record.owner == owner) doomed.push_back(hwnd);
  for (HWND hwnd : doomed) RemoveLocked(hwnd);
}

// Null stands both for an unknown window and for the desktop, which has no owner.
ThreadState* WindowOwnerLocked(HWND hwnd) {
  WindowRecord* record = FindLocked(hwnd);
  return record ? record->owner : nullptr;
}

// Gives the procedure only when the window still exists and belongs to the given thread; otherwise
// null.
WNDPROC OwnedWindowProcLocked(HWND hwnd, const ThreadState* owner) {
  WindowRecord* record = FindLocked(hwnd);
  if (record == nullptr || owner == nullptr || record->owner != owner) return nullptr;
  return record->proc;
}

}  // namespace qd::win32::detail

ATOM RegisterClass(const WNDCLASSA* lpWndClass) {
  if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr ||
      *lpWndClass->lpszClassName == '\0')
    return 0;
  std::lock_guard<std::mutex> guard(SyncLock());
  // Names are compared in folded form, so two spellings that differ only in case are the same
  // class.
  std::string key = qd::FoldCase(lpWndClass->lpszClassName);
  if (R().classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // The info pointers below are redirected to strings in this same map node. Nodes of a std::map
  // do not move, so the pointers stay good until the class is erased, and the caller's own strings
  // may go once this call returns.
  WindowClass& cls = R().classes[key];
  cls.info = *lpWndClass;
  cls.name = lpWndClass->lpszClassName;
  cls.info.lpszClassName = cls.name.c_str();
  if (lpWndClass->lpszMenuName != nullptr) {
    cls.menuName = lpWndClass->lpszMenuName;
    cls.info.lpszMenuName = cls.menuName.c_str();
  }
  if (cls.info.lpfnWndProc == nullptr) cls.info.lpfnWndProc = DefWindowProc;
  // Atoms only need to be non-zero here; nothing looks a class up by atom.
  return (ATOM)(0xC000u + (R().classes.size() & 0x3FFFu));
}

BOOL UnregisterClass(LPCSTR lpClassName, HINSTANCE) {
  if (lpClassName == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(SyncLock());
  std::string key = qd::FoldCase(lpClassName);
  // As on Windows, a class with live windows stays.
  for (auto& [hwnd, record] : R().windows)
    if (record.owner != nullptr && qd::FoldCase(record.className) == key) return FALSE;
  return R().classes.erase(key) ? TRUE : FALSE;
}

BOOL GetClassInfo(HINSTANCE, LPCSTR lpClassName, WNDCLASSA* lpWndClass) {
  if (lpClassName == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(SyncLock());
  auto it = R().classes.find(qd::FoldCase(lpClassName));
  if (it == R().classes.end()) return FALSE;
  // The copied structure's name pointers still lead into the registry, so they must not be used
  // after the class is unregistered.
  if (lpWndClass != nullptr) *lpWndClass = it->second.info;
  return TRUE;
}

namespace qd::win32 {

// Enters the record first and sends the creation messages afterwards, so the procedure can already
// use the handle while it handles them. A null `proc` selects the class's procedure; `classProc`,
// when given, receives that one in either case, which lets a caller that supplies its own
// procedure pass messages on. The calling thread becomes the owner.
HWND CreateWindowWithProc(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                          DWORD dwStyle, int x, int y, int nWidth, int nHeight,
                          HWND hWndParent, HMENU hMenu, LPVOID lpParam, WNDPROC proc,
                          void* object, WNDPROC* classProc) {
  if (lpClassName == nullptr) return nullptr;
  ThreadState& self = CurrentThread();
  HWND hwnd;
  std::string className;
  {
    std::lock_guard<std::mutex> guard(SyncLock());
    auto it = R().classes.find(qd::FoldCase(lpClassName));
    if (it == R().classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (hWndParent != nullptr && FindLocked(hWndParent) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // A copy under the lock, because the creation structure below points to the name after the
    // lock is released.
    className = it->second.name;
    if (classProc != nullptr) *classProc = it->second.info.lpfnWndProc;
    WindowRecord record;
    record.owner = &self;
    record.className = className;
    record.title = lpWindowName ? lpWindowName : "";
    record.style = dwStyle;
    record.exStyle = dwExStyle;
    record.parent = hWndParent;
    record.id = (int)(intptr_t)hMenu;
    record.proc = proc ? proc : it->second.info.lpfnWndProc;
    record.object = object;
    record.serial = R().nextSerial++;
    hwnd = R().NewHandle();
    R().windows.emplace(hwnd, std::move(record));
  }
  CREATESTRUCTA cs{lpParam,  nullptr,       hMenu,       hWndParent,
                   nHeight,  nWidth,        y,           x,
                   (LONG)dwStyle, lpWindowName, className.c_str(), dwExStyle};
  if (!::SendMessage(hwnd, WM_NCCREATE, 0, (LPARAM)&cs)) {
    // Refused before it existed as far as its procedure knows: only the
    // final message, then gone.
    ::SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    std::lock_guard<std::mutex> guard(SyncLock());
    RemoveLocked(hwnd);
    return nullptr;
  }
  // By now the procedure has accepted WM_NCCREATE, so a refusal with -1 goes through the full
  // destruction with both of its messages.
  if (::SendMessage(hwnd, WM_CREATE, 0, (LPARAM)&cs) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // A handler may have destroyed the window during WM_CREATE; the caller then gets null instead of
  // a dead handle.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

void* GetWindowObject(HWND hWnd) {
  std::lock_guard<std::mutex> guard(SyncLock());
  WindowRecord* record = FindLocked(hWnd);
  return record ? record->object : nullptr;
}

BOOL SetWindowObject(HWND hWnd, void* object) {
  std::lock_guard<std::mutex> guard(SyncLock());
  WindowRecord* record = FindLocked(hWnd);
  if (record == nullptr || record->owner == nullptr) return FALSE;
  record->object = object;
  return TRUE;
}

size_t WindowCount() {
  std::lock_guard<std::mutex> guard(SyncLock());
  // The desktop is always in the map and is not counted.
  return R().windows.size() - 1;
}

}  // namespace qd::win32

HWND CreateWindowEx(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                    HINSTANCE, LPVOID lpParam) {
  return qd::win32::CreateWindowWithProc(dwExStyle, lpClassName, lpWindowName, dwStyle, x, y,
                                         nWidth, nHeight, hWndParent, hMenu, lpParam, nullptr,
                                         nullptr, nullptr);
}

// Only the owning thread may destroy a window. Another thread gets ERROR_ACCESS_DENIED, as does
// anyone who names the desktop, whose owner is null.
BOOL DestroyWindow(HWND hWnd) {
  ThreadState& self = CurrentThread();
  {
    std::lock_guard<std::mutex> guard(SyncLock());
    WindowRecord* record = FindLocked(hWnd);
    if (record == nullptr || record->owner != &self) {
      SetLastError(record == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (record->destroying) return TRUE;  // a handler of its destruction asked again
    // Set under the lock and before the first message, so a nested call from a handler returns at
    // once instead of sending the messages again. FindWindow also skips the window from here on.
    record->destroying = true;
  }
  ::SendMessage(hWnd, WM_DESTROY, 0, 0);
  // Collected after WM_DESTROY has been handled, so children that the handler destroyed itself are
  // no longer found. Pairs that begin with the serial sort into creation order, which the
  // unordered map does not give.
  std::vector<std::pair<uint64_t, HWND>> children;
  {
    std::lock_guard<std::mutex> guard(SyncLock());
    for (auto& [hwnd, record] : R().windows)
      if (record.parent == hWnd && record.owner == &self && !record.destroying)
        children.emplace_back(record.serial, hwnd);
  }
  std::sort(children.begin(), children.end());
  // Runs without the lock, because each child sends its own messages. A child that has vanished in
  // the meantime only makes its call return FALSE.
  for (auto& child : children) DestroyWindow(child.second);
  ::SendMessage(hWnd, WM_NCDESTROY, 0, 0);
  // The record has to last through WM_NCDESTROY, so that its procedure and object can still be
  // looked up during that message.
  std::lock_guard<std::mutex> guard(SyncLock());
  RemoveLocked(hWnd);
  return TRUE;
}

BOOL IsWindow(HWND hWnd) {
  std::lock_guard<std::mutex> guard(SyncLock());
  return FindLocked(hWnd) != nullptr ? TRUE : FALSE;
}

// Looks at top-level windows only, those without a parent or with the desktop as parent. A null
// class or title matches everything, and both are compared case-folded.
HWND FindWindow(LPCSTR lpClassName, LPCSTR lpWindowName) {
  std::lock_guard<std::mutex> guard(SyncLock());
  std::string wantClass = lpClassName ? qd::FoldCase(lpClassName) : std::string();
  std::string wantTitle = lpWindowName ? qd::FoldCase(lpWindowName) : std::string();
  HWND found = nullptr;
  uint64_t foundSerial = 0;
  for (auto& [hwnd, record] : R().windows) {
    if (hwnd == R().desktop || record.destroying) continue;
    if (record.parent != nullptr && record.parent != R().desktop) continue;
    if (lpClassName && qd::FoldCase(record.className) != wantClass) continue;
    if (lpWindowName && qd::FoldCase(record.title) != wantTitle) continue;
    // The map has no useful order, so the highest serial decides: of matches with serials 3 and 7,
    // the window created last, 7, is returned.
    if (found == nullptr || record.serial > foundSerial) {
      found = hwnd;
      foundSerial = record.serial;
    }
  }
  return found;
}

HWND GetParent(HWND hWnd) {
  std::lock_guard<std::mutex> guard(SyncLock());
  WindowRecord* record = FindLocked(hWnd);
  if (record == nullptr || record->parent == nullptr) return nullptr;
  // The record may still name a parent that has been removed, so the handle is looked up before it
  // is given out.
  return FindLocked(record->parent) ? record->parent : nullptr;
}

HWND GetDesktopWindow() {
  std::lock_guard<std::mutex> guard(SyncLock());
  return R().desktop;
}

int GetDlgCtrlID(HWND hWnd) {
  std::lock_guard<std::mutex> guard(SyncLock());
  WindowRecord* record = FindLocked(hWnd);
  return record ? record->id : 0;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  std::lock_guard<std::mutex> guard(SyncLock());
  WindowRecord* record = FindLocked(hWnd);
  if (record == nullptr) return 0;
  if (lpdwProcessId != nullptr) *lpdwProcessId = (DWORD)getpid();
  // The desktop exists but has no owner, so its thread id is 0 although the process id has been
  // filled in.
  return record->owner ? record->owner->id : 0;
}

BOOL SetWindowText(HWND hWnd, LPCSTR lpString) {
  std::lock_guard<std::mutex> guard(SyncLock());
  WindowRecord* record = FindLocked(hWnd);
  if (record == nullptr || record->owner == nullptr) return FALSE;
  record->title = lpString ? lpString : "";
  return TRUE;
}

int GetWindowText(HWND hWnd, LPSTR lpString, int nMaxCount) {
  std::lock_guard<std::mutex> guard(SyncLock());
  WindowRecord* record = FindLocked(hWnd);
  if (record == nullptr) {
    // An unknown window still leaves a terminated empty string when there is room for one.
    if (lpString != nullptr && nMaxCount > 0) *lpString = '\0';
    return 0;
  }
  return CopyText(record->title, lpString, nMaxCount);
}

int GetWindowTextLength(HWND hWnd) {
  std::lock_guard<std::mutex> guard(SyncLock());
  WindowRecord* record = FindLocked(hWnd);
  return record ? (int)record->title.size() : 0;
}

int GetClassName(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
  std::lock_guard<std::mutex> guard(SyncLock());
  WindowRecord* record = FindLocked(hWnd);
  return record ? CopyText(record->className, lpClassName, nMaxCount) : 0;
}

// 0 can be a stored value as well as the answer for an unknown window or index; the result does
// not tell them apart.
LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex) {
  std::lock_guard<std::mutex> guard(SyncLock());
  WindowRecord* record = FindLocked(hWnd);
  if (record == nullptr) return 0;
  switch (nIndex) {
    case GWLP_WNDPROC: return (LONG_PTR)record->proc;
    case GWLP_ID: return record->id;
    case GWL_STYLE: return (LONG_PTR)record->style;
    case GWL_EXSTYLE: return (LONG_PTR)record->exStyle;
    case GWLP_USERDATA: return record->userData;
    default: return 0;
  }
}

// Returns the value it replaces, which is how a caller that sets a new procedure gets the old one
// to hand to CallWindowProc. The desktop, an unknown window and an unknown index change nothing
// and give 0.
LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  std::lock_guard<std::mutex> guard(SyncLock());
  WindowRecord* record = FindLocked(hWnd);
  if (record == nullptr || record->owner == nullptr) return 0;
  LONG_PTR previous = 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      if (dwNewLong == 0) return 0;  // a window always has a procedure
      previous = (LONG_PTR)record->proc;
      record->proc = (WNDPROC)dwNewLong;
      break;
    case GWLP_ID: previous = record->id; record->id = (int)dwNewLong; break;
    case GWL_STYLE: previous = (LONG_PTR)record->style; record->style = (DWORD)dwNewLong; break;
    case GWL_EXSTYLE: previous = (LONG_PTR)record->exStyle; record->exStyle = (DWORD)dwNewLong; break;
    case GWLP_USERDATA: previous = record->userData; record->userData = dwNewLong; break;
    default: return 0;
  }
  return previous;
}

// Accepting WM_NCCREATE matters: a 0 there makes creation fail, so a procedure that passes its
// messages on to this one gets a usable window. WM_CLOSE destroys the window; other messages give
// 0, which WM_CREATE takes as success.
LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM, LPARAM) {
  switch (Msg) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    default: return 0;
  }
}

// Calls the procedure directly on the calling thread, without the registry or its lock; a null
// procedure gives 0.
LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (lpPrevWndFunc == nullptr) return 0;
  return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}
