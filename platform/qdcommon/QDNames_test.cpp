// Name handling of the utility library: the path helpers, the Windows
// file-name rules and the format table, each as one table of cases.
#include <gtest/gtest.h>

#include "platform/qdcommon/QDCommon.h"

namespace {

// Each row runs one path through all five helpers. A dot counts as the start of an extension only
// after the last separator, so "C:\a.b\file" has none although its directory holds a dot.
TEST(QDNames, PathHelpers) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
    const char* dotExt;
    const char* noExt;
  } cases[] = {
      {"C:\\Docs\\a.tif", "C:\\Docs", "a.tif", "tif", ".tif", "C:\\Docs\\a"},
      {"C:\\a.b\\file", "C:\\a.b", "file", "", "", "C:\\a.b\\file"},
      {"C:\\Docs\\archive.tar.gz", "C:\\Docs", "archive.tar.gz", "gz", ".gz", "C:\\Docs\\archive.tar"},
      {"C:\\x.TIF", "C:", "x.TIF", "TIF", ".TIF", "C:\\x"},
      {"C:\\Docs\\", "C:\\Docs", "", "", "", "C:\\Docs\\"},
      {"name.pdf", "", "name.pdf", "pdf", ".pdf", "name"},
      {"\\\\server\\share\\d.doc", "\\\\server\\share", "d.doc", "doc", ".doc", "\\\\server\\share\\d"},
      {"C:/mixed/sep.png", "C:/mixed", "sep.png", "png", ".png", "C:/mixed/sep"},
      {"C:\\Docs\\.hidden", "C:\\Docs", ".hidden", "hidden", ".hidden", "C:\\Docs\\"},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    // Names the row's path in a failure, since the expectations below print only expected and
    // actual values.
    SCOPED_TRACE(c.path);
    // The separator itself is dropped too, so "C:\x.TIF" gives "C:" and not "C:\"; a bare name
    // gives an empty directory.
    EXPECT_EQ(CString(c.dir), _GetPathName(c.path));
    // Without a separator the index is -1, and adding one starts the copy at 0, so the whole text
    // is the name.
    EXPECT_EQ(CString(c.name), _GetNoPathName(c.path));
    EXPECT_EQ(CString(c.ext), _GetExtName(c.path));
    EXPECT_EQ(CString(c.dotExt), _GetFileExtName(c.path));
    // For ".hidden" the dot is the first byte of the name, so only the directory and its separator
    // remain.
    EXPECT_EQ(CString(c.noExt), _GetNoExtName(c.path));
  }
  EXPECT_EQ(CString(), _GetPathName(nullptr));
  // The new extension may come with or without its dot; one is added only when it is missing.
  EXPECT_EQ(CString("C:\\a\\b.jpg"), ReplaceFileExt("C:\\a\\b.tif", ".jpg"));
  EXPECT_EQ(CString("C:\\a\\b.jpg"), ReplaceFileExt("C:\\a\\b.tif", "jpg"));
  // The dot in "a.d" belongs to the directory, so nothing is cut and ".jpg" is simply appended.
  EXPECT_EQ(CString("C:\\a.d\\b.jpg"), ReplaceFileExt("C:\\a.d\\b", "jpg"));
  EXPECT_EQ(CString("C:\\a\\b"), ReplaceFileExt("C:\\a\\b.tif", ""));
}

// Both overloads must agree on each row. One separator goes at most, so a doubled one leaves one
// behind, and a drive root gets no exception: "C:\" becomes "C:".
TEST(QDNames, DelLastBackslashDropsOneInPlace) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"C:\\Docs\\", "C:\\Docs"}, {"C:\\Docs", "C:\\Docs"}, {"C:\\", "C:"},
               {"C:\\a\\\\", "C:\\a\\"}, {"C:/a/", "C:/a"}, {"", ""}};
  for (const Case& c : cases) {
    CString s(c.in);
    DelLastBackslash(s);
    EXPECT_EQ(CString(c.out), s) << c.in;
    // The pointer overload shortens the text by writing a terminator into it, so it needs a
    // writable copy, not the literal.
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%s", c.in);
    DelLastBackslash(buf);
    EXPECT_STREQ(c.out, buf) << c.in;
  }
  DelLastBackslash((LPTSTR) nullptr);
}

