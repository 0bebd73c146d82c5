// qdhost's rename, rm and sidefiles end to end: the program itself on
// folders of pictures, as a new user tries it. After a rename of a folder
// and of a file `show` lists the same data; after `rm` no side file and no
// property row of the file is left (read with the engine's API); every
// refusal is one line, exit 1 (2 for usage) and no change; a catalogue that
// refuses a rename gets the disk rename undone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "host/SampleFolder.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/RawDatabase.h"
#include "testsupport/TempDrive.h"

namespace qdhost {
namespace {

namespace fs = std::filesystem;

// Runs the built qdhost program as a child process on a temporary drive, then checks its exit
// code, its output, the files on disk and the catalogue's rows. The fixture makes the picture
// folders and starts each command with drive map, log and temp settings of its own. As each
// command is a new process, one run hands its results to the next through disk and catalogue
// alone. Several tests take a listing first and compare it with a later one; where names changed,
// the expected listing is the earlier one with the names replaced.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // does not loop: "a" to "aa" turns "ba" into "baa" and stops. The searched text must not be
  // empty, as an empty one is found at each position.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

// Each test gets a new fixture object and with it a drive and catalogue of its own.
class FileCommandsTest : public ::testing::Test {
 protected:
  // Made before the first run, which is given this directory as QDDB_LOG_DIR.
  void SetUp() override { fs::create_directories(m_dir / "log"); }
  void TearDown() override {
    std::error_code ec;
    // The immutable flag has to go first, because permissions of an immutable file cannot be
    // changed. Errors are ignored so that the remaining files are still treated.
    for (const fs::path& p : m_immutable) {
      std::system(("chattr -i '" + p.string() + "' 2>/dev/null").c_str());
      fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write, ec);
    }
  }

  // Takes the arguments by value because the program's path is put in front of them.
  qd::test::ChildResult Qdhost(std::vector<std::string> args) {
    qd::test::ChildProcess run(m_dir.string());
    // Maps drive C: to a directory of the temporary drive, so C:\Docs in the catalogue is Docs
    // below that root.
    run.Env("QDDB_DRIVES=C=" + m_drive.Root('C'));
    run.Env("QDDB_LOG_DIR=" + (m_dir / "log").string());
    run.Env("QDDB_TEMP=" + m_drive.TempDir());
    args.insert(args.begin(), QDHOST_EXE);
    return run.Run(args);
  }
  // A folder of small JPEG pictures under the given names, on drive C:.
  fs::path Pictures(const std::string& name, const std::vector<std::string>& files) {
    const fs::path dir = C(name);
    fs::create_directories(dir);
    // The counter gives each call an empty directory, so the listing below finds this call's
    // pictures and no others.
    const fs::path corpus = m_dir / ("corpus-" + std::to_string(m_nCorpus++));
    fs::create_directories(corpus);
    std::string error;
    EXPECT_TRUE(WriteBenchCorpus(corpus.string(), (int)files.size(), 40, 30, error)) << error;
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(corpus)) made.push_back(entry.path());
    // A directory is listed in no fixed order. Sorting ties the same generated picture to the same
    // requested name in each run.
    std::sort(made.begin(), made.end());
    // Needs at least as many generated pictures as names, which is why the count is taken from
    // files.
    for (size_t i = 0; i < files.size(); ++i) fs::rename(made[i], dir / files[i]);
    return dir;
  }
  fs::path C(const std::string& relative) const { return fs::path(m_drive.Root('C')) / relative; }
  // What `show --json` lists of the items (the folder's own header and the
  // pass's timing left out).
  std::string Items(const fs::path& dir) {
    const qd::test::ChildResult r = Qdhost({"show", dir.string(), "--json", "-q"});
    EXPECT_EQ(0, r.rc) << r.err;
    // Cuts the output from the "items" key on. If the key is missing, the whole output comes back
    // and shows up in the failed comparison.
    const size_t pos = r.out.find("\"items\"");
    return pos == std::string::npos ? r.out : r.out.substr(pos);
  }
  std::string Key(const fs::path& file) {
    const qd::test::ChildResult r = Qdhost({"props", file.string(), "--json"});
    EXPECT_EQ(0, r.rc) << r.err;
    std::smatch m;
    // Captures up to the next quote, so it suits keys without quotes in them, such as those the
    // tests set.
    static const std::regex kKey("\"key\": \"([^\"]*)\"");
    return std::regex_search(r.out, m, kKey) ? m[1].str() : "<none>";
  }
  std::string Catalogue() const { return (C("Quilldesk/Data") / "QD70.mdb").string(); }

