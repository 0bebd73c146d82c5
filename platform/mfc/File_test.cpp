// CFile on a temporary directory (through a test resolver and through the
// drive map), CMemFile's growth and fixed buffers, and an archive written to
// a real file and read back; special files refused.
#include "platform/mfc/File.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/mfc/Archive.h"
#include "platform/mfc/Map.h"
#include "testsupport/SpecialFiles.h"

namespace {

std::string g_root;  // host directory behind the test drive Q:

// Q:\a\b -> <g_root>/a/b; anything else is unmapped.
bool TestResolver(const std::string& winPath, std::string& hostPath) {
  hostPath.clear();
  if (winPath.size() < 3 || (winPath[0] != 'Q' && winPath[0] != 'q') || winPath[1] != ':' || winPath[2] != '\\') {
    return false;
  }
  hostPath = g_root + "/" + winPath.substr(3);
  for (char& c : hostPath) {
    if (c == '\\') c = '/';
  }
  return true;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qd_file_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    g_root = tmpl;
    m_pfnOld = qd::mfc::SetFilePathResolver(&TestResolver);
  }
  void TearDown() override {
    qd::mfc::SetFilePathResolver(m_pfnOld);
    std::filesystem::remove_all(g_root);
  }
  static std::string Host(const char* name) { return g_root + "/" + name; }

  qd::mfc::HostPathResolver m_pfnOld = nullptr;
};

TEST_F(FileTest, OpenFailuresFillTheException) {
  mkdir(Host("dir").c_str(), 0755);
  struct Case { const char* path; UINT flags; int cause; LONG os; };
  const Case cases[] = {
      {"Q:\\missing.bin", CFile::modeRead, CFileException::fileNotFound, 2},
      {"Q:\\nodir\\a.bin", CFile::modeCreate | CFile::modeWrite, CFileException::badPath, 3},
      {"Q:\\nodir\\a.bin", CFile::modeRead, CFileException::badPath, 3},
      {"Q:\\dir", CFile::modeRead, CFileException::accessDenied, 5},
      {"X:\\unmapped.bin", CFile::modeRead, CFileException::badPath, 3},
      {"", CFile::modeRead, CFileException::badPath, 3},
      {"Q:\\x.bin", CFile::modeCreate | 3, CFileException::generic, 87},
  };
  for (const Case& c : cases) {
    CFile file;
    CFileException e;
    EXPECT_FALSE(file.Open(c.path, c.flags, &e)) << c.path;
    EXPECT_EQ(c.cause, e.m_cause) << c.path;
    EXPECT_EQ(c.os, e.m_lOsError) << c.path;
    EXPECT_EQ(c.path, e.m_strFileName);
    EXPECT_FALSE(file.IsOpen());
  }
  CFile file;
  EXPECT_FALSE(file.Open("Q:\\missing.bin", CFile::modeRead));  // no out value needed
  try {
    CFile thrower("Q:\\missing.bin", CFile::modeRead);
    FAIL();
  } catch (CFileException* e) {
    EXPECT_EQ(CFileException::fileNotFound, e->m_cause);
    e->Delete();
  }
}

