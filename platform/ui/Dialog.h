// The dialog model: CDialog and its controls (CDlgItem). A dialog holds its
// controls by id, each with text, enabled, visible, checked and read-only
// states and a placement, and runs its handlers for real: OnInitDialog when
// it opens, OnOK / OnCancel for buttons 1 and 2, OnClicked for other
// buttons, OnChange when an edit's text changes, WindowProc for posted
// messages. DoModal hands the dialog to the user-interface driver, which
// plays the user; the driver never reaches past the public calls below.
//
// Templates: a dialog's controls come from a registered template
// (RegisterDialogTemplate), from AddControl calls of the subclass, and
// otherwise from first use: GetDlgItem creates a plain control, so code
// written against a resource template works without one. Buttons 1 and 2
// always exist.
//
// Threads: the thread that calls DoModal owns the dialog. Any thread may
// read and set control states and PostMessage; a change notification raised
// on another thread is posted to the owner instead of run there, as Windows
// sends cross-thread messages to the window's own thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/base/WinTypes.h"

class CWnd;
class CDialog;

// Window styles, notifications and states the dialogs use.
#ifndef WS_VISIBLE
#define WS_VISIBLE 0x10000000u
#endif
#ifndef WS_DISABLED
#define WS_DISABLED 0x08000000u
#endif
#ifndef ES_MULTILINE
#define ES_MULTILINE 0x0004u
#endif
#ifndef ES_PASSWORD
#define ES_PASSWORD 0x0020u
#endif
#ifndef ES_READONLY
#define ES_READONLY 0x0800u
#endif
#ifndef SW_HIDE
#define SW_HIDE 0
#endif
#ifndef SW_SHOW
#define SW_SHOW 5
#endif
#ifndef SW_SHOWNORMAL
#define SW_SHOWNORMAL 1
#endif
#ifndef BN_CLICKED
#define BN_CLICKED 0
#endif
#ifndef EN_CHANGE
#define EN_CHANGE 0x0300
#endif
#ifndef BST_UNCHECKED
#define BST_UNCHECKED 0
#endif
#ifndef BST_CHECKED
#define BST_CHECKED 1
#endif
#ifndef BST_INDETERMINATE
#define BST_INDETERMINATE 2
#endif
#ifndef WM_INITDIALOG
#define WM_INITDIALOG 0x0110
#endif
#ifndef WM_ACTIVATE
#define WM_ACTIVATE 0x0006
#endif
#ifndef WA_ACTIVE
#define WA_ACTIVE 1
#endif
#ifndef MAKEWPARAM
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#endif

// Kinds of controls; they decide which states matter and how a click acts.
enum class QDControlKind { Button, CheckBox, RadioButton, Edit, Static, GroupBox, ListBox, ComboBox, Tree, Other };

// One control of a template.
struct QDControlSpec {
  UINT nID = 0;
  QDControlKind kind = QDControlKind::Other;
  CString strText;
  DWORD dwStyle = WS_VISIBLE;  // WS_VISIBLE, WS_DISABLED, ES_ flags
  int x = 0, y = 0, cx = 0, cy = 0;
};

// A dialog template: caption, placement and controls.
struct QDDialogTemplate {
  UINT nIDTemplate = 0;
  CString strCaption;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::vector<QDControlSpec> controls;
};

// Registers (or replaces) a template; dialogs opened later use it.
void RegisterDialogTemplate(const QDDialogTemplate& dlgTemplate);

// A tree control's item as drivers show it: depth first, children in order.
struct QDTreeItemState {
  int nDepth = 0;  // 0 for a root item
  CString strText;
  int nImage = 0;
  int nSelectedImage = 0;
  LPARAM lParam = 0;
};

// An image list: nCount images of cx by cy pixels side by side in one
// row of RGBA pixels (0xAARRGGBB), the transparent colour already cleared.
struct QDImageListState {
  UINT nBitmapID = 0;
  int cx = 0, cy = 0, nCount = 0;
  std::vector<uint32_t> pixels;  // (cx * nCount) by cy, row by row
};