  qd::test::TempDrive m_drive;
  // Initialised from m_drive, so it must stay declared after it: members are built in order of
  // declaration.
  const fs::path m_dir{m_drive.Base()};
  int m_nCorpus = 0;
  std::vector<fs::path> m_immutable;  // made read-only, undone in TearDown
};

TEST_F(FileCommandsTest, AfterRenamesShowListsTheSameData) {
  const fs::path docs = Pictures("Docs", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  fs::create_directories(docs / "Sub");
  // Makes a stack, so that the renames below also meet a page and not only single files.
  ASSERT_EQ(0, Qdhost({"stack", docs.string(), "c.jpg", "b.jpg", "-q"}).rc);
  ASSERT_EQ(0, Qdhost({"props", (docs / "a.jpg").string(), "--key", "first one"}).rc);
  // The reference listing, taken after stack and key are set so that it contains both.
  const std::string before = Items(docs);

  const fs::path papers = C("Papers");
  qd::test::ChildResult r = Qdhost({"rename", docs.string(), "Papers", "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"new_path\": \"" + papers.string() + "\"")) << r.out;
  EXPECT_TRUE(fs::is_directory(papers / "Sub"));
  // The items carry full paths, so the folder's new name is put into the old listing before
  // comparing. Places, stack and values must be equal as they stand.
  EXPECT_EQ(Replaced(before, docs.string(), papers.string()), Items(papers));
  EXPECT_EQ("first one", Key(papers / "a.jpg"));

  // A file, and a page of a stack: place, stack and values stay.
  r = Qdhost({"rename", (papers / "a.jpg").string(), "Front.jpg"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_EQ(papers.string() + "/a.jpg: renamed to " + (papers / "Front.jpg").string() + "\n", r.out);
  // b.jpg is a page of the stack made above; a.jpg was a single file.
  ASSERT_EQ(0, Qdhost({"rename", (papers / "b.jpg").string(), "Back.jpg"}).rc);
  std::string expected = Replaced(before, docs.string(), papers.string());
  // The replacements can be chained because "Front.jpg" does not contain "b.jpg"; otherwise the
  // second would change the result of the first.
  expected = Replaced(Replaced(expected, "a.jpg", "Front.jpg"), "b.jpg", "Back.jpg");
  EXPECT_EQ(expected, Items(papers));
  EXPECT_EQ("first one", Key(papers / "Front.jpg"));
  // Letter case only.
  ASSERT_EQ(0, Qdhost({"rename", papers.string(), "PAPERS"}).rc);
  // The listing must show the new letter case in its paths and keep all else.
  EXPECT_EQ(Replaced(expected, papers.string(), C("PAPERS").string()), Items(C("PAPERS")));
}

TEST_F(FileCommandsTest, RmLeavesNoSideFileAndNoPropertyRow) {
  const fs::path dir = Pictures("Scans", {"a.jpg", "b.jpg", "c.jpg"});
  // Sets two properties, which should give the two rows counted below.
  ASSERT_EQ(0, Qdhost({"props", (dir / "a.jpg").string(), "--key", "gone soon", "--memo", "m"}).rc);
  ASSERT_EQ(0, Qdhost({"props", (dir / "b.jpg").string(), "--key", "stays"}).rc);
  qd::test::ChildResult r = Qdhost({"sidefiles", (dir / "a.jpg").string(), "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  std::vector<std::string> sides;
  // Matches a path only if "exists": false follows directly. The file's own path at the top is
  // followed by "annotation", so just the three side files are found.
  static const std::regex kPath("\"path\": \"([^\"]*)\",\\s*\"exists\": false");
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), kPath); it != std::sregex_iterator(); ++it)
    sides.push_back((*it)[1]);
  ASSERT_EQ(3u, sides.size()) << r.out;
  // An annotation file for a second page, x-2.ano beside x.ano. The sidefiles command does not
  // list it, yet rm has to remove it too.
  const std::string page = Replaced(sides[0], ".ano", "-2.ano");
  sides.push_back(page);
  // Until now none of these files existed; they are written so that rm has something to delete.
  for (const std::string& side : sides) qd::test::TempDrive::WriteHostFile(side, "side data");
  r = Qdhost({"sidefiles", (dir / "a.jpg").string()});
  EXPECT_EQ(3, std::count(r.out.begin(), r.out.end(), '\n'));
  // With the files in place the text form must no longer mark a side as absent.
  EXPECT_EQ(std::string::npos, r.out.find("not there")) << r.out;
  long long nFileID = 0;
  {
    qd::testsupport::RawDatabase db(Catalogue());
    // Read before the removal, since the property rows are looked up by this number afterwards,
    // when the name may no longer lead to it. The block closes the database before the program
    // runs again.
    nFileID = db.Int("SELECT file_id FROM file_info WHERE file_name = 'a.jpg'");
    ASSERT_EQ(2, db.Int("SELECT count(*) FROM property_info WHERE file_id = " + std::to_string(nFileID)));
  }

  r = Qdhost({"rm", (dir / "a.jpg").string(), "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"result\": \"removed\"")) << r.out;
  EXPECT_FALSE(fs::exists(dir / "a.jpg"));
  for (const std::string& side : sides) EXPECT_FALSE(fs::exists(side)) << side;
  {
    qd::testsupport::RawDatabase db(Catalogue());
    EXPECT_EQ(0, db.Int("SELECT count(*) FROM property_info WHERE file_id = " + std::to_string(nFileID)));
    // The neighbour's row must survive, which shows that the deletion was limited to a.jpg.
    EXPECT_EQ(1, db.Int("SELECT count(*) FROM property_info WHERE keyword_data = 'stays'"));
  }
  EXPECT_EQ("stays", Key(dir / "b.jpg"));
  const std::string items = Items(dir);
  // b.jpg has moved up to place 0, so the removed file leaves no gap in the listing.
  EXPECT_NE(std::string::npos, items.find("\"index\": 0,\n      \"name\": \"b.jpg\"")) << items;
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find("qdhost-rm")) << "nothing is left aside";
}

TEST_F(FileCommandsTest, RmRemovesTreesWithROnlyAndMarksEachFolder) {
  const fs::path tree = Pictures("Tree", {"t.jpg"});
  Pictures("Tree/Sub", {"s.jpg"});
  Pictures("Tree/Sub/Deep", {"d.jpg"});
  // Showing each folder once brings it into the catalogue, so that there are three rows to be
  // marked.
  for (const char* psz : {"Tree", "Tree/Sub", "Tree/Sub/Deep"}) ASSERT_EQ(0, Qdhost({"show", C(psz).string(), "-q"}).rc);
  qd::test::ChildResult r = Qdhost({"rm", tree.string()});
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.err.find("a folder (-r removes it")) << r.err;
  // The refusal without -r must leave the tree complete.
  EXPECT_TRUE(fs::exists(tree / "t.jpg"));
  r = Qdhost({"rm", "-r", tree.string()});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_FALSE(fs::exists(tree));
  qd::testsupport::RawDatabase db(Catalogue());
  // One row each for Tree, Tree/Sub and Tree/Sub/Deep. The rows stay in the table, and a
  // file_count of -1 is the mark of a removed folder.
  EXPECT_EQ(3, db.Int("SELECT count(*) FROM folder_info WHERE path_name LIKE 'C:\\Tree%' AND file_count = -1"));
}

