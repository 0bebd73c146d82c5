// The dialog model: control states, the template registry, message routing
// and the modal run. See Dialog.h for the threading contract.
#include "platform/ui/Dialog.h"

#include "platform/ui/TreeCtrl.h"

#include <cstring>

#include "platform/ui/MessageService.h"
#include "platform/ui/UiDriver.h"

namespace {

// Keeps each dialog's title, placement, controls, focus and message queue in memory under that
// dialog's own recursive lock. DoModal marks the run and its owner thread, then hands the dialog
// to the driver. User actions and queued messages meet in Dispatch, which picks the handler;
// EndDialog only sets a flag and a result, which the pump and the modal loop check between
// messages. State changes happen under the lock, while handlers are started after the code here
// has released it. Changes reach the driver through ChangedLocked, which calls the observer.
std::mutex g_templatesLock;
// The map is built on first use and a std::mutex needs no run-time construction, so a static
// object in another source file can register a template before main starts.
std::map<UINT, QDDialogTemplate>& Templates() {  // guarded by g_templatesLock
  static std::map<UINT, QDDialogTemplate> templates;
  return templates;
}

// Keeps the default style, so the control is visible and enabled. The kind matters later:
// UserSetText refuses a Button but accepts Other.
QDControlSpec PlainControl(UINT nID) {
  QDControlSpec spec;
  spec.nID = nID;
  spec.kind = (nID == IDOK || nID == IDCANCEL) ? QDControlKind::Button : QDControlKind::Other;
  if (nID == IDOK) spec.strText = "OK";
  if (nID == IDCANCEL) spec.strText = "Cancel";
  return spec;
}

}  // namespace

void RegisterDialogTemplate(const QDDialogTemplate& dlgTemplate) {
  std::lock_guard<std::mutex> lock(g_templatesLock);
  // Stores a copy. A dialog constructed earlier has already built its controls from the previous
  // entry and does not change.
  Templates()[dlgTemplate.nIDTemplate] = dlgTemplate;
}

// ---- CDlgItem --------------------------------------------------------------

CDlgItem::CDlgItem(CDialog* pParent, const QDControlSpec& spec) : m_pParent(pParent), m_nID(spec.nID) {
  m_state.nID = spec.nID;
  m_state.kind = spec.kind;
  m_state.strText = spec.strText;
  // The two style bits have opposite senses: a style of 0 gives an enabled but hidden control, and
  // WS_VISIBLE | WS_DISABLED a shown one that refuses input.
  m_state.bEnabled = (spec.dwStyle & WS_DISABLED) == 0;
  m_state.bVisible = (spec.dwStyle & WS_VISIBLE) != 0;
  // The low style bits mean different things for different control classes, so the ES_ flags are
  // read for edits alone.
  if (spec.kind == QDControlKind::Edit) {
    m_state.bReadOnly = (spec.dwStyle & ES_READONLY) != 0;
    m_state.bPassword = (spec.dwStyle & ES_PASSWORD) != 0;
    m_state.bMultiLine = (spec.dwStyle & ES_MULTILINE) != 0;
  }
  m_state.x = spec.x;
  m_state.y = spec.y;
  m_state.cx = spec.cx;
  m_state.cy = spec.cy;
}

QDControlKind CDlgItem::GetKind() const {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  return m_state.kind;
}

void CDlgItem::SetWindowText(LPCTSTR lpszText) {
  // Both flags are carried out of the locked block so that the notification runs without the lock.
  // On the owner thread OnChange then runs before this call returns.
  bool changed;
  bool isEdit;
  {
    std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
    CString text(lpszText ? lpszText : "");
    changed = m_state.strText != text;
    m_state.strText = text;
    if (changed) m_pParent->ChangedLocked();
    isEdit = m_state.kind == QDControlKind::Edit;
  }
  // Windows notifies an edit's parent of programmatic changes too; handlers
  // written for it expect that. An unchanged text raises nothing, so a
  // handler that writes back what it read cannot loop.
  if (changed && isEdit) m_pParent->Notify(m_nID, EN_CHANGE);
}

void CDlgItem::GetWindowText(CString& strText) const {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  strText = m_state.strText;
}

CString CDlgItem::GetWindowText() const {
  CString text;
  GetWindowText(text);
  return text;
}