struct QDTreeData;  // a tree control's items (TreeCtrl.h)

// A snapshot of a control, as drivers record it.
struct QDControlState {
  UINT nID = 0;
  QDControlKind kind = QDControlKind::Other;
  CString strText;
  BOOL bEnabled = TRUE;
  BOOL bVisible = TRUE;
  BOOL bReadOnly = FALSE;
  BOOL bPassword = FALSE;
  BOOL bMultiLine = FALSE;
  int nCheck = BST_UNCHECKED;
  int nLimitText = 0;  // 0: no limit
  int x = 0, y = 0, cx = 0, cy = 0;
  // Tree controls: the items and the image list (null when none is set).
  std::vector<QDTreeItemState> treeItems;
  std::shared_ptr<const QDImageListState> pImages;
  // Bumped by every change of the tree's items, so a driver rebuilds its
  // view of a large tree only when it changed.
  unsigned long nTreeRevision = 0;
};

// A control of a dialog. Owned by its dialog; valid while the dialog lives.
// Setters are what the dialog's own code calls (programmatic changes); the
// driver plays the user through CDialog::UserSetText / UserClick.
class CDlgItem {
 public:
  CDlgItem(CDialog* pParent, const QDControlSpec& spec);
  CDlgItem(const CDlgItem&) = delete;
  CDlgItem& operator=(const CDlgItem&) = delete;

  UINT GetDlgCtrlID() const { return m_nID; }
  CDialog* GetParent() const { return m_pParent; }
  QDControlKind GetKind() const;

  void SetWindowText(LPCTSTR lpszText);
  void GetWindowText(CString& strText) const;
  CString GetWindowText() const;
  int GetWindowTextLength() const;
  // Returns non-zero when the control was disabled before, as Windows does.
  BOOL EnableWindow(BOOL bEnable = TRUE);
  BOOL IsWindowEnabled() const;
  // Returns non-zero when the control was visible before.
  BOOL ShowWindow(int nCmdShow);
  BOOL IsWindowVisible() const;
  BOOL SetReadOnly(BOOL bReadOnly = TRUE);
  BOOL IsReadOnly() const;
  void SetCheck(int nCheck);
  int GetCheck() const;
  // Edits: the user cannot type more than nMax bytes (0: no limit).
  void SetLimitText(int nMax);
  void LimitText(int nMax) { SetLimitText(nMax); }
  void MoveWindow(int x, int y, int cx, int cy, BOOL bRepaint = TRUE);
  void GetPlacement(int& x, int& y, int& cx, int& cy) const;
  void SetFocus();
  QDControlState GetState() const;

 private:
  friend class CDialog;
  friend class CTreeCtrl;
  CDialog* const m_pParent;  // not owned; the dialog owns this control
  const UINT m_nID;
  QDControlState m_state;  // guarded by the parent's m_cs (treeItems filled by GetState)
  std::shared_ptr<QDTreeData> m_pTree;  // a tree's items; guarded by the parent's m_cs
};

class CDialog {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Runs the dialog through the driver: IDOK, IDCANCEL or the EndDialog
  // value; -1 when the dialog is already running.
  virtual INT_PTR DoModal();
  // Ends the modal run with `nResult`. Any thread.
  void EndDialog(int nResult);

  UINT GetTemplateID() const { return m_nIDTemplate; }
  CWnd* GetParentWnd() const { return m_pParentWnd; }