TEST_F(FileCommandsTest, EveryRefusalIsOneLineAndChangesNothing) {
  const fs::path dir = Pictures("Docs", {"a.jpg", "b.jpg"});
  ASSERT_EQ(0, Qdhost({"show", dir.string(), "-q"}).rc);
  fs::create_directories(C("Quilldesk/Category/Tax"));
  const std::string before = Items(dir);
  // Carries a picture's extension, so a check by name alone would let it through.
  const fs::path fifo = dir / "pipe.jpg";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // Each case holds the arguments, the exit code and a fragment of the message. Code 2 stands for
  // a bad new name, code 1 for a path that is refused.
  const struct {
    std::vector<std::string> args;
    int rc;
    const char* pszError;
  } cases[] = {
      {{"rename", (dir / "a.jpg").string(), "b.jpg"}, 1, "there already"},
      {{"rename", (dir / "a.jpg").string(), "B.JPG"}, 1, "there already"},
      {{"rename", (dir / "a.jpg").string(), "x/y.jpg"}, 2, "bare name"},
      {{"rename", (dir / "a.jpg").string(), ".."}, 2, "bare name"},
      {{"rename", (dir / "a.jpg").string(), "CON"}, 2, "bare name"},
      {{"rename", (dir / "none.jpg").string(), "n.jpg"}, 1, "no such file or folder"},
      {{"rename", fifo.string(), "p.jpg"}, 1, "not a regular file"},
      {{"rename", m_drive.Root('C'), "D"}, 1, "a drive's root"},
      {{"rename", C("Quilldesk/Data").string(), "Old"}, 1, "product's data directory"},
      {{"rename", C("Quilldesk/Category").string(), "Cats"}, 1, "product's own directories"},
      {{"rename", C("Quilldesk").string(), "Q"}, 1, "product's own directories"},
      {{"rm", dir.string()}, 1, "-r removes it"},
      {{"rm", "-r", C("Quilldesk").string()}, 1, "product's own directories"},
      {{"rm", (C("Quilldesk/Data") / "QD70.mdb").string()}, 1, "product's data directory"},
      {{"rm", fifo.string()}, 1, "not a regular file"},
      {{"rm", (dir / "none.jpg").string()}, 1, "no such file"},
      {{"sidefiles", dir.string()}, 1, "a directory"},
      {{"sidefiles", fifo.string()}, 1, "not a regular file"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    // Adds the command line to a failure message, as the cases share the same checks.
    SCOPED_TRACE(line);
    const qd::test::ChildResult r = Qdhost(c.args);
    EXPECT_EQ(c.rc, r.rc);
    EXPECT_NE(std::string::npos, r.err.find(c.pszError)) << r.err;
    // Counting line breaks proves that the refusal is a single line, with no second message from a
    // lower layer.
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_TRUE(fs::exists(fifo));
  }
  // The reference listing was taken before the FIFO existed, so it goes before the comparison.
  fs::remove(fifo);
  EXPECT_EQ(before, Items(dir));
  // Several paths: each is reported, the good ones done.
  const qd::test::ChildResult r = Qdhost({"rm", (dir / "none.jpg").string(), (dir / "b.jpg").string(), "--json"});
  // One bad path sets the exit code to 1 although b.jpg was removed.
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.out.find("\"error\": \"" + (dir / "none.jpg").string() + ": no such file")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"result\": \"removed\"")) << r.out;
  EXPECT_FALSE(fs::exists(dir / "b.jpg"));
}

