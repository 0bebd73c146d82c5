// The backup and restore dialogs and the rules they share.
#include "backup/BackupDialogs.h"

#include <sodium.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "backup/BackupRecords.h"
#include "backup/DiscRecorder.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "foundation/ADOException.h"
#include "platform/base/CaseFold.h"
#include "platform/plugins/vtCDVD/vtCDVDClient.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/ui/FileDialog.h"
#include "platform/win32/Win32.h"

namespace {

constexpr char kSection[] = "QDDB";
constexpr char kGeneral[] = "General Settings";
// These keys live under kGeneral in qdset.ini. A saved path fills its field whenever a browse
// leaves that field empty, so renaming a key here drops the folder a user had stored.
constexpr char kDestKey[] = "Backup Destination Default Path";
constexpr char kSourceKey[] = "Backup Source Default Path";
constexpr char kRestoreKey[] = "Restore Destination Default Path";
constexpr char kRecentFolder[] = "C:\\Documents and Settings\\Administrator\\Recent";
constexpr int kPasswordLimit = 32;
// Height of the confirm row in the IDD_PASSWORD template: its edit stands at y 64 and the password
// edit at y 14, so 64 - 14 = 50. Moving either row there means changing this number too.
constexpr int kPasswordShift = 50;
// Buffer size with the terminating zero counted, so a value read through it holds at most 519
// bytes.
constexpr DWORD kPathBytes = 520;
constexpr DWORD kMemoBytes = 64 * 1024;

// Passwords leave no copy in freed memory. The string owns its bytes, so
// they may be written through.
void Wipe(CString& str) {
  // The bytes are cleared before Empty, which by itself need not overwrite them.
  // CPasswordDlg::OnOK copies a password and then wipes the source, so a string type that shared
  // bytes between copies would blank the stored password as well.
  if (!str.IsEmpty()) sodium_memzero(const_cast<char*>(str.GetString()), (size_t)str.GetLength());
  str.Empty();
}

CString Text(LPCTSTR lpszKey, LPCTSTR lpszDefault = "") { return LoadStringFromFile(kSection, lpszKey, lpszDefault); }
// A text whose empty value falls back to the product's own words.
CString TextOr(LPCTSTR lpszKey, LPCTSTR lpszFallback) {
  CString str = Text(lpszKey);
  return str.IsEmpty() ? CString(lpszFallback) : str;
}

// A form for comparison only. Messages and fields keep the text as the user wrote it.
CString Folded(const CString& str) { return CString(qd::FoldCase(str.str()).c_str()); }

// "C:\Sets\\" loses both backslashes and becomes "C:\Sets", while the root "C:\" keeps its own
// because the loop stops at length 3.
CString WithoutTrailingBackslash(CString str) {
  while (str.GetLength() > 3 && str[str.GetLength() - 1] == '\\') str = str.Left(str.GetLength() - 1);
  // Only a two-character text can still get here with a backslash to lose.
  if (str.GetLength() > 1 && str[str.GetLength() - 1] == '\\' && str.GetLength() != 3) str = str.Left(str.GetLength() - 1);
  return str;
}

// The separator is added to the base before the prefix test, so "c:\src2" is not taken as lying in
// "c:\src", while "c:\src\a" is. A base such as "c:\" already ends in one and is left alone. Equal
// texts count as within; an empty text on either side never does. Callers strip trailing
// backslashes first, since "c:\src\" against "c:\src" would fail the length test.
bool TextWithin(const std::string& path, const std::string& base, char sep) {
  if (path.empty() || base.empty()) return false;
  if (path == base) return true;
  std::string b = base;
  if (b.back() != sep) b += sep;
  return path.size() > b.size() && path.compare(0, b.size(), b) == 0;
}

// The host path of the deepest existing part of a Windows path, with links
// resolved, followed by the rest as written.
std::string ResolvedHost(const CString& strPath) {
  std::string host;
  if (!qd::win32::ToHostPath(strPath.str(), host)) return {};
  std::string rest;
  // realpath fails on a path that does not exist, so each round moves the last component from host
  // to the front of rest and tries again. If only /d/Sets exists, /d/Sets/New/x is cut twice, rest
  // grows from "x" to "New/x", and the result is the resolved /d/Sets followed by "/New/x".
  while (!host.empty()) {
    char* real = ::realpath(host.c_str(), nullptr);
    if (real != nullptr) {
      std::string out = real;
      // realpath allocates its result when given a null buffer, and the caller has to free it.
      std::free(real);
      // The root already ends in a slash; adding another would give "//New", which no longer
      // compares equal to "/New".
      if (!rest.empty()) out += (out == "/" ? "" : "/") + rest;
      return out;
    }
    const size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return {};
    rest = rest.empty() ? host.substr(slash + 1) : host.substr(slash + 1) + "/" + rest;
    host = slash == 0 ? "/" : host.substr(0, slash);
  }
  return {};
}

// Adds a backslash only where the folder lacks one, so "C:\" and "C:\Sets" both join correctly. An
// empty folder gives the bare name.
CString JoinPath(const CString& strDir, const CString& strName) {
  CString str = strDir;
  if (!str.IsEmpty() && str[str.GetLength() - 1] != '\\') str += "\\";
  return str + strName;
}

// Empty when the settings folder cannot be found; the two functions that use it then read nothing
// and write nothing.
CString SettingsFile() {
  CString strDir;
  if (!GetQDFilePath(0, strDir)) return CString();
  return JoinPath(strDir, "qdset.ini");
}

CString ReadProfile(LPCTSTR lpszFile, LPCTSTR lpszSection, LPCTSTR lpszKey, DWORD dwSize) {
  std::vector<char> buf(dwSize, '\0');
  GetPrivateProfileString(lpszSection, lpszKey, "", buf.data(), dwSize, lpszFile);
  // A value cut by the buffer ends at a character boundary.
  std::string value(buf.data());
  size_t n = value.size();
  // A result that fills the buffer may have been cut inside a UTF-8 character. Continuation bytes
  // at the end go first, then the lead byte before them: 519 bytes ending in E3 81 shrink to 517.
  // A multi-byte character at the end is dropped whole, whether or not all its bytes arrived; a
  // plain ASCII ending loses nothing.
  if (n + 1 == dwSize) {
    while (n > 0 && ((unsigned char)value[n - 1] & 0xC0) == 0x80) --n;
    if (n > 0 && ((unsigned char)value[n - 1] & 0xC0) == 0xC0) --n;
    value.resize(n);
  }
  return CString(value.c_str());
}

// Only the success of the call matters, so no volume data is asked for. Several callers show
// LastErrorText after a FALSE; nothing that could change the last error may be put between the
// two.
BOOL ReadableVolume(const CString& strPath) {
  CString strRoot = strPath;
  return GetVolumeInformation(strRoot, NULL, 0, NULL, NULL, NULL, NULL, 0);
}

void ShowText(const CString& str, UINT uType = MB_OK) { QDAfxMessageBox(str, uType); }

// A style passed in replaces the default instead of adding to it, so it has to repeat WS_VISIBLE.
// The "Save As" button passes 0 and therefore starts hidden.
QDControlSpec Ctl(UINT nID, QDControlKind kind, LPCTSTR lpszText, int x, int y, int cx, int cy,
                  DWORD dwStyle = WS_VISIBLE) {
  QDControlSpec spec;
  spec.nID = nID;
  spec.kind = kind;
  spec.strText = lpszText;
  spec.dwStyle = dwStyle;
  spec.x = x;
  spec.y = y;
  spec.cx = cx;
  spec.cy = cy;
  return spec;
}

}  // namespace

