// qdhost backup (see BackupCommands.h): QDDB_BackUp with its dialogs
// answered from the options as a user would answer them, the scan's count
// on standard error, and the outcome from the boxes the backup showed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/QDDB.h"
#include "host/BackupCommands.h"
#include "host/Failure.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/Json.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ScriptedUiDriver.h"
#include "platform/ui/UiDriver.h"
#include "platform/win32/Win32.h"

namespace qdhost {

namespace {

// Templates and controls of the backup's dialogs.
constexpr UINT kSettingTemplate = 1002, kScanTemplate = 1013, kPasswordTemplate = 1015;
// These numbers have to agree with the controls of the backup's dialogs. The driver reaches each
// control by its number alone, so the compiler will not notice a mismatch.
constexpr UINT kLabel = 1008, kDest = 1009, kSetName = 1010, kMemo = 1012, kBrowseDest = 1022,
               kSetPassword = 1044, kPassword = 1045, kConfirm = 1046, kScanNumber = 1023;

// RunBackup fills this completely before it builds the driver, which keeps a reference rather than
// a copy, so the struct must outlive the driver.
struct BackupAnswers {
  std::string strDest;      // Windows path; empty: the dialog's default
  std::string strName;      // empty: the dialog goes to the driver in use
  std::string strLabel;     // empty: the proposed label
  std::string strMemo;
  std::string strPassword;  // empty: no password
  // Set after ReadPasswordFile succeeds, and that function rejects an empty password, so true here
  // implies a non-empty strPassword.
  bool bHasPassword = false;
  bool bOverwrite = false;
};

// Plays the user of the Backup Setting dialog, its password dialog, the
// overwrite question and the scan; everything else goes to the driver it
// wraps. Boxes may come from the scan's worker, so the record is locked.
class CBackupAnswerDriver : public CUiDriver {
 public:
  CBackupAnswerDriver(CUiDriver& inner, const BackupAnswers& answers, bool bProgress)
      : m_inner(inner), m_answers(answers), m_bProgress(bProgress) {}

  int MessageBox(const QDMessageBoxRequest& request) override {
    {
      // The lock covers the record and the overwrite answer but ends before the wrapped driver is
      // called. A box that waits for a person therefore does not hold up another thread that wants
      // to record one.
      std::lock_guard<std::mutex> lock(m_cs);
      m_texts.push_back(request.strText);
      if (m_bInSetting && Matches(request.strText, "IDS_ERR_FILEEXIST")) {
        // This box is answered here and never reaches the wrapped driver, so its text goes into
        // the error; otherwise the user would not learn which set was in the way.
        if (!m_answers.bOverwrite) m_strError = "the set exists already: " + request.strText.str() + " (--overwrite answers Yes)";
        return m_answers.bOverwrite ? IDYES : IDNO;
      }
    }
    return m_inner.MessageBox(request);
  }

  void RunModal(CDialog& dlg) override {
    switch (dlg.GetTemplateID()) {
      case kSettingTemplate:
        // Without a set name the dialog goes to the wrapped driver. m_bInSetting and m_bBrowsing
        // then stay false, so its overwrite question and its folder picker go there too.
        if (!m_answers.strName.empty()) return AnswerSetting(dlg);
        break;
      case kPasswordTemplate:
        if (m_answers.bHasPassword) return AnswerPassword(dlg);
        break;
      case kScanTemplate:
        return RunScan(dlg);
      default:
        break;
    }
    m_inner.RunModal(dlg);
  }

  BOOL BrowseForFolder(const QDFolderPickerRequest& request, CString& strPath) override {
    // True just during the click that AnswerSetting makes on the browse button; a picker opened at
    // another time belongs to the wrapped driver.
    if (!m_bBrowsing) return m_inner.BrowseForFolder(request, strPath);
    // The picker's own rule decides, as for a user moving there.
    BOOL bOK = TRUE, bNewFolder = TRUE;
    // bOK starts as TRUE, so a request without a rule accepts the directory. On refusal strPath is
    // left untouched and m_strError holds the reason.
    if (request.rule) request.rule(m_answers.strDest.c_str(), bOK, bNewFolder);
    if (!bOK) {
      m_strError = m_answers.strDest + ": the folder picker does not take this directory";
      return FALSE;
    }
    strPath = m_answers.strDest.c_str();
    return TRUE;
  }
  BOOL GetSaveFileName(const QDSaveFileRequest& request, CString& strPath) override {
    return m_inner.GetSaveFileName(request, strPath);
  }