// A folder whose own catalogue cannot be written: the rename on disk
// happens, the catalogue refuses, and the folder gets its name back.
TEST_F(FileCommandsTest, ARefusedRenameIsUndoneOnDisk) {
  const fs::path shared = Pictures("Shared", {"s.jpg"});
  const fs::path own = shared / "QD70.mdb";
  // Gives the folder a catalogue of its own, copied from the one beside the program, so that
  // locking it affects this folder alone.
  fs::copy_file(fs::path(QDHOST_EXE).parent_path() / "qd70.mdb", own);
  // Taken while the catalogue can still be written.
  const std::string before = Items(shared);
  // The catalogue file read-only, its folder not (so the folder can be
  // renamed); the super-user ignores the bits, so the file is made
  // immutable then.
  fs::permissions(own, fs::perms::owner_read);
  // Noted before the flag is set, so TearDown undoes it even if the test is skipped or fails.
  m_immutable.push_back(own);
  // access still grants writing after the permission change when the user is the super-user; only
  // then is the immutable flag tried.
  if (access(own.c_str(), W_OK) == 0) std::system(("chattr +i '" + own.string() + "' 2>/dev/null").c_str());
  if (access(own.c_str(), W_OK) == 0) GTEST_SKIP() << "this machine cannot make a file read-only";
  const qd::test::ChildResult r = Qdhost({"rename", shared.string(), "Common"});
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.err.find("the catalogue refused the rename")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("its name was given back")) << r.err;
  EXPECT_TRUE(fs::exists(shared / "s.jpg"));
  EXPECT_FALSE(fs::exists(C("Common")));
  // The folder is back under its name and the catalogue still lists the same items for it.
  EXPECT_EQ(before, Items(shared));
}

TEST_F(FileCommandsTest, TheHelpNamesTheCommands) {
  const qd::test::ChildResult r = Qdhost({"--help"});
  ASSERT_EQ(0, r.rc);
  for (const char* psz : {"rename PATH NEWNAME", "rm PATH...", "sidefiles FILE"})
    EXPECT_NE(std::string::npos, r.out.find(psz)) << psz << "\n" << r.out;
  const qd::test::ChildResult rm = Qdhost({"help", "rm"});
  EXPECT_NE(std::string::npos, rm.out.find("--recursive")) << rm.out;
}

}  // namespace
}  // namespace qdhost
