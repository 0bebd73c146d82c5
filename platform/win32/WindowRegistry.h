// Windows: the registry that a HWND is a handle into, window classes, window
// creation and destruction, and the lookups (FindWindow, GetParent).
//
// A window belongs to the thread that created it; only that thread runs its
// procedure (messages from other threads reach it through the queues of
// Messages.h) and only that thread may destroy it. A HWND is never reused,
// so a stale handle finds no window rather than another one. A thread's
// windows cease to exist when the thread ends (their procedures are not
// called then). Any thread may look windows up.
//
// Window classes are registered by name with a procedure; class names
// compare ignoring letter case, as on Windows.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/win32/Geometry.h"
#include "platform/win32/Messages.h"

typedef WORD ATOM;

struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;  // NULL: DefWindowProc
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HANDLE hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};
typedef tagWNDCLASSA WNDCLASSA;
typedef tagWNDCLASSA WNDCLASS;

// lParam of WM_NCCREATE and WM_CREATE.
struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};
typedef tagCREATESTRUCTA CREATESTRUCTA;
typedef tagCREATESTRUCTA CREATESTRUCT;
typedef CREATESTRUCT* LPCREATESTRUCT;

// Window styles.
#define WS_OVERLAPPED   0x00000000u
#define WS_POPUP        0x80000000u
#define WS_CHILD        0x40000000u
#define WS_VISIBLE      0x10000000u
#define WS_DISABLED     0x08000000u
#define WS_CAPTION      0x00C00000u
#define WS_SYSMENU      0x00080000u
#define WS_OVERLAPPEDWINDOW 0x00CF0000u

// GetWindowLongPtr / SetWindowLongPtr indexes.
#define GWLP_WNDPROC  (-4)
#define GWLP_ID       (-12)
#define GWL_STYLE     (-16)
#define GWL_EXSTYLE   (-20)
#define GWLP_USERDATA (-21)

// Registers a class. 0 for a NULL or empty name or a name already registered.
ATOM RegisterClass(const WNDCLASSA* lpWndClass);
#define RegisterClassA RegisterClass
BOOL UnregisterClass(LPCSTR lpClassName, HINSTANCE hInstance);
#define UnregisterClassA UnregisterClass
// TRUE and the class's description when `lpClassName` is registered.
BOOL GetClassInfo(HINSTANCE hInstance, LPCSTR lpClassName, WNDCLASSA* lpWndClass);
#define GetClassInfoA GetClassInfo

// Creates a window of a registered class on the calling thread, with the
// class's procedure; sends WM_NCCREATE and WM_CREATE (CREATESTRUCT in
// lParam). NULL when the class is not registered, the parent does not
// exist, WM_NCCREATE returns FALSE or WM_CREATE returns -1 (the window is
// then destroyed). For a WS_CHILD window `hMenu` carries the control id.
HWND CreateWindowEx(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                    DWORD dwStyle, int x, int y, int nWidth, int nHeight,
                    HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
#define CreateWindowExA CreateWindowEx

// On the owning thread only (FALSE from any other, or for no window): sends
// WM_DESTROY to the window, destroys its children of the same thread (their
// WM_DESTROY after the parent's, their WM_NCDESTROY before it), sends
// WM_NCDESTROY, and removes it: messages still queued for it are dropped,
// sends pending to it return 0, and later posts to it fail.
BOOL DestroyWindow(HWND hWnd);
// TRUE from creation until WM_NCDESTROY has been handled.
BOOL IsWindow(HWND hWnd);
// The most recently created top-level window (no parent, or the desktop as
// parent) whose class equals `lpClassName` ignoring case and whose title
// equals `lpWindowName`; either may be NULL to match any. NULL for none.
HWND FindWindow(LPCSTR lpClassName, LPCSTR lpWindowName);
#define FindWindowA FindWindow
// The parent given at creation, or NULL.
HWND GetParent(HWND hWnd);
// The desktop: a window that exists for the whole process and belongs to no
// thread (posts to it fail, sends return 0).
HWND GetDesktopWindow();
// The control id given at creation; 0 for no window.
int GetDlgCtrlID(HWND hWnd);
// The id of the owning thread (0 for no window or the desktop); the process
// id in `*lpdwProcessId` when given.
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);

BOOL SetWindowText(HWND hWnd, LPCSTR lpString);
#define SetWindowTextA SetWindowText
// Copies at most nMaxCount - 1 bytes and a NUL; the length copied.
int GetWindowText(HWND hWnd, LPSTR lpString, int nMaxCount);
#define GetWindowTextA GetWindowText
int GetWindowTextLength(HWND hWnd);
int GetClassName(HWND hWnd, LPSTR lpClassName, int nMaxCount);
#define GetClassNameA GetClassName

LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex);
// Returns the previous value; 0 for no window or an unknown index.
LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong);

// The default handling: WM_NCCREATE gives TRUE, WM_CLOSE destroys the
// window, everything else gives 0.
LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
#define DefWindowProcA DefWindowProc
LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                       LPARAM lParam);

namespace qd::win32 {
// The class library's object of a window (its CWnd), kept in the registry so
// that any thread can map a HWND to it. NULL when none is attached.
void* GetWindowObject(HWND hWnd);
// FALSE for no window.
BOOL SetWindowObject(HWND hWnd, void* object);
// The number of windows that exist (the desktop not counted).
size_t WindowCount();
// CreateWindowEx for the class library: the window gets `proc` as its
// procedure and `object` attached before WM_NCCREATE, so that the window
// object receives the creation messages; `*classProc` (when given) receives
// the class's own procedure, for the object's default handling. Same
// failures as CreateWindowEx.
HWND CreateWindowWithProc(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                          DWORD dwStyle, int x, int y, int nWidth, int nHeight,
                          HWND hWndParent, HMENU hMenu, LPVOID lpParam, WNDPROC proc,
                          void* object, WNDPROC* classProc);
}  // namespace qd::win32
