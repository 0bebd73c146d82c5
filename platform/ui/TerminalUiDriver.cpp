// The terminal driver: printing boxes, asking questions, and the command
// loop that lets a terminal user fill in a dialog.
#include "platform/ui/TerminalUiDriver.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>

#include "platform/ui/Dialog.h"
#include "platform/ui/MessageService.h"

namespace {

// The names fill a column nine characters wide in RunModal's list; "check box" just fits, and a
// longer name would push the text out of line.
const char* KindName(QDControlKind kind) {
  switch (kind) {
    case QDControlKind::Button: return "button";
    case QDControlKind::CheckBox: return "check box";
    case QDControlKind::RadioButton: return "radio";
    case QDControlKind::Edit: return "edit";
    case QDControlKind::Static: return "text";
    case QDControlKind::GroupBox: return "group";
    case QDControlKind::ListBox: return "list";
    case QDControlKind::ComboBox: return "combo";
    case QDControlKind::Tree: return "tree";
    default: return "control";
  }
}

// The answer a typed word picks among the box's buttons, or 0.
int ParseAnswer(const std::string& word, const int (&buttons)[3]) {
  // Zero means that no button was picked, which makes MessageBox ask again.
  if (word.empty()) return 0;
  // tolower is defined for unsigned char values and EOF, so a plain char that may be negative is
  // cast first.
  char c = (char)std::tolower((unsigned char)word[0]);
  for (int b : buttons) {
    if (b == 0) continue;
    const char* name = qd::ui::ButtonName(b);
    // Only the first letter counts, so "y" and "yes" pick the same button. If two names began
    // alike, the earlier button would win.
    if (std::tolower((unsigned char)name[0]) == c) return b;
  }
  return 0;
}

}  // namespace

CTerminalUiDriver::CTerminalUiDriver(int nInputFd, std::FILE* pOutput) : m_nInputFd(nInputFd), m_pOutput(pOutput) {}

// A null output stands for stderr, looked up at each use.
std::FILE* CTerminalUiDriver::Out() const { return m_pOutput ? m_pOutput : stderr; }

// Looks at the input alone: output may be redirected and questions are still asked.
BOOL CTerminalUiDriver::IsInteractive() const { return isatty(m_nInputFd) ? TRUE : FALSE; }

void CTerminalUiDriver::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(Out(), format, args);
  va_end(args);
  // Prompts end without a newline, so they have to be flushed to be visible before the read waits.
  std::fflush(Out());
}

namespace {
bool IsPasswordField(CDialog& dlg, int nID) {
  // The existence test comes first because the id is whatever the user typed, and GetDlgItem's
  // result is used at once.
  return dlg.HasDlgItem(nID) && dlg.GetDlgItem(nID)->GetState().bPassword;
}
}  // namespace

bool CTerminalUiDriver::ReadLineUnseen(std::string& line) {
  termios saved{};
  // This fails when the input is no terminal; the line is then read without touching any settings.
  const bool bTerminal = tcgetattr(m_nInputFd, &saved) == 0;
  if (bTerminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~(tcflag_t)ECHO;
    // Keeps the newline echoed while the other characters are not.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH also discards input that was typed but not yet read, so keys hit before the prompt
    // do not end up in the password.
    tcsetattr(m_nInputFd, TCSAFLUSH, &quiet);
  }
  const bool bRead = ReadLine(line);
  // Restored whether or not a line was read, or the terminal would stay without echo.
  if (bTerminal) tcsetattr(m_nInputFd, TCSAFLUSH, &saved);
  return bRead;
}

