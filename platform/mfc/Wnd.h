// CWnd: the class library's window object over a window of the registry
// (platform/win32/WindowRegistry.h), and AfxRegisterWndClass.
//
// The message map is replaced by one virtual WindowProc: a derived window
// overrides it, handles the messages it wants, and passes the rest to
// CWnd::WindowProc, which runs the default handlers (OnCreate, OnClose,
// OnDestroy, OnNcDestroy: virtual, so a derived window may also override
// them) and DefWindowProc for everything else.
//
// Lifetime: the window is created on the calling thread and belongs to it.
// WM_CLOSE destroys the window by default; WM_NCDESTROY detaches the object
// (m_hWnd becomes NULL), ends the thread's message loop when the window was
// the thread's main window, and calls PostNcDestroy, where a window that
// deletes itself does so. Deleting a CWnd whose window still exists destroys
// the window when on its thread, and otherwise cuts the window loose from
// the object (it then gets only default handling).
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/base/WinTypes.h"
#include "platform/win32/Geometry.h"
#include "platform/win32/Messages.h"
#include "platform/win32/WindowRegistry.h"

struct CCreateContext;

class CWnd : public CObject {
  DECLARE_DYNAMIC(CWnd)

 public:
  CWnd();
  ~CWnd() override;

  // Set from creation (before WM_NCCREATE reaches WindowProc) to
  // WM_NCDESTROY. Written on the window's thread; other threads read it only
  // to post or send to the window.
  HWND m_hWnd = nullptr;

  // m_hWnd. Call on an object, never through a null pointer: test the
  // pointer first.
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // The object attached to `hWnd` (from any thread); for a window without
  // one, a temporary object of the calling thread that lives until
  // DeleteTempMap (the thread's idle time or end). NULL for no window.
  static CWnd* FromHandle(HWND hWnd);
  // The attached object only, or NULL.
  static CWnd* FromHandlePermanent(HWND hWnd);
  // Deletes the calling thread's temporary objects.
  static void DeleteTempMap();
  // A temporary object of the desktop window.
  static CWnd* GetDesktopWindow();

  // Attaches an existing window of the calling thread that has no object.
  BOOL Attach(HWND hWndNew);
  // Detaches the window, which lives on with default handling.
  HWND Detach();

  // Creates the window. The class must be registered (RegisterClass,
  // AfxRegisterWndClass); NULL takes the class library's default class.
  // FALSE when the window cannot be created; if creation failed after
  // WM_NCCREATE, PostNcDestroy has run (and a self-deleting object is gone).
  virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName,
                        DWORD dwStyle, int x, int y, int nWidth, int nHeight,
                        HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
  virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName,
                        DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID,
                        LPVOID lpParam = nullptr);
  virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                      const RECT& rect, CWnd* pParentWnd, UINT nID,
                      CCreateContext* pContext = nullptr);
  // Destroys the window (on its own thread only); FALSE when there is none.
  virtual BOOL DestroyWindow();

  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  CWnd* GetParent() const;
  int GetDlgCtrlID() const;
  BOOL IsWindow() const;
  void SetWindowText(LPCTSTR lpszString);
  void GetWindowText(CString& rString) const;

  // The process's wait cursor (WaitCursor.h).
  void BeginWaitCursor();
  void EndWaitCursor();
  void RestoreWaitCursor();

  // The window procedure of this object.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The class's own procedure (DefWindowProc of the registry for classes
  // registered without one).
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // DefWindowProc of the message being handled on this thread.
  LRESULT Default();
  // May change the creation values; FALSE stops the creation.
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  // Last call of a window's life, after WM_NCDESTROY; the base does nothing.
  virtual void PostNcDestroy();

 protected:
  // Default handlers.
  virtual int OnCreate(LPCREATESTRUCT lpCreateStruct);  // Default(); -1 fails creation
  virtual void OnClose();                               // Default(): destroys
  virtual void OnDestroy();                             // Default()
  virtual void OnNcDestroy();                           // see the file comment

 private:
  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  WNDPROC m_pfnSuper = nullptr;  // the class's procedure; fixed at creation
  bool m_bTemporary = false;     // a FromHandle wrapper: never destroys its window
  friend struct QdTempWndMap;
};

// The procedure of every window that a CWnd creates: routes to the attached
// object's WindowProc.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers (once) and returns the name of a window class with these
// attributes and the default procedure. The name stays valid for the
// process's lifetime. NULL when registration fails.
LPCTSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr,
                            HANDLE hbrBackground = nullptr, HICON hIcon = nullptr);
// RegisterClass that accepts a class already registered under that name
// with the same procedure (as the class library's does).
BOOL AfxRegisterClass(WNDCLASSA* lpWndClass);