  bool Refused() const { return m_bRefused; }
  const std::string& Error() const { return m_strError; }
  const std::string& SetDest() const { return m_strSetDest; }
  const std::string& SetName() const { return m_strSetName; }
  const std::string& Label() const { return m_strLabelUsed; }
  int Count(LPCTSTR lpszKey) const {
    std::lock_guard<std::mutex> lock(m_cs);
    int n = 0;
    for (const CString& s : m_texts) n += Matches(s, lpszKey) ? 1 : 0;
    return n;
  }

 private:
  static bool Matches(const CString& strText, LPCTSTR lpszKey) {
    // Boxes are recorded by text alone, so a kind of box is recognised by using the message loaded
    // for its key as a pattern, not by an identifier.
    return CScriptedUiDriver::MatchesPattern(strText, LoadStringFromFile("QDDB", lpszKey));
  }

  void AnswerSetting(CDialog& dlg) {
    dlg.InitModal();
    // Raised after the dialog is initialised and lowered once OK has been processed. Within that
    // span an "exists already" box is answered from bOverwrite.
    m_bInSetting = true;
    if (!m_answers.strLabel.empty()) dlg.UserSetText(kLabel, m_answers.strLabel.c_str());
    if (!m_answers.strDest.empty()) {
      m_bBrowsing = true;
      dlg.UserClick(kBrowseDest);
      m_bBrowsing = false;
      CString strNow;
      dlg.GetDlgItemText(kDest, strNow);
      // A message left by the picker is more precise, so it is kept. Otherwise the destination
      // field is read back, ignoring case, to find out whether the dialog really took the
      // directory.
      if (m_strError.empty() && strNow.CompareNoCase(m_answers.strDest.c_str()) != 0)
        m_strError = m_answers.strDest + ": refused as destination";
    }
    dlg.UserSetText(kSetName, m_answers.strName.c_str());
    dlg.UserSetText(kMemo, m_answers.strMemo.c_str());
    if (m_answers.bHasPassword) dlg.UserClick(kSetPassword);
    // Destination and label are read back before OK, while the dialog is still open. With no
    // option given they hold the dialog's own default, which RunBackup needs for the set's path
    // and the report.
    CString strText;
    dlg.GetDlgItemText(kDest, strText);
    m_strSetDest = strText.str();
    dlg.GetDlgItemText(kLabel, strText);
    m_strLabelUsed = strText.str();
    // After an earlier error OK is not clicked; the dialog is then still open below and gets
    // cancelled, so no backup starts with a wrong destination.
    if (m_strError.empty()) dlg.UserClick(IDOK);
    dlg.PumpMessages();
    m_bInSetting = false;
    if (!dlg.IsEnded()) {
      // A refused OK: its box was shown; the command ends, never loops.
      m_bRefused = true;
      dlg.EndDialog(IDCANCEL);
    }
    m_strSetName = m_answers.strName;
  }

  void AnswerPassword(CDialog& dlg) {
    dlg.InitModal();
    dlg.UserSetText(kPassword, m_answers.strPassword.c_str());
    dlg.UserSetText(kConfirm, m_answers.strPassword.c_str());
    dlg.UserClick(IDOK);
    dlg.PumpMessages();
    if (!dlg.IsEnded()) dlg.EndDialog(IDCANCEL);
  }

