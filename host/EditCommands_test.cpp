// qdhost's editing commands end to end: the program itself on folders of
// pictures, each command printing the order afterwards; names ignoring
// case; every refusal one line, exit 1 and no change; the desktop trash,
// with a file that `gio trash` trashed coming back by `qdhost untrash`; a
// read-only directory; category folders; the commands over the exports by
// path (front, stack-onto, top, uncheck, check, checked, category add and
// remove). Each test gets its own product
// drive and its own XDG data directory (so its own trash).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "host/SampleFolder.h"
#include "testsupport/TempDrive.h"

// Runs the qdhost program as a child process on scratch folders and judges it by its exit status,
// its two output streams and what is left on disk. A test fills a folder through Pictures and
// lists it once with Shown before it edits; Edit runs a command that must succeed, while expected
// refusals go through Run directly. Order and Unchecked boil the JSON listing down to short
// strings, so that a whole folder can be compared in one line. No state is held in this process
// between commands, so a later Shown reads what an earlier command stored. The trash, the drive
// and the logs lie under the fixture's directory, which Run hands over in the child's environment.
extern char** environ;

namespace qdhost {
namespace {

namespace fs = std::filesystem;

// Outcome of one run of the program. rc is the exit status, 128 plus the signal number when a
// signal ended it, and stays -1 when it could not be started, so a failed start cannot pass for
// success.
struct Result {
  int rc = -1;
  std::string out, err;
};

// Reads the file in binary, byte for byte. A file that cannot be opened gives an empty string and
// no error.
std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Counts line ends, not pieces of text: a message without a closing newline counts as 0, so the
// tests for exactly one line also demand the newline.
size_t Lines(const std::string& text) { return (size_t)std::count(text.begin(), text.end(), '\n'); }

// The order a --json listing shows, as "0:a 1:p0+p1 2:z" (a stack's pages
// in stack order).
std::string Order(const std::string& json) {
  // The keys must come in this sequence: index, an optional stack_index, name, kind. An item
  // written otherwise is not matched and drops out of the result without an error, so a change to
  // the listing's layout has to be followed here.
  static const std::regex kItem("\"index\": (-?[0-9]+),\\s*(?:\"stack_index\": -?[0-9]+,\\s*)?\"name\": \"([^\"]*)\",\\s*\"kind\": \"(file|stack|page)\"");
  std::string out;
  // True once a page of the current stack has been written, which decides whether the next page
  // needs a plus sign before it.
  bool bPages = false;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), kItem); it != std::sregex_iterator(); ++it) {
    const std::string kind = (*it)[3];
    if (kind == "page") {
      out += (bPages ? "+" : "") + (*it)[2].str();
      bPages = true;
      // A page adds its name alone; the place was written by the stack item ahead of it. For a
      // stack at 1 with pages d.jpg and c.jpg the string grows from "0:a.jpg" to "0:a.jpg 1:",
      // then "1:d.jpg", then "1:d.jpg+c.jpg".
      continue;
    }
    if (!out.empty()) out += " ";
    out += (*it)[1].str() + ":";
    bPages = false;
    // A stack's own name is left out because its pages follow. A stack of one page therefore reads
    // the same as a single file, for example "2:a.jpg".
    if (kind == "file") out += (*it)[2].str();
  }
  return out;
}

// The files an order as `--json` prints it leaves unchecked (pages too).
std::string Unchecked(const std::string& json) {
  // The part that excludes braces keeps a match inside one JSON object; without it a checked file
  // would run on to the "checked": false of a later one. Items of kind stack are not matched, so a
  // stack is reported through its pages.
  static const std::regex kFile("\"name\": \"([^\"]*)\",\\s*\"kind\": \"(?:file|page)\"[^{}]*?\"checked\": false");
  std::string out;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), kFile); it != std::sregex_iterator(); ++it)
    out += (out.empty() ? "" : " ") + (*it)[1].str();
  return out;
}

