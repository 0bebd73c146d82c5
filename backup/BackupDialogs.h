// The modal dialogs of the backup and the restore: Backup Setting (1002),
// Password (1015), Restore Setting (1004) and the restore's password (1017),
// on the dialog model, with their templates (registered by
// RegisterBackupDialogTemplates before each dialog is built) and the
// rules they share: the folder picker's rule, whether disc burning is on,
// and the test of one path lying inside another.
//
// Every text shown comes from the language file at opening; user text enters
// a formatted message only as an argument.
#pragma once

#include "platform/mfc/Afx.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiDriver.h"

// Template ids.
#define IDD_BACKUP_SETTING   1002
#define IDD_RESTORE_SETTING  1004
#define IDD_BACKUP_INFO      1005
#define IDD_BACKUP_WAIT      1013
#define IDD_PASSWORD         1015
#define IDD_RESTORE_PASSWORD 1017

// Registers the six templates with every control they name. Idempotent.
void RegisterBackupDialogTemplates();
// Registers them and returns nIDTemplate: for a dialog's constructor, which
// must have them before CDialog reads its template.
UINT Registered(UINT nIDTemplate);

// "SupportBurning" = 1 in section "AddtionalSetting" of the settings file of
// kind 0x12.
BOOL IsBurningSupported();

// True when the drive of the path is an optical drive: a letter vtCDVD.so
// reports, or a path on an iso9660 or udf file system.
BOOL IsOpticalDrivePath(const CString& strPath);

// True when strPath is strBase or lies below it: whole components, letter
// case ignored, and also after links are resolved on both (the deepest
// existing part of strPath is resolved). Empty paths are inside nothing.
BOOL IsPathWithin(const CString& strPath, const CString& strBase);

// The rule of the destination and source "Browse..." pickers: OK and the
// new-folder button off for an unreadable path and for the Recent folder;
// on for a writable directory off optical drives; on an optical drive OK
// alone when burning is supported; else both off.
void BackupFolderRule(const CString& strPath, BOOL& bEnableOK, BOOL& bEnableNewFolder);

// The system's text of the calling thread's last error (FormatMessage).
CString LastErrorText();

// The user's documents folder, C:\ when it cannot be had.
CString DocumentsFolderOrRoot();

// qdset.ini's "General Settings" values; empty when the file cannot be read
// or is no text.
CString ReadGeneralSetting(LPCTSTR lpszKey);
void WriteGeneralSetting(LPCTSTR lpszKey, const CString& strValue);

class CPasswordDlg : public CDialog {
 public:
  enum Mode { SetMode, EnterMode };
  explicit CPasswordDlg(Mode mode, CWnd* pParentWnd = nullptr);
  ~CPasswordDlg() override;
  CString m_strPassword;  // the password taken on OK (wiped on destruction)

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  const Mode m_mode;
};

class CBackupSettingDlg : public CDialog {
 public:
  explicit CBackupSettingDlg(const CString& strSourcePath, CWnd* pParentWnd = nullptr);
  ~CBackupSettingDlg() override;

  CString m_strLabel;
  CString m_strDestPath;
  CString m_strSetName;
  CString m_strMemo;
  CString m_strSourcePath;
  BOOL m_bPassword = FALSE;
  CString m_strPassword;
  BOOL m_bOverwrite = FALSE;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnClicked(UINT nID) override;
  void OnChange(UINT nID) override;
  // Today, for the proposed label.
  virtual COleDateTime Today() const;

 private:
  void UpdateOK();
  void OnBrowseDestination();
  void OnBrowseSource();
  void OnSetPassword();
  void OnSaveAs();
  // The label is refused (message shown) when it holds "$" or is recorded,
  // ignoring case, in the main catalogue or in that of the source folder.
  BOOL CheckLabel(const CString& strLabel);
  void ClearDestination();
};

class CRestoreSettingDlg : public CDialog {
 public:
  explicit CRestoreSettingDlg(const CString& strDestPath, CWnd* pParentWnd = nullptr);

  CString m_strDestPath;
  CString m_strSetPath;
  CString m_strLabel;
  CString m_strMemo;
  LONGLONG m_llTotalSize = 0;
  CString m_strSourcePath;  // "PATH" of BackupInfo.ini

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnClicked(UINT nID) override;

 private:
  void OnOpen();
  void OnBrowse();
  void UpdateOK();
  BOOL m_bInfoExists = FALSE;
};

class CRestorePasswordDlg : public CDialog {
 public:
  explicit CRestorePasswordDlg(CWnd* pParentWnd = nullptr);
  ~CRestorePasswordDlg() override;
  CString m_strPassword;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
};
