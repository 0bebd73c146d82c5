// qdhost restore (see RestoreCommands.h).
#include "host/RestoreCommands.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "catalogue/QDDB.h"
#include "host/Failure.h"
#include "platform/base/CaseFold.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/Json.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ScriptedUiDriver.h"
#include "platform/ui/UiDriver.h"

namespace qdhost {

namespace {

namespace fs = std::filesystem;

// The templates and controls of the two dialogs the restore shows.
constexpr UINT kSettingTemplate = 1004;
constexpr UINT kPasswordTemplate = 1017;
constexpr int kOpenButton = 1014;
constexpr int kSetField = 1015;
constexpr int kDestField = 1058;
constexpr int kPasswordField = 1051;

// Answers what the options answer and passes the rest on.
class CRestoreDriver : public CUiDriver {
 public:
  CRestoreDriver(CUiDriver& inner, const std::string& strSetWin, const CString& strPassword, bool bReplace)
      : m_inner(inner), m_strSetWin(strSetWin.c_str()), m_strPassword(strPassword), m_bReplace(bReplace) {}

  int MessageBox(const QDMessageBoxRequest& request) override {
    // The mask drops the icon and default-button bits, so the question is recognised by its Yes/No
    // buttons and its stored text whatever else the flags hold.
    if ((request.uType & MB_TYPEMASK) == MB_YESNO &&
        CScriptedUiDriver::MatchesPattern(request.strText, LoadStringFromFile("QDDB", "IDS_ERROR_OVERWRITE"))) {
      if (m_bReplace) return IDYES;
      // With no terminal on stdin nobody could answer, so the reply is No and the reason is
      // reported. With a terminal the question falls through to the inner driver.
      if (!isatty(STDIN_FILENO)) {
        Fail("the target exists; it is left as it is (--replace replaces it)");
        return IDNO;
      }
    }
    return m_inner.MessageBox(request);
  }
  // Runs the setting dialog and the password prompt by clicks when the options hold an answer;
  // other dialogs, and these two without an answer, go to the inner driver. Each branch here must
  // leave the dialog ended, because no loop is left to wait for a user.
  void RunModal(CDialog& dlg) override {
    if (dlg.GetTemplateID() == kSettingTemplate && !m_strSetWin.IsEmpty()) {
      dlg.InitModal();
      dlg.PumpMessages();
      // The flag is up only during this click, so BrowseForFolder answers the picker that Open
      // raises with the set, while a picker raised at another moment still reaches the inner
      // driver.
      m_bOpening = true;
      dlg.UserClick(kOpenButton);
      m_bOpening = false;
      if (!dlg.IsEnded()) dlg.UserClick(IDOK);
      // OK stayed off or the dialog refused it: no set a user could open.
      if (!dlg.IsEnded()) {
        Fail(HostPathOf(m_strSetWin.str()) + ": no backup set the Restore Setting dialog can open (no BackupInfo.ini with a label)");
        dlg.EndDialog(IDCANCEL);
      }
    } else if (dlg.GetTemplateID() == kPasswordTemplate && m_bHavePassword) {
      dlg.InitModal();
      dlg.PumpMessages();
      dlg.UserSetText(kPasswordField, m_strPassword);
      dlg.UserClick(IDOK);
      // A prompt still open after OK did not take the password, and there is no second one to
      // offer, so it is cancelled.
      if (!dlg.IsEnded()) dlg.EndDialog(IDCANCEL);
    } else {
      m_inner.RunModal(dlg);
    }
    // Read whichever branch ran, so a set or destination picked by hand in the inner driver's
    // dialog is known to RunRestore as well.
    if (dlg.GetTemplateID() == kSettingTemplate) {
      dlg.GetDlgItemText(kSetField, m_strSetChosen);
      dlg.GetDlgItemText(kDestField, m_strDestChosen);
    }
  }
  BOOL BrowseForFolder(const QDFolderPickerRequest& request, CString& strPath) override {
    if (!m_bOpening) return m_inner.BrowseForFolder(request, strPath);
    BOOL bOK = TRUE, bNewFolder = TRUE;
    // The picker's own rule still judges the set. If it refuses, FALSE is returned and strPath is
    // left unchanged.
    if (request.rule) request.rule(m_strSetWin, bOK, bNewFolder);
    if (!bOK) return FALSE;
    strPath = m_strSetWin;
    return TRUE;
  }
  BOOL GetSaveFileName(const QDSaveFileRequest& request, CString& strPath) override {
    return m_inner.GetSaveFileName(request, strPath);
  }
  // The flag is separate from the text so that an empty password, as from an empty file, still
  // answers the prompt.
  void SetPassword(const CString& strPassword) {
    m_strPassword = strPassword;
    m_bHavePassword = true;
  }
  const CString& SetChosen() const { return m_strSetChosen; }
  const CString& DestChosen() const { return m_strDestChosen; }