// Gives each test a drive and a data directory of its own and the helpers that run the program
// there. gtest builds a new fixture object for each test, so nothing carries over from one to the
// next.
class EditCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_dir / "data");
    fs::create_directories(m_dir / "log");
  }

  // Starts the program, waits for it to end and collects its output. The arguments are taken by
  // value because the program's path is put in front of them and the child's argv points into
  // these very strings.
  Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), QDHOST_EXE);
    std::vector<std::string> env;
    // Settings inherited from the caller's shell are dropped before the test's own are added.
    // Otherwise a name could stand twice in the environment, and the child might work on the
    // user's real drives or trash. The lengths 5 and 14 are those of the two prefixes.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "QDDB_", 5) != 0 && std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0) env.push_back(*e);
    env.push_back("QDDB_DRIVES=C=" + m_drive.Root('C'));
    env.push_back("QDDB_LOG_DIR=" + (m_dir / "log").string());
    env.push_back("QDDB_TEMP=" + m_drive.TempDir());
    env.push_back("XDG_DATA_HOME=" + (m_dir / "data").string());
    // The arrays hold pointers into args and env, so neither vector may change from here until the
    // child has been started. Both arrays must end with a null pointer, as posix_spawnp expects.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Output goes to files and not to pipes: the parent reads only after the child has ended, and
    // a full pipe would leave both waiting for each other. Each run truncates the files, so a
    // Result has to be taken before the next run.
    const fs::path out = m_dir / "stdout", err = m_dir / "stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // With an empty standard input a command that tries to read gets end of file at once instead
    // of waiting on the terminal of the test run.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Result r;
    // posix_spawnp returns 0 on success and an error number otherwise, not -1 with errno.
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      // A crash stays distinct from the refusals' 1 and 2: a child ended by signal 11 gives 139.
      r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }
  // A folder of pictures named as given (the drive map keeps it on Z:).
  std::string Pictures(const std::string& name, const std::vector<std::string>& files) {
    const fs::path dir = m_dir / name;
    fs::create_directories(dir);
    // The pictures are generated in a sibling directory and then renamed into place, so the folder
    // under test holds nothing but the files named by the caller.
    const fs::path corpus = m_dir / ("corpus-" + name);
    fs::create_directories(corpus);
    std::string error;
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and do not compile
    // in a function that returns a string.
    EXPECT_TRUE(WriteBenchCorpus(corpus.string(), (int)files.size(), 48, 36, error)) << error;
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(corpus)) made.push_back(entry.path());
    // Directory iteration has no defined order; sorting ties each generated picture to the same
    // name on every run. The renaming below relies on there being at least one picture for each
    // name.
    std::sort(made.begin(), made.end());
    for (size_t i = 0; i < files.size(); ++i) fs::rename(made[i], dir / files[i]);
    return dir.string();
  }
  // The order as `show --json` prints it.
  std::string Shown(const std::string& dir) {
    // Runs in a process of its own, so the order comes from what was stored and not from what an
    // edit happened to print. The first call for a folder also gives it its catalogue, which is
    // why tests make it before their edits.
    const Result r = Run({"show", dir, "--json", "-q"});
    EXPECT_EQ(0, r.rc) << r.err;
    return Order(r.out);
  }
  // Runs an edit that must succeed; the order it prints (the listing's
  // JSON in *pJson).
  std::string Edit(std::vector<std::string> args, std::string* pJson = nullptr) {
    // The two options are appended here, so callers pass the bare command. Any text on standard
    // error fails the test even with status 0.
    args.push_back("--json");
    args.push_back("-q");
    const Result r = Run(args);
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    if (pJson != nullptr) *pJson = r.out;
    return Order(r.out);
  }
  std::vector<std::string> TrashFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code overload a missing directory yields an empty list instead of an
    // exception; the trash need not exist before something is put into it.
    for (const auto& entry : fs::directory_iterator(m_dir / "data" / "Trash" / "files", ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Makes the directory unwritable, as a read-only medium is (immutable too
  // for the super-user), until the test ends; false when this machine
  // cannot.
  bool MakeReadOnly(const std::string& dir) {
    // Removing the write bits stops an ordinary user. The super-user passes the access check
    // regardless, and for that case the immutable flag is tried next.
    chmod(dir.c_str(), 0555);
    // Noted before the outcome is known, so TearDown restores the directory also when this returns
    // false and the test is skipped.
    m_readOnly.push_back(dir);
    if (access(dir.c_str(), W_OK) == 0) std::system(("chattr +i '" + dir + "' 2>/dev/null").c_str());
    // When access still reports the directory as writable, creating a real file settles it. The
    // probe is deleted again so that it does not stay in the folder.
    if (access(dir.c_str(), W_OK) == 0 && std::ofstream(dir + "/probe").good()) {
      fs::remove(dir + "/probe");
      return false;
    }
    return true;
  }
  // Runs after failed and skipped tests too. The immutable flag has to go first, because chmod is
  // refused while it is set.
  void TearDown() override {
    for (const std::string& dir : m_readOnly) {
      std::system(("chattr -i '" + dir + "' 2>/dev/null").c_str());
      chmod(dir.c_str(), 0755);
    }
  }

  qd::test::TempDrive m_drive;
  // Initialised from m_drive, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  const fs::path m_dir{m_drive.Base()};
  std::vector<std::string> m_readOnly;  // directories made read-only, made writable again by TearDown
};

// The steps build on each other: each expected order is the starting point of the next command, so
// none can be moved or removed alone.
TEST_F(EditCommandsTest, EachCommandPrintsTheOrderAfterIt) {
  const std::string dir = Pictures("docs", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
  ASSERT_EQ("0:a.jpg 1:b.jpg 2:c.jpg 3:d.jpg 4:e.jpg", Shown(dir));
  EXPECT_EQ("0:e.jpg 1:a.jpg 2:b.jpg 3:c.jpg 4:d.jpg", Edit({"move", dir, "E.JPG", "--to", "0"}));
  // Place 2 of e, a, b, c, d is b.jpg, and with --after the file lands behind it.
  EXPECT_EQ("0:a.jpg 1:b.jpg 2:e.jpg 3:c.jpg 4:d.jpg", Edit({"move", dir, "e.jpg", "--to", "2", "--after"}));
  // Five entries fill the places 0 to 4, yet 5 is accepted. The expected order is that of the step
  // before: a.jpg stays in front and does not go to the end.
  EXPECT_EQ("0:a.jpg 1:b.jpg 2:e.jpg 3:c.jpg 4:d.jpg", Edit({"move", dir, "a.jpg", "--to", "5"}));
  // The last named is page 0, at the place of the first.
  EXPECT_EQ("0:a.jpg 1:d.jpg+c.jpg+b.jpg 2:e.jpg", Edit({"stack", dir, "b.jpg", "c.jpg", "D.jpg"}));
  // With --page one page leaves the stack and takes the place right behind it; e.jpg moves from 2
  // to 3.
  EXPECT_EQ("0:a.jpg 1:d.jpg+b.jpg 2:c.jpg 3:e.jpg", Edit({"unstack", dir, "c.jpg", "--page"}));
  // Without --page the whole stack is dissolved from its last page to its first: d.jpg+b.jpg at 1
  // becomes b.jpg at 1 and d.jpg at 2. Naming either page would name the stack.
  EXPECT_EQ("0:a.jpg 1:b.jpg 2:d.jpg 3:c.jpg 4:e.jpg", Edit({"unstack", dir, "D.JPG"}));
  // Uses Run and not Edit plus Order because the sort type is looked for in the raw listing, which
  // Order leaves out.
  const Result sorted = Run({"sort", dir, "3", "--json", "-q"});
  ASSERT_EQ(0, sorted.rc) << sorted.err;
  EXPECT_NE(std::string::npos, sorted.out.find("\"sort_type\": 3"));
  const Result text = Run({"show", dir, "-q"});
  EXPECT_NE(std::string::npos, text.out.find("sort type 3")) << text.out;
  // Every listing is the catalogue's: a later show agrees.
  EXPECT_EQ("0:a.jpg 1:b.jpg 2:d.jpg 3:c.jpg 4:e.jpg", Shown(dir));
}

TEST_F(EditCommandsTest, EveryRefusalIsOneLineExitOneAndNoChange) {
  const std::string dir = Pictures("docs", {"a.jpg", "b.jpg", "c.jpg", "p0.jpg", "p1.jpg"});
  Shown(dir);
  // The last name given becomes page 0, so naming p1.jpg first yields p0.jpg+p1.jpg.
  Edit({"stack", dir, "p1.jpg", "p0.jpg"});
  const std::string category = m_drive.Root('C') + "/Quilldesk/Category/Tax";
  fs::create_directories(category);
  // Deliberately not listed with Shown, so that it has no catalogue when the category command is
  // given its file.
  const std::string uncatalogued = Pictures("new", {"n.jpg"});
  const std::string before = Shown(dir);
  ASSERT_EQ("0:a.jpg 1:b.jpg 2:c.jpg 3:p0.jpg+p1.jpg", before);
  // Status 2 marks a command line that cannot be understood, such as a missing or malformed
  // number; status 1 marks a well-formed command that the folder refuses. So --to two gives 2 and
  // --to 6 gives 1.
  const struct {
    std::vector<std::string> args;
    int rc;
    const char* pszError;
  } cases[] = {
      {{"move", dir, "none.jpg", "--to", "0"}, 1, "none.jpg: no such file"},
      {{"move", dir, "a.jpg", "--to", "6"}, 1, "cannot move to 6"},
      {{"move", dir, "a.jpg", "--to", "-1"}, 1, "cannot move to -1"},
      {{"move", dir, "a.jpg", "--to", "two"}, 2, "takes --to N"},
      {{"move", dir, "a.jpg"}, 2, "takes --to N"},
      {{"stack", dir, "a.jpg", "A.JPG"}, 1, "named twice"},
      {{"stack", dir, "p0.jpg", "p1.jpg"}, 1, "one stack already"},
      {{"stack", dir, "a.jpg", "none.jpg"}, 1, "none.jpg: no such file"},
      {{"unstack", dir, "a.jpg"}, 1, "not a page of a stack"},
      {{"unstack", dir, "none.jpg", "--page"}, 1, "no such file"},
      {{"sort", dir, "many"}, 2, "takes a sort type"},
      {{"sort", dir, "70000"}, 2, "takes a sort type"},
      {{"trash", dir, "none.jpg"}, 1, "no such file"},
      {{"trash", dir, "a.jpg", "a.jpg"}, 1, "named twice"},
      {{"untrash", dir, "a.jpg"}, 1, "holds a file of that name"},
      {{"untrash", dir, "gone.jpg"}, 1, "not in the trash"},
      {{"category", "drop", dir, dir + "/a.jpg"}, 1, "not a category folder"},
      {{"category", "drop", category, dir + "/none.jpg"}, 1, "no such file"},
      {{"category", "drop", category, uncatalogued + "/n.jpg"}, 1, "no catalogue yet"},
      {{"category", "drop", category, dir + "/a.jpg", dir + "/A.jpg"}, 1, "named twice"},
      {{"category", "empty", category}, 2, "takes drop CATDIR"},
      {{"category", "clear", dir}, 1, "not a category folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : std::string()));
    const Result r = Run(c.args);
    EXPECT_EQ(c.rc, r.rc) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.pszError)) << r.err;
    EXPECT_EQ(1u, Lines(r.err)) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    // Checked after each case, so a trash command refused because of a later name must not have
    // trashed an earlier one.
    EXPECT_TRUE(TrashFiles().empty());
  }
  // One comparison after all the cases is enough: a change made by any of them would have to be
  // undone by another to go unnoticed.
  EXPECT_EQ(before, Shown(dir));
  EXPECT_TRUE(fs::exists(dir + "/a.jpg"));
  const Result help = Run({"--help"});
  for (const char* psz : {"move DIR NAME --to N", "stack DIR NAME NAME...", "unstack DIR NAME", "sort DIR N",
                          "trash DIR NAME...", "untrash DIR NAME...", "category drop CATDIR FILE... | clear CATDIR"})
    EXPECT_NE(std::string::npos, help.out.find(psz)) << psz;
}

TEST_F(EditCommandsTest, TrashAndUntrashGoThroughTheDesktopTrash) {
  const std::string dir = Pictures("docs", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  Shown(dir);
  // The gap closes: with b.jpg and c.jpg gone, d.jpg moves from 3 to 1.
  EXPECT_EQ("0:a.jpg 1:d.jpg", Edit({"trash", dir, "B.jpg", "c.jpg"}));
  EXPECT_FALSE(fs::exists(dir + "/b.jpg"));
  // The trash holds the name as it is on disk, although the command was given B.jpg.
  EXPECT_EQ((std::vector<std::string>{"b.jpg", "c.jpg"}), TrashFiles());
  const std::string info = Slurp(m_dir / "data" / "Trash" / "info" / "b.jpg.trashinfo");
  // Position 0 means the file begins with exactly these lines. The text stops before the date,
  // which differs from run to run.
  EXPECT_EQ(0u, info.find("[Trash Info]\nPath=" + dir + "/b.jpg\nDeletionDate=")) << info;
  // Back each on its own, after the highest place.
  EXPECT_EQ("0:a.jpg 1:d.jpg 2:c.jpg", Edit({"untrash", dir, "C.JPG"}));
  EXPECT_TRUE(fs::exists(dir + "/c.jpg"));
  EXPECT_EQ((std::vector<std::string>{"b.jpg"}), TrashFiles());
  EXPECT_FALSE(fs::exists(m_dir / "data" / "Trash" / "info" / "c.jpg.trashinfo"));
  // Several back as one stack, the first named page 0.
  Edit({"trash", dir, "a.jpg"});
  // Here the first name becomes page 0, the reverse of the stack command, where the last one does.
  EXPECT_EQ("0:d.jpg 1:c.jpg 2:a.jpg+b.jpg", Edit({"untrash", dir, "a.jpg", "b.jpg", "--stack"}));
  EXPECT_TRUE(TrashFiles().empty());
  // A page leaves its stack alone.
  EXPECT_EQ("0:d.jpg 1:c.jpg 2:a.jpg", Edit({"trash", dir, "b.jpg"}));
  EXPECT_EQ("0:d.jpg 1:c.jpg 2:a.jpg", Shown(dir));
}

TEST_F(EditCommandsTest, AFileGioTrashedComesBackByUntrash) {
  if (access("/usr/bin/gio", X_OK) != 0) GTEST_SKIP() << "gio (Debian libglib2.0-bin) is not installed";
  const std::string dir = Pictures("docs", {"a.jpg", "b.jpg", "c.jpg"});
  Shown(dir);
  Edit({"stack", dir, "b.jpg", "a.jpg"});
  ASSERT_EQ("0:a.jpg+b.jpg 1:c.jpg", Shown(dir));
  // Both programs must be given the same data directory, or they would work on different trashes.
  // The single quotes keep the paths whole in the shell.
  const std::string cmd = "XDG_DATA_HOME='" + (m_dir / "data").string() + "' /usr/bin/gio trash '" + dir + "/a.jpg'";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  ASSERT_FALSE(fs::exists(dir + "/a.jpg"));
  ASSERT_EQ((std::vector<std::string>{"a.jpg"}), TrashFiles());
  // qdhost finds gio's entry, brings the file back and restores its row.
  EXPECT_EQ("0:b.jpg 1:c.jpg 2:a.jpg", Edit({"untrash", dir, "a.jpg"}));
  EXPECT_TRUE(fs::exists(dir + "/a.jpg"));
  EXPECT_TRUE(TrashFiles().empty());
  EXPECT_TRUE(fs::is_empty(m_dir / "data" / "Trash" / "info"));
  // And a file gio trashed twice: the later one comes back.
  std::ofstream(dir + "/x.jpg") << "first";
  ASSERT_EQ(0, std::system(("XDG_DATA_HOME='" + (m_dir / "data").string() + "' /usr/bin/gio trash '" + dir + "/x.jpg'").c_str()));
  // The trash notes deletion times in whole seconds. Without the pause both entries could carry
  // the same time and the later one could not be told apart.
  sleep(1);
  // The second x.jpg is given other content than the first, so that comparing it with b.jpg
  // afterwards shows which of the two came back.
  fs::copy_file(dir + "/b.jpg", dir + "/x.jpg");
  ASSERT_EQ(0, std::system(("XDG_DATA_HOME='" + (m_dir / "data").string() + "' /usr/bin/gio trash '" + dir + "/x.jpg'").c_str()));
  EXPECT_EQ("0:b.jpg 1:c.jpg 2:a.jpg 3:x.jpg", Edit({"untrash", dir, "x.jpg"}));
  EXPECT_EQ(Slurp(dir + "/b.jpg"), Slurp(dir + "/x.jpg"));
  // The earlier x.jpg must still be in the trash.
  EXPECT_EQ(1u, TrashFiles().size());
}

TEST_F(EditCommandsTest, AReadOnlyDirectoryRefusesEveryEdit) {
  const std::string dir = Pictures("shared", {"a.jpg", "b.jpg"});
  // A folder with a catalogue of its own, catalogued while writable.
  fs::copy_file(fs::path(QDHOST_EXE).parent_path() / "qd70.mdb", dir + "/QD70.mdb");
  // Has to come before the directory is locked, since this listing fills the catalogue that lies
  // inside it.
  ASSERT_EQ("0:a.jpg 1:b.jpg", Shown(dir));
  if (!MakeReadOnly(dir)) GTEST_SKIP() << "this machine cannot make a directory read-only";
  // The first element spells out its type because the type of the whole list is deduced from it;
  // the bare braces after it would not be enough.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"move", dir, "b.jpg", "--to", "0"},
                                               {"stack", dir, "a.jpg", "b.jpg"},
                                               {"sort", dir, "2"},
                                               {"trash", dir, "a.jpg"}}) {
    SCOPED_TRACE(args[0]);
    const Result r = Run(args);
    EXPECT_EQ(1, r.rc);
    EXPECT_EQ(1u, Lines(r.err)) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // Listing must still work on the locked directory, and it shows that none of the refused edits
  // was stored.
  EXPECT_EQ("0:a.jpg 1:b.jpg", Shown(dir));
  EXPECT_TRUE(fs::exists(dir + "/a.jpg"));
  EXPECT_TRUE(TrashFiles().empty());
}

TEST_F(EditCommandsTest, FilesDroppedOnACategoryAndTheCategoryCleared) {
  const std::string dir = Pictures("docs", {"a.jpg", "b.jpg", "c.jpg"});
  Shown(dir);
  const std::string category = m_drive.Root('C') + "/Quilldesk/Category/Tax";
  fs::create_directories(category);
  // The members stand in the order they were named, not in that of their own folder.
  EXPECT_EQ("0:c.jpg 1:a.jpg", Edit({"category", "drop", category, dir + "/c.jpg", dir + "/A.JPG"}));
  // Dropping a file that is already a member is refused, whereas category add accepts it and
  // leaves the order alone.
  const Result again = Run({"category", "drop", category, dir + "/a.jpg"});
  EXPECT_EQ(1, again.rc);
  EXPECT_NE(std::string::npos, again.err.find("a member of the category already")) << again.err;
  // The category's own order takes the same edits.
  EXPECT_EQ("0:a.jpg 1:c.jpg", Edit({"move", category, "a.jpg", "--to", "0"}));
  EXPECT_EQ("", Edit({"category", "clear", category}));
  EXPECT_EQ("", Shown(category));
  // Clearing the category takes away memberships; the folder the files lie in keeps them and its
  // order.
  EXPECT_EQ("0:a.jpg 1:b.jpg 2:c.jpg", Shown(dir));
}

// ---- The commands over the exports by path ------------------------------------------------

TEST_F(EditCommandsTest, ExportCommandsByPathChangeTheShownFolderAndPrintItsOrder) {
  // Each step starts from the order the one before left. Sources of stack-onto are laid on top one
  // by one: b.jpg then c.jpg onto a.jpg gives c.jpg+b.jpg+a.jpg, so the last source is the top
  // page.
  const std::string dir = Pictures("docs", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
  ASSERT_EQ("0:a.jpg 1:b.jpg 2:c.jpg 3:d.jpg 4:e.jpg", Shown(dir));
  EXPECT_EQ("0:d.jpg 1:a.jpg 2:b.jpg 3:c.jpg 4:e.jpg", Edit({"front", dir + "/d.jpg"}));
  // Bringing the front entry to the front again succeeds and changes nothing.
  EXPECT_EQ("0:d.jpg 1:a.jpg 2:b.jpg 3:c.jpg 4:e.jpg", Edit({"front", dir + "/d.jpg"}));
  // Sources by name in the target's folder, whatever their paths say.
  EXPECT_EQ("0:d.jpg 1:c.jpg+b.jpg+a.jpg 2:e.jpg",
            Edit({"stack-onto", dir + "/a.jpg", dir + "/b.jpg", m_dir.string() + "/elsewhere/c.jpg"}));
  // A drop onto a page of the stack joins the stack.
  EXPECT_EQ("0:e.jpg+d.jpg+c.jpg+b.jpg+a.jpg", Edit({"stack-onto", dir + "/c.jpg", dir + "/d.jpg", dir + "/e.jpg"}));
  Result r = Run({"top", dir + "/a.jpg"});
  EXPECT_EQ(0, r.rc) << r.err;
  EXPECT_EQ(dir + "/e.jpg 0\n", r.out);
  // Asked about the top page itself, the command succeeds with a null instead of a path.
  r = Run({"top", dir + "/e.jpg", "--json"});
  EXPECT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"top\": null")) << r.out;
  r = Run({"top", dir + "/b.jpg", "--json"});
  EXPECT_NE(std::string::npos, r.out.find("\"top\": \"" + dir + "/e.jpg\"")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"stack_index\": 0")) << r.out;

  std::string json;
  Edit({"uncheck", dir + "/B.jpg", dir + "/d.jpg"}, &json);
  // Listed in stack order, not in the order of the arguments: d.jpg lies above b.jpg.
  EXPECT_EQ("d.jpg b.jpg", Unchecked(json));
  r = Run({"checked", dir});
  EXPECT_EQ("every entry is checked\n", r.out) << "a stack counts by its top page";
  // With the top page unchecked as well, the stack counts as unchecked and the answer below turns.
  Edit({"uncheck", dir + "/e.jpg"}, &json);
  r = Run({"checked", dir, "--json"});
  EXPECT_EQ(0, r.rc);
  EXPECT_NE(std::string::npos, r.out.find("\"unchecked\": true")) << r.out;
  // Given a directory, check reaches the pages inside the stack too, so b.jpg and d.jpg are
  // checked again along with e.jpg.
  Edit({"check", dir}, &json);
  EXPECT_EQ("", Unchecked(json));
  Edit({"check", dir, "--state", "3"}, &json);
  EXPECT_EQ("e.jpg d.jpg c.jpg b.jpg a.jpg", Unchecked(json));
  EXPECT_EQ("some entries are unchecked\n", Run({"checked", dir}).out);
  // What the commands printed is the catalogue's: a later show agrees.
  EXPECT_EQ("0:e.jpg+d.jpg+c.jpg+b.jpg+a.jpg", Shown(dir));
}

