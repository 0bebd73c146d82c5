// qdhost backup-search end to end, as a new user meets it: files of real
// folders marked through their items (SetBackupLabel) and backups recorded
// (AddBackupRecord) by this test, then qdhost run on the same product drive
// lists them with their set names, as text and as JSON.
#include <gtest/gtest.h>

#include <string>

#include "backup/BackupRecords.h"
#include "search/SearchTestFixture.h"
#include "testsupport/ChildProcess.h"

namespace {

using qd::test::SearchTest;

class BackUpSearchHostTest : public SearchTest {
 protected:
  qd::test::ChildResult Qdhost(std::vector<std::string> args) {
    // Everything this process wrote is on the file before qdhost opens it.
    RemoveAllDBManagers();
    qd::test::ChildProcess run(m_root);
    run.Env("QDDB_DRIVES=C=" + m_drive->Root('C'));
    run.Env("QDDB_LOG_DIR=" + m_root + "/log");
    run.Env("QDDB_TEMP=" + m_drive->TempDir());
    args.insert(args.begin(), QDHOST_EXE);
    return run.Run(args);
  }
};

TEST_F(BackUpSearchHostTest, ListsLabelledFilesWithTheirSetNames) {
  QD_EMBEDDED_ENGINE_ONLY();
  Files("C:\\Scans\\2024", {"tax return.tif", "Tax (copy).tif", "holiday.jpg"});
  Files("C:\\Scans\\Old", {"tax 1999.tif"});
  SetValues("C:\\Scans\\2024\\holiday.jpg", nullptr, "Tax Adviser", nullptr);
  Label("C:\\Scans\\2024\\tax return.tif", "Mon");
  Label("C:\\Scans\\2024\\tax return.tif", "Tue");
  Label("C:\\Scans\\2024\\Tax (copy).tif", "Tue");
  Label("C:\\Scans\\Old\\tax 1999.tif", "Lost");  // no record of that backup
  {
    CBackupRecords records(GetDefaultDBManager());
    records.AddBackupRecord("Mon", "C:\\Scans", "Monday set");
    records.AddBackupRecord("Tue", "C:\\Scans", "Tuesday set");
  }
  // The folders in the order they were catalogued, the files of one folder
  // by id, which the directory's listing order gave them.
  const std::string strReturn = "C:\\Scans\\2024\\tax return.tif ($$Mon$$$$Tue$$&&Monday set | Tuesday set)\n";
  const std::string strCopy = "C:\\Scans\\2024\\Tax (copy).tif ($$Tue$$&&Tuesday set)\n";
  const bool bReturnFirst = FileIDOf("C:\\Scans\\2024\\tax return.tif") < FileIDOf("C:\\Scans\\2024\\Tax (copy).tif");
  qd::test::ChildResult r = Qdhost({"backup-search", "tax"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_EQ((bReturnFirst ? strReturn + strCopy : strCopy + strReturn) + "C:\\Scans\\Old\\tax 1999.tif ($$Lost$$&&)\n",
            r.out);

  // With the author the unlabelled file is found too; with --label only
  // files marked in that letter case.
  r = Qdhost({"backup-search", "Tax", "--author"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_EQ("C:\\Scans\\2024\\holiday.jpg (&&)\n", r.out);
  r = Qdhost({"backup-search", "Tue", "--label", "--name"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_EQ("", r.out) << "no file name holds \"Tue\"";
  r = Qdhost({"backup-search", "ta", "--label"});
  EXPECT_EQ("", r.out) << "no mark holds \"ta\" in this case";

  r = Qdhost({"backup-search", "copy", "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  const std::string strHost = m_drive->Root('C') + "/Scans/2024/Tax (copy).tif";
  for (const std::string& part :
       {std::string("\"path\": \"C:\\\\Scans\\\\2024\\\\Tax (copy).tif\""), "\"host_path\": \"" + strHost + "\"",
        std::string("\"marks\": \"$$Tue$$\""), std::string("\"labels\": [\n      \"Tue\"\n    ]"),
        std::string("\"sets\": [\n      \"Tuesday set\"\n    ]")})
    EXPECT_NE(std::string::npos, r.out.find(part)) << part << "\n" << r.out;
}

}  // namespace
