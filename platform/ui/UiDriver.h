// The user-interface driver: the one place where the system meets a user.
// Message boxes, modal dialogs (CDialog models), the folder picker and the
// save-file dialog all go through the process-wide driver, so that tests and
// unattended hosts answer them from a script (CScriptedUiDriver) and qdhost
// on a terminal asks its user (CTerminalUiDriver).
//
// Also here: the message-box entry points the system's code calls
// (MessageBox, AfxMessageBox) and the folder and save-file requests.
#pragma once

#include <functional>

#include "platform/mfc/String.h"
#include "platform/base/WinTypes.h"

class CDialog;

// What a message box shows. uType holds MB_ button, icon and default flags.
struct QDMessageBoxRequest {
  CString strText;
  CString strCaption;
  UINT uType = MB_OK;
};

// The folder picker. The rule runs for the starting directory and for every
// directory the user moves to; it says whether OK and the new-folder button
// are enabled there (both start enabled). A missing rule allows every
// directory.
struct QDFolderPickerRequest {
  CString strTitle;
  CString strStartPath;
  BOOL bNewFolderButton = TRUE;  // FALSE: the picker shows no new-folder button
  std::function<void(const CString& strPath, BOOL& bEnableOK, BOOL& bEnableNewFolder)> rule;
};

// The save-file dialog (what CFileDialog passes on).
struct QDSaveFileRequest {
  CString strTitle;
  CString strFilter;       // "Description (*.x)|*.x|...", as the class library takes it
  CString strDefExt;       // without the dot; appended when the chosen name has none
  CString strDefaultName;  // proposed file name or path
  DWORD dwFlags = 0;       // OFN_ flags
};

// A driver. Calls may come from any thread and may nest (a dialog's handler
// shows a message box while the dialog runs); a driver guards its own state
// and never holds a lock while it runs a dialog's handlers.
class CUiDriver {
 public:
  virtual ~CUiDriver() = default;
  // Shows a message box; returns the button pressed (IDOK, IDYES, ...).
  virtual int MessageBox(const QDMessageBoxRequest& request) = 0;
  // Runs a modal dialog: must call dlg.InitModal() first, then drive it
  // until it has ended (dlg.IsEnded()), ending it itself when its user or
  // script gives up. DoModal returns the dialog's end value.
  virtual void RunModal(CDialog& dlg) = 0;
  // Folder picker: TRUE with the chosen directory, FALSE (path empty) for
  // cancel.
  virtual BOOL BrowseForFolder(const QDFolderPickerRequest& request, CString& strPath) = 0;
  // Save-file dialog: TRUE with the chosen path, FALSE (path empty) for
  // cancel.
  virtual BOOL GetSaveFileName(const QDSaveFileRequest& request, CString& strPath) = 0;
};

namespace qd::ui {

// The process-wide driver. The default is a terminal driver on stdin and
// stderr, which answers with default buttons when stdin is no terminal, so
// an unattended process never blocks.
CUiDriver& GetDriver();
// Installs `pDriver` (not owned; NULL restores the default) and returns
// the one it replaces. The caller keeps it alive while it is installed.
CUiDriver* SetDriver(CUiDriver* pDriver);

// The button that cancels a box of this type, which is what a user who
// closes the box gets: IDOK for MB_OK, IDNO for MB_YESNO, IDABORT for
// MB_ABORTRETRYIGNORE, IDCANCEL otherwise.
int CancelAnswer(UINT uType);
// The button the box proposes (MB_DEFBUTTON1..3 over the type's buttons).
int DefaultAnswer(UINT uType);
// The buttons of a box type, in order (at most three; unused slots 0).
void ButtonsOf(UINT uType, int (&buttons)[3]);
// Name of a button id ("OK", "Yes", ...), for logs and terminals.
const char* ButtonName(int nButton);

// The product's caption for boxes shown without one.
inline constexpr const char* kDefaultCaption = "Quilldesk";

// Runs the picker / the save dialog through the current driver.
BOOL BrowseForFolder(const QDFolderPickerRequest& request, CString& strPath);
BOOL GetSaveFileName(const QDSaveFileRequest& request, CString& strPath);

}  // namespace qd::ui

// The Windows and class-library message boxes. hWnd only names the owner;
// an empty caption shows the product's caption.
int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType);
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
