// QDDB_SearchEx through the export, on real folders of drive C: the text
// tests (letter case, the joined values, the host tests after the built-in
// one), the host name test in both forms, the date test, the order of the
// hits, the continue callback, stacks and category folders, and the bad
// inputs: empty and missing roots, a drive root, odd texts, a throwing
// callback, unreadable folders, link loops, read-only catalogues and engine
// errors.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/QDDB.h"
#include "foundation/ADOErrors.h"
#include "items/ItemFolderCategory.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/Syscalls.h"
#include "search/SearchCriteria.h"
#include "search/SearchTestFixture.h"

namespace {

using qd::test::HostCallbacks;
using qd::test::SearchTest;
using Hits = std::vector<std::string>;

constexpr char kDocs[] = "C:\\Docs";

// The folder's order as the folder item gives it: file names by place.
std::vector<std::string> OrderOf(CItemFolder* pFolder) {
  std::vector<std::string> names;
  for (long i = 0; i < pFolder->GetFileCount(); ++i)
    if (CItemFile* pItem = pFolder->GetItemFile(i)) names.push_back(pItem->GetFileName().str());
  return names;
}

// The full paths of names in a folder, in the reverse of the given order.
Hits Reversed(const char* pszDir, std::vector<std::string> names) {
  Hits out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) out.push_back(std::string(pszDir) + "\\" + *it);
  return out;
}

TEST_F(SearchTest, NameTextIgnoresLetterCaseUnlessAskedNotTo) {
  Files(kDocs, {"INVOICE-2024.tif", "invoice-old.jpg", "letter.png", "RÉSUMÉ.tif"});
  struct Case {
    const char* text;
    BOOL bMatchCase;
    Hits hits;
  } cases[] = {
      {"invoice", FALSE, {"C:\\Docs\\INVOICE-2024.tif", "C:\\Docs\\invoice-old.jpg"}},
      {"invoice", TRUE, {"C:\\Docs\\invoice-old.jpg"}},
      {"INVOICE", TRUE, {"C:\\Docs\\INVOICE-2024.tif"}},
      {"résumé", FALSE, {"C:\\Docs\\RÉSUMÉ.tif"}},  // folded as the catalogue's LIKE folds
      {"résumé", TRUE, {}},
      {"letters", FALSE, {}},
  };
  for (const Case& c : cases) {
    Outcome out = Search(kDocs, QDSEARCH_NAME, c.text, c.bMatchCase);
    EXPECT_TRUE(out.bResult) << c.text;
    std::sort(out.hits.begin(), out.hits.end());
    Hits expected = c.hits;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, out.hits) << c.text << " match case " << c.bMatchCase;
  }
  EXPECT_TRUE(m_host.calls.empty()) << "no host test was asked for";
}

TEST_F(SearchTest, TheTextIsSoughtInTheChosenValuesJoinedWithoutSeparator) {
  Files(kDocs, {"a.tif"});
  SetValues("C:\\Docs\\a.tif", "xxab", "author-bc", "cdyy");
  struct Case {
    DWORD dwFlags;
    const char* text;
    bool bFound;
  } cases[] = {
      {QDSEARCH_KEY | QDSEARCH_MEMO, "bc", true},        // key "..ab" + memo "cd.."
      {QDSEARCH_KEY, "bc", false},
      {QDSEARCH_MEMO, "bc", false},
      {QDSEARCH_AUTHOR, "bc", true},
      {QDSEARCH_AUTHOR | QDSEARCH_KEY, "bcxx", true},    // author, then key
      {QDSEARCH_KEY | QDSEARCH_AUTHOR, "abauthor", false},  // the order is fixed, not the caller's
      {QDSEARCH_MEMO | QDSEARCH_NAME, "yya.t", true},    // memo, then the file name
      {QDSEARCH_NAME, "cdyy", false},
      {QDSEARCH_KEY, "XXAB", true},
  };
  for (const Case& c : cases) {
    const Outcome out = Search(kDocs, c.dwFlags, c.text);
    EXPECT_EQ(c.bFound ? Hits{"C:\\Docs\\a.tif"} : Hits{}, out.hits) << std::hex << c.dwFlags << " " << c.text;
  }
}

