// The form file of the common-form module, Common.json, through the real
// module loaded by name: a form written and read back exactly (a name that
// is no UTF-8 included, jq reading it as any JSON tool would), and each kind
// of bad form refused with one line naming the place, nothing read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "interchange/InterchangeTestFixture.h"
#include "interchange/QDComDB/QDComDB.h"
#include "platform/win32/Module.h"

namespace qd::test {
namespace {

// Fixture for the tests below. Each test loads the module by name, reaches it only through the two
// function pointers fetched in SetUp, and drops its records and the module again in TearDown, so
// no test depends on what another left loaded. m_context is the context the tests write from or
// read into.
class FormTest : public InterchangeTest {
 protected:
  void SetUp() override {
    InterchangeTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this test the
    // loading would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    // LoadLibrary below gets a bare file name, so the directory has to be set before it.
    UseModuleDir(QDCOMDB_DIR);
    m_hModule = LoadLibrary("QDComDB.dll");
    ASSERT_NE(nullptr, m_hModule);
    // The cast is unchecked: the typedefs in QDComDB.h must match the exported signatures, and the
    // names are found as written because the exports are extern "C".
    m_pfnWrite = (qdcomdb::PFN_WRITEFORM)GetProcAddress(m_hModule, "QDComDB_WriteForm");
    m_pfnRead = (qdcomdb::PFN_READFORM)GetProcAddress(m_hModule, "QDComDB_ReadForm");
    ASSERT_NE(nullptr, m_pfnWrite);
    ASSERT_NE(nullptr, m_pfnRead);
    // Neither the stream nor truncate creates a directory, so the form's directory must exist
    // before a test puts a file in it.
    MakeDir(m_strForm);
  }
  // gtest calls this even when SetUp failed, hence the test of m_hModule. The records go first,
  // while the module that may have made them is still loaded.
  void TearDown() override {
    m_context.RemoveAllFolders();
    if (m_hModule) FreeLibrary(m_hModule);
    InterchangeTest::TearDown();
  }
  // The form's path as the host's own calls (ofstream, popen, truncate, mkfifo) need it; the
  // module itself is given the backslash form through the context's directory.
  std::string FormHost() { return Host(m_strForm + "\\Common.json"); }