int CDlgItem::GetWindowTextLength() const { return GetWindowText().GetLength(); }

BOOL CDlgItem::EnableWindow(BOOL bEnable) {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  // Telling the observer before the write is sound because m_cs is held: a driver thread woken
  // here blocks on the lock until the new state is stored. The other setters rely on this too.
  m_pParent->ChangedLocked();
  BOOL wasDisabled = !m_state.bEnabled;
  m_state.bEnabled = bEnable ? TRUE : FALSE;
  return wasDisabled;
}

BOOL CDlgItem::IsWindowEnabled() const {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  return m_state.bEnabled;
}

BOOL CDlgItem::ShowWindow(int nCmdShow) {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  m_pParent->ChangedLocked();
  BOOL wasVisible = m_state.bVisible;
  // Every command except SW_HIDE counts as showing; there is no minimised or maximised state.
  m_state.bVisible = nCmdShow != SW_HIDE;
  return wasVisible;
}

BOOL CDlgItem::IsWindowVisible() const {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  return m_state.bVisible;
}

BOOL CDlgItem::SetReadOnly(BOOL bReadOnly) {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  m_pParent->ChangedLocked();
  m_state.bReadOnly = bReadOnly ? TRUE : FALSE;
  return TRUE;
}

BOOL CDlgItem::IsReadOnly() const {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  return m_state.bReadOnly;
}

void CDlgItem::SetCheck(int nCheck) {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  m_pParent->ChangedLocked();
  // Stored as given and without a notification; BN_CLICKED comes from UserClick and UserCheck.
  m_state.nCheck = nCheck;
}

int CDlgItem::GetCheck() const {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  return m_state.nCheck;
}

void CDlgItem::SetLimitText(int nMax) {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  m_pParent->ChangedLocked();
  // A negative limit becomes 0, which means no limit. Text already present is not cut, and
  // SetWindowText ignores the limit; UserSetText applies it.
  m_state.nLimitText = nMax < 0 ? 0 : nMax;
}

void CDlgItem::MoveWindow(int x, int y, int cx, int cy, BOOL) {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  m_pParent->ChangedLocked();
  m_state.x = x;
  m_state.y = y;
  m_state.cx = cx;
  m_state.cy = cy;
}

void CDlgItem::GetPlacement(int& x, int& y, int& cx, int& cy) const {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  x = m_state.x;
  y = m_state.y;
  cx = m_state.cx;
  cy = m_state.cy;
}

void CDlgItem::SetFocus() { m_pParent->GotoDlgCtrl(this); }

QDControlState CDlgItem::GetState() const {
  std::lock_guard<std::recursive_mutex> lock(m_pParent->m_cs);
  QDControlState state = m_state;
  // The items are flattened into the copy while the lock is held, so they match the rest of the
  // snapshot.
  if (m_pTree) state.treeItems = FlattenTree(*m_pTree);
  return state;
}

// ---- CDialog ---------------------------------------------------------------

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {
  // The template is copied out so that g_templatesLock is released before AddControl takes m_cs;
  // the two locks are not nested here.
  QDDialogTemplate tmpl;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(g_templatesLock);
    auto it = Templates().find(nIDTemplate);
    if (it != Templates().end()) {
      tmpl = it->second;
      found = true;
    }
  }
  if (found) {
    m_strTitle = tmpl.strCaption;
    m_x = tmpl.x;
    m_y = tmpl.y;
    m_cx = tmpl.cx;
    m_cy = tmpl.cy;
    // If a template lists an id twice, the later entry replaces the earlier one.
    for (const QDControlSpec& spec : tmpl.controls) AddControl(spec);
  }
  // Comes after the template's controls, so a template's own IDOK button with another caption is
  // kept.
  if (!HasDlgItem(IDOK)) AddControl(PlainControl(IDOK));
  if (!HasDlgItem(IDCANCEL)) AddControl(PlainControl(IDCANCEL));
}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    // A nested or concurrent call leaves the running dialog's result and owner untouched.
    if (m_bRunning) return -1;
    m_bRunning = TRUE;
    // The same object can run again, so the previous run's end flag and result are reset. Control
    // states are not: they carry over.
    m_bEnded = FALSE;
    m_nModalResult = IDCANCEL;
    m_owner = std::this_thread::get_id();
    m_bHasOwner = TRUE;
  }
  // Called without the lock, since other threads must be able to change controls and post messages
  // during the run.
  qd::ui::GetDriver().RunModal(*this);
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (!m_bEnded) {  // a driver that gave up without ending it: the user closed it
    m_bEnded = TRUE;
    m_nModalResult = IDCANCEL;
  }
  m_bRunning = FALSE;
  m_bHasOwner = FALSE;
  // Messages left over when the dialog ended must not reach a later run. Those posted before
  // DoModal are still queued when the run starts.
  m_queue.clear();
  return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  ChangedLocked();
  // The handler that called this continues to its end. If EndDialog is called again during the
  // run, the last result wins.
  m_bEnded = TRUE;
  m_nModalResult = nResult;
  m_cvQueue.notify_all();
}

