// CBackupRecords over real catalogues: construction without a catalogue,
// the labels in table order, one record per label (letter case ignored, as
// the catalogue compares text), the set names of a file's marks as
// SetBackupLabel writes them, a read-only catalogue, and engine errors that
// pass out to the caller.
#include "backup/BackupRecords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "backup/ADORecordsetBackupInfo.h"
#include "backup/BackupTreeNode.h"
#include "catalogue/QDDB.h"
#include "foundation/ADOErrors.h"
#include "platform/win32/Syscalls.h"
#include "testsupport/EngineFaults.h"
#include "testsupport/ItemFixture.h"

namespace {

using qd::test::ItemTest;

constexpr char kShared[] = "C:\\Shared";
constexpr char kSharedDB[] = "C:\\Shared\\QD70.mdb";

struct Record {
  std::string label, path, name;
  friend bool operator==(const Record&, const Record&) = default;
};

std::vector<std::string> ToVector(const CStringList& list) {
  std::vector<std::string> out;
  for (POSITION pos = list.GetHeadPosition(); pos != NULL;) out.push_back(list.GetNext(pos).str());
  return out;
}

class BackupRecordsTest : public ItemTest {
 protected:
  // backup_info as the table holds it, read through a recordset of its own.
  static std::vector<Record> Table(CDBManager* pManager) {
    CADORecordsetBackupInfo rs(pManager->m_pDB, TRUE);
    rs.Open();
    std::vector<Record> rows;
    if (rs.GetRecordCount() <= 0) return rows;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
      rows.push_back({rs.backup_lable.str(), rs.backup_path.str(), rs.backup_name.str()});
    return rows;
  }
  // Runs fn, which must throw CADOException; its code.
  static int CodeThrownBy(const std::function<void()>& fn) {
    try {
      fn();
    } catch (CADOException* e) {
      const int nCode = e->GetErrorCode();
      e->Delete();
      return nCode;
    }
    ADD_FAILURE() << "no CADOException was thrown";
    return 0;
  }
};

// The rename that would put a safety copy in place, refused: the manager
// then has no catalogue.
std::atomic<int> g_nRenamesRefused{0};
int RefuseRename(const char*, const char*) {
  ++g_nRenamesRefused;
  errno = EACCES;
  return -1;
}
int RefuseRenameat2(int, const char*, int, const char*, unsigned) {
  ++g_nRenamesRefused;
  errno = EACCES;
  return -1;
}
int RefuseLink(const char*, const char*) {
  ++g_nRenamesRefused;
  errno = EACCES;
  return -1;
}

TEST_F(BackupRecordsTest, WithoutACatalogueConstructionThrowsCode3) {
  EXPECT_EQ(3, CodeThrownBy([] { CBackupRecords records(NULL); }));

  // A manager whose catalogue could not be put in place counts as none.
  MakeCatalogueWithFolder("C:\\Shared\\QD70.bak", kShared);
  g_nRenamesRefused = 0;
  qd::win32::ScopedSyscall rename("rename", reinterpret_cast<qd::win32::SyscallPtr>(&RefuseRename));
  qd::win32::ScopedSyscall renameat2("renameat2", reinterpret_cast<qd::win32::SyscallPtr>(&RefuseRenameat2));
  qd::win32::ScopedSyscall link("link", reinterpret_cast<qd::win32::SyscallPtr>(&RefuseLink));
  ASSERT_TRUE(rename.IsValid() && renameat2.IsValid() && link.IsValid());
  CDBManager unusable(kSharedDB, NULL);
  ASSERT_GT(g_nRenamesRefused.load(), 0) << "the rename of QD70.bak was never attempted";
  ASSERT_FALSE(unusable.IsUsable());
  EXPECT_EQ(3, CodeThrownBy([&] { CBackupRecords records(&unusable); }));
}

TEST_F(BackupRecordsTest, LabelsComeInTableOrderAndAnEmptyTableSaysSo) {
  CBackupRecords records(m_pManager);
  CStringList labels;
  labels.AddTail("kept");
  EXPECT_FALSE(records.GetBackupLabels(labels));
  EXPECT_EQ(std::vector<std::string>{"kept"}, ToVector(labels));

  records.AddBackupRecord("Zeta", "C:\\Docs", "Set Z");
  records.AddBackupRecord("Alpha", "C:\\Docs\\Sub", "Set A");
  records.AddBackupRecord("Mid", "D:\\", "Set M");
  EXPECT_TRUE(records.GetBackupLabels(labels));
  EXPECT_EQ((std::vector<std::string>{"kept", "Zeta", "Alpha", "Mid"}), ToVector(labels));

  // A second object over the same catalogue reads what the first wrote.
  CBackupRecords again(m_pManager);
  CStringList fresh;
  EXPECT_TRUE(again.GetBackupLabels(fresh));
  EXPECT_EQ((std::vector<std::string>{"Zeta", "Alpha", "Mid"}), ToVector(fresh));
}

TEST_F(BackupRecordsTest, ALabelIsRecordedOnceAndAnEmptyLabelNever) {
  CBackupRecords records(m_pManager);
  struct Case {
    const char *label, *path, *name;
  } adds[] = {
      {"A", "C:\\Docs", "Set A"},
      {"A", "C:\\Other", "Set A2"},   // already recorded: nothing changes
      {"a", "C:\\Lower", "Set a"},    // the same label to the catalogue
      {"", "C:\\Empty", "Set E"},     // nothing at all
      {"O'Neil", "C:\\Quote", "Set Q"},
      {"O'Neil", "C:\\Quote2", "Set Q2"},
      {"50%_\\", "C:\\Odd", "Set %"},
  };
  for (const Case& c : adds) records.AddBackupRecord(c.label, c.path, c.name);
  EXPECT_EQ((std::vector<Record>{{"A", "C:\\Docs", "Set A"},
                                 {"O'Neil", "C:\\Quote", "Set Q"},
                                 {"50%_\\", "C:\\Odd", "Set %"}}),
            Table(m_pManager));
}

TEST_F(BackupRecordsTest, SetNamesOfMarksFollowTheMarksOrder) {
  CBackupRecords records(m_pManager);
  EXPECT_EQ(CString(""), records.GetBackupNames("$$A$$")) << "an empty table names nothing";
  records.AddBackupRecord("A", "C:\\Docs", "Set A");
  records.AddBackupRecord("B", "C:\\Docs", "Set B");
  records.AddBackupRecord("O'Neil", "C:\\Docs", "Set Q");
  struct Case {
    const char *marks, *names;
  } cases[] = {
      {"", ""},
      {"$$A$$", "Set A"},
      {"$$A$$$$B$$", "Set A | Set B"},
      {"$$B$$$$A$$", "Set B | Set A"},
      {"$$A$$$$Unknown$$$$B$$", "Set A | Set B"},  // a label not recorded adds nothing
      {"$$Unknown$$", ""},
      {"$$a$$", "Set A"},                           // labels ignore letter case
      {"$$O'Neil$$", "Set Q"},
      {"no marks at all", ""},
      {"$$A$$$$A$$", "Set A | Set A"},
  };
  for (const Case& c : cases) EXPECT_EQ(CString(c.names), records.GetBackupNames(c.marks)) << c.marks;
}

TEST_F(BackupRecordsTest, TwoBackupsOfOneFileNameBothSets) {
  const long lFileID = AddRow("scan.tif", 0);
  CItemFile* pItem = MakeItem("scan.tif");
  pItem->SetBackupLabel("A");
  pItem->SetBackupLabel("B");
  EXPECT_EQ(CString("$$A$$$$B$$"), RowOf(lFileID).backup_label);

  CBackupRecords records(m_pManager);
  records.AddBackupRecord("A", kFolder, "Monday");
  records.AddBackupRecord("B", kFolder, "Tuesday");
  EXPECT_EQ(CString("Monday | Tuesday"), records.GetBackupNames(RowOf(lFileID).backup_label));
}

TEST_F(BackupRecordsTest, AReadOnlyCatalogueIsReadAndRefusesANewRecord) {
  MakeCatalogueWithFolder(kSharedDB, kShared);
  {
    CDBManager writable(kSharedDB, NULL);
    ASSERT_TRUE(writable.IsUsable());
    CBackupRecords records(&writable);
    records.AddBackupRecord("Disc", kShared, "Disc set");
  }
  if (!MakeReadOnlyDir(kShared)) GTEST_SKIP() << "this machine cannot make a directory read-only";
  CDBManager manager(kSharedDB, NULL);
  ASSERT_TRUE(manager.IsUsable());
  ASSERT_TRUE(manager.m_bReadOnly);
  CBackupRecords records(&manager);
  CStringList labels;
  EXPECT_TRUE(records.GetBackupLabels(labels));
  EXPECT_EQ(std::vector<std::string>{"Disc"}, ToVector(labels));
  EXPECT_EQ(CString("Disc set"), records.GetBackupNames("$$Disc$$"));
  // A label already recorded needs no write, so nothing is refused.
  records.AddBackupRecord("DISC", kShared, "Other");
  EXPECT_EQ(CADOException::kReadOnly, CodeThrownBy([&] { records.AddBackupRecord("New", kShared, "New set"); }));
  EXPECT_EQ((std::vector<Record>{{"Disc", kShared, "Disc set"}}), Table(&manager));
  // The refused row left nothing pending: the records still answer.
  EXPECT_EQ(CString("Disc set"), records.GetBackupNames("$$New$$$$Disc$$"));
}

TEST_F(BackupRecordsTest, EngineErrorsPassOutToTheCaller) {
  {
    // A full disk while the row is written: the caller gets the engine's
    // code, the table keeps nothing, and the next add is stored.
    CBackupRecords records(m_pManager);
    qd::testsupport::EngineWriteFault fault(ENOSPC, 1000);
    const int nCode = CodeThrownBy([&] { records.AddBackupRecord("Full", kFolder, "Set F"); });
    ASSERT_GT(fault.Fired(), 0) << "the write fault never happened";
    EXPECT_EQ((int)qd::db::kErrDiskFull, nCode);
  }
  EXPECT_TRUE(Table(m_pManager).empty());
  {
    CBackupRecords records(m_pManager);
    records.AddBackupRecord("Full", kFolder, "Set F");
  }
  EXPECT_EQ((std::vector<Record>{{"Full", kFolder, "Set F"}}), Table(m_pManager));

  // A catalogue that lost its table: construction throws and leaves nothing.
  {
    CADOConnection* pConn = m_pManager->m_pDB->GetActiveConnection();
    auto lock = pConn->Lock();
    pConn->Execute("DROP TABLE backup_info");
  }
  EXPECT_EQ((int)qd::db::kErrNoTable, CodeThrownBy([&] { CBackupRecords records(m_pManager); }));
}

// The tree: one node per label that some file carries, in table order; the
// mark is taken literally and ignores letter case.
TEST_F(BackupRecordsTest, TheTreeHoldsTheLabelsThatFilesCarry) {
  struct File {
    const char* name;
    std::vector<const char*> labels;  // one SetBackupLabel each, as backups leave them
    const char* marks;
  } files[] = {
      {"a.tif", {"A", "B"}, "$$A$$$$B$$"}, {"b.tif", {"B"}, "$$B$$"},     {"c.tif", {"abc"}, "$$abc$$"},
      {"d.tif", {"x%"}, "$$x%$$"},         {"e.tif", {"xyz"}, "$$xyz$$"}, {"f.tif", {"mon"}, "$$mon$$"},
      {"g.tif", {}, ""},           {"h.tif", {"st*r"}, "$$st*r$$"}, {"i.tif", {"start"}, "$$start$$"},
  };
  for (const File& f : files) {
    const long lFileID = AddRow(f.name, 0);
    if (f.labels.empty()) continue;
    CItemFile* pItem = MakeItem(f.name);
    for (const char* label : f.labels) pItem->SetBackupLabel(label);
    EXPECT_EQ(CString(f.marks), RowOf(lFileID).backup_label);
  }
  CBackupRecords records(m_pManager);
  records.AddBackupRecord("A", "C:\\Docs", "Set A");
  records.AddBackupRecord("B", "C:\\Docs\\", "Set B");
  records.AddBackupRecord("a_c", "C:\\Docs", "Underscore");  // no file carries "$$a_c$$"
  records.AddBackupRecord("x%", "C:\\X", "Percent");
  records.AddBackupRecord("MON", "C:\\M", "Monday");
  records.AddBackupRecord("Unused", "C:\\U", "Nobody");
  records.AddBackupRecord("st*r", "C:\\S", "Star");
  CMapStringToPtr tree;
  records.BuildBackupTree(tree);
  auto filesOf = [&](const char* label) {
    std::vector<std::string> names;
    void* p = NULL;
    if (!tree.Lookup(label, p)) return names;
    auto* pLabel = static_cast<CBackupTreeNode*>(p);
    CBackupTreeNode* pFolder = pLabel->GetChild(kFolder);
    EXPECT_EQ(1, pLabel->GetChildCount()) << label;
    if (pFolder == NULL) return names;
    EXPECT_EQ(CString(kFolder), pFolder->m_strName);
    POSITION pos = pFolder->m_pChildren->GetStartPosition();
    while (pos != NULL) {
      CString strKey;
      void* pv = NULL;
      pFolder->m_pChildren->GetNextAssoc(pos, strKey, pv);
      auto* pFile = static_cast<CBackupTreeNode*>(pv);
      EXPECT_EQ(strKey, pFile->m_strName);
      EXPECT_EQ(NULL, pFile->m_pChildren) << "a leaf has no map";
      names.push_back(strKey.str());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(5, tree.GetCount());
  EXPECT_EQ(std::vector<std::string>({"a.tif"}), filesOf("A"));
  EXPECT_EQ(std::vector<std::string>({"h.tif"}), filesOf("st*r")) << "* matched as a wildcard";
  EXPECT_EQ(std::vector<std::string>({"a.tif", "b.tif"}), filesOf("B"));
  EXPECT_EQ(std::vector<std::string>({"d.tif"}), filesOf("x%"));
  EXPECT_EQ(std::vector<std::string>({"f.tif"}), filesOf("MON"));
  void* p = NULL;
  EXPECT_FALSE(tree.Lookup("a_c", p)) << "_ matched as a wildcard";
  EXPECT_FALSE(tree.Lookup("Unused", p));
  ASSERT_TRUE(tree.Lookup("B", p));
  EXPECT_EQ(CString("C:\\Docs\\"), static_cast<CBackupTreeNode*>(p)->m_strName) << "named with backup_path";
  // A second build replaces the nodes of its labels and frees the old.
  records.BuildBackupTree(tree);
  EXPECT_EQ(5, tree.GetCount());
  FreeBackupTree(tree);
  EXPECT_EQ(0, tree.GetCount());
}

// QDDB_CheckBackupInfo: the shares' catalogues first, read without change,
// then the main catalogue.
TEST_F(BackupRecordsTest, CheckBackupInfoAsksTheSharesFirst) {
  EXPECT_EQ(0, QDDB_CheckBackupInfo()) << "nothing recorded";
  {
    CBackupRecords records(m_pManager);
    for (const char* label : {"M1", "M2", "M3"}) records.AddBackupRecord(label, kFolder, "Main");
  }
  EXPECT_EQ(1, QDDB_CheckBackupInfo()) << "the main catalogue answers 1, whatever its count";

  // A damaged catalogue in a share is passed over and left as it was.
  MakeDir("C:\\Bad");
  const std::string damaged(5000, '\x5A');
  Write("C:\\Bad\\qd70.mdb", damaged);
  m_drive->AddShare("Bad", "C:\\Bad");
  EXPECT_EQ(1, QDDB_CheckBackupInfo());
  EXPECT_EQ(damaged, Read("C:\\Bad\\qd70.mdb"));
  EXPECT_EQ(std::vector<std::string>{"qd70.mdb"}, List("C:\\Bad")) << "something was moved aside or made";

  // A share whose catalogue has labels answers with their count.
  MakeCatalogueWithFolder(kSharedDB, kShared);
  {
    CDBManager shared(kSharedDB, NULL);
    CBackupRecords records(&shared);
    records.AddBackupRecord("S1", kShared, "Share");
    records.AddBackupRecord("S2", kShared, "Share");
  }
  const std::string before = Read(kSharedDB);
  m_drive->AddShare("Shared", kShared);
  EXPECT_EQ(2, QDDB_CheckBackupInfo());
  EXPECT_EQ(before, Read(kSharedDB));
}

}  // namespace
