// Tests of the folded-name lookup of large directories: whatever changes a
// directory by any road (plain system calls here, as another process would
// make them), a lookup answers as a fresh read of the directory would, also
// when the path comes to lead to another directory, and in a forked child.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "platform/base/CaseFold.h"
#include "platform/win32/FileHandle.h"
#include "platform/win32/FoldedNames.h"
#include "platform/win32/KernelObject.h"
#include "platform/win32/LastError.h"
#include "testsupport/TempDrive.h"

namespace {

namespace fs = std::filesystem;
using qd::test::TempDrive;
using qd::win32::FindFoldedName;

// Enough entries that the directory's names are kept.
constexpr int kLarge = 300;

void Touch(const std::string& path) { TempDrive::WriteHostFile(path, ""); }

void Fill(const std::string& dir, int n, const char* prefix = "page") {
  fs::create_directories(dir);
  for (int i = 0; i < n; ++i) Touch(dir + "/" + prefix + std::to_string(i) + ".ano");
}

// What a read of the directory right now says.
std::string Expected(const std::string& dir, const std::string& name) {
  std::string best;
  const std::string folded = qd::FoldCase(name);
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string entryName = entry.path().filename().string();
    if (qd::FoldCase(entryName) == folded && (best.empty() || entryName < best)) best = entryName;
  }
  return best;
}

std::string Lookup(const std::string& dir, const std::string& name) {
  std::string found;
  return FindFoldedName(dir, name, found) ? found : std::string();
}

TEST(FoldedNames, ALargeDirectoryIsKeptAndFollowsEveryChange) {
  TempDrive drive;
  const std::string dir = drive.Root() + "/Work";
  Fill(dir, kLarge);
  const size_t before = qd::win32::KeptFoldedDirectories();
  EXPECT_EQ(Lookup(dir, "PAGE7.ANO"), "page7.ano");
  EXPECT_EQ(qd::win32::KeptFoldedDirectories(), before + 1);

  // Made, renamed and removed behind the lookup's back.
  Touch(dir + "/Invoice.TIF");
  EXPECT_EQ(Lookup(dir, "invoice.tif"), "Invoice.TIF");
  ASSERT_EQ(std::rename((dir + "/Invoice.TIF").c_str(), (dir + "/Letter.tif").c_str()), 0);
  EXPECT_EQ(Lookup(dir, "INVOICE.TIF"), "");
  EXPECT_EQ(Lookup(dir, "letter.TIF"), "Letter.tif");
  ASSERT_EQ(unlink((dir + "/page7.ano").c_str()), 0);
  EXPECT_EQ(Lookup(dir, "Page7.ano"), "");
  // Two spellings: the smallest by bytes answers, as a read would choose.
  Touch(dir + "/scan.JPG");
  Touch(dir + "/Scan.jpg");
  EXPECT_EQ(Lookup(dir, "SCAN.jpg"), "Scan.jpg");
  ASSERT_EQ(unlink((dir + "/Scan.jpg").c_str()), 0);
  EXPECT_EQ(Lookup(dir, "SCAN.jpg"), "scan.JPG");
  // Moved in from another directory, and out of it.
  Touch(drive.Root() + "/Elsewhere.pdf");
  ASSERT_EQ(std::rename((drive.Root() + "/Elsewhere.pdf").c_str(), (dir + "/Elsewhere.pdf").c_str()), 0);
  EXPECT_EQ(Lookup(dir, "elsewhere.PDF"), "Elsewhere.pdf");
  ASSERT_EQ(std::rename((dir + "/page8.ano").c_str(), (drive.Root() + "/page8.ano").c_str()), 0);
  EXPECT_EQ(Lookup(dir, "PAGE8.ANO"), "");
}

TEST(FoldedNames, RandomChangesAnswerAsAFreshReadWould) {
  TempDrive drive;
  const std::string dir = drive.Root() + "/Work";
  Fill(dir, kLarge);
  const char* spellings[] = {"a.txt", "A.txt", "a.TXT", "b.txt", "B.TXT", "ä.txt", "Ä.TXT"};
  std::mt19937 random(20261226);
  for (int step = 0; step < 400; ++step) {
    const std::string name = spellings[random() % std::size(spellings)];
    const std::string other = spellings[random() % std::size(spellings)];
    switch (random() % 3) {
      case 0: Touch(dir + "/" + name); break;
      case 1: unlink((dir + "/" + name).c_str()); break;
      default: std::rename((dir + "/" + name).c_str(), (dir + "/" + other).c_str()); break;
    }
    for (const char* probe : {"A.TXT", "b.Txt", "Ä.txt"})
      ASSERT_EQ(Lookup(dir, probe), Expected(dir, probe)) << "step " << step << ", probe " << probe;
  }
}

TEST(FoldedNames, APathLeadingToAnotherDirectoryIsReadAgain) {
  TempDrive drive;
  const std::string dir = drive.Root() + "/Work";
  Fill(dir, kLarge, "old");
  EXPECT_EQ(Lookup(dir, "OLD1.ANO"), "old1.ano");
  // The directory moved away and another took its path.
  ASSERT_EQ(std::rename(dir.c_str(), (drive.Root() + "/Moved").c_str()), 0);
  Fill(dir, kLarge, "new");
  EXPECT_EQ(Lookup(dir, "OLD1.ANO"), "");
  EXPECT_EQ(Lookup(dir, "NEW1.ANO"), "new1.ano");
  // The moved one is still the same directory under its new path.
  EXPECT_EQ(Lookup(drive.Root() + "/Moved", "Old2.ano"), "old2.ano");
  // Removed and made again.
  fs::remove_all(dir);
  Fill(dir, kLarge, "third");
  EXPECT_EQ(Lookup(dir, "NEW1.ANO"), "");
  EXPECT_EQ(Lookup(dir, "THIRD1.ANO"), "third1.ano");
  // A link turned to another directory.
  const std::string link = drive.Root() + "/Link";
  ASSERT_EQ(symlink((drive.Root() + "/Moved").c_str(), link.c_str()), 0);
  EXPECT_EQ(Lookup(link, "OLD3.ANO"), "old3.ano");
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
  EXPECT_EQ(Lookup(link, "OLD3.ANO"), "");
  EXPECT_EQ(Lookup(link, "THIRD3.ANO"), "third3.ano");
}

TEST(FoldedNames, AForkedChildAndItsParentBothSeeEachOthersChanges) {
  TempDrive drive;
  const std::string dir = drive.Root() + "/Work";
  Fill(dir, kLarge);
  ASSERT_EQ(Lookup(dir, "PAGE1.ANO"), "page1.ano");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child shares the parent's event queue: it must read for itself
    // and leave the queue to the parent.
    Touch(dir + "/Child.txt");
    const bool ok = Lookup(dir, "CHILD.TXT") == "Child.txt" && Lookup(dir, "PAGE2.ANO") == "page2.ano";
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Lookup(dir, "child.TXT"), "Child.txt");
}

TEST(FoldedNames, CreatingUnderAnotherCaseInALargeDirectoryOpensTheFileThere) {
  TempDrive drive;
  Fill(drive.Root() + "/Work", kLarge);
  HANDLE h = CreateFile("C:\\WORK\\PAGE5.ANO", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  // Another process adds a file; a create under another case finds it.
  Touch(drive.Root() + "/Work/Note.wav");
  h = CreateFile("C:\\Work\\NOTE.WAV", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_EQ(std::distance(fs::directory_iterator(drive.Root() + "/Work"), fs::directory_iterator()), kLarge + 1);
}

}  // namespace
