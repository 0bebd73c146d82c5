// Tests of the mail-inbox settings a folder rename carries along, through
// QDDB_RenamePath on a real settings file of kind 0x11 read back with the
// profile functions and byte for byte: the move in the host's order, the
// cases that must leave the file exactly as it was, and files the host's
// mail feature or a user left in odd shapes.
#include <gtest/gtest.h>

#include <string>

#include "fileops/FileOpsTestFixture.h"
#include "platform/win32/Profile.h"

namespace qd::test {
namespace {

class MailInboxTest : public FileOpsTest {
 protected:
  void SetUp() override {
    FileOpsTest::SetUp();
    if (HasFatalFailure()) return;
    char sz[QD_MAX_PATH] = {0};
    ASSERT_TRUE(GetQDINIFileName(0x11, sz));
    m_strMail = sz;
  }
  // A catalogued folder, renamed on disk and then in the catalogue.
  BOOL RenameFolder(const char* pszOld, const char* pszNew) {
    if (!Exists(pszOld)) {
      Files(pszOld, {"m.txt"});
      Catalogue(pszOld);
    }
    RenameOnDisk(pszOld, pszNew);
    CString strOld(pszOld), strNew(pszNew);
    return QDDB_RenamePath(strOld, strNew);
  }
  std::string Value(const char* pszSection, const char* pszKey) {
    std::string buffer(100000, '\0');
    const DWORD n = GetPrivateProfileString(pszSection, pszKey, "<absent>", buffer.data(), (DWORD)buffer.size(), m_strMail);
    return buffer.substr(0, n);
  }
  CString m_strMail;
};

TEST_F(MailInboxTest, AnInboxMovesInTheHostsOrderAndItsOldSectionIsReset) {
  Files("C:\\Mail\\In", {"i.txt"});
  Catalogue("C:\\Mail\\In");
  Write(m_strMail,
        "[InboxEntry]\r\nCount=3\r\n0=C:\\Other\r\n1=c:\\mail\\\r\n2=C:\\Mail\\In\r\n"
        "[C:\\Mail]\r\nSetAsInbox=1\r\nAttachMail=1\r\nTimeFrom=2024/05/01\r\nMailFolder=Inbox\r\n"
        "MailFolderEntryID=00AB\r\nMailFolderStoreID=77CD\r\nLocalFolder=C:\\Local\r\n"
        "[C:\\Mail\\In]\r\nSetAsInbox=1\r\nDoDispatch=1\r\n"
        "[C:\\Other]\r\nSetAsInbox=1\r\nAttachMail=1\r\n");
  ASSERT_TRUE(RenameFolder("C:\\Mail", "C:\\Post"));
  EXPECT_EQ("5", Value("InboxEntry", "Count"));
  EXPECT_EQ("c:\\mail\\", Value("InboxEntry", "1")) << "the old entry stays";
  EXPECT_EQ("C:\\Post", Value("InboxEntry", "3"));
  EXPECT_EQ("C:\\Post\\In", Value("InboxEntry", "4")) << "an inbox beneath moves too";
  const std::string text = Read(m_strMail);
  // The new section's keys in the order they were written, absent ones
  // with their defaults.
  EXPECT_NE(std::string::npos,
            text.find("[C:\\Post]\r\nSetAsInbox=1\r\nAttachMail=1\r\nTimeFrom=2024/05/01\r\nMailFolder=Inbox\r\n"
                      "MailFolderEntryID=00AB\r\nMailFolderStoreID=77CD\r\nAttachFolder=0\r\nLocalFolder=C:\\Local\r\n"
                      "DoDispatch=0\r\n"))
      << text;
  EXPECT_EQ("1", Value("C:\\Post\\In", "DoDispatch"));
  EXPECT_EQ("1", Value("C:\\Post\\In", "SetAsInbox"));
  for (const char* pszOld : {"C:\\Mail", "C:\\Mail\\In"}) {
    SCOPED_TRACE(pszOld);
    EXPECT_EQ("0", Value(pszOld, "SetAsInbox"));
    for (const char* pszFlag : {"AttachMail", "AttachFolder", "DoDispatch"}) EXPECT_EQ("0", Value(pszOld, pszFlag));
    for (const char* pszText : {"TimeFrom", "MailFolder", "MailFolderEntryID", "MailFolderStoreID", "LocalFolder"})
      EXPECT_EQ("", Value(pszOld, pszText)) << pszText << " remains, empty";
  }
  EXPECT_EQ("1", Value("C:\\Other", "AttachMail")) << "another inbox is left alone";
}

// Each of these leaves the settings file exactly as it was, while the rows
// are renamed.
struct Untouched {
  const char* pszWhy;
  const char* pszOld;
  const char* pszNew;
  std::string mail;
};

TEST_F(MailInboxTest, CasesThatLeaveTheSettingsFileAsItWas) {
  const Untouched kCases[] = {
      {"SetAsInbox 0", "C:\\Box", "C:\\Crate",
       "[InboxEntry]\r\nCount=1\r\n0=C:\\Box\r\n[C:\\Box]\r\nSetAsInbox=0\r\nAttachMail=1\r\n"},
      {"not listed under InboxEntry", "C:\\Box", "C:\\Crate",
       "[InboxEntry]\r\nCount=1\r\n0=C:\\Else\r\n[C:\\Box]\r\nSetAsInbox=1\r\n"},
      {"listed beyond Count", "C:\\Box", "C:\\Crate",
       "[InboxEntry]\r\nCount=1\r\n0=C:\\Else\r\n1=C:\\Box\r\n[C:\\Box]\r\nSetAsInbox=1\r\n"},
      {"letter case only: old and new section are one", "C:\\Box", "C:\\box",
       "[InboxEntry]\r\nCount=1\r\n0=C:\\Box\r\n[C:\\Box]\r\nSetAsInbox=1\r\nMailFolder=Inbox\r\n"},
      {"a new path no section can hold", "C:\\Box", "C:\\Box]x",
       "[InboxEntry]\r\nCount=1\r\n0=C:\\Box\r\n[C:\\Box]\r\nSetAsInbox=1\r\nMailFolder=Inbox\r\n"},
      {"a file that is not text", "C:\\Box", "C:\\Crate",
       "[InboxEntry]\r\nCount=1\r\n0=C:\\Box\r\n" + std::string("\0\x01\x02", 3) + "[C:\\Box]\r\nSetAsInbox=1\r\n"},
      {"no entries at all", "C:\\Box", "C:\\Crate", "[C:\\Box]\r\nSetAsInbox=1\r\n"},
  };
  for (const Untouched& c : kCases) {
    SCOPED_TRACE(c.pszWhy);
    RemoveOnDisk(c.pszNew);
    RemoveOnDisk(c.pszOld);
    Write(m_strMail, c.mail);
    ASSERT_TRUE(RenameFolder(c.pszOld, c.pszNew));
    EXPECT_EQ(c.mail, Read(m_strMail));
    CString strNew(c.pszNew);
    EXPECT_NE(-1, FolderIDIn(DefaultFile(), c.pszNew)) << "the rows are renamed all the same";
  }
}

// Values are read whole, and only entries present are looked at: a huge
// Count costs nothing, and the new entry takes its number.
TEST_F(MailInboxTest, LongValuesAndAHugeCount) {
  const std::string longText(3000, 'v');
  Write(m_strMail, "[InboxEntry]\r\nCount=999999999999\r\n7=C:\\Box\r\n[C:\\Box]\r\nSetAsInbox=1\r\nMailFolderEntryID=" +
                       longText + "\r\n");
  ASSERT_TRUE(RenameFolder("C:\\Box", "C:\\Crate"));
  EXPECT_EQ("1000000000000", Value("InboxEntry", "Count"));
  EXPECT_EQ("C:\\Crate", Value("InboxEntry", "999999999999"));
  EXPECT_EQ(longText, Value("C:\\Crate", "MailFolderEntryID"));
}

}  // namespace
}  // namespace qd::test
