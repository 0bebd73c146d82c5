// The scripted driver: matching queued answers, playing dialog scripts and
// recording everything shown.
#include "platform/ui/ScriptedUiDriver.h"

#include <cstring>

namespace {

// A pattern piece: literal text, or a wildcard for one printf conversion.
struct Piece {
  // When this is set, text stays empty and the piece stands for any run of characters, including
  // none.
  bool wildcard;
  std::string text;
};

// Cuts a printf pattern into literals and wildcards for MatchPieces. "%d of %d files" becomes
// wildcard, " of ", wildcard, " files".
std::vector<Piece> SplitPattern(const std::string& pattern) {
  std::vector<Piece> pieces;
  std::string literal;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      literal += pattern[i];
      continue;
    }
    // An escaped percent joins the current literal, so "%d%% done" gives a wildcard and then "%
    // done".
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      literal += '%';
      ++i;
      continue;
    }
    // j skips flags, width, precision and length modifiers to reach the conversion letter: in
    // "%I64d" it passes I, 6 and 4 and stops at d.
    size_t j = i + 1;
    while (j < pattern.size() && std::strchr("-+ #0123456789.*hlLqjztI", pattern[j])) ++j;
    if (j >= pattern.size() || !std::strchr("diouxXeEfFgGaAcsSpn", pattern[j])) {
      literal += '%';  // not a conversion: the text is taken as written
      continue;
    }
    // The literal collected so far has to go in before the wildcard, or the pieces would lose
    // their order.
    if (!literal.empty()) pieces.push_back({false, literal});
    literal.clear();
    // Neighbouring conversions share one wildcard: "%s%s" matches the same texts as "%s", and a
    // second wildcard would only add splits to try.
    if (pieces.empty() || !pieces.back().wildcard) pieces.push_back({true, {}});
    // i now stands on the conversion letter, and the loop's own increment steps past it.
    i = j;
  }
  if (!literal.empty()) pieces.push_back({false, literal});
  return pieces;
}

// Matches pieces from p on against text from t on, backtracking over wildcard lengths. t stays
// within text.size(), which compare needs to avoid throwing: it moves past a literal only after
// that literal was found whole.
bool MatchPieces(const std::vector<Piece>& pieces, size_t p, const std::string& text, size_t t) {
  if (p == pieces.size()) return t == text.size();
  const Piece& piece = pieces[p];
  if (!piece.wildcard)
    return text.compare(t, piece.text.size(), piece.text) == 0 &&
           MatchPieces(pieces, p + 1, text, t + piece.text.size());
  // k starts at t so that a wildcard can match nothing, and includes text.size() so that a
  // trailing one can take the whole rest.
  for (size_t k = t; k <= text.size(); ++k)
    if (MatchPieces(pieces, p + 1, text, k)) return true;
  return false;
}

}  // namespace

// The match covers the whole text, not a part of it: leftover text or leftover literals make it
// fail.
bool CScriptedUiDriver::MatchesPattern(const CString& strText, const CString& strPattern) {
  return MatchPieces(SplitPattern(strPattern.str()), 0, strText.str(), 0);
}

// The resolver is called later from KeyMatches while m_cs is held. Without one, keys match by
// equality alone.
void CScriptedUiDriver::SetTextResolver(std::function<CString(const CString&)> resolver) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  m_resolver = std::move(resolver);
}

void CScriptedUiDriver::QueueMessageAnswer(LPCTSTR lpszKey, int nAnswer) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  m_messageAnswers.push_back({CString(lpszKey ? lpszKey : ""), nAnswer});
}

// Scripts for the same template are used up in the order they were queued, one per dialog run.
void CScriptedUiDriver::QueueDialog(UINT nIDTemplate, std::vector<QDDialogAction> actions) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  m_dialogScripts.push_back({nIDTemplate, std::move(actions)});
}

void CScriptedUiDriver::QueueFolder(QDFolderAnswer answer) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  m_folderAnswers.push_back(std::move(answer));
}

void CScriptedUiDriver::QueueSaveFile(LPCTSTR lpszPath) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  m_saveAnswers.push_back(CString(lpszPath ? lpszPath : ""));
}

// The records are returned as a copy made under the lock, so the caller can walk them while other
// threads add more.
std::vector<QDMessageRecord> CScriptedUiDriver::Messages() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return m_messages;
}

