// Tests of directory search: the shape of a walk ("." and "..", order,
// attributes, sizes, times), wildcard patterns, a file that vanishes
// between the listing and its stat (made so through the syscall table), and
// special files (FIFO, socket, device, links) marked as devices.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "platform/win32/Files.h"
#include "platform/win32/Syscalls.inc"
#include "testsupport/NonRegularFiles.h"
#include "testsupport/TempDrive.h"

using qd::test::TempDrive;
namespace sys = qd::win32::sys;

namespace {

// Runs one whole search and returns the names in the order handed out. `firstError` is written
// only when FindFirstFile fails, so a caller that reads it after a walk with matches finds the
// value it put there itself.
std::vector<std::string> Walk(const char* pattern, DWORD* firstError = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATA data;
  // A value no search sets, so an error left over from an earlier call cannot pass for the one the
  // checks expect.
  SetLastError(0xdeadbeef);
  HANDLE find = FindFirstFile(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) {
    if (firstError) *firstError = GetLastError();
    return names;
  }
  do {
    names.push_back(data.cFileName);
  } while (FindNextFile(find, &data));
  // Has to be read before FindClose, which may change the last error. A plain-name search ends
  // here too: its find object holds no names, so the first FindNextFile already reports the end.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(find));
  return names;
}

// The syscall table takes plain functions, which cannot capture a test's locals, so the count
// lives here and the test resets it.
std::atomic<int> g_vanished{0};
// Fails for paths containing "doomed" although the file is on disk, so the listing still reads the
// name and only the stat misses it. ENOENT matters: ENOSYS, EINVAL or ENOTSUP would send
// FillFindData on to lstat, which would find the file.
int StatxVanishing(int dirfd, const char* path, int flags, unsigned mask, struct statx* st) {
  if (std::strstr(path, "doomed") != nullptr) {
    ++g_vanished;
    errno = ENOENT;
    return -1;
  }
  return sys::DefaultStatx()(dirfd, path, flags, mask, st);
}

std::atomic<int> g_stats{0};
// Counts stats of entries inside the folder. The trailing slash in "/Folder/" keeps a stat of the
// folder itself, as path resolution may make, out of the count.
int StatxCounted(int dirfd, const char* path, int flags, unsigned mask, struct statx* st) {
  if (std::strstr(path, "/Folder/") != nullptr) ++g_stats;
  return sys::DefaultStatx()(dirfd, path, flags, mask, st);
}
// Needed beside StatxCounted because ListDirectoryNames uses lstat, not statx, for an entry whose
// kind the directory does not record.
int LstatCounted(const char* path, struct stat* st) {
  if (std::strstr(path, "/Folder/") != nullptr) ++g_stats;
  return sys::DefaultLstat()(path, st);
}

}  // namespace

TEST(FindFile, TheShapeOfAWalk) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/Folder/b.tif", std::string(10, 'b'));
  TempDrive::WriteHostFile(drive.Root() + "/Folder/A.jpg", "a");
  TempDrive::WriteHostFile(drive.Root() + "/Folder/c", "");
  TempDrive::WriteHostFile(drive.Root() + "/Folder/Sub/deep.txt", "");
  ASSERT_TRUE(SetFileAttributes("C:\\Folder\\b.tif", FILE_ATTRIBUTE_HIDDEN));

  // Sorting by bytes would give A.jpg, Sub, b.tif, c, since capitals come before small letters;
  // the folded order puts Sub last. The file inside Sub must not show up, as a search reads one
  // level only.
  const std::vector<std::string> all = {".", "..", "A.jpg", "b.tif", "c", "Sub"};
  EXPECT_EQ(Walk("C:\\Folder\\*.*"), all);
  EXPECT_EQ(Walk("c:\\folder\\*"), all);
  EXPECT_EQ(Walk("C:/Folder/*"), all);
  // A drive root lists no "." or "..".
  EXPECT_EQ(Walk("C:\\*"), std::vector<std::string>{"Folder"});

  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile("C:\\Folder\\*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    std::string name = data.cFileName;
    SCOPED_TRACE(name);
    // "." and ".." start with a dot and yet must not be hidden, hence the comparison of the whole
    // attribute value. The size is 0 because FillFindData drops the size the host gives for a
    // directory.
    if (name == "." || name == ".." || name == "Sub") {
      EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
      EXPECT_EQ(data.nFileSizeLow, 0u);
    } else if (name == "b.tif") {
      EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
      EXPECT_EQ(data.nFileSizeLow, 10u);
      EXPECT_EQ(data.nFileSizeHigh, 0u);
    } else {
      EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_STREQ(data.cAlternateFileName, "");
    // Times are recent: after 2020 and no later than now.
    FILETIME now;
    // Taken after the entry was handed out, so no time in it can be later than this.
    GetSystemTimeAsFileTime(&now);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&data.ftLastWriteTime, &st));
    // Catches a wrong epoch: FILETIME counts from 1601 and Unix time from 1970, so a 2020 time
    // converted without that offset would come out near 1651.
    EXPECT_GE(st.wYear, 2020);
    EXPECT_LE(CompareFileTime(&data.ftLastWriteTime, &now), 0);
    EXPECT_LE(CompareFileTime(&data.ftCreationTime, &now), 0);
  } while (FindNextFile(find, &data));
  FindClose(find);
}