TEST_F(EditCommandsTest, CategoryAddAndRemoveByPathAndAShowInANewProcessListsThem) {
  const std::string dir = Pictures("docs", {"a.jpg", "b.jpg", "c.jpg"});
  Shown(dir);
  // A folder with a catalogue of its own: its file joins in the catalogue
  // the category folders read.
  const std::string shared = Pictures("shared", {"s.jpg"});
  fs::copy_file(fs::path(QDHOST_EXE).parent_path() / "qd70.mdb", shared + "/QD70.mdb");
  Shown(shared);
  const std::string category = m_drive.Root('C') + "/Quilldesk/Category/Tax";
  fs::create_directories(category);
  EXPECT_EQ("0:c.jpg 1:s.jpg 2:a.jpg",
            Edit({"category", "add", category, dir + "/c.jpg", shared + "/s.jpg", dir + "/A.JPG"}));
  EXPECT_EQ("0:c.jpg 1:s.jpg 2:a.jpg", Shown(category));
  // Adding a member a second time is no error and does not move it to the end.
  EXPECT_EQ("0:c.jpg 1:s.jpg 2:a.jpg", Edit({"category", "add", category, dir + "/a.jpg"}));
  // b.jpg is not a member and is passed over without an error. The places do not close up as they
  // do after trash: s.jpg keeps 1 although 0 is now empty.
  EXPECT_EQ("1:s.jpg", Edit({"category", "remove", category, dir + "/c.jpg", dir + "/a.jpg", dir + "/b.jpg"}));
  EXPECT_EQ("1:s.jpg", Shown(category));
  EXPECT_EQ("0:a.jpg 1:b.jpg 2:c.jpg", Shown(dir));
}