// Returns true with a line, and false at the end of input, on quitting, or when the current dialog
// ends while waiting. Callers treat false as a cancel.
bool CTerminalUiDriver::ReadLine(std::string& line) {
  line.clear();
  // While the user thinks, the thread's window messages are served (the
  // host's window keeps taking the worker's notices), and a dialog's own
  // messages run.
  qd::ui::CWakeSignal signal;
  qd::ui::CMessageService service(signal);
  // A change in the dialog sets the signal, so the wait below ends and the dialog's messages get
  // pumped.
  if (m_pDialog) m_pDialog->SetChangeObserver([&signal] { signal.Set(); });
  // Takes the observer off on every return. Being declared after signal, it is destroyed first, so
  // the observer is gone before the signal it refers to.
  struct ObserverOff {
    CDialog* pDlg;
    ~ObserverOff() {
      if (pDlg) pDlg->SetChangeObserver(nullptr);
    }
  } off{m_pDialog};
  // Byte by byte, so that nothing beyond the answer is taken from the
  // terminal that a later question would need.
  for (;;) {
    if (!qd::ui::ServeThreadMessages()) return false;  // quitting: as the end of the input
    if (m_pDialog) {
      m_pDialog->PumpMessages();
      // A message just pumped may have ended the dialog, which leaves the question without a
      // purpose.
      if (m_pDialog->IsEnded()) return false;
    }
    // Woken for something other than input: go round and serve messages, as a read now could
    // block.
    if (!signal.Wait(m_nInputFd)) continue;
    char ch;
    ssize_t n = read(m_nInputFd, &ch, 1);
    // At the end of input, text without a final newline still counts as a line; the next call then
    // finds nothing and returns false.
    if (n <= 0) return !line.empty();
    if (ch == '\n') return true;
    // Dropping carriage returns makes lines ending in CR LF read the same as those ending in LF.
    if (ch != '\r') line += ch;
  }
}

int CTerminalUiDriver::MessageBox(const QDMessageBoxRequest& request) {
  // Held while the user thinks, so questions from other threads wait their turn. The mutex is
  // recursive because a dialog handler can show a box while RunModal holds it on the same thread.
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  int buttons[3];
  qd::ui::ButtonsOf(request.uType, buttons);
  int def = qd::ui::DefaultAnswer(request.uType);
  Print("[%s] %s\n", request.strCaption.GetString(), request.strText.GetString());
  if (buttons[1] == 0) return buttons[0];  // a single button needs no answer
  // Without a terminal the default button is taken, whereas input that ends during the question
  // gives the cancelling answer.
  if (!IsInteractive()) {
    Print("  -> %s (no terminal)\n", qd::ui::ButtonName(def));
    return def;
  }
  for (;;) {
    Print("  ");
    // The default button is marked with a star; unused slots are 0 and end the list.
    for (int i = 0; i < 3 && buttons[i]; ++i)
      Print("%s%s%s", i ? " / " : "", qd::ui::ButtonName(buttons[i]), buttons[i] == def ? "*" : "");
    Print("? ");
    std::string line;
    if (!ReadLine(line)) return qd::ui::CancelAnswer(request.uType);
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return def;  // Enter takes the default
    // A word that fits no button falls through, and the question is printed again.
    if (int answer = ParseAnswer(line.substr(start), buttons)) return answer;
  }
}

