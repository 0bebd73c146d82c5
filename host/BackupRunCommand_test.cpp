// qdhost backup as a user runs it: a folder of real pictures backed up with
// a label, memo and password file (--json), the set's description read back;
// an existing set refused without --overwrite and replaced with it; a file
// the backup reports makes the exit 1; bad options are one line and change
// nothing; --help says sets are not encrypted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "host/QdhostRunFixture.h"
#include "host/SampleFolder.h"

namespace qdhost {
namespace {

namespace fs = std::filesystem;

class BackupRunTest : public QdhostRunTest {
 protected:
  fs::path C(const std::string& relative) const { return fs::path(m_drive.Root('C')) / relative; }
  void Pictures(const fs::path& dir, int nFiles) {
    fs::create_directories(dir);
    std::string error;
    ASSERT_TRUE(WriteBenchCorpus(dir.string(), nFiles, 40, 30, error)) << error;
  }
  static std::string Value(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size() + 2;
    return text.substr(from, text.find_first_of("\r\n", from) - from);
  }
};

TEST_F(BackupRunTest, ABackupWithItsOptionsThenAnExistingSet) {
  Pictures(C("Scans"), 3);
  fs::create_directories(C("Sets"));
  Write(m_dir / "pw", "s3cret\n");
  auto r = Qdhost({"backup", C("Scans").string(), "--dest", C("Sets").string(), "--name", "Monday", "--label",
                   "MON1", "--memo", "two\nlines", "--password-file", (m_dir / "pw").string(), "--json"});
  ASSERT_EQ(0, r.rc) << r.out << r.err;
  EXPECT_NE(r.out.find("\"set\": \"" + C("Sets/Monday").string() + "\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"label\": \"MON1\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"copied\": 3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"skipped\": 0"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("scanning: "), std::string::npos) << r.err;
  const std::string info = qd::test::TempDrive::ReadHostFile(C("Sets/Monday/BackupInfo.ini").string());
  EXPECT_EQ(Value(info, "LABEL"), "MON1");
  EXPECT_EQ(Value(info, "Memo"), "two lines");
  EXPECT_EQ(Value(info, "bSetPswd"), "1");
  EXPECT_EQ(Value(info, "PassWord").rfind("$argon2id$", 0), 0u);
  long long total = 0;
  for (const auto& e : fs::directory_iterator(C("Scans"))) total += (long long)e.file_size();
  EXPECT_EQ(Value(info, "TotalSize"), std::to_string(total));
  EXPECT_NE(r.out.find("\"total\": " + std::to_string(total)), std::string::npos) << r.out;

  // The same name again: refused without --overwrite, one line, exit 1.
  r = Qdhost({"backup", C("Scans").string(), "--dest", C("Sets").string(), "--name", "Monday", "--label", "MON2"});
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(r.err.find("--overwrite"), std::string::npos) << r.err;
  EXPECT_EQ(Value(qd::test::TempDrive::ReadHostFile(C("Sets/Monday/BackupInfo.ini").string()), "LABEL"), "MON1");
  r = Qdhost({"backup", C("Scans").string(), "--dest", C("Sets").string(), "--name", "Monday", "--label", "MON2",
              "--overwrite", "-q"});
  EXPECT_EQ(0, r.rc) << r.out << r.err;
  EXPECT_EQ(Value(qd::test::TempDrive::ReadHostFile(C("Sets/Monday/BackupInfo.ini").string()), "LABEL"), "MON2");
  // A recorded label is refused by the dialog: its message and exit 1.
  r = Qdhost({"backup", C("Scans").string(), "--dest", C("Sets").string(), "--name", "Tuesday", "--label", "MON1"});
  EXPECT_EQ(1, r.rc);
  EXPECT_TRUE(r.out.find("MON1") != std::string::npos || r.err.find("MON1") != std::string::npos) << r.out << r.err;
  EXPECT_FALSE(fs::exists(C("Sets/Tuesday")));
}

TEST_F(BackupRunTest, AReportedFileAndBadOptions) {
  Pictures(C("Scans"), 2);
  fs::create_directories(C("Sets"));
  // A FIFO named as a picture: the copy reports it and the backup goes on.
  ASSERT_EQ(0, mkfifo(C("Scans/pipe.jpg").c_str(), 0600));
  auto r = Qdhost({"backup", C("Scans").string(), "--dest", C("Sets").string(), "--name", "S", "--json", "-q"});
  EXPECT_EQ(1, r.rc) << r.out << r.err;
  EXPECT_NE(r.out.find("\"skipped\": 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"copied\": 2"), std::string::npos) << r.out;

  struct Case {
    std::vector<std::string> args;
    int rc;
  } cases[] = {
      {{"backup", C("Missing").string(), "--name", "X"}, 1},
      {{"backup", C("Scans").string(), "--name", "a:b"}, 2},
      {{"backup", C("Scans").string(), "--name", "X", "--password-file", (m_dir / "nofile").string()}, 1},
      {{"backup", C("Scans").string(), "--name", "X", "--dest", C("Scans/Inside").string()}, 1},
  };
  fs::create_directories(C("Scans/Inside"));
  for (const Case& c : cases) {
    r = Qdhost(c.args);
    EXPECT_EQ(c.rc, r.rc) << c.args[1] << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(fs::exists(C("Sets/X")));
    EXPECT_FALSE(fs::exists(C("Scans/Inside/X")));
  }
  r = Qdhost({"backup", "--help"});
  EXPECT_EQ(0, r.rc);
  EXPECT_NE(r.out.find("not encrypted"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qdhost