  // ---- controls (any thread) ----
  // The control with this id, created as a plain control when the template
  // has none (never NULL).
  CDlgItem* GetDlgItem(int nID);
  BOOL HasDlgItem(int nID) const;
  CDlgItem* AddControl(const QDControlSpec& spec);
  void SetDlgItemText(int nID, LPCTSTR lpszText);
  int GetDlgItemText(int nID, CString& strText) const;
  int GetDlgItemText(int nID, LPTSTR lpszText, int nMaxCount) const;
  void CheckDlgButton(int nID, UINT nCheck);
  UINT IsDlgButtonChecked(int nID) const;
  void GotoDlgCtrl(CDlgItem* pCtrl);
  UINT GetFocusID() const;
  void SetWindowText(LPCTSTR lpszTitle);
  void GetWindowText(CString& strTitle) const;
  void MoveWindow(int x, int y, int cx, int cy, BOOL bRepaint = TRUE);
  void GetPlacement(int& x, int& y, int& cx, int& cy) const;
  std::vector<QDControlState> GetControlStates() const;

  // ---- messages ----
  // Queues a message for the owner thread. Any thread. WM_COMMAND runs
  // OnCommand, anything else WindowProc.
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // Runs a message now when called on the owner thread (or before the
  // dialog runs); from another thread it is posted and 0 returned.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // ---- what drivers call (owner thread) ----
  // Builds the controls, runs OnInitDialog and then sends WM_ACTIVATE
  // (WA_ACTIVE), as a dialog that shows is activated. Called once per run.
  void InitModal();
  BOOL IsEnded() const;
  int GetModalResult() const;
  // Runs every queued message; returns how many ran.
  int PumpMessages();
  // Runs queued messages, waiting for more, until the dialog has ended.
  void RunModalLoop();
  // The user types a text: refused (FALSE) on a missing, hidden, disabled
  // or read-only control, and on one that takes no typing (a button, a
  // static text); cut to the limit at a UTF-8 character boundary; raises
  // EN_CHANGE when changed.
  BOOL UserSetText(int nID, LPCTSTR lpszText);
  // The user clicks: refused on a missing, hidden or disabled control.
  // Check boxes toggle, radio buttons check; then BN_CLICKED is sent.
  BOOL UserClick(int nID);
  // The user sets a check box to a state (a click when it differs).
  BOOL UserCheck(int nID, int nCheck);
  // The change observer: called on the changing thread, with the dialog's
  // lock held, after every change a driver shows (a control's state, the
  // title, the placement, the focus, a tree's items), when a message is
  // posted and when the dialog ends. It must only wake its driver (set a
  // flag, wake a loop). An empty function removes it. Any thread.
  void SetChangeObserver(std::function<void()> observer);

 protected:
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // Routes WM_COMMAND: IDOK -> OnOK, IDCANCEL -> OnCancel, BN_CLICKED ->
  // OnClicked, EN_CHANGE -> OnChange. Return TRUE when handled.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual void OnClicked(UINT nID);
  virtual void OnChange(UINT nID);
  // Messages other than WM_COMMAND; the base ignores them and returns 0.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  friend class CDlgItem;
  friend class CTreeCtrl;
  struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  // Sends or posts a notification, depending on the calling thread.
  void Notify(UINT nID, UINT nCode);
  bool OnOwnerThread() const;
  CDlgItem* FindItem(int nID) const;  // requires m_cs
  void ChangedLocked() const;         // requires m_cs: tells the observer

  const UINT m_nIDTemplate;
  CWnd* const m_pParentWnd;  // not owned
  mutable std::recursive_mutex m_cs;  // guards everything below
  std::condition_variable_any m_cvQueue;
  std::function<void()> m_observer;
  std::map<UINT, std::unique_ptr<CDlgItem>> m_mapItems;
  CString m_strTitle;
  int m_x = 0, m_y = 0, m_cx = 0, m_cy = 0;
  UINT m_nFocusID = 0;
  std::deque<Message> m_queue;
  BOOL m_bRunning = FALSE;
  BOOL m_bEnded = FALSE;
  int m_nModalResult = IDCANCEL;
  std::thread::id m_owner;
  BOOL m_bHasOwner = FALSE;
};