void CDialog::SetChangeObserver(std::function<void()> observer) {
  // ChangedLocked calls the observer under this same lock, so once this returns no other thread is
  // still inside the old one. RunModalLoop needs that before its local signal goes away.
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  m_observer = std::move(observer);
}

void CDialog::ChangedLocked() const {
  // Calling an empty std::function would throw, and no observer is set outside a driver's run.
  if (m_observer) m_observer();
}

CDlgItem* CDialog::FindItem(int nID) const {
  // Ids are compared as unsigned: -1 is looked up as 0xFFFFFFFF, the same key GetDlgItem creates
  // it under.
  auto it = m_mapItems.find((UINT)nID);
  return it == m_mapItems.end() ? nullptr : it->second.get();
}

CDlgItem* CDialog::GetDlgItem(int nID) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (CDlgItem* item = FindItem(nID)) return item;
  // Search and creation share one lock, so two threads asking for a new id get the same control.
  // AddControl locks again, which the recursive mutex permits.
  return AddControl(PlainControl((UINT)nID));
}

BOOL CDialog::HasDlgItem(int nID) const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return FindItem(nID) != nullptr;
}

CDlgItem* CDialog::AddControl(const QDControlSpec& spec) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  auto& slot = m_mapItems[spec.nID];
  // Replacing an id destroys its previous CDlgItem, so pointers to that one must not be used
  // afterwards.
  slot = std::make_unique<CDlgItem>(this, spec);
  return slot.get();
}

void CDialog::SetDlgItemText(int nID, LPCTSTR lpszText) { GetDlgItem(nID)->SetWindowText(lpszText); }

int CDialog::GetDlgItemText(int nID, CString& strText) const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  CDlgItem* item = FindItem(nID);
  // Unlike GetDlgItem, reading does not create a missing control: it yields an empty text and
  // length 0.
  strText = item ? item->m_state.strText : CString();
  return strText.GetLength();
}

int CDialog::GetDlgItemText(int nID, LPTSTR lpszText, int nMaxCount) const {
  if (!lpszText || nMaxCount <= 0) return 0;
  CString text;
  GetDlgItemText(nID, text);
  // One byte is kept for the terminator: "Hello" with nMaxCount 4 copies 3 bytes, giving "Hel".
  // With nMaxCount 1 the result is an empty string.
  int n = text.GetLength() < nMaxCount - 1 ? text.GetLength() : nMaxCount - 1;
  std::memcpy(lpszText, text.GetString(), (size_t)n);
  lpszText[n] = '\0';
  return n;
}

void CDialog::CheckDlgButton(int nID, UINT nCheck) { GetDlgItem(nID)->SetCheck((int)nCheck); }

UINT CDialog::IsDlgButtonChecked(int nID) const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  CDlgItem* item = FindItem(nID);
  // A missing control reads the same as BST_UNCHECKED.
  return item ? (UINT)item->m_state.nCheck : 0;
}

void CDialog::GotoDlgCtrl(CDlgItem* pCtrl) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  ChangedLocked();
  // Focus is just the recorded id, with 0 for none; no handler is told.
  m_nFocusID = pCtrl ? pCtrl->GetDlgCtrlID() : 0;
}

UINT CDialog::GetFocusID() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return m_nFocusID;
}

void CDialog::SetWindowText(LPCTSTR lpszTitle) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  ChangedLocked();
  m_strTitle = lpszTitle ? lpszTitle : "";
}