TEST_F(SearchTest, HostTestsAreAskedOnlyAfterTheBuiltInTestFailedInOrder) {
  Files(kDocs, {"match.tif", "a-only.tif", "b-only.tif", "c-only.tif", "none.tif"});
  m_host.passA = {"a-only.tif"};
  m_host.passB = {"b-only.tif", "a-only.tif"};
  m_host.passC = {"c-only.tif"};
  const DWORD dwFlags = QDSEARCH_NAME | QDSEARCH_HOST_A | QDSEARCH_HOST_B | QDSEARCH_HOST_C;
  Outcome out = Search(kDocs, dwFlags, "match", TRUE, "", "", 7);
  std::sort(out.hits.begin(), out.hits.end());
  EXPECT_EQ((Hits{"C:\\Docs\\a-only.tif", "C:\\Docs\\b-only.tif", "C:\\Docs\\c-only.tif", "C:\\Docs\\match.tif"}),
            out.hits);
  // Per file, in the folder's order: nothing for the built-in hit; A with
  // the option, then B and C with the match-case flag, up to the first that
  // passes.
  std::vector<std::string> expected;
  WithFolder(kDocs, [&](CItemFolder* pFolder) {
    for (const std::string& name : OrderOf(pFolder)) {
      const std::string p = "C:\\Docs\\" + name;
      if (name == "match.tif") continue;
      expected.push_back("A|" + p + "|match|7");
      if (name == "a-only.tif") continue;
      expected.push_back("B|" + p + "|match|1");
      if (name == "b-only.tif") continue;
      expected.push_back("C|" + p + "|match|1");
    }
  });
  EXPECT_EQ(expected, m_host.calls);

  // A bit without its callback, or a callback without its bit, asks nothing.
  m_host.calls.clear();
  out = Search(kDocs, QDSEARCH_NAME | QDSEARCH_HOST_B, "match", FALSE, "", "", 0, false);
  EXPECT_EQ(Hits{"C:\\Docs\\match.tif"}, out.hits);
  out = Search(kDocs, QDSEARCH_NAME, "match");
  EXPECT_EQ(Hits{"C:\\Docs\\match.tif"}, out.hits);
  EXPECT_TRUE(m_host.calls.empty());
}

TEST_F(SearchTest, TheHostNameTestInBothForms) {
  Files(kDocs, {"one.tif", "zero.tif", "both.tif", "neither.tif"});
  m_host.passName1 = {"one.tif", "both.tif"};
  m_host.passName0 = {"zero.tif", "both.tif"};
  struct Case {
    DWORD dwFlags;
    bool bCallbacks;
    Hits hits;
  } cases[] = {
      {QDSEARCH_HOST_NAME_1, true, {"C:\\Docs\\both.tif", "C:\\Docs\\one.tif"}},
      {QDSEARCH_HOST_NAME_0, true, {"C:\\Docs\\both.tif", "C:\\Docs\\zero.tif"}},
      {QDSEARCH_HOST_NAME_1 | QDSEARCH_HOST_NAME_0, true,
       {"C:\\Docs\\both.tif", "C:\\Docs\\one.tif", "C:\\Docs\\zero.tif"}},
      // Without the callback the requested name test fails for every file.
      {QDSEARCH_HOST_NAME_1, false, {}},
      {QDSEARCH_HOST_NAME_0 | QDSEARCH_NAME, false, {}},
  };
  for (const Case& c : cases) {
    m_host.calls.clear();
    Outcome out = Search(kDocs, c.dwFlags, "tif", FALSE, "", "", 0, c.bCallbacks);
    std::sort(out.hits.begin(), out.hits.end());
    EXPECT_EQ(c.hits, out.hits) << std::hex << c.dwFlags;
  }
  // With both bits, the form 0 is asked only where the form 1 failed.
  m_host.calls.clear();
  Search(kDocs, QDSEARCH_HOST_NAME_1 | QDSEARCH_HOST_NAME_0, "tif");
  std::vector<std::string> sorted = m_host.calls;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ((std::vector<std::string>{"N|C:\\Docs\\both.tif|tif|1", "N|C:\\Docs\\neither.tif|tif|0",
                                      "N|C:\\Docs\\neither.tif|tif|1", "N|C:\\Docs\\one.tif|tif|1",
                                      "N|C:\\Docs\\zero.tif|tif|0", "N|C:\\Docs\\zero.tif|tif|1"}),
            sorted);
}