// The template id, with the templates registered before the dialog reads
// its own.
UINT Registered(UINT nIDTemplate) {
  RegisterBackupDialogTemplates();
  return nIDTemplate;
}

// ---- shared rules -----------------------------------------------------------

void RegisterBackupDialogTemplates() {
  static std::once_flag once;
  // Each dialog constructor comes through here by way of Registered; call_once lets the first one
  // register all the templates and makes later or concurrent ones skip the work.
  std::call_once(once, [] {
    using K = QDControlKind;
    const DWORD ro = WS_VISIBLE | ES_READONLY;
    // One object is refilled for each template. The brace assignment replaces every field and
    // empties the control list, so nothing carries over from the template before.
    QDDialogTemplate t;
    t = {IDD_BACKUP_SETTING, "Backup Setting", 0, 0, 420, 330, {}};
    // The captions are placeholders in most cases, since OnInitDialog sets its own texts by
    // control id. An id changed here must be changed in the dialog's methods as well.
    t.controls = {
        Ctl(1024, K::Static, "Label:", 12, 14, 110, 20),     Ctl(1008, K::Edit, "", 130, 12, 270, 24),
        Ctl(1053, K::Static, "Source path:", 12, 48, 110, 20), Ctl(1054, K::Edit, "", 130, 46, 190, 24, ro),
        Ctl(1055, K::Button, "Browse...", 326, 46, 74, 24),  Ctl(1025, K::Static, "Destination:", 12, 82, 110, 20),
        Ctl(1026, K::Static, "Backup set:", 12, 108, 110, 20), Ctl(1009, K::Edit, "", 130, 80, 190, 24, ro),
        Ctl(1022, K::Button, "Browse...", 326, 80, 74, 24),  Ctl(1027, K::Static, "Folder Name:", 12, 142, 110, 20),
        Ctl(1010, K::Edit, "", 130, 140, 270, 24),           Ctl(1028, K::Static, "Memo:", 12, 176, 110, 20),
        Ctl(1012, K::Edit, "", 130, 174, 270, 90, WS_VISIBLE | ES_MULTILINE),
        Ctl(1044, K::Button, "Set Password", 12, 286, 110, 28), Ctl(1007, K::Button, "Save As", 130, 286, 80, 28, 0),
        Ctl(IDOK, K::Button, "OK", 230, 286, 80, 28),        Ctl(IDCANCEL, K::Button, "Cancel", 320, 286, 80, 28)};
    RegisterDialogTemplate(t);

    t = {IDD_PASSWORD, "Password", 0, 0, 320, 170, {}};
    const DWORD pw = WS_VISIBLE | ES_PASSWORD;
    t.controls = {Ctl(1048, K::Static, "Password:", 12, 16, 110, 20), Ctl(1045, K::Edit, "", 130, 14, 170, 24, pw),
                  Ctl(1047, K::Static, "Confirm:", 12, 66, 110, 20),  Ctl(1046, K::Edit, "", 130, 64, 170, 24, pw),
                  Ctl(IDOK, K::Button, "OK", 130, 120, 80, 28),       Ctl(IDCANCEL, K::Button, "Cancel", 220, 120, 80, 28)};
    RegisterDialogTemplate(t);

    t = {IDD_RESTORE_SETTING, "Restore Setting", 0, 0, 420, 320, {}};
    t.controls = {
        Ctl(1059, K::GroupBox, "Source", 6, 4, 408, 200),     Ctl(1030, K::Static, "Backup set:", 12, 28, 110, 20),
        Ctl(1015, K::Edit, "", 130, 26, 190, 24, ro),         Ctl(1014, K::Button, "Open", 326, 26, 74, 24),
        Ctl(1051, K::Static, "Label:", 12, 62, 110, 20),      Ctl(1052, K::Edit, "", 130, 60, 270, 24, ro),
        Ctl(1031, K::Static, "Memo:", 12, 96, 110, 20),
        Ctl(1016, K::Edit, "", 130, 94, 270, 96, WS_VISIBLE | ES_READONLY | ES_MULTILINE),
        Ctl(1056, K::Static, "Destination:", 12, 222, 110, 20), Ctl(1058, K::Edit, "", 130, 220, 190, 24, ro),
        Ctl(1057, K::Button, "Browse...", 326, 220, 74, 24), Ctl(IDOK, K::Button, "OK", 230, 276, 80, 28),
        Ctl(IDCANCEL, K::Button, "Cancel", 320, 276, 80, 28)};
    RegisterDialogTemplate(t);

    t = {IDD_RESTORE_PASSWORD, "Password", 0, 0, 340, 150, {}};
    // The ids 1051 and 1052 serve other purposes here than in the Restore Setting template: 1051
    // is the password edit and 1052 the prompt above it. Ids are unique within one dialog only.
    t.controls = {Ctl(1052, K::Static, "", 12, 12, 316, 40), Ctl(1051, K::Edit, "", 12, 60, 316, 24, pw),
                  Ctl(IDOK, K::Button, "OK", 150, 104, 80, 28), Ctl(IDCANCEL, K::Button, "Cancel", 240, 104, 80, 28)};
    RegisterDialogTemplate(t);

    t = {IDD_BACKUP_INFO, "Backup Information", 0, 0, 420, 420, {}};
    t.controls = {Ctl(1019, K::Tree, "", 8, 8, 404, 360), Ctl(IDOK, K::Button, "OK", 332, 380, 80, 28)};
    RegisterDialogTemplate(t);

    // The scan dialog (BackupScan.h): the caption, the running total in a
    // read-only field, its unit, and Cancel.
    t = {IDD_BACKUP_WAIT, "Preparing Backup", 0, 0, 360, 120, {}};
    t.controls = {Ctl(1032, K::Static, "Scanning:", 12, 14, 180, 20),
                  Ctl(1023, K::Edit, "0", 196, 12, 100, 24, WS_VISIBLE | ES_READONLY),
                  Ctl(1033, K::Static, "KB", 302, 14, 46, 20), Ctl(IDCANCEL, K::Button, "Cancel", 268, 76, 80, 28)};
    RegisterDialogTemplate(t);
  });
}