TEST(FindFile, PatternsAndPlainNames) {
  TempDrive drive;
  for (const char* name : {"Scan1.TIF", "scan2.tif", "scan10.tif", "notes.txt", "README"})
    TempDrive::WriteHostFile(drive.Root() + "/d/" + name, "x");
  // In the first row scan10.tif comes before scan2.tif because names compare character by
  // character, '1' before '2', not as numbers. The second row leaves scan10.tif out, since '?'
  // takes exactly one character. An error of 0 means that the search found something.
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
    DWORD error;
  } cases[] = {
      {"C:\\d\\*.tif", {"Scan1.TIF", "scan10.tif", "scan2.tif"}, 0},
      {"C:\\d\\scan?.TIF", {"Scan1.TIF", "scan2.tif"}, 0},
      {"C:\\d\\*e*", {"notes.txt", "README"}, 0},
      {"C:\\d\\*.", {"README"}, 0},  // a trailing dot: names without an extension
      {"C:\\d\\SCAN1.tif", {"Scan1.TIF"}, 0},  // a plain name gives the name stored on disk
      {"C:\\d\\missing.tif", {}, ERROR_FILE_NOT_FOUND},
      {"C:\\d\\*.pdf", {}, ERROR_FILE_NOT_FOUND},
      {"C:\\nodir\\*.*", {}, ERROR_PATH_NOT_FOUND},
      {"C:\\d\\", {}, ERROR_FILE_NOT_FOUND},
      {"Q:\\*", {}, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Reset for each row, because Walk leaves it alone when the search succeeds.
    DWORD error = 0;
    std::vector<std::string> names = Walk(c.pattern, &error);
    std::vector<std::string> files;
    // Some patterns match the dot entries as well: "*." fits "." and "..", whose names do end in a
    // dot. The table lists files only.
    for (const std::string& n : names)
      if (n != "." && n != "..") files.push_back(n);
    EXPECT_EQ(files, c.names);
    EXPECT_EQ(error, c.error);
  }
  using qd::win32::MatchesWildcard;
  EXPECT_TRUE(MatchesWildcard("*.*", "README"));
  // The trailing dot is dropped and "read*" is tried against "readme", which has no dot. In the
  // next check the name has a dot, so the pattern is taken literally and asks for a dot at the
  // end.
  EXPECT_TRUE(MatchesWildcard("READ*.", "README"));
  EXPECT_FALSE(MatchesWildcard("*.", "notes.txt"));
  // "Ä" is two bytes in UTF-8, and '?' must step over both to reach the "b". With two of them, the
  // second is left facing the "b" and the match fails.
  EXPECT_TRUE(MatchesWildcard("?bc", "ÄBC"));  // '?' is one character, not one byte
  EXPECT_FALSE(MatchesWildcard("?bc", "ÄÄBC"));
  // The first '*' takes one more character at a time until "b" fits at index 3, then the second
  // '*' does the same over "YY" until "c". Without the final "c" the name runs out while the
  // pattern still has a letter left, so the next check is false.
  EXPECT_TRUE(MatchesWildcard("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(MatchesWildcard("a*b*c", "aXXbYY"));
  EXPECT_FALSE(FindNextFile(INVALID_HANDLE_VALUE, nullptr));
  EXPECT_FALSE(FindClose(nullptr));
}

TEST(FindFile, AFileThatVanishesBetweenListingAndStatIsPassedOver) {
  TempDrive drive;
  for (const char* name : {"keep1.txt", "doomed.txt", "keep2.txt"})
    TempDrive::WriteHostFile(drive.Root() + "/d/" + name, "x");
  g_vanished = 0;
  // Held in a variable that lives to the end of the test, so it covers both walks below.
  auto fault = sys::OverrideStatx(&StatxVanishing);
  EXPECT_EQ(Walk("C:\\d\\*.txt"), (std::vector<std::string>{"keep1.txt", "keep2.txt"}));
  // Exactly one: ENOENT on the first statx ends FillFindData with no second call for the entry.
  EXPECT_EQ(g_vanished.load(), 1) << "the vanishing file was never stat'ed";
  // The only match vanishing leaves nothing to find.
  DWORD error = 0;
  // NextEntry finds nothing left and sets ERROR_NO_MORE_FILES; FindFirstFile must replace that
  // with ERROR_FILE_NOT_FOUND, the error for a search without a first match.
  EXPECT_TRUE(Walk("C:\\d\\doomed*", &error).empty());
  EXPECT_EQ(error, (DWORD)ERROR_FILE_NOT_FOUND);
}

// A FIFO, a socket, a device node and links to them are listed as devices
// (the link as what it leads to), a link to a file as the file with the link
// bit, a dangling link not at all; and the search opens none of them.
TEST(FindFile, SpecialFilesAreListedAsDevicesWithoutBeingOpened) {
  TempDrive drive;
  const std::string dir = drive.Root() + "/Folder";
  TempDrive::WriteHostFile(dir + "/a.jpg", "a");
  ASSERT_EQ(::symlink("a.jpg", (dir + "/alias.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("gone.jpg", (dir + "/dangling.jpg").c_str()), 0);
  // The names it creates have to match "*.jpg", or the count checks below fail.
  qd::test::SpecialFiles specials(dir);
  std::map<std::string, DWORD> listed;
  {
    qd::test::OpenRecorder opens;
    // Opening a FIFO for reading normally waits for a writer, so a search that opened entries
    // would hang instead of failing; the time limit turns that into a failure.
    qd::test::WithinSeconds(20, "the directory search", [&] {
      WIN32_FIND_DATA data;
      HANDLE find = FindFirstFile("C:\\Folder\\*.jpg", &data);
      // A failed ASSERT returns from the lambda only; the checks after it still run, with whatever
      // `listed` holds by then.
      ASSERT_NE(find, INVALID_HANDLE_VALUE);
      do {
        listed[data.cFileName] = data.dwFileAttributes;
      } while (FindNextFile(find, &data));
      FindClose(find);
    });
    EXPECT_TRUE(opens.Paths().empty()) << opens.Paths().front();
  }
  EXPECT_EQ(listed.count("dangling.jpg"), 0u);
  for (const char* file : {"a.jpg", "alias.jpg"}) {
    ASSERT_EQ(listed.count(file), 1u) << file;
    EXPECT_EQ(listed[file] & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_DIRECTORY), 0u) << file;
  }
  for (const qd::test::SpecialFiles::Entry& e : specials.Entries()) {
    ASSERT_EQ(listed.count(e.strName), 1u) << e.pszKind;
    EXPECT_NE(listed[e.strName] & FILE_ATTRIBUTE_DEVICE, 0u) << e.pszKind;
    EXPECT_EQ(listed[e.strName] & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL), 0u) << e.pszKind;
    // The same through the plain-name search and GetFileAttributes.
    WIN32_FIND_DATA one;
    // A name without wildcards takes another branch of FindFirstFile, which resolves the one path
    // and never reads the directory, so it is checked on its own.
    HANDLE find = FindFirstFile(("C:\\Folder\\" + e.strName).c_str(), &one);
    ASSERT_NE(find, INVALID_HANDLE_VALUE) << e.pszKind;
    FindClose(find);
    EXPECT_NE(one.dwFileAttributes & FILE_ATTRIBUTE_DEVICE, 0u) << e.pszKind;
    EXPECT_NE(GetFileAttributes(("C:\\Folder\\" + e.strName).c_str()) & FILE_ATTRIBUTE_DEVICE, 0u) << e.pszKind;
  }
  // INVALID_FILE_ATTRIBUTES has all bits set, so these two checks also fail if the call itself
  // does.
  EXPECT_EQ(GetFileAttributes("C:\\Folder\\a.jpg") & FILE_ATTRIBUTE_DEVICE, 0u);
  EXPECT_EQ(GetFileAttributes("C:\\Folder") & FILE_ATTRIBUTE_DEVICE, 0u);
  // A link is marked as Windows marks one, in the listing and by name; what
  // it leads to is not.
  EXPECT_NE(listed["alias.jpg"] & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(listed["a.jpg"] & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(listed["alias.jpg"] & FILE_ATTRIBUTE_NORMAL, 0u) << "a marked link is not plain";
  EXPECT_NE(GetFileAttributes("C:\\Folder\\alias.jpg") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(GetFileAttributes("C:\\Folder\\a.jpg") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(GetFileAttributes("C:\\Folder\\dangling.jpg"), INVALID_FILE_ATTRIBUTES);
  // Made only now, in the drive root, so it plays no part in the listing above.
  ASSERT_EQ(::symlink(dir.c_str(), (drive.Root() + "/Linked").c_str()), 0);
  const DWORD dwLinkedDir = GetFileAttributes("C:\\Linked");
  EXPECT_EQ(dwLinkedDir & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  WIN32_FIND_DATA root;
  // The wildcard forces the listing branch. A root adds no "." or "..", so Linked is the only
  // match, and its whole attribute value must equal what GetFileAttributes gives.
  HANDLE find = FindFirstFile("C:\\Link*", &root);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_EQ(root.dwFileAttributes, dwLinkedDir);
}

TEST(FindFile, NamesNoWindowsPathHoldsAreLeftOutAndListedApart) {
  TempDrive drive;
  // On the host a backslash is an ordinary character, so "a\b.tif" is one file and not a file in a
  // directory. The third kind of name holds a tab, a control character.
  for (const char* name : {"plain.tif", "a\\b.tif", "ask?.jpg", "tab\there", "Z\\first"})
    TempDrive::WriteHostFile(drive.Root() + "/Folder/" + name, "x");
  EXPECT_EQ(Walk("C:\\Folder\\*.*"), (std::vector<std::string>{".", "..", "plain.tif"}));
  // ListUnlistedNames appends and sorts only what it added. Were the whole vector sorted, "kept"
  // would land between "ask?.jpg" and the name with the tab; "Z\first" comes last because the
  // order ignores case.
  std::vector<std::string> names = {"kept"};
  ASSERT_TRUE(qd::win32::ListUnlistedNames("C:\\Folder", names));
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "a\\b.tif", "ask?.jpg", "tab\there", "Z\\first"}));
  std::vector<std::string> none;
  EXPECT_FALSE(qd::win32::ListUnlistedNames("C:\\Missing", none));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(none.empty());
}

namespace {

// Refuses by name rather than by file mode, as a mode without read permission does not stop a test
// run as root.
int OpenatRefusingLocked(int dirfd, const char* path, int flags, unsigned mode) {
  if (std::strstr(path, "locked") != nullptr) {
    errno = EACCES;
    return -1;
  }
  return sys::DefaultOpenat()(dirfd, path, flags, mode);
}

}  // namespace

// The listing a walk reads once: the names, order and kinds FindFirstFile
// gives, and an open-for-read check with the size and attributes it reports.
TEST(FindFile, ADirectoryListedOnceAgreesWithTheSearch) {
  TempDrive drive;
  const std::string dir = drive.Root() + "/Folder";
  TempDrive::WriteHostFile(dir + "/b.tif", std::string(10, 'b'));
  TempDrive::WriteHostFile(dir + "/A.jpg", "a");
  TempDrive::WriteHostFile(dir + "/.dot.tif", "dd");
  TempDrive::WriteHostFile(dir + "/locked.tif", "lll");
  TempDrive::WriteHostFile(dir + "/sys.tif", "s");
  TempDrive::WriteHostFile(dir + "/a\\b.tif", "x");
  TempDrive::WriteHostFile(dir + "/Sub/deep.txt", "");
  ASSERT_TRUE(SetFileAttributes("C:\\Folder\\sys.tif", FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(SetFileAttributes("C:\\Folder\\Sub", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(::symlink((dir + "/b.tif").c_str(), (dir + "/alias.tif").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "/Sub").c_str(), (dir + "/SubLink").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "/none").c_str(), (dir + "/dangling.tif").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "/pipe.tif").c_str(), 0644), 0);

  qd::win32::CHostDirectoryList list;
  ASSERT_TRUE(list.Open("C:\\Folder"));
  std::vector<std::string> names;
  // The pointers lead into the list's own vector, so they hold only while `list` lives and is not
  // opened again.
  std::map<std::string, const qd::win32::CHostDirectoryList::Entry*> byName;
  for (const auto& entry : list.Entries()) {
    names.push_back(entry.strName);
    byName[entry.strName] = &entry;
  }
  std::vector<std::string> searched = Walk("C:\\Folder\\*");
  searched.erase(searched.begin(), searched.begin() + 2);  // "." and ".."
  // Compares order as well as content, and so also covers that the dangling link and the name with
  // a backslash are missing from both.
  EXPECT_EQ(names, searched);
  using L = qd::win32::CHostDirectoryList;
  const std::map<std::string, L::Kind> kinds = {{"b.tif", L::kFile},       {"alias.tif", L::kFile},
                                                 {"Sub", L::kDirectory},     {"SubLink", L::kDirectoryLink},
                                                 {"pipe.tif", L::kDevice},   {".dot.tif", L::kFile}};
  for (const auto& [name, kind] : kinds) {
    ASSERT_TRUE(byName.count(name)) << name;
    EXPECT_EQ(byName[name]->kind, kind) << name;
  }
  EXPECT_EQ(byName.count("dangling.tif"), 0u);

  struct Case {
    const char* pszName;
    bool bReadable;
    uint64_t size;
    DWORD dwAttributes;
  };
  const Case cases[] = {
      {"b.tif", true, 10, 0},
      {"alias.tif", true, 10, 0},  // a file link counts by its content
      {".dot.tif", true, 2, FILE_ATTRIBUTE_HIDDEN},
      {"sys.tif", true, 1, FILE_ATTRIBUTE_SYSTEM},
      {"locked.tif", false, 0, 0},
      {"pipe.tif", false, 0, 0},  // never opened
  };
  // Installed after Open, so it affects only the reads below. The cast drops type checking, so the
  // function's signature must match the table's entry for openat by hand. pipe.tif never gets that
  // far: OpenForRead turns down any entry that is not kFile first.
  qd::win32::ScopedSyscall refuse("openat", reinterpret_cast<qd::win32::SyscallPtr>(&OpenatRefusingLocked));
  for (const Case& c : cases) {
    uint64_t size = 0;
    DWORD dwAttributes = 0;
    EXPECT_EQ(list.OpenForRead(*byName[c.pszName], size, dwAttributes), c.bReadable) << c.pszName;
    // OpenForRead leaves the size and attributes untouched when it returns false, so there is
    // nothing to compare.
    if (!c.bReadable) continue;
    EXPECT_EQ(size, c.size) << c.pszName;
    // Masked, because the stored archive bit may be set too.
    EXPECT_EQ(dwAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), c.dwAttributes) << c.pszName;
  }
  // DosAttributes works for an entry of any kind, a directory included, while OpenForRead takes
  // kFile only.
  EXPECT_EQ(list.DosAttributes(*byName["Sub"]) & FILE_ATTRIBUTE_HIDDEN, (DWORD)FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(list.DosAttributes(*byName["b.tif"]) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);

  qd::win32::CHostDirectoryList missing;
  EXPECT_FALSE(missing.Open("C:\\Missing"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

TEST(FindFile, TheNamesOfADirectoryWithTheirKindAndWithoutAStatEach) {
  TempDrive drive;
  const std::string dir = drive.Root() + "/Folder";
  TempDrive::WriteHostFile(dir + "/a.ano", "a");
  TempDrive::WriteHostFile(dir + "/Sub/deep.txt", "");
  ASSERT_EQ(::symlink("a.ano", (dir + "/alias.ano").c_str()), 0);
  ASSERT_EQ(::symlink("gone.ano", (dir + "/dangling.ano").c_str()), 0);
  qd::test::SpecialFiles specials(dir);
  std::vector<qd::win32::DirectoryName> names;
  {
    g_stats = 0;
    auto countStatx = sys::OverrideStatx(&StatxCounted);
    auto countLstat = sys::OverrideLstat(&LstatCounted);
    ASSERT_TRUE(qd::win32::ListDirectoryNames("c:\\FOLDER", names));
    // Relies on a file system that records entry kinds in the directory; where it reports
    // DT_UNKNOWN, each entry costs one lstat and this count is not 0.
    EXPECT_EQ(0, g_stats.load()) << "an entry the directory records was stat'ed";
  }
  std::map<std::string, bool> listed;
  for (const auto& n : names) listed[n.strName] = n.bPlainFile;
  // Links count as not plain here even when they lead to a file, unlike in CHostDirectoryList,
  // where such a link is kFile. The dangling link is listed because nothing follows it.
  std::map<std::string, bool> expected = {
      {"a.ano", true}, {"Sub", false}, {"alias.ano", false}, {"dangling.ano", false}};
  for (const qd::test::SpecialFiles::Entry& e : specials.Entries()) expected[e.strName] = false;
  EXPECT_EQ(expected, listed);

  SetLastError(0);
  EXPECT_FALSE(qd::win32::ListDirectoryNames("C:\\Missing", names));
  EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, GetLastError());
  // `names` still held the first listing; it is cleared before the path is resolved, so a failed
  // call leaves no old names behind.
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(qd::win32::ListDirectoryNames("C:\\Folder\\a.ano", names)) << "a file is no directory";
}