  // The scan runs its own messages here; its count goes to stderr.
  void RunScan(CDialog& dlg) {
    dlg.InitModal();
    CString strLast;
    // The dialog ends through its own messages, so each turn pumps them first and then reads the
    // count. The count is read once more after the last pump, so the final number is shown as
    // well.
    while (!dlg.IsEnded()) {
      dlg.PumpMessages();
      CString strNow;
      dlg.GetDlgItemText(kScanNumber, strNow);
      // Printed on a change only; the carriage return makes each number overwrite the one before
      // it on the same line.
      if (m_bProgress && strNow != strLast) {
        std::fprintf(stderr, "\rscanning: %s KB", strNow.GetString());
        std::fflush(stderr);
        strLast = strNow;
      }
      if (!dlg.IsEnded()) Sleep(20);
    }
    // An empty strLast means no count was printed, so there is no line to finish.
    if (m_bProgress && !strLast.IsEmpty()) std::fprintf(stderr, "\n");
  }

  CUiDriver& m_inner;
  const BackupAnswers& m_answers;
  const bool m_bProgress;
  mutable std::mutex m_cs;
  std::vector<CString> m_texts;  // guarded by m_cs
  std::atomic<bool> m_bInSetting{false};  // read by MessageBox on any thread
  bool m_bBrowsing = false;
  bool m_bRefused = false;
  std::string m_strError;
  std::string m_strSetDest, m_strSetName, m_strLabelUsed;
};

// The files of the tree the backup copies (catalogued, at every depth,
// directory links not entered, names Windows can hold).
long CataloguedFiles(const CString& strDir) {
  long n = 0;
  WIN32_FIND_DATA fd;
  // A drive root such as "C:\" already ends in a backslash, while "C:\Scans" needs one added to
  // give "C:\Scans\*.*".
  HANDLE h = FindFirstFile((strDir.Right(1) == "\\" ? strDir : strDir + "\\") + "*.*", &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    const CString strName = fd.cFileName;
    // In a do-while loop, continue jumps to the FindNextFile condition, so a passed-over entry
    // still advances the search.
    if (strName == "." || strName == ".." || !_IsValidFileName(strName)) continue;
    const CString strPath = (strDir.Right(1) == "\\" ? strDir : strDir + "\\") + strName;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A directory link may lead back to a folder above it, and entering it could recurse without
      // end.
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) n += CataloguedFiles(strPath);
    } else if (IsSupportFormat(strName) != 0) {
      ++n;
    }
  } while (FindNextFile(h, &fd));
  FindClose(h);
  return n;
}

bool ReadPasswordFile(const std::string& hostFile, std::string& password, std::string& error) {
  std::ifstream in(hostFile, std::ios::binary);
  if (!in) {
    error = hostFile + ": the password file cannot be read";
    return false;
  }
  // The file is read whole in binary, so spaces count as part of the password. "abc\r\n" gives
  // "abc", a lone "\n" ends up empty and is rejected, and "a\nb" is rejected for its inner line
  // end.
  std::ostringstream text;
  text << in.rdbuf();
  password = text.str();
  // One line: its line end is no part of the password.
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  if (password.empty() || password.find_first_of("\r\n") != std::string::npos) {
    error = hostFile + ": the password file must hold one non-empty line";
    return false;
  }
  return true;
}

}  // namespace