TEST_F(SearchTest, TheDateTestComparesTheRowsCreationDateAsText) {
  Files(kDocs, {"may1.tif", "may2.tif", "june.tif"});
  WithFolder(kDocs, [](CItemFolder*) {});
  SetCreated("C:\\Docs\\may1.tif", 2024, 5, 1);
  SetCreated("C:\\Docs\\may2.tif", 2024, 5, 2);
  SetCreated("C:\\Docs\\june.tif", 2024, 6, 30);
  struct Case {
    const char *d1, *d2;
    Hits hits;
  } cases[] = {
      {"2024/05/01", "", {"C:\\Docs\\may1.tif"}},  // the first date alone: that day
      {"", "2024/12/31", {}},                      // no first date: never
      {"", "", {}},
      {"2024/05/01", "2024/05/02", {"C:\\Docs\\may1.tif", "C:\\Docs\\may2.tif"}},  // both ends included
      {"2024/05/02", "2024/06/30", {"C:\\Docs\\june.tif", "C:\\Docs\\may2.tif"}},
      {"2024/07/01", "2024/05/01", {}},
      {"2024-05-01", "", {}},                       // another form is just another text
      {"2024", "2024/05/01z", {"C:\\Docs\\may1.tif"}},  // compared as texts
  };
  for (DWORD dwBit : {QDSEARCH_DATE, QDSEARCH_DATE_2}) {
    for (const Case& c : cases) {
      Outcome out = Search(kDocs, dwBit, "", FALSE, c.d1, c.d2);
      std::sort(out.hits.begin(), out.hits.end());
      EXPECT_EQ(c.hits, out.hits) << "'" << c.d1 << "' '" << c.d2 << "'";
    }
  }
  // Every requested test must pass: a date hit whose name misses is none.
  EXPECT_EQ(Hits{}, Search(kDocs, QDSEARCH_DATE | QDSEARCH_NAME, "june", FALSE, "2024/05/01", "").hits);
  EXPECT_EQ(Hits{"C:\\Docs\\june.tif"},
            Search(kDocs, QDSEARCH_DATE | QDSEARCH_NAME, "june", FALSE, "2024/01/01", "2024/12/31").hits);
}

TEST_F(SearchTest, FlagsThatRequestNoTestMatchEveryFile) {
  Files(kDocs, {"a.tif", "b.tif"});
  for (DWORD dwFlags : {0x1u, 0x10u, 0x100u, 0x1000u, 0x8000u}) {
    Outcome out = Search(kDocs, dwFlags, "nothing like it");
    EXPECT_TRUE(out.bResult);
    std::sort(out.hits.begin(), out.hits.end());
    EXPECT_EQ((Hits{"C:\\Docs\\a.tif", "C:\\Docs\\b.tif"}), out.hits) << std::hex << dwFlags;
  }
  EXPECT_TRUE(m_host.calls.empty());
}

TEST_F(SearchTest, HitsStandInReverseSearchOrderAndTheRootComesFirst) {
  Files(kDocs, {"d1.tif", "d2.tif", "d3.tif"});
  Files("C:\\Docs\\Alpha", {"a1.tif", "a2.tif"});
  Files("C:\\Docs\\Alpha\\Deep", {"deep.tif"});
  Files("C:\\Docs\\beta", {"b1.tif"});
  Write("C:\\Docs\\notes.exe", "not catalogued");
  std::vector<std::string> docs, alpha;
  WithFolder(kDocs, [&](CItemFolder* pFolder) { docs = OrderOf(pFolder); });
  WithFolder("C:\\Docs\\Alpha", [&](CItemFolder* pFolder) { alpha = OrderOf(pFolder); });
  const Outcome out = Search(kDocs, QDSEARCH_NAME, ".tif");
  // Queue: the root, Alpha, Alpha\Deep, beta; each folder's hits put in
  // front one by one.
  Hits expected = {"C:\\Docs\\beta\\b1.tif", "C:\\Docs\\Alpha\\Deep\\deep.tif"};
  for (const std::string& s : Reversed("C:\\Docs\\Alpha", alpha)) expected.push_back(s);
  for (const std::string& s : Reversed(kDocs, docs)) expected.push_back(s);
  EXPECT_EQ(expected, out.hits);
  // The continue callback was asked once before each folder.
  EXPECT_EQ(4, m_host.nContinueCalls);
}