// Asked afresh from the ini file on each call. A file name that cannot be had, a missing key and
// any value other than 1 all mean that burning is off.
BOOL IsBurningSupported() {
  char szFile[kPathBytes] = {0};
  if (!GetQDINIFileNameEx(0x12, szFile, sizeof szFile) || szFile[0] == '\0') return FALSE;
  return GetPrivateProfileInt("AddtionalSetting", "SupportBurning", 0, szFile) == 1;
}

BOOL IsOpticalDrivePath(const CString& strPath) {
  if (strPath.GetLength() >= 2 && strPath[1] == ':') {
    // The letter is raised to upper case before it is compared with the device list, so "e:\x"
    // matches a device with the letter 'E'. When the list cannot be had or does not hold the
    // letter, the system's drive type decides.
    const char cLetter = (char)std::toupper((unsigned char)strPath[0]);
    std::vector<VtCdvdDevice> devices;
    if (ListVtCdvdDevices(devices))
      for (const VtCdvdDevice& device : devices)
        if (device.nLetter == cLetter) return TRUE;
  }
  return GetDriveType(strPath) == DRIVE_CDROM;
}

// Two tests, either of which is enough. The first compares the folded Windows texts and needs
// nothing on disk. The second compares host paths with links resolved: if C:\Link leads to C:\Src,
// then C:\Link\New lies within C:\Src although the texts differ.
BOOL IsPathWithin(const CString& strPath, const CString& strBase) {
  if (strPath.IsEmpty() || strBase.IsEmpty()) return FALSE;
  if (TextWithin(Folded(WithoutTrailingBackslash(strPath)).str(), Folded(WithoutTrailingBackslash(strBase)).str(), '\\'))
    return TRUE;
  const std::string path = ResolvedHost(strPath), base = ResolvedHost(strBase);
  return TextWithin(path, base, '/');
}