  HMODULE m_hModule = NULL;
  qdcomdb::PFN_WRITEFORM m_pfnWrite = NULL;
  qdcomdb::PFN_READFORM m_pfnRead = NULL;
};

TEST_F(FormTest, AFormIsReadBackExactlyWhateverBytesItsTextsHold) {
  // 0xE9 opens a three-byte UTF-8 sequence, but a plain '.' follows, so the text is invalid and
  // has to take the base64 way. It serves both as a file name and as a map key.
  const std::string strLatin1 = "caf\xe9.tif";  // no UTF-8
  auto* pFolder = new CFolderInfo;
  pFolder->m_lFolderCount = 3;
  pFolder->m_pMapItems = new CMapStringToOb;
  auto* pFile = new CFileInfo;
  pFile->m_strFileName = strLatin1.c_str();
  // Valid UTF-8 outside ASCII, the counterpart of the name above.
  pFile->m_strPath = "C:\\D\xc3\xa9j\xc3\xa0";
  pFile->m_strProperty1 = "key \"quoted\"\n";
  pFile->m_strMonth = "7";
  // The leading zero is lost if the year ever passes through a number.
  pFile->m_strYear = "0999";
  // INT_MIN here and INT_MAX in the stack's page count are the two ends of the accepted 32-bit
  // range.
  pFile->m_lSideFile = INT_MIN;
  pFile->m_lZoomSize = -32768;
  pFile->m_lCurrentIndex = 4;
  pFolder->m_pMapItems->SetAt(CString(strLatin1.c_str()), pFile);
  auto* pStack = new CStackInfo;
  pStack->m_lPageCount = INT_MAX;
  pStack->m_lCurrentIndex = 1;
  pStack->m_pMapPages = new CMapStringToOb;
  auto* pPage = new CFileInfo;
  pPage->m_strFileName = "p.tif";
  pPage->m_lStackIndex = 0;
  pStack->m_pMapPages->SetAt("0", pPage);
  pFolder->m_pMapItems->SetAt("QDSTACK0", pStack);
  // This stack has no page map at all; the read must give back a null pointer, not an empty map.
  pFolder->m_pMapItems->SetAt("EMPTY", new CStackInfo);
  // From here the records hang on m_context and are released in TearDown; pFile stays usable for
  // the comparison after the read.
  m_context.m_mapFolder.SetAt("C:\\D", pFolder);
  m_context.m_lSideFileCounter = 41;

  CString strError;
  ASSERT_EQ(1, m_pfnWrite(m_context, strError)) << strError.GetString();
  // Any JSON tool reads it.
  const std::string strJq = "jq -r '.folders[0].record.items | length' '" + FormHost() + "'";
  FILE* pipe = popen(strJq.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  char line[64] = "";
  ASSERT_NE(nullptr, fgets(line, sizeof(line), pipe));
  pclose(pipe);
  // Three items: the file, QDSTACK0 and EMPTY. The page inside QDSTACK0 lies one level deeper and
  // is not counted.
  EXPECT_EQ("3\n", std::string(line));

  CCommonContext back;
  // The read finds the form through the directory of the context it fills, so a fresh context
  // needs it set first.
  back.m_strDirectory = m_strForm;
  ASSERT_EQ(1, m_pfnRead(back, strError)) << strError.GetString();
  EXPECT_EQ(41, back.m_lSideFileCounter);
  CObject* p = NULL;
  ASSERT_TRUE(back.m_mapFolder.Lookup("C:\\D", p));
  auto* pFolderBack = dynamic_cast<CFolderInfo*>(p);
  ASSERT_NE(nullptr, pFolderBack);
  EXPECT_EQ(3, pFolderBack->m_lFolderCount);
  auto* pFileBack = Entry<CFileInfo>(pFolderBack->m_pMapItems, strLatin1.c_str());
  ASSERT_NE(nullptr, pFileBack);
  EXPECT_EQ(strLatin1, std::string(pFileBack->m_strFileName.str()));
  EXPECT_EQ(std::string(pFile->m_strPath.str()), std::string(pFileBack->m_strPath.str()));
  EXPECT_EQ("key \"quoted\"\n", std::string(pFileBack->m_strProperty1.str()));
  EXPECT_EQ("7", std::string(pFileBack->m_strMonth.str()));
  EXPECT_EQ("0999", std::string(pFileBack->m_strYear.str()));
  EXPECT_EQ(INT_MIN, pFileBack->m_lSideFile);
  EXPECT_EQ(-32768, pFileBack->m_lZoomSize);
  EXPECT_EQ(4, pFileBack->m_lCurrentIndex);
  auto* pStackBack = Entry<CStackInfo>(pFolderBack->m_pMapItems, "QDSTACK0");
  ASSERT_NE(nullptr, pStackBack);
  EXPECT_EQ(INT_MAX, pStackBack->m_lPageCount);
  EXPECT_EQ(1, pStackBack->m_lCurrentIndex);
  ASSERT_NE(nullptr, Entry<CFileInfo>(pStackBack->m_pMapPages, "0"));
  EXPECT_EQ("p.tif", std::string(Entry<CFileInfo>(pStackBack->m_pMapPages, "0")->m_strFileName.str()));
  auto* pEmpty = Entry<CStackInfo>(pFolderBack->m_pMapItems, "EMPTY");
  ASSERT_NE(nullptr, pEmpty);
  EXPECT_EQ(nullptr, pEmpty->m_pMapPages) << "an absent map came back as one";
  // The records read belong to the caller and are released here, before TearDown frees the module.
  back.RemoveAllFolders();
}

// A form another tool wrote: members in any order (the class after the
// values, as a tool sorting its keys writes them; the record before its
// key), members of no record or of another class of any type passed over.
TEST_F(FormTest, AFormWithItsMembersInAnyOrderIsRead) {
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the read. As "class" comes late, a value can be judged only once the whole record is known:
  // the text in "folder_count" and the 7 in "pages" would be wrong types elsewhere, but a
  // CFileInfo has neither member.
  std::ofstream(FormHost(), std::ios::trunc) << R"({"extra": {"a": [1, {"b": null}]}, "folders": [
    {"record": {"backup_label": "L", "current_index": -1, "folder_count": 2, "items": [
       {"record": {"day": "3", "file_name": "a.tif", "folder_count": "not a file's", "pages": 7,
                   "side_file": 9, "zoom_size": -4, "class": "CFileInfo", "unknown": [[]]}, "key": "A.TIF"},
       {"key": "QDSTACK0", "record": {"pages": null, "page_count": 2, "class": "CStackInfo"}},
       {"key": {"bytes": "wQ=="}, "record": {"class": "CFileInfo", "file_name": {"bytes": "wQ=="}}}
     ], "class": "CFolderInfo"}, "key": "C:\\D"}
  ], "side_file_counter": 12})";
  CString strError;
  ASSERT_EQ(1, m_pfnRead(m_context, strError)) << strError.GetString();
  EXPECT_EQ(12, m_context.m_lSideFileCounter);
  CObject* p = NULL;
  ASSERT_TRUE(m_context.m_mapFolder.Lookup("C:\\D", p));
  auto* pFolder = dynamic_cast<CFolderInfo*>(p);
  ASSERT_NE(nullptr, pFolder);
  EXPECT_EQ(2, pFolder->m_lFolderCount);
  EXPECT_EQ("L", std::string(pFolder->m_strBackupLabel.str()));
  ASSERT_NE(nullptr, pFolder->m_pMapItems);
  EXPECT_EQ(3, pFolder->m_pMapItems->GetCount());
  auto* pFile = Entry<CFileInfo>(pFolder->m_pMapItems, "A.TIF");
  ASSERT_NE(nullptr, pFile);
  EXPECT_EQ("a.tif", std::string(pFile->m_strFileName.str()));
  EXPECT_EQ("3", std::string(pFile->m_strDay.str()));
  EXPECT_EQ(9, pFile->m_lSideFile);
  EXPECT_EQ(-4, pFile->m_lZoomSize);
  auto* pStack = Entry<CStackInfo>(pFolder->m_pMapItems, "QDSTACK0");
  ASSERT_NE(nullptr, pStack);
  EXPECT_EQ(2, pStack->m_lPageCount);
  // An explicit null for "pages" means the same as an absent map.
  EXPECT_EQ(nullptr, pStack->m_pMapPages);
  // "wQ==" decodes to the single byte 0xC1, which is never valid in UTF-8; key and file name both
  // use that form.
  auto* pBytes = Entry<CFileInfo>(pFolder->m_pMapItems, "\xc1");
  ASSERT_NE(nullptr, pBytes);
  EXPECT_EQ("\xc1", std::string(pBytes->m_strFileName.str()));
}