TEST_F(SearchTest, TheContinueCallbackStopsTheWalk) {
  Files(kDocs, {"root.tif"});
  Files("C:\\Docs\\A", {"a.tif"});
  Files("C:\\Docs\\B", {"b.tif"});
  m_host.nStopAt = 3;  // FALSE before the third folder
  const Outcome out = Search(kDocs, QDSEARCH_NAME, "tif");
  EXPECT_FALSE(out.bResult);
  EXPECT_EQ((Hits{"C:\\Docs\\A\\a.tif", "C:\\Docs\\root.tif"}), out.hits);
  EXPECT_EQ(3, m_host.nContinueCalls);
  EXPECT_FALSE(ManagerOf("C:\\Docs\\B")->IsFolderCatalogued("C:\\Docs\\B")) << "a folder after the stop was loaded";

  m_host.nContinueCalls = 0;
  m_host.nStopAt = 1;
  EXPECT_FALSE(Search(kDocs, QDSEARCH_NAME, "tif").bResult);
  EXPECT_EQ(1, m_host.nContinueCalls);
}

TEST_F(SearchTest, AFolderNeverShownIsCataloguedAndSearched) {
  Files("C:\\New", {"fresh.tif", "other.jpg"});
  CDBManager* pManager = ManagerOf("C:\\New");
  ASSERT_FALSE(pManager->IsFolderCatalogued("C:\\New"));
  EXPECT_EQ(Hits{"C:\\New\\fresh.tif"}, Search("C:\\New", QDSEARCH_NAME, "fresh").hits);
  EXPECT_TRUE(pManager->IsFolderCatalogued("C:\\New"));
  EXPECT_GT(FileIDOf("C:\\New\\other.jpg"), 0) << "every file of the folder got its row";
  EXPECT_EQ(0, pManager->GetLiveFolderCount()) << "the search's folder item was not released";
}

TEST_F(SearchTest, EveryPageOfAStackIsTestedInStackOrderAtTheStacksPlace) {
  Files(kDocs, {"first.tif", "p0.tif", "p1.tif", "p2.tif", "last.tif"});
  WithFolder(kDocs, [](CItemFolder*) {});
  struct Row {
    const char* name;
    long lIndex, lStackIndex;
    short nDataType;
  } rows[] = {{"first.tif", 0, -1, 0}, {"p2.tif", 1, 2, 2}, {"p0.tif", 1, 0, 3},
              {"p1.tif", 1, 1, 2},     {"last.tif", 2, -1, 0}};
  for (const Row& r : rows) {
    EditRow(CString(kDocs) + "\\" + r.name, [&](CADORecordsetFileInfo& rs) {
      rs.SetFieldValue("current_index", r.lIndex);
      rs.SetFieldValue("stack_index", r.lStackIndex);
      rs.SetFieldValue("data_type", (int)r.nDataType);
    });
  }
  SetValues("C:\\Docs\\p2.tif", "bottom page", nullptr, nullptr);
  WithFolder(kDocs, [](CItemFolder* pFolder) {
    ASSERT_EQ(3, pFolder->GetFileCount());
    ASSERT_EQ(1, pFolder->GetItemFile(1L)->GetDataType());
  });
  // A page below the top is found by its own name and its own values.
  EXPECT_EQ(Hits{"C:\\Docs\\p2.tif"}, Search(kDocs, QDSEARCH_NAME, "p2").hits);
  EXPECT_EQ(Hits{"C:\\Docs\\p2.tif"}, Search(kDocs, QDSEARCH_KEY, "bottom").hits);
  // Every file in the search's order, each put in front: the reverse.
  EXPECT_EQ((Hits{"C:\\Docs\\last.tif", "C:\\Docs\\p2.tif", "C:\\Docs\\p1.tif", "C:\\Docs\\p0.tif",
                  "C:\\Docs\\first.tif"}),
            Search(kDocs, QDSEARCH_NAME, ".tif").hits);
}