void CTerminalUiDriver::RunModal(CDialog& dlg) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  // Dialogs can nest. ReadLine pumps whichever dialog m_pDialog names, so the outer one has to be
  // put back when the inner one is done.
  CDialog* const pOuter = m_pDialog;
  m_pDialog = &dlg;
  // Holds a reference to m_pDialog, so the early return below restores it as well.
  struct Restore {
    CDialog*& slot;
    CDialog* value;
    ~Restore() { slot = value; }
  } restore{m_pDialog, pOuter};
  dlg.InitModal();
  dlg.PumpMessages();
  CString title;
  dlg.GetWindowText(title);
  if (!IsInteractive()) {
    Print("[%s] dialog %u cancelled (no terminal)\n", title.GetString(), dlg.GetTemplateID());
    // The cancel command goes first so that the dialog's own handler runs; EndDialog then covers a
    // handler that leaves it open.
    if (!dlg.IsEnded()) dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (!dlg.IsEnded()) dlg.EndDialog(IDCANCEL);
    return;
  }
  bool showIt = true;
  while (!dlg.IsEnded()) {
    if (showIt) {
      Print("[%s]\n", title.GetString());
      for (const QDControlState& c : dlg.GetControlStates()) {
        if (!c.bVisible) continue;
        // A password is shown as eight stars whatever its length, so the list does not give the
        // length away.
        Print("  %5u %-9s %s%s%s%s\n", c.nID, KindName(c.kind),
              c.bPassword ? "********" : c.strText.GetString(), c.bEnabled ? "" : " (disabled)",
              c.bReadOnly ? " (read-only)" : "",
              (c.kind == QDControlKind::CheckBox || c.kind == QDControlKind::RadioButton)
                  ? (c.nCheck == BST_CHECKED ? " [x]" : " [ ]")
                  : "");
        // A tree shows its items indented by depth, as the window draws them.
        for (const QDTreeItemState& item : c.treeItems)
          Print("        %*s%s\n", item.nDepth * 2, "", item.strText.GetString());
      }
      Print("  commands: show, set <id> <text>, set <id> (a password, typed unseen), check <id> <0|1>,"
            " click <id>, ok, cancel\n");
      showIt = false;
    }
    Print("> ");
    std::string line;
    // False can also mean that the dialog ended by itself during the wait; it then keeps its
    // result and gets no cancel.
    if (!ReadLine(line)) {
      if (!dlg.IsEnded()) dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      break;
    }
    // "set 1045 two words" splits into the command "set", id 1045 and the argument "two words";
    // text after the id keeps its spaces.
    std::string cmd = line.substr(0, line.find(' '));
    std::string rest = line.size() > cmd.size() ? line.substr(cmd.size() + 1) : std::string();
    // atoi gives 0 when no number follows the command.
    int id = std::atoi(rest.c_str());
    std::string arg = rest.find(' ') == std::string::npos ? std::string() : rest.substr(rest.find(' ') + 1);
    BOOL done = TRUE;
    if (cmd == "show") showIt = true;
    else if (cmd == "set" && arg.empty() && IsPasswordField(dlg, id)) {
      // The password is read with echo off, so it never shows on the screen.
      Print("  password: ");
      std::string secret;
      const bool bRead = ReadLineUnseen(secret);
      Print("\n");
      // When the read fails the field keeps its text, and TRUE avoids a misleading message about
      // the control.
      done = bRead ? dlg.UserSetText(id, secret.c_str()) : TRUE;
      // Overwrites the local copy once the dialog has been given the text.
      std::fill(secret.begin(), secret.end(), '\0');
    } else if (cmd == "set") done = dlg.UserSetText(id, arg.c_str());
    else if (cmd == "check") done = dlg.UserCheck(id, std::atoi(arg.c_str()));
    else if (cmd == "click") done = dlg.UserClick(id);
    else if (cmd == "ok") done = dlg.UserClick(IDOK);
    else if (cmd == "cancel") done = dlg.UserClick(IDCANCEL);
    else if (!cmd.empty()) Print("  unknown command\n");
    if (!done) Print("  control %d cannot be used now\n", id);
    // Runs what the command posted, so the loop condition sees a dialog that ended through a
    // message.
    dlg.PumpMessages();
  }
  if (!dlg.IsEnded()) dlg.EndDialog(IDCANCEL);
}

BOOL CTerminalUiDriver::BrowseForFolder(const QDFolderPickerRequest& request, CString& strPath) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  // Cleared first, so every FALSE return below leaves the path empty.
  strPath.Empty();
  if (!IsInteractive()) {
    Print("[%s] folder choice cancelled (no terminal)\n", request.strTitle.GetString());
    return FALSE;
  }
  for (;;) {
    Print("[%s] folder (empty line cancels) [%s]: ", request.strTitle.GetString(), request.strStartPath.GetString());
    std::string line;
    if (!ReadLine(line) || line.empty()) return FALSE;
    // The rule's signature asks for newFolder; its value has no effect here, since only ok
    // decides.
    BOOL ok = TRUE, newFolder = request.bNewFolderButton;
    // Without a rule any non-empty line is accepted.
    if (request.rule) request.rule(CString(line), ok, newFolder);
    if (ok) {
      strPath = line;
      return TRUE;
    }
    Print("  this folder cannot be chosen\n");
  }
}

BOOL CTerminalUiDriver::GetSaveFileName(const QDSaveFileRequest& request, CString& strPath) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  strPath.Empty();
  if (!IsInteractive()) {
    Print("[%s] save dialog cancelled (no terminal)\n", request.strTitle.GetString());
    return FALSE;
  }
  Print("[%s] save as (%s) [%s]: ", request.strTitle.GetString(), request.strFilter.GetString(),
        request.strDefaultName.GetString());
  std::string line;
  if (!ReadLine(line)) return FALSE;
  // An empty line takes the suggested name and cancels only when there is none; the end of input
  // cancels even when a name was suggested.
  if (line.empty()) line = request.strDefaultName.str();
  if (line.empty()) return FALSE;
  strPath = line;
  return TRUE;
}