void BackupFolderRule(const CString& strPath, BOOL& bEnableOK, BOOL& bEnableNewFolder) {
  // Both answers are cleared first, so each early return below leaves OK and New Folder disabled.
  bEnableOK = bEnableNewFolder = FALSE;
  if (strPath.IsEmpty() || !_IsPathExist(strPath, 0) || !ReadableVolume(strPath)) return;
  if (Folded(WithoutTrailingBackslash(strPath)) == Folded(kRecentFolder)) return;
  if (IsOpticalDrivePath(strPath)) {
    // On an optical drive the burning setting alone decides OK; the write test below is not
    // reached, and New Folder stays off.
    bEnableOK = IsBurningSupported();
    return;
  }
  // This rule serves every picker opened through BrowseFromField, the source one included, so a
  // change to it affects the source, the set's destination and the restore target alike.
  if (_IsPathWriteable(strPath)) bEnableOK = bEnableNewFolder = TRUE;
}

CString LastErrorText() {
  char szText[512] = {0};
  FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, GetLastError(), 0, szText,
                sizeof szText, NULL);
  return szText;
}

// The root "C:\" stands in when the system names no documents folder, so callers get a non-empty
// path in any case.
CString DocumentsFolderOrRoot() {
  char szPath[MAX_PATH] = {0};
  if (SHGetSpecialFolderPath(NULL, szPath, CSIDL_PERSONAL, FALSE) && szPath[0] != '\0') return szPath;
  return "C:\\";
}

// An empty result may mean no settings file, no such key or a blank value; callers treat the three
// alike.
CString ReadGeneralSetting(LPCTSTR lpszKey) {
  const CString strFile = SettingsFile();
  if (strFile.IsEmpty()) return CString();
  return ReadProfile(strFile, kGeneral, lpszKey, kPathBytes);
}

void WriteGeneralSetting(LPCTSTR lpszKey, const CString& strValue) {
  const CString strFile = SettingsFile();
  if (strFile.IsEmpty()) return;
  // A failed write is logged and nothing else: the path just chosen still stands in the dialog and
  // is only not remembered.
  if (!WritePrivateProfileString(kGeneral, lpszKey, strValue, strFile)) {
    CString strLog;
    strLog.Format("%s not written to %s (error %lu) : WriteGeneralSetting()", lpszKey, (LPCTSTR)strFile,
                  (unsigned long)GetLastError());
    WriteLog("", 0, strLog, 0);
  }
}

namespace {

// The folder picker of a "Browse..." button over the path field nField,
// starting from the field; an empty field starts from the documents folder,
// written to lpszStartKey when one is given. TRUE with a chosen directory.
BOOL BrowseFromField(CDialog& dlg, int nField, LPCTSTR lpszStartKey, CString& strChosen) {
  CString strStart;
  dlg.GetDlgItemText(nField, strStart);
  if (strStart.IsEmpty() && lpszStartKey != nullptr) {
    strStart = DocumentsFolderOrRoot();
    // The default is saved before the picker opens, which matters on Cancel: the field is still
    // empty then, and FieldOrSetting reads this value back into it. The result is that the
    // documents folder appears in the field even though nothing was chosen.
    WriteGeneralSetting(lpszStartKey, strStart);
  }
  QDFolderPickerRequest request;
  request.strTitle = Text("IDS_BROWSE_CAPTION");
  request.strStartPath = strStart;
  request.rule = BackupFolderRule;
  strChosen.Empty();
  return qd::ui::BrowseForFolder(request, strChosen) && !strChosen.IsEmpty();
}

// The field's text after a browse; an empty field takes the key's value.
CString FieldOrSetting(CDialog& dlg, int nField, LPCTSTR lpszKey) {
  CString strValue;
  dlg.GetDlgItemText(nField, strValue);
  if (strValue.IsEmpty()) {
    strValue = ReadGeneralSetting(lpszKey);
    dlg.SetDlgItemText(nField, strValue);
  }
  return strValue;
}

}  // namespace

// ---- CPasswordDlg -------------------------------------------------------------

CPasswordDlg::CPasswordDlg(Mode mode, CWnd* pParentWnd) : CDialog(Registered(IDD_PASSWORD), pParentWnd), m_mode(mode) {}

CPasswordDlg::~CPasswordDlg() {
  Wipe(m_strPassword);
}

