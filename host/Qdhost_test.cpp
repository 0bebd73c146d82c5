// qdhost end to end: the program itself on the sample folder and on files
// that Debian packages ship, with its exit codes and error lines. Each test
// gets its own product drive, so no catalogue is shared between runs.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <glib.h>

#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/qdcommon/QDCommon.h"
#include "host/Json.h"
#include "host/SampleFolder.h"
#include "testsupport/TempDrive.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "testsupport/NonRegularFiles.h"

extern char** environ;

namespace qdhost {
namespace {

namespace fs = std::filesystem;

struct Result {
  int rc = -1;
  std::string out, err;
  double seconds = 0;   // from the start to the exit
  bool bKilled = false;  // still running at the guard's limit, then killed
};

std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class QdhostTest : public ::testing::Test {
 protected:
  void TearDown() override { UndoReadOnly(); }

  // Runs qdhost with stdin from /dev/null (never a terminal) and the
  // test's own drive, logs and temporary directory, and `extraEnv`. A run
  // still going after `killAfter` seconds is killed, so a run that hangs
  // fails its test instead of holding the suite. `wrapper` is a program that
  // runs qdhost as its last arguments (unshare, for a file system of the
  // test's own).
  Result Run(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {},
             double killAfter = 900, const std::vector<std::string>& wrapper = {}) {
    args.insert(args.begin(), QDHOST_EXE);
    args.insert(args.begin(), wrapper.begin(), wrapper.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "QDDB_", 5) != 0 && std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0) env.push_back(*e);
    env.push_back("QDDB_DRIVES=C=" + m_drive.Root('C'));
    // The desktop's thumbnail cache and the per-user fallback of a read-only
    // data directory: the test's own, never the user's.
    env.push_back("XDG_CACHE_HOME=" + m_drive.CacheHome());
    env.push_back("QDDB_LOG_DIR=" + (m_dir / "log").string());
    env.push_back("QDDB_TEMP=" + m_drive.TempDir());
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const fs::path out = m_dir / "stdout", err = m_dir / "stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Result r;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (!r.bKilled && elapsed() > killAfter) {
          kill(pid, SIGKILL);
          r.bKilled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      r.seconds = elapsed();
      r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }

