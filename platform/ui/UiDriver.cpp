// The process-wide driver, the message-box entry points and the button
// tables shared by every driver.
#include "platform/ui/UiDriver.h"

#include <atomic>

#include "platform/ui/TerminalUiDriver.h"

namespace {

// Chooses which driver answers the user-interface calls and works out the buttons of message
// boxes. The free functions turn their arguments into a request and pass it to whichever driver
// GetDriver returns at that moment. The pointer is atomic, so it can be swapped while other
// threads read it, but that does not keep a replaced driver alive for calls still running in it.
std::atomic<CUiDriver*> g_pDriver{nullptr};  // not owned; NULL means the default

CUiDriver& DefaultDriver() {
  static CTerminalUiDriver driver;
  return driver;
}

}  // namespace

namespace qd::ui {

CUiDriver& GetDriver() {
  CUiDriver* p = g_pDriver.load();
  return p ? *p : DefaultDriver();
}

// Never returns NULL: when nothing was installed the caller gets the default driver's address,
// which can be passed back later to restore it.
CUiDriver* SetDriver(CUiDriver* pDriver) {
  CUiDriver* previous = g_pDriver.exchange(pDriver);
  return previous ? previous : &DefaultDriver();
}

// Unused slots stay 0, which DefaultAnswer relies on to notice a missing button.
void ButtonsOf(UINT uType, int (&buttons)[3]) {
  buttons[0] = buttons[1] = buttons[2] = 0;
  switch (uType & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons[0] = IDOK; buttons[1] = IDCANCEL; break;
    case MB_ABORTRETRYIGNORE: buttons[0] = IDABORT; buttons[1] = IDRETRY; buttons[2] = IDIGNORE; break;
    case MB_YESNOCANCEL: buttons[0] = IDYES; buttons[1] = IDNO; buttons[2] = IDCANCEL; break;
    case MB_YESNO: buttons[0] = IDYES; buttons[1] = IDNO; break;
    case MB_RETRYCANCEL: buttons[0] = IDRETRY; buttons[1] = IDCANCEL; break;
    default: buttons[0] = IDOK; break;
  }
}

int CancelAnswer(UINT uType) {
  switch (uType & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    default: return IDOK;  // an unknown type shows a single OK
  }
}

int DefaultAnswer(UINT uType) {
  int buttons[3];
  ButtonsOf(uType, buttons);
  // The default-button flags count in steps of 0x100, so MB_DEFBUTTON2 gives index 1.
  int index = (int)((uType & MB_DEFMASK) >> 8);
  // The range test must come first, since MB_DEFBUTTON4 gives index 3, past the array. MB_OKCANCEL
  // with MB_DEFBUTTON3 finds slot 2 empty and yields IDOK.
  if (index > 2 || buttons[index] == 0) index = 0;  // Windows falls back to the first
  return buttons[index];
}

const char* ButtonName(int nButton) {
  switch (nButton) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

BOOL BrowseForFolder(const QDFolderPickerRequest& request, CString& strPath) {
  strPath.Empty();
  BOOL ok = GetDriver().BrowseForFolder(request, strPath);
  // Cleared again because a driver may have written to the path before reporting a cancel.
  if (!ok) strPath.Empty();
  return ok;
}

BOOL GetSaveFileName(const QDSaveFileRequest& request, CString& strPath) {
  strPath.Empty();
  BOOL ok = GetDriver().GetSaveFileName(request, strPath);
  if (!ok) strPath.Empty();
  return ok;
}

}  // namespace qd::ui

int MessageBox(HWND, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType) {
  QDMessageBoxRequest request;
  request.strText = lpText ? lpText : "";
  request.strCaption = (lpCaption && *lpCaption) ? lpCaption : qd::ui::kDefaultCaption;
  request.uType = uType;
  return qd::ui::GetDriver().MessageBox(request);
}

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT) { return MessageBox(nullptr, lpszText, nullptr, nType); }