std::vector<QDDialogRecord> CScriptedUiDriver::Dialogs() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return m_dialogs;
}

std::vector<QDFolderRecord> CScriptedUiDriver::Folders() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return m_folders;
}

std::vector<QDSaveFileRecord> CScriptedUiDriver::SaveFiles() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return m_saveFiles;
}

// Searches the recorded boxes, not the queue, so unexpected boxes count too and an answer already
// used does not matter. Keys are resolved with the resolver set at the time of this call.
int CScriptedUiDriver::CountMessages(LPCTSTR lpszKey) const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  CString key(lpszKey ? lpszKey : "");
  int n = 0;
  for (const QDMessageRecord& m : m_messages)
    if (KeyMatches(key, m.strText)) ++n;
  return n;
}

// A dialog script leaves the queue when its dialog starts, so one that stopped halfway is not
// listed here; its trouble shows in the record's vecErrors.
std::vector<CString> CScriptedUiDriver::Unused() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  std::vector<CString> unused;
  CString line;
  for (const MessageAnswer& a : m_messageAnswers) {
    line.Format("message %s -> %s", a.strKey.GetString(), qd::ui::ButtonName(a.nAnswer));
    unused.push_back(line);
  }
  for (const DialogScript& d : m_dialogScripts) {
    line.Format("dialog %u", d.nIDTemplate);
    unused.push_back(line);
  }
  for (size_t i = 0; i < m_folderAnswers.size(); ++i) unused.push_back("folder picker");
  for (const CString& s : m_saveAnswers) unused.push_back("save dialog " + s);
  return unused;
}

// Drops both the queued answers and the records, but keeps the resolver.
void CScriptedUiDriver::Clear() {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  m_messageAnswers.clear();
  m_dialogScripts.clear();
  m_folderAnswers.clear();
  m_saveAnswers.clear();
  m_messages.clear();
  m_dialogs.clear();
  m_folders.clear();
  m_saveFiles.clear();
}

bool CScriptedUiDriver::KeyMatches(const CString& strKey, const CString& strText) const {
  if (strKey == strText) return true;
  if (!m_resolver) return false;
  CString resolved = m_resolver(strKey);
  // An empty result means the key has no text. Going on would let such a key match a box with
  // empty text.
  if (resolved.IsEmpty()) return false;
  // Plain equality also accepts a text shown without formatting: "50%% off" used as a pattern
  // matches "50% off" but not itself.
  return resolved == strText || MatchesPattern(strText, resolved);
}

int CScriptedUiDriver::MessageBox(const QDMessageBoxRequest& request) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  QDMessageRecord record;
  record.strText = request.strText;
  record.strCaption = request.strCaption;
  record.uType = request.uType;
  // The cancelling answer is set first and stays when no queued answer matches.
  record.nAnswer = qd::ui::CancelAnswer(request.uType);
  for (auto it = m_messageAnswers.begin(); it != m_messageAnswers.end(); ++it) {
    if (!KeyMatches(it->strKey, request.strText)) continue;
    record.nAnswer = it->nAnswer;
    record.bExpected = TRUE;
    record.strKey = it->strKey;
    // The fields were copied out above because erase destroys the entry and invalidates the
    // iterator; hence also the break.
    m_messageAnswers.erase(it);
    break;
  }
  m_messages.push_back(record);
  return record.nAnswer;
}