TEST_F(EditCommandsTest, ExportCommandRefusalsAreOneLineAndChangeNothing) {
  const std::string dir = Pictures("docs", {"a.jpg", "b.jpg", "c.jpg"});
  Shown(dir);
  // This file is on disk but not in the order, which separates the two refusals "no such file" and
  // "not a file of the order".
  std::ofstream(dir + "/notes.xyz") << "not catalogued";
  const std::string category = m_drive.Root('C') + "/Quilldesk/Category/Tax";
  fs::create_directories(category);
  const std::string before = Shown(dir);
  // As in the other table, 2 stands for a malformed command line and 1 for a refusal. The path
  // ending in /../Tax/.. resolves to the directory above the category, so it must be refused
  // although it passes through one.
  const struct {
    std::vector<std::string> args;
    int rc;
    const char* pszError;
  } cases[] = {
      {{"front", dir + "/none.jpg"}, 1, "no such file"},
      {{"front", dir + "/notes.xyz"}, 1, "not a file of the order"},
      {{"front", dir}, 1, ""},
      {{"stack-onto", dir + "/a.jpg", dir + "/none.jpg"}, 1, "holds no file none.jpg"},
      {{"stack-onto", dir + "/none.jpg", dir + "/a.jpg"}, 1, "no such file"},
      {{"stack-onto", dir + "/a.jpg", dir + "/notes.xyz"}, 1, "did not stack it"},
      {{"top", dir + "/none.jpg"}, 1, "no such file"},
      {{"uncheck", dir + "/a.jpg", dir + "/none.jpg"}, 1, "no such file"},
      {{"uncheck", dir + "/notes.xyz"}, 1, "not a file of the order"},
      {{"check", dir, "--state", "70000"}, 2, "takes --state N"},
      {{"check", dir + "/none"}, 1, ""},
      {{"checked", dir + "/a.jpg"}, 1, ""},
      {{"category", "add", dir, dir + "/a.jpg"}, 1, "not a category folder"},
      {{"category", "add", category, dir + "/none.jpg"}, 1, "no such file"},
      {{"category", "remove", category}, 2, "takes CATDIR FILE"},
      {{"category", "add", category + "/../Tax/..", dir + "/a.jpg"}, 1, "not a category folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Result r = Run(c.args);
    EXPECT_EQ(c.rc, r.rc) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.pszError)) << r.err;
    EXPECT_EQ(1u, Lines(r.err)) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_EQ(before, Shown(dir));
  // The refused add commands must leave no member behind.
  EXPECT_EQ("", Shown(category));
  const Result help = Run({"--help"});
  for (const char* psz : {"front FILE", "stack-onto TARGET SOURCE...", "top FILE", "uncheck FILE...", "check DIR...",
                          "checked DIR", "add|remove CATDIR FILE..."})
    EXPECT_NE(std::string::npos, help.out.find(psz)) << psz;
}