BOOL CPasswordDlg::OnInitDialog() {
  SetWindowText(Text("IDS_PASSWORD_TITLE"));
  SetDlgItemText(1048, Text("IDS_ENTER_PASSWORD"));
  SetDlgItemText(1047, Text("IDS_CONFIRM_PASSWORD"));
  SetDlgItemText(IDOK, Text("IDSOK"));
  SetDlgItemText(IDCANCEL, Text("IDSCANCEL"));
  GetDlgItem(1045)->SetLimitText(kPasswordLimit);
  GetDlgItem(1046)->SetLimitText(kPasswordLimit);
  // Without the confirm row the rest closes up by kPasswordShift: the buttons go from y 120 to 70
  // and the dialog height from 170 to 120.
  if (m_mode == EnterMode) {
    GetDlgItem(1047)->ShowWindow(SW_HIDE);
    GetDlgItem(1046)->ShowWindow(SW_HIDE);
    for (int nID : {IDOK, IDCANCEL}) {
      int x, y, cx, cy;
      GetDlgItem(nID)->GetPlacement(x, y, cx, cy);
      GetDlgItem(nID)->MoveWindow(x, y - kPasswordShift, cx, cy);
    }
    int x, y, cx, cy;
    GetPlacement(x, y, cx, cy);
    MoveWindow(x, y, cx, cy - kPasswordShift);
  }
  GotoDlgCtrl(GetDlgItem(1045));
  // FALSE tells the framework that the focus has been set here; TRUE would let it move the focus
  // to the first control in the tab order.
  return FALSE;
}

LRESULT CPasswordDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The low word is 0 when the window is being deactivated. On every activation the focus returns
  // to the password edit.
  if (message == WM_ACTIVATE && LOWORD(wParam) != 0) GotoDlgCtrl(GetDlgItem(1045));
  return CDialog::WindowProc(message, wParam, lParam);
}

void CPasswordDlg::OnOK() {
  CString strFirst, strSecond;
  GetDlgItemText(1045, strFirst);
  if (m_mode == SetMode) {
    GetDlgItemText(1046, strSecond);
    const bool bSame = strFirst == strSecond;
    // The comparison is kept in bSame beforehand because Wipe empties the string. On a mismatch
    // both local copies are wiped and the dialog stays open with m_strPassword untouched.
    Wipe(strSecond);
    if (!bSame) {
      Wipe(strFirst);
      ShowText(Text("IDS_PASSWORD_NOTMATCH"));
      return;
    }
  }
  m_strPassword = strFirst;
  Wipe(strFirst);
  CDialog::OnOK();
}

// ---- CBackupSettingDlg --------------------------------------------------------

CBackupSettingDlg::CBackupSettingDlg(const CString& strSourcePath, CWnd* pParentWnd)
    : CDialog(Registered(IDD_BACKUP_SETTING), pParentWnd), m_strSourcePath(strSourcePath) {}

CBackupSettingDlg::~CBackupSettingDlg() {
  Wipe(m_strPassword);
}

COleDateTime CBackupSettingDlg::Today() const { return COleDateTime::GetCurrentTime(); }

BOOL CBackupSettingDlg::OnInitDialog() {
  SetWindowText(Text("IDS_BACKUPSET_TITLE"));
  SetDlgItemText(1024, Text("IDS_STATICLABEL"));
  SetDlgItemText(1025, Text("IDS_STATICDEST"));
  SetDlgItemText(1026, Text("IDS_STATICPATH"));
  SetDlgItemText(1027, TextOr("IDS_STATICFOLDERNAME", "Folder Name:"));
  SetDlgItemText(1028, Text("IDS_STATICMEMO"));
  SetDlgItemText(1007, Text("IDS_SAVEAS"));
  SetDlgItemText(1022, Text("IDS_BROWSE"));
  SetDlgItemText(1055, Text("IDS_BROWSE"));
  SetDlgItemText(IDOK, Text("IDSOK"));
  SetDlgItemText(IDCANCEL, Text("IDSCANCEL"));
  SetDlgItemText(1044, Text("IDS_SETPASSWORD"));
  SetDlgItemText(1053, TextOr("IDS_SOURCE_PATH", "Source path:"));
  GetDlgItem(IDOK)->EnableWindow(FALSE);

  const COleDateTime now = Today();
  // %02d sets a least width, not a limit, so the year keeps its four digits: year 2031, month 4,
  // day 7 gives "Backup20310407".
  m_strLabel.Format("Backup%02d%02d%02d", now.GetYear(), now.GetMonth(), now.GetDay());
  SetDlgItemText(1008, m_strLabel);

  m_strDestPath = ReadGeneralSetting(kDestKey);
  // A remembered folder that has since gone gives way to the documents folder, and the write below
  // replaces the stale entry. The folder name stays empty, so UpdateOK keeps OK disabled until the
  // user enters one.
  if (m_strDestPath.IsEmpty() || !_IsPathExist(m_strDestPath, 0)) m_strDestPath = DocumentsFolderOrRoot();
  WriteGeneralSetting(kDestKey, m_strDestPath);
  SetDlgItemText(1009, m_strDestPath);
  SetDlgItemText(1054, m_strSourcePath);
  UpdateOK();
  return TRUE;
}

// Reads the controls and not the members, because typed text reaches the members only when OnOK
// accepts it. Only emptiness is tested here; OnOK judges the contents.
void CBackupSettingDlg::UpdateOK() {
  CString strLabel, strDest, strName, strSource;
  GetDlgItemText(1008, strLabel);
  GetDlgItemText(1009, strDest);
  GetDlgItemText(1010, strName);
  GetDlgItemText(1054, strSource);
  GetDlgItem(IDOK)->EnableWindow(!strLabel.IsEmpty() && !strDest.IsEmpty() && !strName.IsEmpty() &&
                                 !strSource.IsEmpty());
}