  // Makes a file or directory unwritable for the programs the test runs
  // (the permission bits, and the immutable flag for the super-user);
  // false when this machine cannot.
  bool MakeReadOnly(const fs::path& p) {
    m_readOnly.push_back(p);
    std::error_code ec;
    const bool bDir = fs::is_directory(p, ec);
    fs::permissions(p, bDir ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_read,
                    fs::perm_options::replace, ec);
    if (IsWritable(p, bDir)) std::system(("chattr +i '" + p.string() + "' >/dev/null 2>&1").c_str());
    return !IsWritable(p, bDir);
  }
  void UndoReadOnly() {
    for (const fs::path& p : m_readOnly) {
      if (std::system(("chattr -i '" + p.string() + "' >/dev/null 2>&1").c_str()) != 0) {
        // Not immutable, or no chattr: the permission bits below suffice.
      }
      std::error_code ec;
      fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    m_readOnly.clear();
  }
  static bool IsWritable(const fs::path& p, bool bDir) {
    if (!bDir) return std::ofstream(p, std::ios::binary | std::ios::app).is_open();
    const fs::path probe = p / ".probe";
    const bool bMade = std::ofstream(probe).is_open();
    std::error_code ec;
    fs::remove(probe, ec);
    return bMade;
  }
  fs::path DataDir() const { return fs::path(m_drive.Root('C')) / "Quilldesk" / "Data"; }

  // The test's private tree: the program gets its drive C: and temporary
  // directory by its environment, as a user would set them.
  qd::test::TempDrive m_drive;
  const fs::path m_dir{m_drive.Base()};
  std::vector<fs::path> m_readOnly;  // made read-only by the test, undone in TearDown
};

size_t Lines(const std::string& text) { return (size_t)std::count(text.begin(), text.end(), '\n'); }

// The names listed in a --json listing, with whether each holds a thumbnail.
std::map<std::string, bool> Listed(const std::string& json) {
  std::map<std::string, bool> out;
  size_t at = 0;
  while ((at = json.find("\"name\": \"", at)) != std::string::npos) {
    at += 9;
    const std::string name = json.substr(at, json.find('"', at) - at);
    const size_t thumb = json.find("\"thumbnail\": ", at);
    out[name] = json.compare(thumb + 13, 4, "true") == 0;
  }
  return out;
}

TEST_F(QdhostTest, UsageAndFailuresExitWithTheirCodes) {
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* err;
  } cases[] = {
      {{}, 2, "no command"},
      {{"bogus"}, 2, "unknown command"},
      {{"show"}, 2, "missing"},
      {{"thumbs", "/tmp"}, 2, "--out"},
      {{"show", "/nonexistent/folder"}, 1, "no such directory"},
      {{"show", "/etc/hostname"}, 1, "not a directory"},
      {{"show", "/tmp", "--sheet", "/nonexistent/dir/s.jpg"}, 1, "does not exist"},
      {{"--ui", "bogus", "backup-info"}, 2, "give terminal or gtk"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;  // one line per error
    EXPECT_TRUE(r.out.empty());
  }
  // Windows asked for where there is no display to open them on.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const Result noDisplay = Run({"--ui", "gtk", "backup-info"});
  EXPECT_EQ(noDisplay.rc, 2) << noDisplay.err;
  EXPECT_NE(noDisplay.err.find("there is no display"), std::string::npos) << noDisplay.err;
  const Result noWindow = Run({"view", m_dir.string()});
  EXPECT_EQ(noWindow.rc, 2) << noWindow.err;
  EXPECT_NE(noWindow.err.find("view: there is no display"), std::string::npos) << noWindow.err;
  Result help = Run({"--help"});
  EXPECT_EQ(help.rc, 0);
  EXPECT_NE(help.out.find("show DIR"), std::string::npos);
  EXPECT_NE(help.out.find("--ui KIND"), std::string::npos);
  Result version = Run({"--version"});
  EXPECT_EQ(version.rc, 0);
  EXPECT_EQ(version.out, std::string("qdhost ") + QDHOST_PRODUCT_VERSION + "\n");
}

TEST_F(QdhostTest, ShowListsTheSampleFolderAndDrawsItsSheet) {
  const fs::path sample = m_dir / "sample";
  fs::create_directories(sample);
  std::string error;
  ASSERT_TRUE(WriteSampleFolder(sample.string(), error)) << error;
  const fs::path sheet = m_dir / "sheet.jpg";
  const Result r = Run({"show", sample.string(), "--json", "--sheet", sheet.string(), "--timeout", "120"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::map<std::string, bool> listed = Listed(r.out);
  for (const SampleFile& f : SampleFiles()) {
    EXPECT_EQ(listed.count(f.strName), f.bCatalogued ? 1u : 0u) << f.strName;
    if (f.bRenderable) {
      EXPECT_TRUE(listed.count(f.strName) && listed.at(f.strName)) << f.strName << ": no thumbnail";
    }
  }
  EXPECT_TRUE(fs::exists(sheet));
  EXPECT_GT(fs::file_size(sheet), 1000u);
  EXPECT_NE(r.err.find("contact sheet written to"), std::string::npos);
  EXPECT_EQ(r.err.find("\x1b["), std::string::npos);  // no progress bar off a terminal

  // The same folder as text: one line per catalogued file between the
  // heading and the summary.
  const Result text = Run({"show", sample.string()});
  ASSERT_EQ(text.rc, 0) << text.err;
  size_t catalogued = 0;
  for (const SampleFile& f : SampleFiles()) catalogued += f.bCatalogued;
  EXPECT_EQ(Lines(text.out), catalogued + 3);
}

TEST_F(QdhostTest, AFullDiskIsReportedOnceWithItsFileAndCause) {
  // The product drive on a file system with room for the catalogue and the
  // empty cache but not for the thumbnails of a folder of pictures, in a
  // mount namespace of the run's own, as a full disk meets a user.
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
    GTEST_SKIP() << "a private tmpfs needs root and unshare";
  const fs::path pics = m_dir / "pics";
  fs::create_directories(pics);
  std::string error;
  ASSERT_TRUE(WriteBenchCorpus(pics.string(), 40, 800, 600, error)) << error;
  const std::string strDrive = m_drive.Root('C');
  const Result r = Run({"show", pics.string(), "-q", "--timeout", "120"}, {}, 900,
                       {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                        "mount -t tmpfs -o size=200k tmpfs \"$0\" || exit 99; exec \"$@\"", strDrive});
  ASSERT_NE(99, r.rc) << "no tmpfs could be mounted: " << r.err;
  EXPECT_EQ(1, r.rc) << "a full disk is a failure, not success";
  const std::string strCause = "Thumbnail.mdb could not be written: the disk is full";
  const size_t at = r.err.find(strCause);
  ASSERT_NE(std::string::npos, at) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find(strCause, at + 1)) << "reported more than once:\n" << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("unknown error")) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("items")) << "the listing is still printed";
}

TEST_F(QdhostTest, ThumbsWritesOneJpegPerThumbnail) {
  const fs::path sample = m_dir / "sample", out = m_dir / "thumbs";
  fs::create_directories(sample);
  std::string error;
  ASSERT_TRUE(WriteSampleFolder(sample.string(), error)) << error;
  const Result r = Run({"thumbs", sample.string(), "--out", out.string(), "-q"});
  ASSERT_EQ(r.rc, 0) << r.err;
  for (const SampleFile& f : SampleFiles()) {
    if (!f.bRenderable) continue;
    const fs::path jpg = out / (f.strName + ".jpg");
    ASSERT_TRUE(fs::exists(jpg)) << jpg;
    EXPECT_EQ(Slurp(jpg).substr(0, 3), std::string("\xff\xd8\xff"));
  }
}

// A small PNG picture at a host path.
void WritePng(const fs::path& path) {
  namespace kit = qd::imgo::testkit;
  ASSERT_TRUE(kit::WriteBytes(path.string(), kit::PngBytes(kit::PhotoLike(40, 30, 7)))) << path;
}

// The decoded bytes of standard base64 text.
std::string FromBase64(const std::string& text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    if (c == '=' || at == nullptr || c == '\0') break;
    value = (value << 6) | (unsigned)(at - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += (char)((value >> bits) & 0xFF);
    }
  }
  return out;
}

