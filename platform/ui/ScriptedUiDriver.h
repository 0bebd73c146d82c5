// The scripted driver: the user of tests and unattended hosts. Answers are
// queued beforehand, per message text key, per dialog template id, and in
// order for folder pickers and save dialogs; everything shown is recorded.
// What nobody expected is answered as a user closing it would (the box's
// cancelling button, IDCANCEL for a dialog, cancel for a picker) and is
// recorded as unexpected.
//
// Message keys: an answer's key matches a box whose text equals the key, or
// equals the key's text as the resolver gives it (the language file's text
// of "IDS_..."), where the resolved text may carry printf conversions
// (%s, %d, %u, %I64d ...) that match any run of characters, so a formatted
// message is matched by its key.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/UiDriver.h"

// One step of a scripted user in a dialog.
struct QDDialogAction {
  enum Kind {
    SetText,     // type strText into control nID (EN_CHANGE follows)
    Check,       // set check box nID to nValue (a click when it differs)
    Click,       // click control nID (IDOK runs OnOK, IDCANCEL OnCancel)
    Post,        // post message nValue with wParam nID to the dialog
    WaitForEnd,  // run the dialog's messages until it ends by itself
  };
  Kind kind = Click;
  UINT nID = 0;
  CString strText;
  int nValue = 0;

  static QDDialogAction Text(UINT nID, LPCTSTR lpszText) { return {SetText, nID, lpszText, 0}; }
  static QDDialogAction SetCheck(UINT nID, int nCheck) { return {Check, nID, CString(), nCheck}; }
  static QDDialogAction Press(UINT nID) { return {Click, nID, CString(), 0}; }
  static QDDialogAction PostMsg(UINT message, UINT wParam) { return {Post, wParam, CString(), (int)message}; }
  static QDDialogAction Wait() { return {WaitForEnd, 0, CString(), 0}; }
};

// The answer to one folder picker: the directories the user moves to, in
// order, and whether OK is pressed at the end (on the last one, or on the
// start path when there are no moves).
struct QDFolderAnswer {
  std::vector<CString> vecMoves;
  BOOL bPressOK = TRUE;
};

struct QDMessageRecord {
  CString strText;
  CString strCaption;
  UINT uType = 0;
  int nAnswer = 0;
  BOOL bExpected = FALSE;
  CString strKey;  // the key of the answer that matched, empty when none
};

struct QDDialogRecord {
  UINT nIDTemplate = 0;
  CString strTitle;  // as the dialog showed it when the script ended
  int nResult = 0;
  BOOL bExpected = FALSE;
  std::vector<CString> vecErrors;  // actions the dialog refused
  std::vector<QDControlState> controls;  // the states when the script ended
};

struct QDFolderStep {
  CString strPath;
  BOOL bOKEnabled = TRUE;
  BOOL bNewFolderEnabled = TRUE;
};

struct QDFolderRecord {
  QDFolderPickerRequest request;
  std::vector<QDFolderStep> steps;  // the start path first
  BOOL bResult = FALSE;
  CString strResult;
  BOOL bExpected = FALSE;
  CString strError;  // why OK was refused, when it was
};

struct QDSaveFileRecord {
  QDSaveFileRequest request;
  BOOL bResult = FALSE;
  CString strResult;
  BOOL bExpected = FALSE;
};

class CScriptedUiDriver : public CUiDriver {
 public:
  CScriptedUiDriver() = default;

  // ---- script ----
  void SetTextResolver(std::function<CString(const CString& strKey)> resolver);
  void QueueMessageAnswer(LPCTSTR lpszKey, int nAnswer);
  void QueueDialog(UINT nIDTemplate, std::vector<QDDialogAction> actions);
  void QueueFolder(QDFolderAnswer answer);
  // An empty path answers Cancel.
  void QueueSaveFile(LPCTSTR lpszPath);

  // ---- records ----
  std::vector<QDMessageRecord> Messages() const;
  std::vector<QDDialogRecord> Dialogs() const;
  std::vector<QDFolderRecord> Folders() const;
  std::vector<QDSaveFileRecord> SaveFiles() const;
  // The boxes whose text matches `lpszKey` (as answers match).
  int CountMessages(LPCTSTR lpszKey) const;
  // Answers queued and not used yet, one line each; empty when all ran.
  std::vector<CString> Unused() const;
  void Clear();

  // ---- CUiDriver ----
  int MessageBox(const QDMessageBoxRequest& request) override;
  void RunModal(CDialog& dlg) override;
  BOOL BrowseForFolder(const QDFolderPickerRequest& request, CString& strPath) override;
  BOOL GetSaveFileName(const QDSaveFileRequest& request, CString& strPath) override;

  // A text matches a printf pattern (exposed for tests).
  static bool MatchesPattern(const CString& strText, const CString& strPattern);

 private:
  bool KeyMatches(const CString& strKey, const CString& strText) const;  // requires m_cs

  struct MessageAnswer {
    CString strKey;
    int nAnswer;
  };
  struct DialogScript {
    UINT nIDTemplate;
    std::vector<QDDialogAction> actions;
  };

  mutable std::recursive_mutex m_cs;  // guards every member below
  std::function<CString(const CString&)> m_resolver;
  std::deque<MessageAnswer> m_messageAnswers;
  std::deque<DialogScript> m_dialogScripts;
  std::deque<QDFolderAnswer> m_folderAnswers;
  std::deque<CString> m_saveAnswers;
  std::vector<QDMessageRecord> m_messages;
  std::vector<QDDialogRecord> m_dialogs;
  std::vector<QDFolderRecord> m_folders;
  std::vector<QDSaveFileRecord> m_saveFiles;
};
