// Moving the mail-inbox settings with a renamed folder (see MailInbox.h):
// reading the entries whole, then the moves in the order the host expects.
#include "fileops/MailInbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fileops/FileOpsSupport.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Profile.h"

namespace qd::fileops {

namespace {

constexpr char kInboxEntry[] = "InboxEntry";
constexpr char kCount[] = "Count";
constexpr char kSetAsInbox[] = "SetAsInbox";

// The settings copied to the new section, in this order, each with the
// value its absence stands for and the value the old section is reset to.
struct MailSetting {
  const char* pszKey;
  const char* pszDefault;
};
constexpr MailSetting kSettings[] = {
    {"AttachMail", "0"},       {"TimeFrom", ""},     {"MailFolder", ""},   {"MailFolderEntryID", ""},
    {"MailFolderStoreID", ""}, {"AttachFolder", "0"}, {"LocalFolder", ""}, {"DoDispatch", "0"},
};

// A value (or, with a NULL key, the NUL-separated key list) read whole: the
// buffer grows until the text fits.
std::string ReadWhole(const char* pszSection, const char* pszKey, const char* pszDefault, const CString& strFile) {
  const DWORD nSlack = pszKey == NULL ? 2 : 1;  // what a cut text leaves unused
  for (DWORD nSize = QD_MAX_PATH;; nSize *= 2) {
    std::vector<char> buffer(nSize, '\0');
    const DWORD nGot = GetPrivateProfileString(pszSection, pszKey, pszDefault, buffer.data(), nSize, strFile);
    if (nGot + nSlack < nSize || nSize >= (1u << 30)) {
      if (pszKey != NULL) return std::string(buffer.data(), nGot);
      return std::string(buffer.data(), nGot + 1);  // the list with its NULs
    }
  }
}

// A decimal count or entry number as the file holds it; FALSE for anything
// else (signs, blanks inside, other characters).
bool ParseNumber(const std::string& text, long long& nValue) {
  if (text.empty() || text.size() > 18) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  nValue = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

// "Count" of the entries: 0 when absent or not a number, as the host reads it.
long long ReadCount(const CString& strFile) {
  std::string text = ReadWhole(kInboxEntry, kCount, "", strFile);
  const size_t nStart = text.find_first_not_of(" \t");
  text = nStart == std::string::npos ? std::string() : text.substr(nStart);
  size_t nDigits = 0;
  while (nDigits < text.size() && text[nDigits] >= '0' && text[nDigits] <= '9') ++nDigits;
  long long nCount = 0;
  return ParseNumber(text.substr(0, nDigits), nCount) ? nCount : 0;
}

// The entries present and numbered below nCount, by number.
std::vector<std::pair<long long, CString>> ReadEntries(const CString& strFile, long long nCount) {
  std::vector<std::pair<long long, CString>> entries;
  const std::string keys = ReadWhole(kInboxEntry, NULL, "", strFile);
  for (size_t pos = 0; pos < keys.size() && keys[pos] != '\0';) {
    const size_t nEnd = keys.find('\0', pos);
    const std::string key = keys.substr(pos, nEnd - pos);
    pos = nEnd + 1;
    long long nNumber = 0;
    if (!ParseNumber(key, nNumber) || nNumber >= nCount) continue;
    entries.push_back({nNumber, CString(ReadWhole(kInboxEntry, key.c_str(), "", strFile).c_str())});
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return entries;
}

// A section name the settings file can hold.
bool IsSectionName(const CString& strName) {
  return !strName.IsEmpty() && strName.Find(']') < 0 && strName.Find('\r') < 0 && strName.Find('\n') < 0;
}

void LogFailure(const CString& strFile, const CString& strSection) {
  CString strLine;
  strLine.Format("the mail settings of %s could not be written to %s : QDDB::MoveMailInboxes()",
                 (LPCTSTR)strSection, (LPCTSTR)strFile);
  WriteLog("", 0, strLine, 0);
}

}  // namespace

int MoveMailInboxes(const CString& strOld, const CString& strNew) {
  if (strOld.IsEmpty() || strNew.IsEmpty() || qd::EqualFolded(strOld.view(), strNew.view())) return 0;
  char szFile[QD_MAX_PATH] = {0};
  if (!GetQDINIFileName(0x11, szFile)) return 0;
  const CString strFile(szFile);
  if (!_IsFileExist(strFile, 0)) return 0;

  long long nCount = ReadCount(strFile);
  // Each inbox once, at its first entry; only inboxes at or beneath the old
  // path whose SetAsInbox is not 0.
  std::vector<std::pair<CString, CString>> moves;  // old section, new section
  for (const auto& [nNumber, strEntry] : ReadEntries(strFile, nCount)) {
    CString strPath = strEntry;
    DelLastBackslash(strPath);
    if (!IsSameOrBeneath(strPath, strOld)) continue;
    const bool bSeen = std::any_of(moves.begin(), moves.end(), [&](const auto& m) {
      return qd::EqualFolded(m.first.view(), strPath.view());
    });
    if (bSeen) continue;
    if (GetPrivateProfileInt(strPath, kSetAsInbox, 0, strFile) == 0) continue;
    moves.push_back({strPath, strNew + strPath.Mid(strOld.GetLength())});
  }
  // Never half moved: a new section the file cannot hold leaves them all.
  for (const auto& move : moves)
    if (!IsSectionName(move.second)) return 0;

  int nMoved = 0;
  for (const auto& [strFrom, strTo] : moves) {
    CString strNumber, strNewCount;
    strNumber.Format("%lld", nCount);
    strNewCount.Format("%lld", nCount + 1);
    std::vector<std::string> values;
    for (const MailSetting& s : kSettings) values.push_back(ReadWhole(strFrom, s.pszKey, s.pszDefault, strFile));
    bool bWritten = WritePrivateProfileString(kInboxEntry, strNumber, strTo, strFile) &&
                    WritePrivateProfileString(kInboxEntry, kCount, strNewCount, strFile) &&
                    WritePrivateProfileString(strTo, kSetAsInbox, "1", strFile);
    for (size_t i = 0; bWritten && i < values.size(); ++i)
      bWritten = WritePrivateProfileString(strTo, kSettings[i].pszKey, values[i].c_str(), strFile);
    bWritten = bWritten && WritePrivateProfileString(strFrom, kSetAsInbox, "0", strFile);
    for (size_t i = 0; bWritten && i < values.size(); ++i)
      bWritten = WritePrivateProfileString(strFrom, kSettings[i].pszKey, kSettings[i].pszDefault, strFile);
    if (!bWritten) {
      LogFailure(strFile, strTo);
      break;
    }
    ++nCount;
    ++nMoved;
  }
  return nMoved;
}

}  // namespace qd::fileops