TEST_F(SearchTest, ACategoryFolderGivesEachMembersOwnPath) {
  Files(kDocs, {"receipt-1.tif", "receipt-2.tif", "other.tif"});
  Files("C:\\Elsewhere", {"receipt-3.tif"});
  const CString strCategoryRoot = "C:\\Quilldesk\\Category";
  const CString strCategory = strCategoryRoot + "\\Receipts";
  MakeDir(strCategory);
  CString strCategoryArg = strCategory;
  const long lCategory = QDDB_GetFolderID(strCategoryArg);
  ASSERT_GT(lCategory, 0);
  WithFolder(kDocs, [&](CItemFolder* pFolder) {
    for (const char* pszName : {"receipt-1.tif", "receipt-2.tif"})
      ASSERT_TRUE(pFolder->GetItemFile(CString(pszName), FALSE)->SetCategoryType(lCategory));
  });
  WithFolder("C:\\Elsewhere", [&](CItemFolder* pFolder) {
    ASSERT_TRUE(pFolder->GetItemFile(CString("receipt-3.tif"), FALSE)->SetCategoryType(lCategory));
  });
  Outcome out = Search(strCategory, QDSEARCH_NAME, "receipt");
  std::sort(out.hits.begin(), out.hits.end());
  EXPECT_EQ((Hits{"C:\\Docs\\receipt-1.tif", "C:\\Docs\\receipt-2.tif", "C:\\Elsewhere\\receipt-3.tif"}),
            out.hits);
  // From the category root the category's members are reached the same way.
  out = Search(strCategoryRoot, QDSEARCH_NAME, "receipt-3");
  EXPECT_EQ(Hits{"C:\\Elsewhere\\receipt-3.tif"}, out.hits);
}

TEST_F(SearchTest, BadRootsAndListsAreRefusedOrFindNothing) {
  Files(kDocs, {"a.tif"});
  CString text = "a", empty, d;
  CStringList result;
  // Empty root, flags 0: FALSE, the list emptied.
  struct Case {
    const char* root;
    DWORD dwFlags;
  } refused[] = {{"", QDSEARCH_NAME}, {kDocs, 0}, {"\\", QDSEARCH_NAME}};
  for (const Case& c : refused) {
    result.AddTail("left over");
    CString root = c.root;
    EXPECT_FALSE(QDDB_SearchEx(root, &result, c.dwFlags, text, 0, FALSE, d, d, NULL, NULL, NULL, NULL, NULL))
        << c.root;
    EXPECT_EQ(0, result.GetCount()) << c.root;
  }
  // No list: FALSE and nothing done.
  CString root = kDocs;
  EXPECT_FALSE(QDDB_SearchEx(root, NULL, QDSEARCH_NAME, text, 0, FALSE, d, d, &HostCallbacks::Continue, NULL, NULL,
                             NULL, NULL));
  EXPECT_EQ(0, m_host.nContinueCalls);
  // A missing root and a file: TRUE, nothing found, no row made.
  CDBManager* pDefault = GetDefaultDBManager();
  const long lFolders = pDefault->CountFolders();
  for (const char* pszRoot : {"C:\\Missing", "C:\\Missing\\Deeper\\", "C:\\Docs\\a.tif"}) {
    const Outcome out = Search(pszRoot, QDSEARCH_NAME, "a");
    EXPECT_TRUE(out.bResult) << pszRoot;
    EXPECT_EQ(Hits{}, out.hits) << pszRoot;
  }
  EXPECT_EQ(lFolders, pDefault->CountFolders()) << "a row was made for a path that is no folder";
  // A trailing backslash is removed.
  EXPECT_EQ(Hits{"C:\\Docs\\a.tif"}, Search("C:\\Docs\\", QDSEARCH_NAME, "a.t").hits);
}

TEST_F(SearchTest, ADriveRootSearchesTheDrive) {
  // Drives C: and D: for this test, the product's tree on C: as before.
  m_drive.reset();
  m_drive.emplace("CD");
  m_root = m_drive->Base();
  std::filesystem::create_directories(m_root + "/log");
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", m_root + "/log");
  Files("D:\\", {"top.tif"});
  Files("D:\\Sub", {"below.tif"});
  const Outcome out = Search("D:\\", QDSEARCH_NAME, ".tif");
  EXPECT_TRUE(out.bResult);
  EXPECT_EQ((Hits{"D:\\Sub\\below.tif", "D:\\top.tif"}), out.hits);
}

