// The freedesktop.org trash of qdhost: the home trash made on first use,
// info files in the freedesktop.org form, unique names for files of
// one name, the most recent entry found again ignoring letter case, a taken
// path refused on the way back, and the percent-encoding of paths.
#include "host/Trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/TempDrive.h"

namespace qdhost {
namespace {

namespace fs = std::filesystem;

// Runs the trash functions against real files in a temporary directory. The fixture points
// XDG_DATA_HOME into that directory, so the code under test takes its home trash from there and
// not from the user's own. Tests create files under docs, move them with MoveToTrash, and compare
// both the returned TrashEntry and the bytes on disk, with Slurp reading them back. Where the
// order of entries matters, info files are rewritten by hand with fixed dates.
std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The environment belongs to the whole process, so each test saves the variable, replaces it and
// puts it back.
class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* psz = std::getenv("XDG_DATA_HOME");
    if (psz != nullptr) m_strOldData = psz;
    // Kept apart from the string, because a variable set to nothing and one not set at all must be
    // restored differently.
    m_bHadData = psz != nullptr;
    setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    // Only docs is made here; data and its Trash are left for MoveToTrash to create.
    fs::create_directories(m_dir / "docs");
  }
  void TearDown() override {
    if (m_bHadData) {
      setenv("XDG_DATA_HOME", m_strOldData.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
  std::string File(const std::string& name, const std::string& bytes = "data") {
    const fs::path p = m_dir / "docs" / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  fs::path Trash() const { return m_dir / "data" / "Trash"; }

  // Must stay above m_dir: members are initialised in the order they are declared, and m_dir is
  // built from this one.
  qd::test::TempDrive m_drive;
  const fs::path m_dir{m_drive.Base()};
  std::string m_strOldData;
  bool m_bHadData = false;
};

TEST_F(TrashTest, AFileGoesToTheHomeTrashWithItsInfoFile) {
  // The space and the percent sign must stay as they are in the file names but be escaped in the
  // Path line.
  const std::string strPath = File("scan 1%.tif", "one");
  TrashEntry entry;
  std::string error;
  ASSERT_TRUE(MoveToTrash(strPath, entry, error)) << error;
  EXPECT_FALSE(fs::exists(strPath));
  EXPECT_EQ(Trash().string(), entry.strTrashDir);
  EXPECT_EQ("scan 1%.tif", entry.strName);
  EXPECT_EQ("one", Slurp(Trash() / "files" / "scan 1%.tif"));
  const std::string info = Slurp(Trash() / "info" / "scan 1%.tif.trashinfo");
  EXPECT_EQ("[Trash Info]\nPath=" + EncodeTrashPath(strPath) + "\nDeletionDate=" + entry.strDeleted + "\n", info);
  // The space turns into %20 and the percent sign into %25, with the digit 1 left between them.
  EXPECT_NE(std::string::npos, info.find("scan%201%25.tif"));
  // Ten characters of date, the T at index 10 and eight of time make 19.
  ASSERT_EQ(19u, entry.strDeleted.size());
  EXPECT_EQ('T', entry.strDeleted[10]);
  // The trash and its parts are the user's alone.
  for (const fs::path& p : {Trash(), Trash() / "files", Trash() / "info"}) {
    struct stat st;
    ASSERT_EQ(0, stat(p.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777) << p;
  }
}

TEST_F(TrashTest, FilesOfOneNameGetNamesOfTheirOwnAndTheLatestComesBackFirst) {
  std::vector<TrashEntry> entries;
  int nDay = 1;
  // The same path is written again in each round, which works because the move before has emptied
  // it.
  for (const char* pszBytes : {"first", "second", "third"}) {
    const std::string strPath = File("a.tif", pszBytes);
    TrashEntry entry;
    std::string error;
    ASSERT_TRUE(MoveToTrash(strPath, entry, error)) << error;
    // Each on a day of its own (DeletionDate has whole seconds only).
    entry.strDeleted = "2024-01-0" + std::to_string(nDay++) + "T00:00:00";
    std::ofstream(Trash() / "info" / (entry.strName + ".trashinfo"))
        << "[Trash Info]\nPath=" << EncodeTrashPath(strPath) << "\nDeletionDate=" << entry.strDeleted << "\n";
    entries.push_back(entry);
  }
  EXPECT_EQ("a.tif", entries[0].strName);
  EXPECT_EQ("a.2.tif", entries[1].strName);
  EXPECT_EQ("a.3.tif", entries[2].strName);
  // A file in files/ without an info file keeps its name too.
  std::ofstream(Trash() / "files" / "b.tif") << "stray";
  TrashEntry b;
  std::string error;
  ASSERT_TRUE(MoveToTrash(File("b.tif"), b, error)) << error;
  // The info file for b.tif can be created, but the rename meets the stray file; the reservation
  // is dropped and number 2 is used.
  EXPECT_EQ("b.2.tif", b.strName);
  EXPECT_EQ("stray", Slurp(Trash() / "files" / "b.tif"));

  const std::string strDocs = (m_dir / "docs").string();
  TrashEntry found;
  ASSERT_TRUE(FindInTrash(strDocs, "A.TIF", found));
  EXPECT_EQ("a.3.tif", found.strName);
  // The home trash is searched for this directory too, but the recorded directory is docs, so
  // nothing matches until bAnyDirectory lifts that condition.
  EXPECT_FALSE(FindInTrash((m_dir / "other").string(), "a.tif", found));
  EXPECT_TRUE(FindInTrash((m_dir / "other").string(), "a.tif", found, true));
  EXPECT_FALSE(FindInTrash(strDocs, "c.tif", found));
  ASSERT_TRUE(RestoreFromTrash(entries[2], error)) << error;
  EXPECT_EQ("third", Slurp(m_dir / "docs" / "a.tif"));
  EXPECT_FALSE(fs::exists(Trash() / "info" / "a.3.tif.trashinfo"));
  // The path is taken now: the next one stays in the trash.
  ASSERT_TRUE(FindInTrash(strDocs, "a.tif", found));
  // With the third entry restored and its info file gone, 2 January is the latest date left.
  EXPECT_EQ("a.2.tif", found.strName);
  // The restored "third" now holds the path; the refusal must leave the bytes of "second" in the
  // trash.
  EXPECT_FALSE(RestoreFromTrash(found, error));
  EXPECT_NE(std::string::npos, error.find("there already")) << error;
  EXPECT_EQ("second", Slurp(Trash() / "files" / "a.2.tif"));
}

TEST_F(TrashTest, WhatCannotBeTrashedStaysWhereItIs) {
  std::string error;
  TrashEntry entry;
  EXPECT_FALSE(MoveToTrash((m_dir / "docs" / "missing.tif").string(), entry, error));
  EXPECT_NE(std::string::npos, error.find("missing.tif")) << error;
  fs::create_directories(m_dir / "docs" / "sub");
  EXPECT_FALSE(MoveToTrash((m_dir / "docs" / "sub").string(), entry, error));
  // A directory is refused before a trash is chosen, so it has not moved.
  EXPECT_TRUE(fs::exists(m_dir / "docs" / "sub"));
  // An info file that names nothing in files/ is no entry.
  fs::create_directories(Trash() / "info");
  fs::create_directories(Trash() / "files");
  std::ofstream(Trash() / "info" / "ghost.tif.trashinfo")
      << "[Trash Info]\nPath=" << EncodeTrashPath((m_dir / "docs" / "ghost.tif").string()) << "\nDeletionDate=2024-01-01T00:00:00\n";
  // The info file is well formed and its path matches; only the missing files/ghost.tif rules it
  // out.
  EXPECT_FALSE(FindInTrash((m_dir / "docs").string(), "ghost.tif", entry));
}

TEST_F(TrashTest, PathsArePercentEncoded) {
  // Each pair is checked in both directions. The letter in the fourth is two bytes in UTF-8, C3
  // A4, and each byte gets its own escape.
  const struct {
    const char* pszPlain;
    const char* pszEncoded;
  } cases[] = {
      {"/home/u/a.tif", "/home/u/a.tif"},
      {"/home/u/my scan.tif", "/home/u/my%20scan.tif"},
      {"/x/100%.tif", "/x/100%25.tif"},
      {"/x/\xc3\xa4.tif", "/x/%C3%A4.tif"},
      {"/x/a#b?c.tif", "/x/a%23b%3Fc.tif"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.pszEncoded, EncodeTrashPath(c.pszPlain));
    std::string decoded;
    EXPECT_TRUE(DecodeTrashPath(c.pszEncoded, decoded));
    EXPECT_EQ(c.pszPlain, decoded);
  }
  std::string decoded;
  // In turn: no digits, one digit, digits that are not hexadecimal, and an escaped null byte.
  for (const char* pszBad : {"/x/%", "/x/%2", "/x/%zz", "/x/%00"}) EXPECT_FALSE(DecodeTrashPath(pszBad, decoded)) << pszBad;
  // Lowercase digits are accepted on reading, though EncodeTrashPath writes uppercase.
  EXPECT_TRUE(DecodeTrashPath("/x/%c3%a4", decoded));
  EXPECT_EQ("/x/\xc3\xa4", decoded);
}

}  // namespace
}  // namespace qdhost