void CBackupSettingDlg::OnChange(UINT nID) {
  if (nID == 1008 || nID == 1009 || nID == 1010) UpdateOK();
}

void CBackupSettingDlg::OnClicked(UINT nID) {
  switch (nID) {
    case 1022: OnBrowseDestination(); break;
    case 1055: OnBrowseSource(); break;
    case 1044: OnSetPassword(); break;
    case 1007: OnSaveAs(); break;
    default: break;
  }
}

// Used when OnOK refuses the destination. The stored setting is left alone, so the next browse,
// even a cancelled one, fills the field from it again.
void CBackupSettingDlg::ClearDestination() {
  m_strDestPath.Empty();
  SetDlgItemText(1009, "");
  GetDlgItem(IDOK)->EnableWindow(FALSE);
}

void CBackupSettingDlg::OnBrowseDestination() {
  CString strPrevious, strChosen;
  GetDlgItemText(1009, strPrevious);
  if (BrowseFromField(*this, 1009, nullptr, strChosen)) {
    CString strSource;
    GetDlgItemText(1054, strSource);
    // The two refusals end differently. An optical drive that cannot be burned blanks the field,
    // and FieldOrSetting then brings back the stored destination. A folder inside the source puts
    // back the text that stood there before.
    if (IsOpticalDrivePath(strChosen) && !(IsDiscRecorderPath(strChosen) && IsBurningSupported())) {
      ShowText(Text("IDS_WRITE_DISABLE"));
      strChosen.Empty();
    } else if (IsPathWithin(strChosen, strSource)) {
      ShowText(Text("IDS_BACKUP_INSAMEFOLDER"));
      strChosen = strPrevious;
    }
    SetDlgItemText(1009, strChosen);
  }
  CString strDest;
  GetDlgItemText(1009, strDest);
  // A blank is not stored, as it would erase the very value that FieldOrSetting is about to read
  // for an empty field.
  if (!strDest.IsEmpty()) WriteGeneralSetting(kDestKey, strDest);
  m_strDestPath = FieldOrSetting(*this, 1009, kDestKey);
  UpdateOK();
}

void CBackupSettingDlg::OnBrowseSource() {
  CString strChosen;
  if (BrowseFromField(*this, 1054, kSourceKey, strChosen)) {
    // A disc recorder path is let through without the volume test. Whether source and destination
    // overlap is not asked here; OnOK tests that with the final values of both.
    if (!IsDiscRecorderPath(strChosen) && !ReadableVolume(strChosen)) {
      ShowText(LastErrorText());
      strChosen.Empty();
    }
    SetDlgItemText(1054, strChosen);
  }
  m_strSourcePath = FieldOrSetting(*this, 1054, kSourceKey);
  UpdateOK();
}

void CBackupSettingDlg::OnSetPassword() {
  CPasswordDlg dlg(CPasswordDlg::SetMode);
  if (dlg.DoModal() != IDOK) return;
  m_strPassword = dlg.m_strPassword;
  if (!m_strPassword.IsEmpty()) m_bPassword = TRUE;
}