TEST_F(SearchTest, TextsAreFoundLiterally) {
  const std::string strLong(10000, 'x');
  Files(kDocs, {"50%.tif", "50x.tif", "a_b.tif", "axb.tif", "it's.tif", "quote.tif", "[x].tif"});
  SetValues("C:\\Docs\\50%.tif", strLong.c_str(), nullptr, nullptr);
  // A double quote cannot stand in a Windows file name; a memo holds it.
  SetValues("C:\\Docs\\quote.tif", nullptr, nullptr, "say \"hi\" \\ back");
  struct Case {
    std::string text;
    DWORD dwFlags;
    Hits hits;
  } cases[] = {
      {"50%", QDSEARCH_NAME, {"C:\\Docs\\50%.tif"}},
      {"_", QDSEARCH_NAME, {"C:\\Docs\\a_b.tif"}},
      {"'", QDSEARCH_NAME, {"C:\\Docs\\it's.tif"}},
      {"\"hi\"", QDSEARCH_MEMO, {"C:\\Docs\\quote.tif"}},
      {"\\ back", QDSEARCH_MEMO, {"C:\\Docs\\quote.tif"}},
      {"[x]", QDSEARCH_NAME, {"C:\\Docs\\[x].tif"}},
      {"%", QDSEARCH_NAME, {"C:\\Docs\\50%.tif"}},
      {"\\", QDSEARCH_NAME, {}},  // no catalogued name holds one
      {strLong, QDSEARCH_KEY, {"C:\\Docs\\50%.tif"}},
      {strLong + "y", QDSEARCH_KEY, {}},
  };
  for (const Case& c : cases) {
    Outcome out = Search(kDocs, c.dwFlags, c.text.c_str());
    EXPECT_TRUE(out.bResult);
    EXPECT_EQ(c.hits, out.hits) << c.text.substr(0, 20);
  }
}

TEST_F(SearchTest, ACallbackThatThrowsReleasesTheFolderAndPassesOn) {
  Files(kDocs, {"a.tif", "b.tif"});
  m_host.onTestB = [] { throw new CADOException("IDS_TEST_FAULT"); };
  bool bThrown = false;
  try {
    Search(kDocs, QDSEARCH_NAME | QDSEARCH_HOST_B, "zzz");
  } catch (CADOException* e) {
    bThrown = true;
    EXPECT_EQ(CString("IDS_TEST_FAULT"), e->GetMessageKey());
    e->Delete();
  }
  EXPECT_TRUE(bThrown) << "the host's exception did not pass on";
  EXPECT_EQ(1u, m_host.calls.size()) << "the search went on after the exception";
  EXPECT_EQ(0, ManagerOf(kDocs)->GetLiveFolderCount()) << "the folder item was not released";
}

// opendir of one host directory refused, as for a folder this user may not
// read; every other directory opens as before.
std::string g_strRefusedDir;
int g_nOpendirRefused = 0;
DIR* RefuseOneOpendir(const char* pszPath) {
  if (g_strRefusedDir == pszPath) {
    ++g_nOpendirRefused;
    errno = EACCES;
    return nullptr;
  }
  using Fn = DIR* (*)(const char*);
  return reinterpret_cast<Fn>(qd::win32::GetDefaultSyscall("opendir"))(pszPath);
}

TEST_F(SearchTest, UnreadableFoldersAndLinkLoopsAreSkipped) {
  Files(kDocs, {"root.tif"});
  Files("C:\\Docs\\Locked", {"secret.tif"});
  Files("C:\\Docs\\Open", {"open.tif"});
  namespace fs = std::filesystem;
  // A link back to the root, and a link to a folder outside the tree.
  fs::create_directory_symlink(Host(kDocs), Host("C:\\Docs\\Open\\loop"));
  Files("C:\\Outside", {"outside.tif"});
  fs::create_directory_symlink(Host("C:\\Outside"), Host("C:\\Docs\\Open\\out"));
  // Unreadable for this user; the super-user reads it all the same, so its
  // listing is refused to the library as it would be to anybody else.
  chmod(Host("C:\\Docs\\Locked").c_str(), 0);
  g_strRefusedDir = Host("C:\\Docs\\Locked");
  g_nOpendirRefused = 0;
  Outcome out;
  {
    qd::win32::ScopedSyscall opendir("opendir", reinterpret_cast<qd::win32::SyscallPtr>(&RefuseOneOpendir));
    ASSERT_TRUE(opendir.IsValid());
    out = Search(kDocs, QDSEARCH_NAME, ".tif");
  }
  chmod(Host("C:\\Docs\\Locked").c_str(), 0700);
  EXPECT_TRUE(out.bResult);
  std::sort(out.hits.begin(), out.hits.end());
  EXPECT_EQ((Hits{"C:\\Docs\\Open\\open.tif", "C:\\Docs\\root.tif"}), out.hits);
  if (geteuid() == 0) {
    EXPECT_GT(g_nOpendirRefused, 0) << "the unreadable folder was never listed";
  }
}