// The valid rows include near misses of the device rules: only digits 1 to 9 reserve a COM name,
// and the whole stem must match, which lets "CONSOLE" and "nul-ish" pass. "AUX .txt" fails because
// its stem is cut at the dot and then loses its blank.
TEST(QDNames, ValidFileNames) {
  struct Case {
    const char* name;
    BOOL valid;
  } cases[] = {
      {"Backup20240105", TRUE}, {"set.QDF", TRUE},      {"a b", TRUE},        {"Ünïcode ß.txt", TRUE},
      {".profile", TRUE},       {"CONSOLE", TRUE},      {"COM0", TRUE},       {"nul-ish", TRUE},
      {"", FALSE},              {".", FALSE},           {"..", FALSE},        {"a\\b", FALSE},
      {"a/b", FALSE},           {"C:", FALSE},          {"wh*t", FALSE},      {"why?", FALSE},
      {"\"q\"", FALSE},         {"<a>", FALSE},         {"a|b", FALSE},       {"tab\there", FALSE},
      {"dot.", FALSE},          {"blank ", FALSE},      {"CON", FALSE},       {"con.txt", FALSE},
      {"Nul", FALSE},           {"COM1", FALSE},        {"lpt9.doc", FALSE},  {"AUX .txt", FALSE},
      {"PRN", FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, _IsValidFileName(c.name)) << "'" << c.name << "'";
  EXPECT_FALSE(_IsValidFileName(nullptr));
  // The limit is 255 bytes, counted by size(), so these two calls sit on either side of it.
  EXPECT_TRUE(_IsValidFileName(std::string(255, 'a').c_str()));
  EXPECT_FALSE(_IsValidFileName(std::string(256, 'a').c_str()));
}

// Only the last extension of the file name decides: "a.tif.bak" is looked up as "bak" and gives 0,
// and "dir.pdf\file" has no extension at all.
TEST(QDNames, FormatClassesAndCodes) {
  struct Case {
    const char* name;
    int nClass;
  } cases[] = {
      {"a.tif", 2},  {"a.TIFF", 2}, {"C:\\x\\a.jpg", 2}, {"a.jpeg", 2}, {"a.jpe", 2}, {"a.bmp", 2},
      {"a.dib", 2},  {"a.png", 2},  {"a.pcx", 2},        {"a.gif", 4},  {"a.ico", 4}, {"a.wmf", 4},
      {"a.emf", 4},  {"a.pdf", 5},  {"a.PDF", 5},        {"a.xps", 9},  {"a.oxps", 9}, {"a.htm", 3},
      {"a.html", 3}, {"a.mht", 3},  {"a.doc", 8},        {"a.docx", 8}, {"a.odt", 8}, {"a.rtf", 8},
      {"a.txt", 8},  {"a.xls", 8},  {"a.xlsx", 8},       {"a.ods", 8},  {"a.ppt", 8}, {"a.pptx", 8},
      {"a.odp", 8},  {"a.tbf", 10}, {"a.wav", 1},        {"a.mp3", 1},  {"a.avi", 6}, {"a.zip", 11},
      {"a.eml", 12}, {"a.svg", 8}, {"a.exe", 0},        {"a.dll", 0},  {"a.ini", 0}, {"a.mdb", 0},
      {"noext", 0},  {"a.", 0},     {"", 0},             {"dir.pdf\\file", 0},        {"a.tif.bak", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.nClass, IsSupportFormat(c.name)) << c.name;
  EXPECT_EQ(0, IsSupportFormat(nullptr));

  EXPECT_EQ(QDFMT_TIF, ExtToFormat(".tif"));
  EXPECT_EQ(QDFMT_TIF, ExtToFormat(".TIFF"));
  EXPECT_EQ(QDFMT_JPG, ExtToFormat(".jpe"));
  EXPECT_EQ(QDFMT_PDF, ExtToFormat(".pdf"));
  // Both extensions are class 2, so the code is what tells them apart.
  EXPECT_NE(ExtToFormat(".png"), ExtToFormat(".bmp"));
  EXPECT_EQ(0, ExtToFormat("tif"));  // the dot is part of the argument
  EXPECT_EQ(0, ExtToFormat(".exe"));
  EXPECT_EQ(0, ExtToFormat("."));
  EXPECT_EQ(0, ExtToFormat(nullptr));
}

TEST(QDNames, FtpMarker) {
  EXPECT_TRUE(_IsFtpFolderEx("ftp://host/dir$QD$C:\\Local"));
  EXPECT_TRUE(_IsFtpFolderEx("$QD$"));
  EXPECT_FALSE(_IsFtpFolderEx("C:\\Docs\\QD"));
  EXPECT_FALSE(_IsFtpFolderEx(nullptr));
}

}  // namespace