 private:
  // Borrowed: the inner driver must outlive this object.
  CUiDriver& m_inner;
  CString m_strSetWin;
  CString m_strPassword;
  bool m_bHavePassword = false;
  bool m_bReplace;
  bool m_bOpening = false;
  CString m_strSetChosen, m_strDestChosen;
};

// The directory of strDir made (or replaced) since tStart: the target.
std::string MadeSince(const std::string& strDir, const struct timespec& tStart) {
  std::string strMade;
  std::error_code ec;
  // A directory that cannot be read sets ec and gives an end iterator, so the result is empty, the
  // same as when nothing was made.
  for (const auto& entry : fs::directory_iterator(strDir, ec)) {
    struct stat st;
    // lstat does not follow links, so a symlink to a directory is not taken for the target.
    if (lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // The change time is compared because a program can set a modification time back but not this
    // one. Equality counts: a folder made in the same clock tick as tStart carries the same stamp.
    if (st.st_ctim.tv_sec > tStart.tv_sec || (st.st_ctim.tv_sec == tStart.tv_sec && st.st_ctim.tv_nsec >= tStart.tv_nsec))
      strMade = entry.path().string();
  }
  return strMade;
}

// The regular files below a directory, as paths relative to it.
std::set<std::string> FilesBelow(const std::string& strDir) {
  std::set<std::string> files;
  std::error_code ec;
  // An error from opening or advancing ends the walk, and the files found so far are returned.
  for (auto it = fs::recursive_directory_iterator(strDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.insert(fs::relative(it->path(), strDir).string());
  return files;
}

// The first line of a file: the password as typed.
bool ReadPasswordFile(const std::string& strFile, std::string& strPassword) {
  struct stat st;
  // Only a regular file is opened; opening a pipe could block for want of a writer.
  if (stat(strFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(strFile, std::ios::binary);
  if (!in) return false;
  // An empty file leaves strPassword empty and still counts as read.
  std::getline(in, strPassword);
  // A file with Windows line ends gives "abc\r" here, which becomes "abc".
  if (!strPassword.empty() && strPassword.back() == '\r') strPassword.pop_back();
  return true;
}

}  // namespace

int RunRestore(const Invocation& inv) {
  const std::string strDest = AbsoluteHostPath(inv.args.at(0));
  std::string strDestWin, strSetWin, error;
  if (!DirectoryToWindowsPath(strDest, strDestWin, error)) {
    Fail(error);
    return kExitFailure;
  }
  if (inv.Has("set") && !DirectoryToWindowsPath(AbsoluteHostPath(inv.Value("set")), strSetWin, error)) {
    Fail(error);
    return kExitFailure;
  }
  std::string strPassword;
  if (inv.Has("password-file") && !ReadPasswordFile(AbsoluteHostPath(inv.Value("password-file")), strPassword)) {
    Fail(AbsoluteHostPath(inv.Value("password-file")) + ": cannot be read as a password file");
    return kExitUsage;
  }
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  CRestoreDriver driver(qd::ui::GetDriver(), strSetWin, CString(), inv.Has("replace"));
  if (inv.Has("password-file")) driver.SetPassword(strPassword.c_str());
  // Has to follow SetPassword, which reads this buffer.
  std::fill(strPassword.begin(), strPassword.end(), '\0');
  // The driver lives on this stack frame, so the previous one is put back below before the
  // function returns, also when a CException was caught.
  CUiDriver* pPrevious = qd::ui::SetDriver(&driver);
  struct timespec tStart;
  clock_gettime(CLOCK_REALTIME_COARSE, &tStart);  // the clock file times are taken from
  CString strArg(strDestWin.c_str());
  long lResult = 0;
  try {
    lResult = QDDB_Restore(strArg);
  } catch (CException* e) {
    error = Describe(e);
  }
  qd::ui::SetDriver(pPrevious);

  // The target: the folder of the destination the restore made.
  const std::string strDestUsed = driver.DestChosen().IsEmpty() ? strDest : HostPathOf(driver.DestChosen().str());
  const std::string strTarget = MadeSince(strDestUsed, tStart);
  std::vector<std::string> restored, skipped;
  if (!strTarget.empty()) {
    const std::set<std::string> files = FilesBelow(strTarget);
    restored.assign(files.begin(), files.end());
    const CString strSet = driver.SetChosen();
    if (!strSet.IsEmpty())
      for (const std::string& stored : FilesBelow(HostPathOf(strSet.str()) + "/SourceFiles")) {
        // "Sub/b.jpg.bak" counts as restored if "Sub/b.jpg" is in the target; "stray" has no such
        // extension and is listed as skipped. The length checks keep the four-character cut valid,
        // and folding accepts ".BAK" too.
        const bool bBak = stored.size() > 4 && fs::path(stored).extension().string().size() == 4 &&
                          qd::FoldCase(fs::path(stored).extension().string()) == ".bak";
        if (!bBak || files.count(stored.substr(0, stored.size() - 4)) == 0) skipped.push_back(stored);
      }
  }
  // The JSON is written on failure as well, with "restored" false and a null target if no folder
  // was made; the exit status is settled afterwards.
  if (inv.Has("json")) {
    JsonWriter json;
    json.BeginObject();
    json.Key("restored");
    json.Bool(lResult == 1);
    json.Key("target");
    if (strTarget.empty()) json.Null();
    else json.String(strTarget);
    json.Key("files");
    json.BeginArray();
    for (const std::string& s : restored) json.String(s);
    json.EndArray();
    json.Key("skipped");
    json.BeginArray();
    for (const std::string& s : skipped) json.String(s);
    json.EndArray();
    json.EndObject();
    std::fputs(json.Text().c_str(), stdout);
  } else {
    for (const std::string& s : restored) std::printf("%s\n", (fs::path(strTarget) / s).c_str());
  }
  // Only 1 is success. A caught exception leaves lResult at 0, and its description replaces the
  // general message.
  if (lResult != 1) {
    Fail(strDest + ": " + (error.empty() ? std::string("the backup set was not restored (see the message above)") : error));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace qdhost