TEST_F(SearchTest, HiddenFilesAreNotCataloguedWhileHiddenFoldersAreSearched) {
  Files(kDocs, {"seen.tif", ".dotted.tif", "marked.tif"});
  ASSERT_TRUE(SetFileAttributes("C:\\Docs\\marked.tif", FILE_ATTRIBUTE_HIDDEN));
  Files("C:\\Docs\\.private", {"inside.tif"});
  Outcome out = Search(kDocs, QDSEARCH_NAME, ".tif");
  std::sort(out.hits.begin(), out.hits.end());
  EXPECT_EQ((Hits{"C:\\Docs\\.private\\inside.tif", "C:\\Docs\\seen.tif"}), out.hits);

  // A file hidden after it was catalogued leaves the order at the next load.
  ASSERT_TRUE(SetFileAttributes("C:\\Docs\\seen.tif", FILE_ATTRIBUTE_HIDDEN));
  out = Search(kDocs, QDSEARCH_NAME, "seen");
  EXPECT_EQ(Hits{}, out.hits);
}

TEST_F(SearchTest, AReadOnlyCatalogueIsSearchedThroughItsRowsAsTheyAre) {
  const CString strShared = "C:\\Shared";
  Files(strShared, {"catalogued.tif"});
  ASSERT_TRUE(CopyFile(Template(), strShared + "\\QD70.mdb", FALSE));
  SetValues("C:\\Shared\\catalogued.tif", "disc key", nullptr, nullptr);
  Files(strShared, {"added-later.tif"});
  Files("C:\\Shared\\NewSub", {"sub.tif"});
  RemoveAllDBManagers();
  if (!MakeReadOnlyDir(strShared)) GTEST_SKIP() << "this machine cannot make a directory read-only";
  CDBManager* pManager = ManagerOf(strShared);
  ASSERT_TRUE(pManager->m_bReadOnly);
  const long lFolders = pManager->CountFolders();
  Outcome out;
  ASSERT_NO_THROW(out = Search(strShared, QDSEARCH_NAME, ".tif"));
  EXPECT_TRUE(out.bResult);
  // The sub-folder holds no catalogue of its own: the shared folder's
  // serves it, and being read-only it never saw the sub-folder's file.
  EXPECT_EQ(strShared, _GetDBPath("C:\\Shared\\NewSub"));
  EXPECT_EQ((Hits{"C:\\Shared\\catalogued.tif"}), out.hits);
  EXPECT_EQ(Hits{"C:\\Shared\\catalogued.tif"}, Search(strShared, QDSEARCH_KEY, "disc").hits);
  EXPECT_EQ(lFolders, pManager->CountFolders());
  EXPECT_EQ(0, FileIDOf("C:\\Shared\\added-later.tif"));
  EXPECT_EQ(0, m_driver.CountMessages("IDS_ERROR_READLY")) << "a refusal was shown";

  // A catalogued file hidden since: the load would take it out of the
  // order, which the catalogue refuses; the search goes on without a word.
  ASSERT_TRUE(SetFileAttributes("C:\\Shared\\catalogued.tif", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_NO_THROW(out = Search(strShared, QDSEARCH_NAME, ".tif"));
  EXPECT_TRUE(out.bResult);
  EXPECT_EQ(Hits{}, out.hits);
  EXPECT_EQ(0, m_driver.CountMessages("IDS_ERROR_READLY"));
}

TEST_F(SearchTest, AnEngineErrorReachesTheHostAfterTheFolderWasReleased) {
  Files(kDocs, {"a.tif"});
  WithFolder(kDocs, [](CItemFolder*) {});
  CDBManager* pManager = ManagerOf(kDocs);
  {
    CADOConnection* pConn = pManager->m_pDB->GetActiveConnection();
    auto lock = pConn->Lock();
    pConn->Execute("ALTER TABLE property_info RENAME TO property_info_gone");
  }
  bool bThrown = false;
  try {
    Search(kDocs, QDSEARCH_KEY, "x");
  } catch (CADOException* e) {
    bThrown = true;
    EXPECT_EQ((int)qd::db::kErrNoTable, e->GetErrorCode());
    e->Delete();
  }
  EXPECT_TRUE(bThrown);
  EXPECT_EQ(0, pManager->GetLiveFolderCount());
  // A search that needs no property values is not disturbed.
  EXPECT_EQ(Hits{"C:\\Docs\\a.tif"}, Search(kDocs, QDSEARCH_NAME, "a.").hits);
}

}  // namespace