int RunBackup(const Invocation& inv) {
  std::string error;
  std::string strFolder;
  const std::string hostFolder = AbsoluteHostPath(inv.args[0]);
  if (!DirectoryToWindowsPath(hostFolder, strFolder, error)) {
    Fail(error);
    return kExitFailure;
  }
  BackupAnswers answers;
  answers.strName = inv.Value("name");
  answers.strLabel = inv.Value("label");
  answers.strMemo = inv.Value("memo");
  answers.bOverwrite = inv.Has("overwrite");
  // Has() separates a missing --name from an empty one. An empty name would otherwise pass as "not
  // given" and send the dialog to the wrapped driver.
  if (inv.Has("name") && (answers.strName.empty() || !_IsValidFileName(answers.strName.c_str()))) {
    Fail("--name " + answers.strName + ": not a valid set name");
    return kExitUsage;
  }
  if (inv.Has("dest") && !DirectoryToWindowsPath(AbsoluteHostPath(inv.Value("dest")), answers.strDest, error)) {
    Fail(error);
    return kExitFailure;
  }
  if (inv.Has("password-file")) {
    if (!ReadPasswordFile(AbsoluteHostPath(inv.Value("password-file")), answers.strPassword, error)) {
      Fail(error);
      return kExitFailure;
    }
    answers.bHasPassword = true;
  }

  // Opened after every option has been checked, so a bad option returns before the session or the
  // backup has started.
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  // The driver refers to both the current driver and answers. The previous driver must be put back
  // before this function returns, because this one lives on its stack.
  CBackupAnswerDriver driver(qd::ui::GetDriver(), answers, !inv.Has("quiet"));
  CUiDriver* pPrevious = qd::ui::SetDriver(&driver);
  CString strPath = strFolder.c_str();
  // No result is taken from the call; success is judged below from the boxes the driver recorded.
  QDDB_BackUp(strPath);
  qd::ui::SetDriver(pPrevious);

  if (driver.Refused() && !driver.Error().empty()) {
    Fail(driver.Error());
    return kExitFailure;
  }
  if (!driver.Error().empty()) {
    Fail(driver.Error());
    return kExitFailure;
  }
  if (driver.Refused()) {
    Fail("the Backup Setting dialog refused OK (see the message above)");
    return kExitFailure;
  }
  // Without a recorded completion box the run counts as failed, even if files were already copied.
  const bool bComplete = driver.Count("IDS_BACKUP_COMPLETE") > 0;
  const int nSkipped = driver.Count("IDS_BACKUP_NAME_INVALID");
  // The set as the dialog named it, or its staged copy for a disc.
  CString strSet = CString(driver.SetDest().c_str());
  if (strSet.Right(1) != "\\") strSet += "\\";
  strSet += driver.SetName().c_str();
  // If the destination holds no description file, the staging folder is tried. If that has none
  // either, strSet keeps the destination path and TotalSize falls back to "0".
  if (!_IsFileExist(strSet + "\\BackupInfo.ini", 0)) {
    CString strStaging;
    if (GetQDFilePath(5, strStaging) && _IsFileExist(strStaging + "\\" + driver.SetName().c_str() + "\\BackupInfo.ini", 0))
      strSet = strStaging + "\\" + driver.SetName().c_str();
  }
  char szTotal[64] = {0};
  GetPrivateProfileString("BACKUPINFO", "TotalSize", "0", szTotal, sizeof szTotal, strSet + "\\BackupInfo.ini");
  // The source tree is counted afresh and the reported files are subtracted: three catalogued
  // pictures with one reported give 2 copied. The tree can change meanwhile, so both outputs raise
  // a negative result to 0.
  const long lCopied = bComplete ? CataloguedFiles(strFolder.c_str()) - nSkipped : 0;
  if (inv.Has("json") && bComplete) {
    JsonWriter json;
    json.BeginObject();
    json.Key("set");
    json.String(HostPathOf(strSet.str()));
    json.Key("label");
    json.String(driver.Label());
    json.Key("total");
    json.Number(std::strtoll(szTotal, nullptr, 10));
    json.Key("copied");
    json.Number(lCopied < 0 ? 0 : lCopied);
    json.Key("skipped");
    json.Number(nSkipped);
    json.EndObject();
    std::fputs(json.Text().c_str(), stdout);
    std::fflush(stdout);
  } else if (bComplete) {
    std::printf("%s: %ld files copied, %d skipped, %s bytes\n", HostPathOf(strSet.str()).c_str(),
                lCopied < 0 ? 0 : lCopied, nSkipped, szTotal);
    std::fflush(stdout);
  }
  if (!bComplete) {
    Fail("the backup was not completed (see the message above)");
    return kExitFailure;
  }
  // A completed backup that skipped files still prints its result, but exits with 1 so that a
  // script notices.
  return nSkipped == 0 ? kExitOk : kExitFailure;
}

}  // namespace qdhost