void CDialog::GetWindowText(CString& strTitle) const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  strTitle = m_strTitle;
}

void CDialog::MoveWindow(int x, int y, int cx, int cy, BOOL) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  ChangedLocked();
  m_x = x;
  m_y = y;
  m_cx = cx;
  m_cy = cy;
}

void CDialog::GetPlacement(int& x, int& y, int& cx, int& cy) const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  x = m_x;
  y = m_y;
  cx = m_cx;
  cy = m_cy;
}

std::vector<QDControlState> CDialog::GetControlStates() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  std::vector<QDControlState> states;
  // The states come in ascending id order, not template order. Holding the lock across the loop
  // makes them one consistent snapshot.
  for (const auto& [id, item] : m_mapItems) states.push_back(item->GetState());
  return states;
}

BOOL CDialog::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  ChangedLocked();
  m_queue.push_back({message, wParam, lParam});
  m_cvQueue.notify_all();
  return TRUE;
}

bool CDialog::OnOwnerThread() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  // Before and after a run there is no owner, so every thread qualifies and SendMessage runs the
  // handler on its caller.
  return !m_bHasOwner || m_owner == std::this_thread::get_id();
}

LRESULT CDialog::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (OnOwnerThread()) return Dispatch(message, wParam, lParam);
  // The sender does not wait, so the 0 it gets says nothing about the handler's result.
  PostMessage(message, wParam, lParam);
  return 0;
}

void CDialog::Notify(UINT nID, UINT nCode) {
  // Before the dialog runs there is no user and no handler should fire:
  // constructors and templates set texts freely.
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    if (!m_bRunning) return;
  }
  // The id goes in the low word and the code in the high word, as OnCommand unpacks them: id 1001
  // (0x3E9) with EN_CHANGE gives 0x030003E9.
  SendMessage(WM_COMMAND, MAKEWPARAM(nID, nCode), 0);
}

LRESULT CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) return OnCommand(wParam, lParam);
  if (message == WM_CLOSE) {
    // Closing the window takes the Cancel button's path, so an OnCancel override covers both and
    // WindowProc does not see WM_CLOSE.
    OnCancel();
    return 0;
  }
  return WindowProc(message, wParam, lParam);
}

void CDialog::InitModal() {
  // Focus is cleared first so that a choice made in OnInitDialog stays.
  GotoDlgCtrl(nullptr);
  // DoModal has already set m_bRunning, so edit texts changed in here raise OnChange. The handler
  // may also end the dialog, in which case it is not activated.
  OnInitDialog();
  // The dialog now shows and is the active window, as Windows tells it.
  if (!IsEnded()) SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
}

BOOL CDialog::IsEnded() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return m_bEnded;
}

int CDialog::GetModalResult() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return m_nModalResult;
}

int CDialog::PumpMessages() {
  int count = 0;
  for (;;) {
    Message msg;
    {
      std::lock_guard<std::recursive_mutex> lock(m_cs);
      // Checked before each message, so nothing more runs once a handler ends the dialog. Messages
      // a handler posts are run in this same call.
      if (m_queue.empty() || m_bEnded) return count;
      // The message is taken under the lock but dispatched after its release, so a handler can
      // block without stopping other threads' posts.
      msg = m_queue.front();
      m_queue.pop_front();
    }
    Dispatch(msg.message, msg.wParam, msg.lParam);
    ++count;
  }
}

void CDialog::RunModalLoop() {
  // The thread's window messages are served meanwhile, as a modal loop
  // does; the dialog's own messages and its end wake the loop as well.
  qd::ui::CWakeSignal signal;
  // Declared after the signal and therefore destroyed before it: the queue hook is gone before the
  // descriptor closes.
  qd::ui::CMessageService service(signal);
  SetChangeObserver([&signal] { signal.Set(); });
  for (;;) {
    // Picks up messages posted before the observer was installed, which did not set the signal.
    PumpMessages();
    if (!qd::ui::ServeThreadMessages() && !IsEnded()) {
      // The application is quitting: the dialog goes as if cancelled.
      EndDialog(IDCANCEL);
    }
    // Serving window messages can post to the dialog or end it, so the queue is run again before
    // deciding to wait.
    PumpMessages();
    if (IsEnded()) break;
    // A change made since the last pump has left the signal set, so the wait returns at once and
    // no wake-up is lost. A needless wake costs one more pass.
    signal.Wait();
  }
  // The observer refers to the local signal and must be removed before this function returns.
  SetChangeObserver(nullptr);
}