// Takes the first script queued for the template, plays it and records the run at the end. A
// dialog opened by a handler comes back through here, takes its own script and is recorded before
// the outer one.
void CScriptedUiDriver::RunModal(CDialog& dlg) {
  QDDialogRecord record;
  record.nIDTemplate = dlg.GetTemplateID();
  std::vector<QDDialogAction> actions;
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    for (auto it = m_dialogScripts.begin(); it != m_dialogScripts.end(); ++it) {
      if (it->nIDTemplate != record.nIDTemplate) continue;
      actions = std::move(it->actions);
      record.bExpected = TRUE;
      m_dialogScripts.erase(it);
      break;
    }
  }
  // The handlers run without the driver's lock: they show boxes, and other
  // threads (a scan worker) may need the driver meanwhile.
  dlg.InitModal();
  // Messages posted during initialisation run before the first action.
  dlg.PumpMessages();
  CString error;
  for (const QDDialogAction& a : actions) {
    // One error stands for all remaining actions, since none of them can run any more.
    if (dlg.IsEnded()) {
      error.Format("action on control %u after the dialog ended", a.nID);
      record.vecErrors.push_back(error);
      break;
    }
    // Post and WaitForEnd leave this TRUE, as they have no refusal to report.
    BOOL done = TRUE;
    switch (a.kind) {
      case QDDialogAction::SetText: done = dlg.UserSetText((int)a.nID, a.strText); break;
      case QDDialogAction::Check: done = dlg.UserCheck((int)a.nID, a.nValue); break;
      case QDDialogAction::Click: done = dlg.UserClick((int)a.nID); break;
      case QDDialogAction::Post: dlg.PostMessage((UINT)a.nValue, a.nID, 0); break;
      case QDDialogAction::WaitForEnd: dlg.RunModalLoop(); break;
    }
    if (!done) {
      error.Format(dlg.HasDlgItem((int)a.nID) ? "control %u is hidden, disabled or read-only"
                                              : "control %u does not exist",
                   a.nID);
      record.vecErrors.push_back(error);
    }
    // Lets messages posted by the action take effect before the next action or the final state is
    // looked at.
    dlg.PumpMessages();
  }
  // Title and controls are read before the cancelling below, so that its handlers cannot change
  // what is recorded.
  dlg.GetWindowText(record.strTitle);
  record.controls = dlg.GetControlStates();
  if (!dlg.IsEnded()) {
    // The script ran out (or there was none): the user closes the dialog.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    // A cancel handler may leave the dialog open; this ends it regardless.
    if (!dlg.IsEnded()) dlg.EndDialog(IDCANCEL);
  }
  record.nResult = dlg.GetModalResult();
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  m_dialogs.push_back(record);
}

BOOL CScriptedUiDriver::BrowseForFolder(const QDFolderPickerRequest& request, CString& strPath) {
  QDFolderRecord record;
  record.request = request;
  QDFolderAnswer answer;
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    if (!m_folderAnswers.empty()) {
      answer = std::move(m_folderAnswers.front());
      m_folderAnswers.pop_front();
      record.bExpected = TRUE;
    } else {
      // QDFolderAnswer presses OK by default, so an empty queue has to turn that off to mean
      // cancel.
      answer.bPressOK = FALSE;
    }
  }
  std::vector<CString> visited;
  // The start path is put in unconditionally, so steps has at least one entry and back() below is
  // valid.
  visited.push_back(request.strStartPath);
  for (const CString& move : answer.vecMoves) visited.push_back(move);
  for (const CString& path : visited) {
    QDFolderStep step;
    step.strPath = path;
    step.bNewFolderEnabled = request.bNewFolderButton;
    if (request.rule) request.rule(path, step.bOKEnabled, step.bNewFolderEnabled);
    // A rule can take the new-folder button away but not bring back one the request did not offer.
    if (!request.bNewFolderButton) step.bNewFolderEnabled = FALSE;
    record.steps.push_back(step);
  }
  const QDFolderStep& last = record.steps.back();
  // Only the last step decides: passing through a folder where OK is disabled does no harm.
  if (answer.bPressOK && !last.bOKEnabled) {
    record.strError = "OK is disabled for " + last.strPath;
  } else if (answer.bPressOK && last.strPath.IsEmpty()) {
    record.strError = "no folder is selected";
  } else if (answer.bPressOK) {
    record.bResult = TRUE;
    record.strResult = last.strPath;
  }
  // On cancel or refusal strResult is empty, so the caller's old path is cleared.
  strPath = record.strResult;
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  m_folders.push_back(record);
  return record.bResult;
}

BOOL CScriptedUiDriver::GetSaveFileName(const QDSaveFileRequest& request, CString& strPath) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  QDSaveFileRecord record;
  record.request = request;
  if (!m_saveAnswers.empty()) {
    record.bExpected = TRUE;
    record.strResult = m_saveAnswers.front();
    m_saveAnswers.pop_front();
    // A queued empty path is an expected cancel, while an empty queue leaves bExpected FALSE.
    record.bResult = !record.strResult.IsEmpty();
  }
  strPath = record.strResult;
  m_saveFiles.push_back(record);
  return record.bResult;
}