TEST_F(FormTest, ABadFormIsRefusedWithItsPlaceAndNothingIsRead) {
  // The baseline each case starts from: counter 5 and one folder.
  const std::string strGood =
      R"({"side_file_counter": 5, "folders": [{"key": "C:\\D", "record": {"class": "CFolderInfo", "items": [)"
      R"({"key": "A.TIF", "record": {"class": "CFileInfo", "file_name": "a.tif", "zoom_size": 3}}]}}]})";
  std::string deep = R"({"folders": )";
  // The brackets are never closed, yet the expected complaint is the depth, so the limit must act
  // during parsing, before the end of the text is reached. Unbounded recursion over 100000 levels
  // could exhaust the stack.
  for (int i = 0; i < 100000; ++i) deep += "[";
  // pszPlace is a part of the expected line: a place, a cause or both. The number cases lie just
  // outside a range: 4294967296 is 2^32, and -2147483649 is INT_MIN - 1.
  struct Case {
    std::string text;
    const char* pszPlace;
  } cases[] = {
      {"not json at all", "not JSON"},
      {R"({"folders": [{"key": "C:\\D", "record": {"class": "CFolderInfo", "folder_count": "three"}}]})",
       "/folders/0/record/folder_count"},
      {R"({"folders": [{"key": "C:\\D", "record": {"class": "CFolderInfo", "folder_count": 4294967296}}]})",
       "/folders/0/record/folder_count: a number beyond 32 bits"},
      {R"({"folders": [{"key": "C:\\D", "record": {"class": "CFolderInfo", "items": [)"
       R"({"key": "X", "record": {"class": "CFileInfo", "file_name": {"bytes": "@@"}}}]}}]})",
       "/folders/0/record/items/0/record/file_name/bytes"},
      {R"({"folders": [{"key": "C:\\D", "record": {"class": "CDBManager"}}]})", "/folders/0/record/class"},
      {R"({"folders": [{"key": 7, "record": {"class": "CFolderInfo"}}]})", "/folders/0/key"},
      {R"({"side_file_counter": -2147483649, "folders": []})", "/side_file_counter"},
      {R"({"side_file_counter": 1})", "/folders"},
      {R"({"folders": [{"record": {"items": {"x": 1}, "class": "CFolderInfo"}, "key": "K"}]})",
       "/folders/0/record/items: an array"},
      {R"({"folders": [{"key": "K", "record": {"current_index": 1.5, "class": "CFolderInfo"}}]})",
       "/folders/0/record/current_index: an integer expected"},
      {R"({"folders": [{"key": "K"}]})", "/folders/0: an object with key and record expected"},
      {R"({"folders": [{"key": "K", "record": {"class": "CFolderInfo"}}, 3]})", "/folders/1"},
      {R"({"folders": [{"key": "K", "record": {"class": "CFolderInfo", "items": [)"
       R"({"key": "A", "record": {"class": "CFileInfo", "path": 5}}]}}]})",
       "/folders/0/record/items/0/record/path"},
      {R"([1, 2])", "/: an object expected"},
      {R"({"folders": [{"key": "K", "record": {"class": "CFolderInfo"}}]} trailing)", "not JSON"},
      {deep, "nested deeper than 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszPlace);
    // A good form is read first, so that a refusal is seen to change nothing.
    std::ofstream(FormHost(), std::ios::trunc) << strGood;
    CString strError;
    // Clears the folder left by the previous case, so the count of 1 below comes from this round's
    // good form.
    m_context.RemoveAllFolders();
    ASSERT_EQ(1, m_pfnRead(m_context, strError)) << strError.GetString();
    ASSERT_EQ(1, m_context.m_mapFolder.GetCount());
    std::ofstream(FormHost(), std::ios::trunc) << c.text;
    EXPECT_EQ(0, m_pfnRead(m_context, strError));
    const std::string strLine = strError.str();
    EXPECT_NE(std::string::npos, strLine.find("Common.json")) << strLine;
    EXPECT_NE(std::string::npos, strLine.find(c.pszPlace)) << strLine;
    EXPECT_EQ(std::string::npos, strLine.find('\n')) << "one line";
    // Still the good form's values. The case {"side_file_counter": 1} shows why this matters: its
    // counter is valid and only "folders" is absent, so a reader storing values as it goes would
    // leave 1 here.
    EXPECT_EQ(5, m_context.m_lSideFileCounter);
    EXPECT_EQ(1, m_context.m_mapFolder.GetCount());
  }
  // Larger than the bound: refused before it is read (a sparse file).
  ASSERT_EQ(0, truncate(FormHost().c_str(), (off_t)qdcomdb::kMaxFormBytes + 1));
  CString strError;
  EXPECT_EQ(0, m_pfnRead(m_context, strError));
  EXPECT_NE(std::string::npos, std::string(strError.str()).find("larger than 256 MiB")) << strError.GetString();
  // A FIFO where the form should be is no form, and is never opened.
  std::filesystem::remove(FormHost());
  // mkfifo fails on an existing path, hence the removal before it. Opening a FIFO for reading
  // normally blocks until a writer appears, so a reader that tried would hang the test here.
  ASSERT_EQ(0, mkfifo(FormHost().c_str(), 0600));
  EXPECT_EQ(0, m_pfnRead(m_context, strError));
  EXPECT_NE(std::string::npos, std::string(strError.str()).find("Common.json")) << strError.GetString();
}

}  // namespace
}  // namespace qd::test