TEST_F(EditCommandsTest, ExportCommandsOnAReadOnlyCatalogueSayItInOneLine) {
  const std::string dir = Pictures("shared", {"a.jpg", "b.jpg"});
  fs::copy_file(fs::path(QDHOST_EXE).parent_path() / "qd70.mdb", dir + "/QD70.mdb");
  ASSERT_EQ("0:a.jpg 1:b.jpg", Shown(dir));
  if (!MakeReadOnly(dir)) GTEST_SKIP() << "this machine cannot make a directory read-only";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"front", dir + "/b.jpg"},
                                               {"stack-onto", dir + "/a.jpg", dir + "/b.jpg"},
                                               {"uncheck", dir + "/a.jpg"},
                                               {"check", dir, "--state", "1"}}) {
    SCOPED_TRACE(args[0]);
    const Result r = Run(args);
    EXPECT_EQ(1, r.rc);
    EXPECT_EQ(1u, Lines(r.err)) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  std::string json;
  // Edit serves here for a plain show, since it appends the same options and hands back the raw
  // listing. The order alone would not reveal a check mark that the refused uncheck or check had
  // changed.
  EXPECT_EQ("0:a.jpg 1:b.jpg", Edit({"show", dir}, &json));
  EXPECT_EQ("", Unchecked(json));
}

}  // namespace
}  // namespace qdhost
