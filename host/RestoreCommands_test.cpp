// qdhost restore as a user runs it: a set with a password restored with
// the options answering the dialog, the prompt and the question; a second
// run kept without --replace (no terminal answers No) and replaced with it;
// a wrong password; a set the dialog cannot open.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/QdhostRunFixture.h"

namespace qdhost {
namespace {

namespace fs = std::filesystem;

class RestoreCommandTest : public QdhostRunTest {
 protected:
  fs::path C(const std::string& relative) const { return fs::path(m_drive.Root('C')) / relative; }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A set of the folder C:\Docs\Scans without catalogue copy, its password
  // "abc" in the older form.
  void MakeSet() {
    Write(C("Sets/S1/BackupInfo.ini"), "[BACKUPINFO]\r\nPATH=C:\\Docs\\Scans\r\nLABEL=L1\r\nTotalSize=10\r\n"
                                       "bSetPswd=1\r\nPassWord=979899\r\nMemo=\r\n");
    Write(C("Sets/S1/SourceFiles/a.tif.bak"), "aaaa");
    Write(C("Sets/S1/SourceFiles/Sub/b.jpg.bak"), "bbbb");
    Write(C("Sets/S1/SourceFiles/stray"), "not from a backup");
    Write(C("Sets/S1/AttributeFiles/QDBackup.attr"), std::string("\0\0", 2));
    Write(C("Sets/S1/AttributeFiles/Sub/QDBackup.attr"), std::string("\0\0", 2));
    Write(m_dir / "pw", "abc\n");
    Write(m_dir / "wrong", "abd\n");
    fs::create_directories(C("Dest"));
  }
  qd::test::ChildResult Restore(const std::string& strPassword, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"restore", C("Dest").string(), "--set", C("Sets/S1").string(),
                                      "--password-file", (m_dir / strPassword).string(), "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Qdhost(args);
  }
};

TEST_F(RestoreCommandTest, TheOptionsAnswerTheDialogThePromptAndTheQuestion) {
  MakeSet();
  qd::test::ChildResult r = Restore("pw");
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_EQ("{\n  \"restored\": true,\n  \"target\": \"" + C("Dest/Scans").string() +
                "\",\n  \"files\": [\n    \"Sub/b.jpg\",\n    \"a.tif\"\n  ],\n  \"skipped\": [\n    \"stray\"\n  ]\n}\n",
            r.out);
  EXPECT_EQ("aaaa", Read(C("Dest/Scans/a.tif")));
  EXPECT_EQ("bbbb", Read(C("Dest/Scans/Sub/b.jpg")));

  // Again: no terminal answers the question No, and the folder stays.
  Write(C("Dest/Scans/mine.txt"), "mine");
  r = Restore("pw");
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.err.find("--replace")) << r.err;
  EXPECT_EQ("mine", Read(C("Dest/Scans/mine.txt")));
  r = Restore("pw", {"--replace"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_FALSE(fs::exists(C("Dest/Scans/mine.txt")));
  EXPECT_EQ("aaaa", Read(C("Dest/Scans/a.tif")));

  // A wrong password is asked three times, then refused; nothing changes.
  fs::remove_all(C("Dest/Scans"));
  r = Restore("wrong");
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.err.find("The password is wrong")) << r.err;
  EXPECT_FALSE(fs::exists(C("Dest/Scans")));
}

// qdhost backup, then qdhost restore of that set elsewhere: the files and
// the key come back at the new place.
TEST_F(RestoreCommandTest, ASetOfQdhostBackupComesBack) {
  Write(C("Docs/Scans/a.tif"), "aaaa");
  Write(C("Docs/Scans/Sub/b.tif"), "bbbb");
  Write(m_dir / "pw", "s3cret\n");
  fs::create_directories(C("Sets"));
  fs::create_directories(C("Dest"));
  qd::test::ChildResult r = Qdhost({"props", C("Docs/Scans/a.tif").string(), "--key", "the key"});
  ASSERT_EQ(0, r.rc) << r.err;
  r = Qdhost({"backup", C("Docs/Scans").string(), "--dest", C("Sets").string(), "--name", "S1", "--label", "L1",
              "--password-file", (m_dir / "pw").string()});
  ASSERT_EQ(0, r.rc) << r.err;
  r = Restore("pw");
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"a.tif\"")) << r.out;
  EXPECT_EQ("bbbb", Read(C("Dest/Scans/Sub/b.tif")));
  r = Qdhost({"props", C("Dest/Scans/a.tif").string(), "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("the key")) << r.out;
}

TEST_F(RestoreCommandTest, RefusalsNameTheirCause) {
  MakeSet();
  // The set's check: a PATH that would make the destination the target.
  Write(C("Sets/S1/BackupInfo.ini"), "[BACKUPINFO]\r\nPATH=C:\\Docs\\..\r\nLABEL=L1\r\n");
  qd::test::ChildResult r = Restore("pw");
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.err.find("cannot be restored")) << r.err;
  EXPECT_EQ(std::vector<fs::path>{}, [&] {
    std::vector<fs::path> v;
    for (const auto& e : fs::directory_iterator(C("Dest"))) v.push_back(e.path());
    return v;
  }());
  // A directory without BackupInfo.ini is no set the dialog opens.
  fs::create_directories(C("NoSet"));
  r = Qdhost({"restore", C("Dest").string(), "--set", C("NoSet").string()});
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.err.find("no backup set")) << r.err;
  r = Qdhost({"restore", C("Dest").string(), "--password-file", (m_dir / "none").string()});
  EXPECT_EQ(2, r.rc);
  EXPECT_NE(std::string::npos, r.err.find("password file")) << r.err;
  r = Qdhost({"--help"});
  EXPECT_NE(std::string::npos, r.out.find("restore DEST")) << r.out;
}

}  // namespace
}  // namespace qdhost
