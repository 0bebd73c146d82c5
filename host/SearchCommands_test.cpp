// qdhost's search commands: the dates, the entries of backup-search taken
// apart and the content test on their own; then qdhost itself as a new user
// runs it on real files: props sets a key and a memo that search --key
// --memo finds, the JSON forms, the usage and failure exits, and Ctrl-C.
#include "host/SearchCommands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/QdhostRunFixture.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ReadOnlyPath.h"
#include "testsupport/TempDrive.h"

namespace qdhost {
namespace {

namespace fs = std::filesystem;

// Tests the search commands at two levels. The date parser, the entry splitter and the content
// test are called directly over tables of cases; the other tests start qdhost as a child process
// and check its exit code, standard output and standard error. Each process test first writes its
// own files below m_dir. Where one run stores values and later runs read them back, the catalogue
// on disk is all that links them, so the order of the runs matters.
TEST(SearchDates, TakeBothFormsOfACalendarDayAndNothingElse) {
  // The century rows cover both sides of the leap rule: 2000 divides by 400, so February has 29
  // days, while 1900 divides by 100 but not by 400, so the limit stays 28. "2024-05/01" is refused
  // because the second separator must equal the first.
  struct Case {
    const char* typed;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"2024/05/01", "2024/05/01"}, {"2024-05-01", "2024/05/01"}, {"2024/02/29", "2024/02/29"},
      {"2000/02/29", "2000/02/29"}, {"1900/02/29", nullptr},      {"2023/02/29", nullptr},
      {"2024/13/01", nullptr},      {"2024/00/10", nullptr},      {"2024/04/31", nullptr},
      {"2024/05/1", nullptr},       {"2024-05/01", nullptr},      {"2024.05.01", nullptr},
      {"05/01/2024", nullptr},      {"", nullptr},                {"yyyy/mm/dd", nullptr},
      {"2024/05/01 ", nullptr},
  };
  for (const Case& c : cases) {
    // The parser assigns its result only after the last check, so a refused date must leave this
    // text in place.
    std::string out = "sentinel";
    EXPECT_EQ(c.out != nullptr, ParseSearchDate(c.typed, out)) << c.typed;
    EXPECT_EQ(c.out ? c.out : "sentinel", out) << c.typed;
  }
}

TEST(BackupEntries, SplitIntoPathMarksAndSetNames) {
  // The splitter takes the first " (" that is followed by marks, or none, and then "&&". In "scan
  // (2).tif" the text after the first " (" starts with "2)", so it moves on to the next one. In "x
  // (&&y).tif" the first already fits with no marks, so the path ends at "x" and the remainder
  // becomes one set name.
  struct Case {
    const char* entry;
    bool bOk;
    const char *path, *marks;
    std::vector<std::string> labels, sets;
  } cases[] = {
      {"C:\\Docs\\a.tif ($$A$$&&Monday)", true, "C:\\Docs\\a.tif", "$$A$$", {"A"}, {"Monday"}},
      {"C:\\Docs\\a.tif ($$A$$$$B$$&&Monday | Tuesday)", true, "C:\\Docs\\a.tif", "$$A$$$$B$$", {"A", "B"},
       {"Monday", "Tuesday"}},
      {"C:\\Docs\\plain.tif (&&)", true, "C:\\Docs\\plain.tif", "", {}, {}},
      {"C:\\Docs\\gone.tif ($$X$$&&)", true, "C:\\Docs\\gone.tif", "$$X$$", {"X"}, {}},
      // A file name holding " (" stays whole.
      {"C:\\Docs\\scan (2).tif ($$A$$&&Set (old) | B)", true, "C:\\Docs\\scan (2).tif", "$$A$$", {"A"},
       {"Set (old)", "B"}},
      {"C:\\Docs\\x (&&y).tif ($$A$$&&S)", true, "C:\\Docs\\x", "", {}, {"y).tif ($$A$$&&S"}},
      {"C:\\Docs\\a.tif", false, "", "", {}, {}},
      {"C:\\Docs\\a.tif ($$A$$)", false, "", "", {}, {}},
      {"($$A$$&&S)", false, "", "", {}, {}},
      {"", false, "", "", {}, {}},
  };
  for (const Case& c : cases) {
    BackupEntry e;
    EXPECT_EQ(c.bOk, SplitBackupEntry(c.entry, e)) << c.entry;
    // A refused row has no parts to compare; its other columns are only fillers.
    if (!c.bOk) continue;
    EXPECT_EQ(c.path, e.strPath) << c.entry;
    EXPECT_EQ(c.marks, e.strMarks) << c.entry;
    EXPECT_EQ(c.labels, e.labels) << c.entry;
    EXPECT_EQ(c.sets, e.sets) << c.entry;
  }
}

class ContentTest : public ::testing::Test {
 protected:
  qd::test::TempDrive m_drive;
  // The host path of a file at the root of drive C:. The tests write through this path and then
  // ask ContentHolds for the same file by its Windows path.
  std::string C(const std::string& name) const { return m_drive.Root('C') + "/" + name; }
};

TEST_F(ContentTest, ReadsTheBytesOfTextFormatsOnly) {
  qd::test::TempDrive::WriteHostFile(C("notes.txt"), "The Quick brown fox");
  qd::test::TempDrive::WriteHostFile(C("page.HTML"), "<p>fox</p>");
  // The word is in the bytes, yet the search for it must fail: the extension is not a text format,
  // so ContentHolds returns before it opens the file.
  qd::test::TempDrive::WriteHostFile(C("scan.tif"), "fox in the bytes of a picture");
  struct Case {
    const char* path;
    const char* text;
    bool bMatchCase, bHolds;
  } cases[] = {
      {"C:\\notes.txt", "quick", false, true}, {"C:\\notes.txt", "quick", true, false},
      {"C:\\notes.txt", "Quick", true, true},  {"C:\\page.HTML", "FOX", false, true},
      {"C:\\scan.tif", "fox", false, false},   {"C:\\missing.txt", "fox", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bHolds, ContentHolds(c.path, c.text, c.bMatchCase)) << c.path << " " << c.text;
  // A FIFO of a text name is never opened: nobody will ever write to it.
  ASSERT_EQ(0, mkfifo(C("pipe.txt").c_str(), 0600));
  // The regular-file check turns the pipe down before the open; without it this call would hang
  // instead of failing.
  EXPECT_FALSE(ContentHolds("C:\\pipe.txt", "fox", false));
  EXPECT_TRUE(IsTextFormat("a.csv"));
  EXPECT_FALSE(IsTextFormat("a.pdf"));
}

class SearchCommandsTest : public QdhostRunTest {};

// The props runs come first because they store what the searches look for. Every run is a process
// of its own, so a hit shows that the value was kept in the catalogue and not just in memory.
TEST_F(SearchCommandsTest, PropsSetsValuesThatSearchFinds) {
  const fs::path docs = m_dir / "Papers";
  Write(docs / "Invoice-044.tif", "II*\0 not really a picture");
  Write(docs / "Receipts" / "café 5%.pdf", "%PDF-1.4 not really a document");
  Write(docs / "Receipts" / "other.png", "png");
  const std::string invoice = (docs / "Invoice-044.tif").string(), receipt = (docs / "Receipts" / "café 5%.pdf").string();

  qd::test::ChildResult r = Qdhost({"props", invoice, "--key", "tax 2024", "--memo", "paid in May"});
  ASSERT_EQ(0, r.rc) << r.err;
  // After saving, props reads all three values back and prints them, so the author that was never
  // set appears as an empty line.
  EXPECT_EQ("key: tax 2024\nauthor: \nmemo: paid in May\n", r.out);
  r = Qdhost({"props", receipt, "--author", "Zoë O'Brien", "--memo", "lunch, 5% tip"});
  ASSERT_EQ(0, r.rc) << r.err;
  // Reading them again, in another run.
  r = Qdhost({"props", receipt, "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"author\": \"Zoë O'Brien\"")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"memo\": \"lunch, 5% tip\"")) << r.out;

  // One matching field is enough: "2024" is only in the invoice's key and "MAY" only in its memo,
  // yet both are found with --key --memo. Without --case the comparison folds letters beyond ASCII
  // too, as "CAFÉ" finds "café". The last row gives --to alone, which becomes the range 0000/01/01
  // to 2000/01/01 and so leaves out a file made by this run.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"search", docs.string(), "2024", "--key", "--memo"}, invoice + "\n"},
      {{"search", docs.string(), "MAY", "--key", "--memo"}, invoice + "\n"},
      {{"search", docs.string(), "MAY", "--key", "--memo", "--case"}, ""},
      {{"search", docs.string(), "5%", "--memo"}, receipt + "\n"},
      {{"search", docs.string(), "o'brien", "--author"}, receipt + "\n"},
      {{"search", docs.string(), "zoë", "--author", "--case"}, ""},
      {{"search", docs.string(), "CAFÉ"}, receipt + "\n"},  // --name by default
      {{"search", docs.string(), "2024", "--name"}, ""},
      {{"search", (docs / "Receipts").string(), "2024", "--key"}, ""},
      {{"search", docs.string(), "paid", "--memo", "--from", "2000-01-01", "--to", "2999/12/31"}, invoice + "\n"},
      {{"search", docs.string(), "paid", "--memo", "--to", "2000/01/01"}, ""},
  };
  for (const Case& c : cases) {
    r = Qdhost(c.args);
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ(c.out, r.out) << c.args[2];
  }
  // An empty text with no field option matches each of the three files by name. -q drops the
  // closing count, which is why standard error must be empty.
  r = Qdhost({"search", docs.string(), "", "--json", "-q"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_EQ(0u, r.out.find("[\n")) << r.out;
  for (const std::string& p : {invoice, receipt, (docs / "Receipts" / "other.png").string()})
    EXPECT_NE(std::string::npos, r.out.find("\"" + p + "\"")) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(SearchCommandsTest, UsageAndFailuresExitWithTheirCodes) {
  const fs::path docs = m_dir / "Docs";
  Write(docs / "a.tif", "x");
  Write(docs / "notes.exe", "x");
  // Code 2 stands for a bad command line and 1 for a command that could not do its work. Dates are
  // parsed before the catalogue session is opened, so a bad one gives 2. Several causes share a
  // code, so each row also checks a piece of the message.
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* err;
  } cases[] = {
      {{"search"}, 2, "missing"},
      {{"search", docs.string(), "x", "--from", "2024/13/01"}, 2, "not a date"},
      {{"search", docs.string(), "x", "--to", "yesterday"}, 2, "not a date"},
      {{"backup-search", "x", "--from", "01.05.2024"}, 2, "not a date"},
      {{"backup-search"}, 2, "missing"},
      {{"props"}, 2, "missing"},
      {{"search", (m_dir / "nowhere").string(), "x"}, 1, "no such directory"},
      {{"search", (docs / "a.tif").string(), "x"}, 1, "not a directory"},
      {{"props", docs.string()}, 1, "a directory, not a file"},
      {{"props", (docs / "missing.tif").string()}, 1, "no such file"},
      {{"props", (docs / "notes.exe").string(), "--key", "k"}, 1, "not catalogued"},
  };
  for (const Case& c : cases) {
    const qd::test::ChildResult r = Qdhost(c.args);
    EXPECT_EQ(c.rc, r.rc) << c.args[0] << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
    // Results are printed only once the work has succeeded, so a failed run leaves standard output
    // empty.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // An uncatalogued file has no values, which is no failure.
  const qd::test::ChildResult r = Qdhost({"props", (docs / "notes.exe").string()});
  // With no value to set, props skips the item lookup that made the same notes.exe fail in the
  // table above.
  EXPECT_EQ(0, r.rc) << r.err;
  EXPECT_EQ("key: \nauthor: \nmemo: \n", r.out);
}

TEST_F(SearchCommandsTest, PropsOnAReadOnlyCatalogueNamesTheCatalogue) {
  // A folder with a catalogue of its own on a medium that cannot be written.
  const fs::path disc = m_dir / "Disc";
  Write(disc / "a.tif", "x");
  // The copy gives the folder its own QD70.mdb, so the values are stored on the disc itself and
  // not in the default catalogue.
  fs::copy_file(fs::path(QDHOST_EXE).parent_path() / "qd70.mdb", disc / "QD70.mdb");
  // This must run while the folder can still be written: "before" is the value that the refused
  // "after" must not replace.
  qd::test::ChildResult r = Qdhost({"props", (disc / "a.tif").string(), "--key", "before"});
  ASSERT_EQ(0, r.rc) << r.err;
  qd::test::ReadOnlyPath readOnly(disc.string());
  if (!readOnly.Ready()) GTEST_SKIP() << readOnly.Reason();
  r = Qdhost({"props", (disc / "a.tif").string(), "--key", "after"});
  EXPECT_EQ(1, r.rc);
  // props picks the ending by testing whether the catalogue's folder can be written; a writable
  // one would give "refused them" instead.
  EXPECT_NE(std::string::npos, r.err.find((disc / "a.tif").string() + ": the values were not saved: " +
                                          (disc / "QD70.mdb").string() + " is read-only"))
      << r.err;
  // What it holds is still read and found.
  r = Qdhost({"props", (disc / "a.tif").string()});
  EXPECT_EQ(0, r.rc) << r.err;
  EXPECT_EQ("key: before\nauthor: \nmemo: \n", r.out);
  r = Qdhost({"search", disc.string(), "before", "--key", "-q"});
  EXPECT_EQ(0, r.rc) << r.err;
  EXPECT_EQ((disc / "a.tif").string() + "\n", r.out);
}

TEST_F(SearchCommandsTest, OnATerminalALineCountsTheFolders) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give qdhost a terminal";
  const fs::path tree = m_dir / "Tree";
  // Three subfolders and the root make the four folders expected below, because the continue
  // callback also counts the folder where the search starts.
  for (const char* pszSub : {"a", "b", "c"}) Write(tree / pszSub / "x.tif", "x");
  for (const bool bQuiet : {false, true}) {
    const std::string command = std::string("'") + QDHOST_EXE + "' search '" + tree.string() + "' x" + (bQuiet ? " -q" : "");
    qd::test::ChildProcess run(m_dir.string());
    Prepare(run);
    // With -e, script returns the exit code of the command it ran, so r.rc is that of qdhost.
    const qd::test::ChildResult r = run.Run({"/usr/bin/script", "-qec", command, "/dev/null"});
    ASSERT_EQ(0, r.rc) << r.out << r.err;
    // Standard output and error both reach the terminal, which script copies.
    EXPECT_NE(std::string::npos, r.out.find((tree / "a" / "x.tif").string())) << r.out;
    // Only the count for the first folder is certain to be drawn. Later ones are drawn when the
    // clock's second has changed, and a tree this small may be done before that.
    EXPECT_EQ(!bQuiet, r.out.find("\r\x1b[2Ksearch: 1 folder") != std::string::npos) << r.out;
    EXPECT_EQ(!bQuiet, r.out.find("3 files found in 4 folders") != std::string::npos) << r.out;
  }
}

TEST_F(SearchCommandsTest, ControlCStopsTheSearchThroughTheContinueCallback) {
  // Enough folders that the walk is still going when the signal comes.
  const fs::path tree = m_dir / "Tree";
  for (int i = 0; i < 1000; ++i) Write(tree / ("f" + std::to_string(i)) / "a.tif", "x");
  qd::test::ChildProcess run(m_dir.string());
  Prepare(run);
  ASSERT_TRUE(run.Start({QDHOST_EXE, "search", tree.string(), "zzz"}));
  // The walk has begun once the default catalogue, which serves the tree,
  // has been made for its first folder; every folder then takes its rows.
  const fs::path catalogue = fs::path(m_drive.Root('C')) / "Quilldesk" / "Data" / "QD70.mdb";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The loop also ends when the child exits or the deadline passes, so a search that never makes
  // its catalogue cannot block the test here.
  while (run.Running() && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (fs::exists(catalogue, ec)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // If the search were already over, the signal would test nothing.
  ASSERT_TRUE(run.Running()) << "the search ended before it could be interrupted";
  // qdhost installs its handler before it starts the search, so the signal only sets a flag. The
  // callback sees it at the next folder and returns FALSE, the search stops, and RunSearch reports
  // "interrupted" with exit code 1 instead of dying from the signal.
  run.Signal(SIGINT);
  const qd::test::ChildResult r = run.Wait();
  EXPECT_EQ(1, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("interrupted")) << r.err;
  EXPECT_TRUE(r.out.empty());
}

}  // namespace
}  // namespace qdhost