// Every value of `key` in a JSON text (strings without escapes).
std::vector<std::string> ValuesOf(const std::string& json, const std::string& key) {
  std::vector<std::string> out;
  const std::string lead = "\"" + key + "\": \"";
  for (size_t at = json.find(lead); at != std::string::npos; at = json.find(lead, at)) {
    at += lead.size();
    out.push_back(json.substr(at, json.find('"', at) - at));
  }
  return out;
}

// A folder holding a FIFO without a writer, a socket, a device node (as
// root) and links to each, named like images: the run lists only the
// regular files (a link to one among them), finishes well within its
// time-out, and writes thumbnails of those alone.
TEST_F(QdhostTest, SpecialFilesAreSkippedAndTheRunFinishesAtOnce) {
  const fs::path folder = m_dir / "special", out = m_dir / "thumbs";
  fs::create_directories(folder);
  WritePng(folder / "a.png");
  fs::create_symlink("a.png", folder / "alias.png");
  qd::test::SpecialFiles jpgs(folder.string(), "jpg"), pdfs(folder.string(), "pdf");
  const Result r = Run({"show", folder.string(), "--json", "--quiet", "--timeout", "30"}, {}, 120);
  ASSERT_FALSE(r.bKilled) << "the run hung";
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::map<std::string, bool> listed = Listed(r.out);
  EXPECT_EQ(listed, (std::map<std::string, bool>{{"a.png", true}, {"alias.png", true}})) << r.out;
  EXPECT_NE(r.out.find("\"timed_out\": false"), std::string::npos);
  EXPECT_LT(r.seconds, 30.0) << "the run waited for its time-out";

  const Result t = Run({"thumbs", folder.string(), "--out", out.string(), "-q", "--timeout", "30"}, {}, 120);
  ASSERT_FALSE(t.bKilled);
  ASSERT_EQ(t.rc, 0) << t.err;
  std::set<std::string> written;
  for (const auto& e : fs::directory_iterator(out)) written.insert(e.path().filename().string());
  EXPECT_EQ(written, (std::set<std::string>{"a.png.jpg", "alias.png.jpg"}));

  // A contact sheet asked for at a FIFO (no reader would ever come): one
  // line naming the file and why, and no wait.
  const fs::path sheet = m_dir / "sheet.jpg";
  ASSERT_EQ(::mkfifo(sheet.c_str(), 0644), 0);
  const Result s = Run({"show", folder.string(), "--quiet", "--timeout", "30", "--sheet", sheet.string()}, {}, 120);
  ASSERT_FALSE(s.bKilled) << "the run hung on the FIFO";
  EXPECT_EQ(s.rc, 1);
  // (A sanitizer build adds its own report after the program's lines.)
  EXPECT_EQ(s.err.substr(0, s.err.find('\n') + 1),
            "qdhost: " + sheet.string() + ": not a regular file (a directory, FIFO, socket or device); nothing written\n");
  EXPECT_EQ(s.err.find("\nqdhost: "), std::string::npos) << "one line: " << s.err;
}