// A FIFO without a writer or reader, a socket, a device and links to them
// are refused as a directory is (access denied), without being opened or
// waited on, in every mode, and stay what they were.
TEST_F(FileTest, SpecialFilesAreRefusedAsDeniedWithoutBeingOpened) {
  qd::test::SpecialFiles specials(g_root, "bin");
  qd::test::OpenRecorder opens;
  qd::test::WithinSeconds(20, "CFile::Open on special files", [&] {
    for (const qd::test::SpecialFiles::Entry& e : specials.Entries()) {
      for (UINT flags : {(UINT)CFile::modeRead, (UINT)CFile::modeWrite, (UINT)CFile::modeReadWrite,
                         (UINT)(CFile::modeCreate | CFile::modeWrite)}) {
        CFile file;
        CFileException ex;
        EXPECT_FALSE(file.Open(("Q:\\" + e.strName).c_str(), flags, &ex)) << e.pszKind << " " << flags;
        EXPECT_EQ(CFileException::accessDenied, ex.m_cause) << e.pszKind << " " << flags;
        EXPECT_EQ(5, ex.m_lOsError) << e.pszKind << " " << flags;
      }
    }
  });
  EXPECT_EQ(opens.FirstOpened(specials.Paths()), "");
  struct stat st;
  ASSERT_EQ(0, lstat(Host("fifo.bin").c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FileTest, WriteSeekReadAndLength) {
  {
    CFile file("Q:\\data.bin", CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone);
    EXPECT_EQ("data.bin", file.GetFileName());
    EXPECT_EQ("data", file.GetFileTitle());
    EXPECT_EQ("Q:\\data.bin", file.GetFilePath());
    file.Write("hello world", 11);
    EXPECT_EQ(11u, file.GetLength());
    EXPECT_EQ(11u, file.GetPosition());
    EXPECT_EQ(6u, file.Seek(6, CFile::begin));
    char buf[16] = {};
    EXPECT_EQ(5u, file.Read(buf, sizeof buf));  // short only at the end
    EXPECT_STREQ("world", buf);
    EXPECT_EQ(0u, file.Read(buf, sizeof buf));
    EXPECT_EQ(9u, file.Seek(-2, CFile::end));
    EXPECT_EQ(10u, file.Seek(1, CFile::current));
    try {
      file.Seek(-100, CFile::current);
      FAIL();
    } catch (CFileException* e) {
      EXPECT_EQ(CFileException::badSeek, e->m_cause);
      e->Delete();
    }
    file.SetLength(5);
    EXPECT_EQ(5u, file.GetLength());
    file.Flush();
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    file.Close();  // closing twice is harmless
  }
  {
    // modeNoTruncate keeps the content; plain modeCreate empties it.
    CFile file("Q:\\data.bin", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeRead);
    EXPECT_EQ(5u, file.GetLength());
  }
  {
    CFile file("Q:\\data.bin", CFile::modeCreate | CFile::modeWrite);
    EXPECT_EQ(0u, file.GetLength());
    try {
      char c;
      file.Read(&c, 1);  // opened for writing only
      FAIL();
    } catch (CFileException* e) {
      e->Delete();
    }
  }
}

TEST_F(FileTest, RenameNeverReplacesAndRemoveReportsMissing) {
  for (const char* name : {"a.txt", "b.txt"}) {
    CFile f(CString("Q:\\") + name, CFile::modeCreate | CFile::modeWrite);
    f.Write(name, 1);
  }
  try {
    CFile::Rename("Q:\\a.txt", "Q:\\b.txt");
    FAIL();
  } catch (CFileException* e) {
    EXPECT_EQ(CFileException::accessDenied, e->m_cause);  // ERROR_FILE_EXISTS
    e->Delete();
  }
  struct stat st;
  EXPECT_EQ(0, stat(Host("a.txt").c_str(), &st));
  CFile::Rename("Q:\\a.txt", "Q:\\c.txt");
  EXPECT_NE(0, stat(Host("a.txt").c_str(), &st));
  EXPECT_EQ(0, stat(Host("c.txt").c_str(), &st));
  CFile::Remove("Q:\\c.txt");
  try {
    CFile::Remove("Q:\\c.txt");
    FAIL();
  } catch (CFileException* e) {
    EXPECT_EQ(CFileException::fileNotFound, e->m_cause);
    e->Delete();
  }
}

TEST_F(FileTest, ArchiveThroughARealFile) {
  CMapStringToString map;
  map.SetAt("a.tif", "x");
  {
    CFile file("Q:\\QDBackup.attr", CFile::modeCreate | CFile::modeWrite);
    char buffer[4096];
    CArchive ar(&file, CArchive::store, sizeof buffer, buffer);
    map.Serialize(ar);
    ar.Close();
    file.Close();
  }
  CFile file("Q:\\QDBackup.attr", CFile::modeRead);
  EXPECT_EQ(2u + 6 + 2, file.GetLength());
  CArchive ar(&file, CArchive::load);
  EXPECT_EQ("Q:\\QDBackup.attr", ar.m_strFileName);
  CMapStringToString back;
  back.Serialize(ar);
  CString v;
  EXPECT_TRUE(back.Lookup("a.tif", v));
  EXPECT_EQ("x", v);
  try {
    DWORD more;
    ar >> more;
    FAIL();
  } catch (CArchiveException* e) {
    EXPECT_EQ(CArchiveException::endOfFile, e->m_cause);
    EXPECT_EQ("Q:\\QDBackup.attr", e->m_strFileName);  // the exception names the file
    e->Delete();
  }
}

TEST(FileDriveMap, DefaultResolverUsesTheDriveMap) {
  char tmpl[] = "/tmp/qd_drive_test_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  std::string root = tmpl;
  setenv("QDDB_DRIVES", ("T=" + root).c_str(), 1);
  {
    CFile file("T:\\Mixed.Bin", CFile::modeCreate | CFile::modeWrite);
    file.Write("z", 1);
  }
  struct stat st;
  EXPECT_EQ(0, stat((root + "/Mixed.Bin").c_str(), &st));
  {
    // Lookup ignores letter case, as on Windows.
    CFile file("T:\\MIXED.BIN", CFile::modeRead);
    EXPECT_EQ(1u, file.GetLength());
  }
  unsetenv("QDDB_DRIVES");
  std::filesystem::remove_all(root);
}

TEST(MemFile, GrowsAndFillsGapsWithZeros) {
  CMemFile file(4);
  file.Write("abc", 3);
  file.Seek(6, CFile::begin);
  file.Write("z", 1);
  ASSERT_EQ(7u, file.GetLength());
  EXPECT_EQ(0, std::memcmp("abc\0\0\0z", file.GetBufferPtr(), 7));
  file.SeekToBegin();
  char buf[10] = {};
  EXPECT_EQ(7u, file.Read(buf, sizeof buf));
  EXPECT_EQ(0u, file.Read(buf, sizeof buf));
  file.SetLength(2);
  EXPECT_EQ(2u, file.GetPosition());
  try {
    file.Seek(-3, CFile::current);
    FAIL();
  } catch (CFileException* e) {
    EXPECT_EQ(CFileException::badSeek, e->m_cause);
    e->Delete();
  }
  try {
    file.Open("Q:\\x", CFile::modeRead);
    FAIL();
  } catch (CNotSupportedException* e) {
    e->Delete();
  }
}

TEST(MemFile, AttachedBuffers) {
  BYTE fixed[4] = {'1', '2', '3', '4'};
  {
    CMemFile file(fixed, sizeof fixed);  // cannot grow
    file.Seek(2, CFile::begin);
    file.Write("xy", 2);
    EXPECT_EQ(0, std::memcmp("12xy", fixed, 4));
    try {
      file.Write("!", 1);
      FAIL();
    } catch (CMemoryException* e) {
      e->Delete();
    }
  }
  BYTE caller[2] = {'a', 'b'};
  CMemFile file(caller, sizeof caller, 16);
  file.SeekToEnd();
  file.Write("cd", 2);  // moves to a buffer of its own
  EXPECT_EQ(0, std::memcmp("ab", caller, 2));
  EXPECT_EQ(4u, file.GetLength());
  BYTE* p = file.Detach();
  ASSERT_NE(nullptr, p);
  EXPECT_NE(caller, p);
  EXPECT_EQ(0, std::memcmp("abcd", p, 4));
  free(p);
  EXPECT_EQ(0u, file.GetLength());
}

}  // namespace