BOOL CDialog::UserSetText(int nID, LPCTSTR lpszText) {
  CDlgItem* item;
  CString text(lpszText ? lpszText : "");
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    item = FindItem(nID);
    if (!item || !item->m_state.bVisible || !item->m_state.bEnabled || item->m_state.bReadOnly) return FALSE;
    // Only edits take typing; a control of unknown kind (no template) is
    // given the benefit of the doubt.
    QDControlKind kind = item->m_state.kind;
    if (kind != QDControlKind::Edit && kind != QDControlKind::ComboBox && kind != QDControlKind::Other) return FALSE;
    int limit = item->m_state.nLimitText;
    // text[limit] is the first byte to be dropped. If it is a continuation byte, the cut moves
    // back to the start of that character: "aé" is 61 C3 A9, so limit 2 falls to 1 and leaves "a".
    if (limit > 0 && text.GetLength() > limit) {
      // Cut before a character that would not fit whole (UTF-8).
      while (limit > 0 && ((unsigned char)text[limit] & 0xC0) == 0x80) --limit;
      text = text.Left(limit);
    }
    m_nFocusID = (UINT)nID;
  }
  // Outside the lock, because SetWindowText may run OnChange. Typing the same text again still
  // returns TRUE but raises nothing.
  item->SetWindowText(text);
  return TRUE;
}

BOOL CDialog::UserClick(int nID) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    CDlgItem* item = FindItem(nID);
    if (!item || !item->m_state.bVisible || !item->m_state.bEnabled) return FALSE;
    // The new check state is stored before the click is dispatched, so OnClicked already reads it.
    // A box in BST_INDETERMINATE becomes checked.
    if (item->m_state.kind == QDControlKind::CheckBox)
      item->m_state.nCheck = item->m_state.nCheck == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    else if (item->m_state.kind == QDControlKind::RadioButton)
      item->m_state.nCheck = BST_CHECKED;
    m_nFocusID = (UINT)nID;
    ChangedLocked();
  }
  // Dispatched directly, without the thread test in SendMessage, so the handler runs on the
  // calling thread; drivers must call this on the owner thread.
  Dispatch(WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), 0);
  return TRUE;
}

BOOL CDialog::UserCheck(int nID, int nCheck) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    CDlgItem* item = FindItem(nID);
    if (!item || !item->m_state.bVisible || !item->m_state.bEnabled) return FALSE;
    // Already in the requested state: this succeeds without a click or a focus change.
    if (item->m_state.nCheck == nCheck) return TRUE;
    if (item->m_state.kind == QDControlKind::CheckBox || item->m_state.kind == QDControlKind::RadioButton)
      goto click;
    // A control the template did not declare: take the state as asked.
    item->m_state.nCheck = nCheck;
    m_nFocusID = (UINT)nID;
    ChangedLocked();
  }
  Dispatch(WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), 0);
  return TRUE;
// The jump leaves the locked block and so releases m_cs, and UserClick runs its handler without
// the lock. It checks the control again, since another thread may have changed it meanwhile.
click:
  return UserClick(nID);
}

BOOL CDialog::OnInitDialog() { return TRUE; }

// An override that does not call this, for example after failed validation, keeps the dialog open.
void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
  UINT nID = LOWORD(wParam);
  UINT nCode = HIWORD(wParam);
  // BN_CLICKED is 0, so a WM_COMMAND carrying a bare id counts as a click: posting it with wParam
  // IDOK reaches OnOK.
  if (nCode == BN_CLICKED && nID == IDOK) {
    OnOK();
    return TRUE;
  }
  if (nCode == BN_CLICKED && nID == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  if (nCode == BN_CLICKED) {
    OnClicked(nID);
    return TRUE;
  }
  if (nCode == EN_CHANGE) {
    OnChange(nID);
    return TRUE;
  }
  // Other notification codes are left unhandled.
  return FALSE;
}

void CDialog::OnClicked(UINT) {}

void CDialog::OnChange(UINT) {}

LRESULT CDialog::WindowProc(UINT, WPARAM, LPARAM) { return 0; }