// A render that never returns (a forms renderer stuck for good): --timeout
// still ends the run, with status 1 and one line that names the time-out.
TEST_F(QdhostTest, TheTimeoutEndsTheRunWhateverARenderDoes) {
  const fs::path folder = m_dir / "hang", marker = m_dir / "renderer-was-called";
  fs::create_directories(folder);
  WritePng(folder / "a.png");
  std::ofstream(folder / "form.tbf") << "a form";
  const Result r = Run({"show", folder.string(), "--quiet", "--timeout", "1"},
                       {std::string("QDDB_PLUGIN_PATH=") + QDHOST_HANGING_RENDERER_DIR,
                        "QDHOST_TEST_HANG_MARKER=" + marker.string()},
                       120);
  ASSERT_TRUE(fs::exists(marker)) << "the hanging renderer was never called: " << r.err;
  ASSERT_FALSE(r.bKilled) << "the run outlived its time-out by minutes";
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_EQ(Lines(r.err), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("qdhost: --timeout 1: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("a render did not return"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_LT(r.seconds, 10.0) << "the time-out was 1 s";
}

// Names of 255 bytes, the file system's limit, gain ".jpg": the thumbnails
// are written under names cut to fit, still UTF-8, still apart.
TEST_F(QdhostTest, ThumbsOfNamesAtTheLengthLimitAreWrittenUnderShortenedNames) {
  const fs::path folder = m_dir / "long", out = m_dir / "thumbs";
  fs::create_directories(folder);
  std::string eAcute;
  for (int i = 0; i < 124; ++i) eAcute += "\xc3\xa9";
  const std::vector<std::string> names = {
      std::string(251, 'a') + ".png",
      std::string(250, 'a') + "b.png",  // the same first 250 bytes
      eAcute + "xxx.png",               // 255 bytes of two-byte characters and a tail
      "x" + eAcute + "xx.png",          // the cut falls inside a character unless moved
      "short.png",
  };
  for (const std::string& name : names) {
    ASSERT_EQ(name == "short.png" ? 9u : 255u, name.size()) << name;
    WritePng(folder / name);
  }
  const Result r = Run({"thumbs", folder.string(), "--out", out.string(), "-q", "--timeout", "120"}, {}, 300);
  ASSERT_FALSE(r.bKilled);
  ASSERT_EQ(r.rc, 0) << r.err;
  std::set<std::string> written;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    written.insert(name);
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_TRUE(IsWellFormedUtf8(name)) << name;
    EXPECT_EQ(name.substr(name.size() - 8), ".png.jpg") << name;
    EXPECT_EQ(Slurp(e.path()).substr(0, 3), std::string("\xff\xd8\xff")) << name;
  }
  EXPECT_EQ(written.size(), names.size()) << r.err;
  EXPECT_EQ(written.count("short.png.jpg"), 1u);
  EXPECT_NE(r.err.find(std::to_string(names.size()) + " thumbnails written"), std::string::npos) << r.err;
}

// A name that is no UTF-8 shows U+FFFD in --json's "path"; "path_bytes"
// holds its exact bytes, which name the file.
TEST_F(QdhostTest, JsonPathBytesDecodeToTheExactBytesOfANameThatIsNoUtf8) {
  const fs::path folder = m_dir / "bytes";
  fs::create_directories(folder);
  const std::string bad = "bad\xff\xfe-name.png", good = "caf\xc3\xa9.png";
  WritePng(folder / bad);
  WritePng(folder / good);
  const Result r = Run({"show", folder.string(), "--json", "--quiet", "--timeout", "120"}, {}, 300);
  ASSERT_FALSE(r.bKilled);
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::vector<std::string> bytes = ValuesOf(r.out, "path_bytes");
  ASSERT_EQ(bytes.size(), 1u) << r.out;  // the UTF-8 name needs none
  const std::string decoded = FromBase64(bytes[0]);
  EXPECT_EQ(decoded, (folder / bad).string());
  EXPECT_TRUE(fs::is_regular_file(decoded));
  const std::vector<std::string> paths = ValuesOf(r.out, "path");
  EXPECT_EQ(std::count(paths.begin(), paths.end(), (folder / good).string()), 1) << r.out;
  EXPECT_NE(r.out.find("bad\\ufffd\\ufffd-name.png"), std::string::npos) << r.out;
  EXPECT_TRUE(IsWellFormedUtf8(r.out));
}

// The desktop had thumbnailed part of a folder before: qdhost takes those
// entries (one file's pixels have since become unreadable, and it still
// gets its thumbnail) and leaves normal/ entries for the files it renders.
TEST_F(QdhostTest, ShowTakesTheDesktopsThumbnailsAndLeavesItsOwn) {
  namespace kit = qd::imgo::testkit;
  const fs::path pics = m_dir / "pics";
  fs::create_directories(pics);
  std::string error;
  ASSERT_TRUE(WriteBenchCorpus(pics.string(), 6, 1500, 1000, error)) << error;
  // A photograph broken off after its header: only an entry can show it.
  std::vector<uint8_t> broken = kit::JpegBytes(kit::PhotoLike(1500, 1000, 7), 85);
  broken.resize(broken.size() / 50);
  ASSERT_TRUE(kit::WriteBytes((pics / "broken.jpg").string(), broken));
  // The paths hold no byte a URI encodes.
  auto uriOf = [&](const std::string& name) { return "file://" + (pics / name).string(); };
  auto entryOf = [&](const std::string& dir, const std::string& name) {
    const std::string uri = uriOf(name);
    gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1);
    const fs::path path = fs::path(m_drive.CacheHome()) / "thumbnails" / dir / (std::string(md5) + ".png");
    g_free(md5);
    return path;
  };
  const std::vector<std::string> desktop = {"photo-0000.jpg", "photo-0001.png", "broken.jpg"};
  for (const std::string& name : desktop) {
    kit::PngOptions o;
    struct stat st;
    ASSERT_EQ(0, stat((pics / name).c_str(), &st));
    o.texts = {{"Thumb::URI", uriOf(name)}, {"Thumb::MTime", std::to_string((long long)st.st_mtime)}};
    const fs::path entry = entryOf("large", name);
    fs::create_directories(entry.parent_path());
    ASSERT_TRUE(kit::WriteBytes(entry.string(), kit::PngBytes(kit::PhotoLike(256, 171, 3), o)));
  }
  const Result r = Run({"show", pics.string(), "--json", "-q", "--timeout", "120"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::map<std::string, bool> listed = Listed(r.out);
  ASSERT_EQ(7u, listed.size()) << r.out;
  for (const auto& [name, bThumbnail] : listed) EXPECT_TRUE(bThumbnail) << name << ": no thumbnail";
  // The thumbnail log names each file the desktop served.
  std::istringstream log(Slurp(m_dir / "log" / "QDThumb.log"));
  std::set<std::string> served;
  for (std::string line; std::getline(log, line);) {
    const size_t at = line.find("desktop thumbnail used for ");
    if (at != std::string::npos) served.insert(line.substr(line.find_last_of("\\/") + 1));
  }
  EXPECT_EQ(std::set<std::string>(desktop.begin(), desktop.end()), served);
  for (const std::string& name : desktop)
    EXPECT_FALSE(fs::exists(entryOf("normal", name))) << name << " came from the desktop: nothing to write";
  for (const char* name : {"photo-0002.tif", "photo-0003.jpg", "photo-0004.png", "photo-0005.tif"}) {
    SCOPED_TRACE(name);
    const fs::path entry = entryOf("normal", name);
    ASSERT_TRUE(fs::exists(entry)) << "the render leaves its entry for the desktop";
    const kit::PngFacts facts = kit::PngFactsOf(kit::ReadBytes(entry.string()));
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(128, std::max(facts.w, facts.h));
    std::map<std::string, std::string> tags;
    for (const auto& t : facts.texts) tags[t.key] = t.text;
    EXPECT_EQ(uriOf(name), tags["Thumb::URI"]);
    EXPECT_EQ(std::to_string(fs::file_size(pics / name)), tags["Thumb::Size"]);
  }
}

// Files no one here wrote: the pictures and documents Debian ships in
// /usr/share/doc, copied into one folder. Every one the catalogue supports
// is listed, and nothing else.
TEST_F(QdhostTest, ShowListsEverySupportedFileOfRealDocuments) {
  const fs::path folder = m_dir / "real";
  fs::create_directories(folder);
  std::set<std::string> supported;
  std::error_code ec;
  size_t copied = 0;
  for (auto it = fs::recursive_directory_iterator("/usr/share/doc", fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator() && copied < 60; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->file_size(ec) > 8u << 20) continue;
    const std::string name = it->path().filename().string();
    const std::string ext = it->path().extension().string();
    static const std::set<std::string> kWanted = {".pdf", ".png", ".jpg", ".gif", ".svg", ".html", ".txt", ".bmp", ".tif"};
    if (!kWanted.count(ext) || name[0] == '.' || fs::exists(folder / name)) continue;
    fs::copy_file(it->path(), folder / name, ec);
    if (ec) continue;
    ++copied;
    if (IsSupportFormat(name.c_str()) != 0) supported.insert(name);
  }
  if (supported.empty()) GTEST_SKIP() << "no documents under /usr/share/doc";
  const Result r = Run({"show", folder.string(), "--json", "--quiet", "--timeout", "300"});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::set<std::string> listed;
  for (const auto& [name, thumb] : Listed(r.out)) listed.insert(name);
  EXPECT_EQ(listed, supported);
}

// A damaged catalogue beside the safety copy that holds the user's last
// change, as a user meets it: the next run lists its folder, the change is
// in the catalogue and in both copies afterwards, and the damaged file is
// kept aside once.
TEST_F(QdhostTest, DamagedCatalogueBesideItsSafetyCopyKeepsTheUserLastChange) {
  const fs::path wrongSchema = fs::path(QDHOST_EXE).parent_path() / "Thumbnail.mdb";  // SQLite, not a catalogue
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"zero bytes", [](const fs::path& p) { std::ofstream(p, std::ios::trunc); }},
      {"random bytes",
       [](const fs::path& p) {
         std::ofstream out(p, std::ios::binary | std::ios::trunc);
         unsigned n = 7;
         for (int i = 0; i < 20000; ++i) out.put((char)((n = n * 1103515245u + 12345u) >> 16));
       }},
      {"wrong schema", [&](const fs::path& p) { fs::copy_file(wrongSchema, p, fs::copy_options::overwrite_existing); }},
      {"a directory",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directories(p);
       }},
      {"a dangling link",
       [this](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(m_dir / "nowhere.mdb", p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(fs::path(m_drive.Root('C')));
    fs::create_directories(fs::path(m_drive.Root('C')));
    const fs::path changed = m_dir / "UserChangeFolder", later = m_dir / "LaterFolder";
    for (const fs::path& dir : {changed, later}) {
      fs::create_directories(dir);
      std::ofstream(dir / "note.txt") << "a catalogued file";
    }
    ASSERT_EQ(Run({"show", later.string(), "-q"}).rc, 0);
    ASSERT_EQ(Run({"show", changed.string(), "-q"}).rc, 0);
    // QD70.bak alone holds the change: the second copy is an older state.
    ASSERT_NE(Slurp(DataDir() / "QD70.bak").find("UserChangeFolder"), std::string::npos);
    fs::copy_file(DataDir() / "QD70.bak", m_dir / "bak-with-change");
    fs::remove(DataDir() / "QD70_bak.mdb");
    c.damage(DataDir() / "QD70.mdb");

    const Result r = Run({"show", later.string(), "--json", "-q"});

    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Listed(r.out).count("note.txt"), 1u) << r.out;
    for (const char* copy : {"QD70.mdb", "QD70.bak", "QD70_bak.mdb"})
      EXPECT_NE(Slurp(DataDir() / copy).find("UserChangeFolder"), std::string::npos) << copy;
    size_t aside = 0;
    for (const auto& entry : fs::directory_iterator(DataDir()))
      aside += entry.path().filename().string().rfind("QD70.mdb.damaged-", 0) == 0;
    EXPECT_EQ(aside, 1u);
    const std::string log = Slurp(m_dir / "log" / "QDDB.log");
    EXPECT_NE(log.find("moved aside as C:\\Quilldesk\\Data\\QD70.mdb.damaged-"), std::string::npos) << log;
    fs::remove(m_dir / "bak-with-change");
  }
}

// Catalogues and caches that cannot be written still show thumbnails; a
// read-only data directory works through the per-user working directory.
TEST_F(QdhostTest, ReadOnlyCatalogueOrCacheStillGivesThumbnails) {
  const fs::path sample = m_dir / "sample";
  fs::create_directories(sample);
  std::string error;
  ASSERT_TRUE(WriteSampleFolder(sample.string(), error)) << error;
  std::set<std::string> renderable;
  for (const SampleFile& f : SampleFiles())
    if (f.bRenderable) renderable.insert(f.strName);
  struct Case {
    const char* name;
    std::vector<const char*> removed;  // data files removed before the run
    const char* readOnly;              // made read-only: a data file, or "" for the data directory
    const char* log;                   // what the log says
  } cases[] = {
      {"read-only QD70.mdb", {"Thumbnail.mdb", "Thumbnail.bak"}, "QD70.mdb", "cannot be written, used read-only"},
      {"read-only Thumbnail.mdb", {}, "Thumbnail.mdb", "thumbnails are shown but not stored"},
      {"read-only data directory", {"Thumbnail.mdb", "Thumbnail.bak"}, "", "working copies go to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UndoReadOnly();
    fs::remove_all(fs::path(m_drive.Root('C')));
    fs::remove_all(m_dir / "log");
    fs::create_directories(fs::path(m_drive.Root('C')));
    ASSERT_EQ(Run({"show", sample.string(), "-q"}).rc, 0);
    for (const char* name : c.removed) fs::remove(DataDir() / name);
    const fs::path target = *c.readOnly ? DataDir() / c.readOnly : DataDir();
    if (!MakeReadOnly(target)) GTEST_SKIP() << "this machine cannot make a file read-only";
    const std::string before = *c.readOnly ? Slurp(target) : std::string();

    const Result r = Run({"show", sample.string(), "--json", "-q", "--timeout", "120"});

    ASSERT_EQ(r.rc, 0) << r.err;
    const std::map<std::string, bool> listed = Listed(r.out);
    for (const std::string& name : renderable)
      EXPECT_TRUE(listed.count(name) && listed.at(name)) << name << ": no thumbnail";
    if (*c.readOnly) {
      EXPECT_EQ(Slurp(target), before) << "the read-only file was changed";
    }
    const std::string logs = Slurp(m_dir / "log" / "QDDB.log") + Slurp(m_dir / "log" / "QDThumb.log");
    EXPECT_NE(logs.find(c.log), std::string::npos) << "the log says " << c.log;
  }
  EXPECT_TRUE(fs::is_regular_file(fs::path(m_drive.CacheHome()) / "quilldesk" / "ReadOnlyWork" / "QD70.mdb"));
}

// recorders: the drives of a crafted CD-ROM file with their letters, as a
// person checks a burner set-up; backup-info on a drive with no backups.
TEST_F(QdhostTest, RecordersAndBackupInfo) {
  const fs::path info = m_dir / "cdrom-info";
  std::ofstream(info) << "drive name:\tsr1\tsr0\ndrive speed:\t8\t48\nCan write CD-R:\t0\t1\n"
                         "Can write DVD-R:\t0\t1\n";
  const std::vector<std::string> env = {"QDDB_CDROM_INFO=" + info.string(), "QDDB_RECORDERS=R=/dev/sr0"};
  Result text = Run({"recorders"}, env);
  ASSERT_EQ(text.rc, 0) << text.err;
  EXPECT_EQ(text.out, "/dev/sr1\treader\tno letter\tnot a recorder\n/dev/sr0\tDVD writer\tR:\trecorder\n");
  Result json = Run({"recorders", "--json"}, env);
  ASSERT_EQ(json.rc, 0) << json.err;
  EXPECT_NE(json.out.find("\"letter\": \"R\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"letter\": null"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.back(), '\n');
  Result none = Run({"recorders"}, {"QDDB_CDROM_INFO=" + (m_dir / "missing").string()});
  EXPECT_EQ(none.rc, 0);
  EXPECT_NE(none.out.find("no optical drives"), std::string::npos) << none.out;

  const std::vector<std::string> shares = {"QDDB_SHARES=" + (m_dir / "shares.ini").string()};
  Result info0 = Run({"backup-info", "--json"}, shares);
  ASSERT_EQ(info0.rc, 0) << info0.err;
  EXPECT_EQ(info0.out, "{\n  \"answer\": 0,\n  \"recorded\": false,\n  \"tree\": []\n}\n");
  Result text0 = Run({"backup-info"}, shares);
  ASSERT_EQ(text0.rc, 0) << text0.err;
  EXPECT_EQ(text0.out, "no backup is recorded\n");
}

}  // namespace
}  // namespace qdhost