void CBackupSettingDlg::OnSaveAs() {
  CFileDialog dlg(FALSE, "QDF", NULL, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Quilldesk Backup File (*.QDF)|*.QDF");
  if (dlg.DoModal() != IDOK) return;
  const CString strPath = dlg.GetPathName();
  // The chosen path is split between the destination and folder name fields, and OnOK joins them
  // again with JoinPath, whether or not the folder part ends in a backslash. Unlike a browse, this
  // does not store the destination in the settings.
  SetDlgItemText(1009, _GetPathName(strPath));
  SetDlgItemText(1010, dlg.GetFileName());
  CString strLabel, strDest;
  GetDlgItemText(1008, strLabel);
  GetDlgItemText(1009, strDest);
  m_strDestPath = strDest;
  GetDlgItem(IDOK)->EnableWindow(!strDest.IsEmpty() && !strLabel.IsEmpty());
}

BOOL CBackupSettingDlg::CheckLabel(const CString& strLabel) {
  CString strMessage;
  if (strLabel.Find('$') >= 0) {
    ShowText(Text("IDS_ERR_LABEL_CHAR"));
    return FALSE;
  }
  const CString strWanted = Folded(strLabel);
  std::vector<CDBManager*> managers;
  if (CDBManager* pMain = GetDefaultDBManager()) managers.push_back(pMain);
  if (!m_strSourcePath.IsEmpty()) {
    CDBManager* pOwn = GetDBManagerByPath(m_strSourcePath);
    // The source may belong to the default catalogue; comparing the pointers keeps its labels from
    // being read, and its errors from being handled, twice.
    if (pOwn != NULL && (managers.empty() || pOwn != managers[0])) managers.push_back(pOwn);
  }
  BOOL bReported = FALSE;
  for (CDBManager* pManager : managers) {
    if (!pManager->IsUsable()) continue;
    CStringList listLabels;
    try {
      CBackupRecords records(pManager);
      records.GetBackupLabels(listLabels);
    } catch (CException* e) {
      // An engine error is told once; what the other catalogue holds still
      // decides.
      if (!bReported) e->ReportError();
      bReported = TRUE;
      // The exception was thrown as a pointer and has to be deleted by whoever catches it,
      // reported or not. A catalogue that failed has no say, so if none can be read the label is
      // accepted.
      e->Delete();
      continue;
    }
    for (POSITION pos = listLabels.GetHeadPosition(); pos != NULL;) {
      const CString strRecorded = listLabels.GetNext(pos);
      // Letter case is ignored: "SCANS" is refused when "Scans" is already recorded.
      if (Folded(strRecorded) != strWanted) continue;
      strMessage.Format(Text("IDS_ERR_LABEL_EXIST"), (LPCTSTR)strLabel);
      ShowText(strMessage);
      return FALSE;
    }
  }
  return TRUE;
}

void CBackupSettingDlg::OnOK() {
  CString strLabel, strDest, strName, strMemo, strSource;
  GetDlgItemText(1008, strLabel);
  GetDlgItemText(1009, strDest);
  GetDlgItemText(1010, strName);
  GetDlgItemText(1012, strMemo);
  GetDlgItemText(1054, strSource);

  // The drive root, such as "E:\" from "E:\Sets", decides whether this is a recorder; if so, both
  // the volume and the path test are skipped.
  if (!IsDiscRecorderPath(strDest.Left(3))) {
    if (!ReadableVolume(strDest)) {
      ShowText(LastErrorText());
      ClearDestination();
      return;
    }
    if (!_IsPathExist(strDest, 1)) {
      ShowText(Text("IDS_WRITE_DISABLE"));
      ClearDestination();
      return;
    }
  }
  if (!CheckLabel(strLabel)) return;
  if (!_IsValidFileName(strName)) {
    ShowText(Text("IDS_ERR_FILENAME"));
    return;
  }
  const CString strSet = JoinPath(strDest, strName);
  // Both directions matter. A set inside the source could make the copy meet its own output, and a
  // source inside the set would have the backup write around the files it is reading. Equal paths
  // are caught as well.
  if (IsPathWithin(strSet, strSource) || IsPathWithin(strSource, strSet)) {
    ShowText(Text("IDS_BACKUP_INSAMEFOLDER"));
    return;
  }
  m_bOverwrite = FALSE;
  if (_IsFileExist(strSet, 1)) {
    CString strQuestion;
    strQuestion.Format(Text("IDS_ERR_FILEEXIST"), (LPCTSTR)strName);
    // No is the default button, so pressing Enter by habit keeps the existing set. Any answer but
    // Yes returns to the dialog with m_bOverwrite FALSE.
    if (MessageBox(NULL, strQuestion, Text("IDS_NOTE"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
    m_bOverwrite = TRUE;
  }
  // The fields go to the members only after every check has passed, so the caller can rely on them
  // once DoModal returns IDOK.
  m_strLabel = strLabel;
  m_strDestPath = strDest;
  m_strSetName = strName;
  m_strMemo = strMemo;
  m_strSourcePath = strSource;
  CDialog::OnOK();
}

// ---- CRestoreSettingDlg -------------------------------------------------------

CRestoreSettingDlg::CRestoreSettingDlg(const CString& strDestPath, CWnd* pParentWnd)
    : CDialog(Registered(IDD_RESTORE_SETTING), pParentWnd), m_strDestPath(strDestPath) {}

BOOL CRestoreSettingDlg::OnInitDialog() {
  SetWindowText(Text("IDS_RESTORESET_TITLE"));
  SetDlgItemText(1030, Text("IDS_STATICPATH"));
  SetDlgItemText(1031, Text("IDS_STATICMEMO"));
  SetDlgItemText(1014, Text("IDS_OPEN"));
  SetDlgItemText(IDOK, Text("IDSOK"));
  SetDlgItemText(IDCANCEL, Text("IDSCANCEL"));
  SetDlgItemText(1051, Text("IDS_STATICLABEL"));
  SetDlgItemText(1059, TextOr("IDS_STATIC_SOURCE", "Source"));
  SetDlgItemText(1057, Text("IDS_BROWSE"));
  SetDlgItemText(1056, TextOr("IDS_DESTINATION", "Destination:"));
  SetDlgItemText(1058, m_strDestPath);
  GetDlgItem(IDOK)->EnableWindow(FALSE);
  return TRUE;
}

void CRestoreSettingDlg::OnClicked(UINT nID) {
  if (nID == 1014) OnOpen();
  else if (nID == 1057) OnBrowse();
}

namespace {
void RestoreSetRule(const CString& strPath, BOOL& bEnableOK, BOOL& bEnableNewFolder) {
  bEnableNewFolder = FALSE;
  const CString strName = Folded(WithoutTrailingBackslash(strPath));
  // A folder qualifies by holding BackupInfo.ini or by its name, folded so that "SET.QDF" matches
  // too. One that qualifies by name alone can be opened, but UpdateOK keeps the dialog's OK
  // disabled because m_bInfoExists is FALSE.
  bEnableOK = _IsFileExist(JoinPath(strPath, "BackupInfo.ini"), 0) ||
              (strName.GetLength() >= 3 && strName.Right(3) == "qdf" && _IsPathExist(strPath, 0));
}
}  // namespace

void CRestoreSettingDlg::OnOpen() {
  QDFolderPickerRequest request;
  request.strStartPath = m_strSetPath;
  request.bNewFolderButton = FALSE;
  request.rule = RestoreSetRule;
  CString strChosen;
  if (!qd::ui::BrowseForFolder(request, strChosen) || strChosen.IsEmpty()) return;
  m_strSetPath = strChosen;
  SetDlgItemText(1015, m_strSetPath);
  const CString strInfo = JoinPath(m_strSetPath, "BackupInfo.ini");
  m_bInfoExists = _IsFileExist(strInfo, 0);
  if (m_bInfoExists) {
    m_strLabel = ReadProfile(strInfo, "BACKUPINFO", "LABEL", kPathBytes);
    m_strMemo = ReadProfile(strInfo, "BACKUPINFO", "Memo", kMemoBytes);
    const CString strSize = ReadProfile(strInfo, "BACKUPINFO", "TotalSize", 32);
    // Text that does not start with a number gives 0, one too large gives the greatest long long,
    // and a negative size is raised to 0 on the next line.
    m_llTotalSize = std::strtoll(strSize, nullptr, 10);
    if (m_llTotalSize < 0) m_llTotalSize = 0;
    m_strSourcePath = ReadProfile(strInfo, "BACKUPINFO", "PATH", kPathBytes);
  } else {
    // Cleared so that the label, memo, size and source path of a set opened earlier do not stay on
    // beside the new path.
    m_strLabel.Empty();
    m_strMemo.Empty();
    m_llTotalSize = 0;
    m_strSourcePath.Empty();
  }
  SetDlgItemText(1052, m_strLabel);
  SetDlgItemText(1016, m_strMemo);
  UpdateOK();
}

void CRestoreSettingDlg::UpdateOK() {
  // A label is needed as well: a set without one cannot be recorded by the
  // restore.
  CString strDest;
  GetDlgItemText(1058, strDest);
  GetDlgItem(IDOK)->EnableWindow(!strDest.IsEmpty() && !m_strSetPath.IsEmpty() && !m_strLabel.IsEmpty() &&
                                 m_bInfoExists);
}

void CRestoreSettingDlg::OnBrowse() {
  CString strChosen;
  if (BrowseFromField(*this, 1058, kRestoreKey, strChosen)) {
    // Folders on other drives have already passed the write test of BackupFolderRule. For an
    // optical drive that rule looked only at the burning setting, so readability and writing are
    // tested here. A refusal blanks the field, and FieldOrSetting then fills it from kRestoreKey.
    if (IsOpticalDrivePath(strChosen)) {
      if (!ReadableVolume(strChosen)) {
        ShowText(LastErrorText());
        strChosen.Empty();
      } else if (!_IsPathWriteable(strChosen) || !IsBurningSupported()) {
        ShowText(Text("IDS_WRITE_DISABLE"));
        strChosen.Empty();
      }
    }
    SetDlgItemText(1058, strChosen);
  }
  m_strDestPath = FieldOrSetting(*this, 1058, kRestoreKey);
  UpdateOK();
}

void CRestoreSettingDlg::OnOK() {
  // The set is looked up again because it may have gone since it was opened, for instance with a
  // disc taken out of the drive.
  if (m_strSetPath.IsEmpty() || !_IsPathExist(m_strSetPath, 0) ||
      !_IsFileExist(JoinPath(m_strSetPath, "BackupInfo.ini"), 0)) {
    ShowText(Text("IDS_ERR_FILENOTEXIST"));
    return;
  }
  GetDlgItemText(1058, m_strDestPath);
  CDialog::OnOK();
}

// ---- CRestorePasswordDlg ------------------------------------------------------

CRestorePasswordDlg::CRestorePasswordDlg(CWnd* pParentWnd) : CDialog(Registered(IDD_RESTORE_PASSWORD), pParentWnd) {}

CRestorePasswordDlg::~CRestorePasswordDlg() {
  Wipe(m_strPassword);
}

BOOL CRestorePasswordDlg::OnInitDialog() {
  SetWindowText(Text("IDS_PASSWORD_TITLE"));
  SetDlgItemText(1052, Text("IDS_RESTORE_CAPTION"));
  SetDlgItemText(1051, "");
  // The button texts come from the "QDVIEW" section, unlike the rest of this dialog, which reads
  // kSection through Text.
  SetDlgItemText(IDOK, LoadStringFromFile("QDVIEW", "IDSOK"));
  SetDlgItemText(IDCANCEL, LoadStringFromFile("QDVIEW", "IDSCANCEL"));
  GotoDlgCtrl(GetDlgItem(1051));
  return FALSE;
}

void CRestorePasswordDlg::OnOK() {
  // The text is taken as typed, empty included, and not compared with anything here. The
  // destructor wipes it, so the caller has to use it while the dialog object still exists.
  GetDlgItemText(1051, m_strPassword);
  CDialog::OnOK();
}
