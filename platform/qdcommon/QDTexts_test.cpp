// Texts of the language file and the message box that shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/qdcommon/QDCommon.h"
#include "platform/qdcommon/QDCommonTestFixture.h"
#include "platform/ui/ScriptedUiDriver.h"

namespace {

using QDTexts = QDCommonDriveTest;

// The lookups pass no default, so a missing key and an empty text both come back empty and fail
// here.
TEST_F(QDTexts, EveryKeyTheLibraryUsesHasAText) {
  struct Case {
    const char* section;
    const char* key;
  } cases[] = {
      {"QDDB", "IDSOK"}, {"QDDB", "IDSCANCEL"}, {"QDVIEW", "IDSOK"}, {"QDVIEW", "IDSCANCEL"},
      {"ComClass", "IDS_BYTES"}, {"QDDB", "IDS_NOTE"}, {"QDDB", "IDS_BACKUP_COMPLETE"},
      {"QDDB", "IDS_ERROR_READLY"}, {"QDDB", "IDS_WRITE_DISABLE"}, {"QDDB", "IDS_BROWSE_CAPTION"},
      {"QDDB", "IDS_WRITE_PASSORD_CANCLE"}, {"QDDB", "IDS_ERR_GETPROC"}, {"QDDB", "IDS_WAITDLG_TITLE"},
      {"ImageView", "IDS_BW"}, {"ImageView", "IDS_TRUECLR"}, {"ImageView", "IDS_16BITGRAY"},
      {"ImageView", "IDS_48BITCLR"},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(LoadStringFromFile(c.section, c.key).IsEmpty()) << c.section << "/" << c.key;
  // Sections and keys ignore letter case, as in every settings file.
  EXPECT_EQ(LoadStringFromFile("QDDB", "IDS_NOTE"), LoadStringFromFile("qddb", "ids_note"));
  // The formatted ones carry exactly one %s for the name.
  for (const char* key : {"IDS_ERR_FILEEXIST", "IDS_ERR_LABEL_EXIST"}) {
    CString text = LoadStringFromFile("QDDB", key);
    EXPECT_GE(text.Find("%s"), 0) << key;
    // Any '%' after the first "%s" would move the ReverseFind result to the right; in "A %s B"
    // both searches give 2.
    EXPECT_EQ(text.Find("%s"), text.ReverseFind('%')) << key;
  }
}

TEST_F(QDTexts, MissingKeysGiveTheDefault) {
  EXPECT_TRUE(LoadStringFromFile("QDDB", "IDS_NO_SUCH_KEY").IsEmpty());
  EXPECT_EQ(CString("fallback"), LoadStringFromFile("QDDB", "IDS_NO_SUCH_KEY", "fallback"));
  EXPECT_TRUE(LoadStringFromFile("NoSection", "IDS_NOTE").IsEmpty());
  // The table key joins section and key, so a key is found only under its own section.
  EXPECT_TRUE(LoadStringFromFile("ImageView", "IDS_NOTE").IsEmpty());  // wrong section
  EXPECT_TRUE(LoadStringFromFile(nullptr, "IDS_NOTE").IsEmpty());
  EXPECT_TRUE(LoadStringFromFile("QDDB", nullptr).IsEmpty());
}

// One test walks through the settings in order of precedence: QDDB_LANG_FILE is consulted first,
// and QDDB_LANG matters only once that is empty.
TEST_F(QDTexts, AnotherLanguageFileIsChosenBySetting) {
  std::string file = m_root + "/xx.ini";
  // The byte order mark must go before the ';' is recognised as a comment. The doubled backslash
  // puts a backslash and an 'n' into the file, which the parser turns into a line break. The
  // temporary stream closes at the end of the statement, so the file is complete before the first
  // lookup.
  std::ofstream(file) << "\xEF\xBB\xBF; test texts\n[QDDB]\nIDS_NOTE = Hinweis \nIDS_MULTI=one\\ntwo\n"
                         "IDS_NOTE=second definition\nbroken line\n[Other]\nIDS_BW=x\n";
  qd::win32::SetEnvSettingOverride("QDDB_LANG_FILE", file);
  EXPECT_EQ(CString("Hinweis"), LoadStringFromFile("QDDB", "IDS_NOTE"));
  EXPECT_EQ(CString("one\ntwo"), LoadStringFromFile("QDDB", "IDS_MULTI"));
  EXPECT_TRUE(LoadStringFromFile("QDDB", "IDS_BACKUP_COMPLETE").IsEmpty());  // not in this file
  // A rewritten file is read again.
  std::ofstream(file, std::ios::trunc) << "[QDDB]\nIDS_NOTE=Changed\n";
  // The path stays the same, so only a different modification time triggers a new parse. Moving it
  // an hour ahead keeps the test independent of how finely the file system records times.
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(CString("Changed"), LoadStringFromFile("QDDB", "IDS_NOTE"));
  // A missing file gives no texts at all, never a crash.
  qd::win32::SetEnvSettingOverride("QDDB_LANG_FILE", m_root + "/missing.ini");
  // The changed path clears the table before the read is tried, so "Changed" does not linger from
  // the previous file.
  EXPECT_TRUE(LoadStringFromFile("QDDB", "IDS_NOTE").IsEmpty());
  qd::win32::SetEnvSettingOverride("QDDB_LANG_FILE", std::string());
  // A language name that tries to leave the language directory is ignored.
  qd::win32::SetEnvSettingOverride("QDDB_LANG", "../../../etc/passwd");
  // The dots and slashes fail the name check, so the language stays "en" and its text is found.
  EXPECT_FALSE(LoadStringFromFile("QDDB", "IDS_NOTE").IsEmpty());
  qd::win32::SetEnvSettingOverride("QDDB_LANG", "zz");  // no such language
  // "zz" is a well-formed name and is therefore accepted; its file is missing, and there is no
  // second try with "en".
  EXPECT_TRUE(LoadStringFromFile("QDDB", "IDS_NOTE").IsEmpty());
}

TEST_F(QDTexts, MessageBoxGoesThroughTheDriver) {
  CScriptedUiDriver driver;
  // The driver lives on this test's stack, so the previous one is kept to be put back before the
  // test ends.
  CUiDriver* previous = qd::ui::SetDriver(&driver);
  // Answers are queued and counted by key, while the boxes carry finished text; the resolver
  // supplies the text for a key.
  driver.SetTextResolver([](const CString& key) { return LoadStringFromFile("QDDB", key); });
  driver.QueueMessageAnswer("IDS_ERR_FILEEXIST", IDYES);
  CString text;
  text.Format(LoadStringFromFile("QDDB", "IDS_ERR_FILEEXIST"), "set1");
  EXPECT_EQ(IDYES, QDAfxMessageBox(text, MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(IDOK, QDAfxMessageBox(LoadStringFromFile("QDDB", "IDS_BACKUP_COMPLETE")));
  qd::ui::SetDriver(previous == &qd::ui::GetDriver() ? nullptr : previous);
  std::vector<QDMessageRecord> boxes = driver.Messages();
  // Stops the test here on a wrong count, because the lines below index into the records.
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ(text, boxes[0].strText);
  // The caller passes no caption; QDAfxMessageBox looks it up under IDS_APP_TITLE, with a built-in
  // default.
  EXPECT_EQ(CString("Quilldesk"), boxes[0].strCaption);
  EXPECT_TRUE(boxes[0].bExpected);
  EXPECT_EQ(1, driver.CountMessages("IDS_BACKUP_COMPLETE"));
}

}  // namespace
