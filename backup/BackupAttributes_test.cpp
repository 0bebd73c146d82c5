// The attribute files of a backup set: QDBackup.attr byte for byte (0, 1 and
// 3 entries, each name prefix at its boundaries), a round trip of the bits,
// files of every format, damaged and hostile files (no crash, what was read
// applied), links in the set and in the restored folder, and names no
// Windows path can hold.
#include "backup/BackupAttributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/Win32.h"
#include "testsupport/TempDrive.h"

namespace {

using qd::test::TempDrive;
using Bytes = std::string;

constexpr DWORD kRO = FILE_ATTRIBUTE_READONLY, kHidden = FILE_ATTRIBUTE_HIDDEN, kSystem = FILE_ATTRIBUTE_SYSTEM,
                kArchive = FILE_ATTRIBUTE_ARCHIVE, kNormal = FILE_ATTRIBUTE_NORMAL;

// Shifts and masks fix the byte order whatever the host's is: Le16(0x8001) gives the bytes 01 80.
Bytes Le16(unsigned v) { return Bytes{(char)(v & 0xFF), (char)((v >> 8) & 0xFF)}; }
Bytes Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
// A name with its length prefix, as the class library writes it.
Bytes Name(const std::string& name) {
  // The length picks one of three prefixes: 5 gives 05, 255 gives FF FF 00, and 0x10000 gives FF
  // FF FF 00 00 01 00. The 16-bit form stops below 0xFFFE because the class library uses that
  // value to mark a Unicode string.
  const size_t n = name.size();
  if (n < 0xFF) return Bytes(1, (char)n) + name;
  if (n < 0xFFFE) return Bytes(1, '\xFF') + Le16((unsigned)n) + name;
  return Bytes(1, '\xFF') + Le16(0xFFFF) + Le32((uint32_t)n) + name;
}
// A class met for the first time: the tag 0xFFFF, the schema, the length of the name, then the
// name without a terminator.
const Bytes kNewClass = Le16(0xFFFF) + Le16(1) + Le16(9) + "CAttrData";
// The high bit marks a class and the rest is its index in the archive. The description takes index
// 1 and the first object index 2, so every later CAttrData repeats 0x8001.
const Bytes kOldClass = Le16(0x8001);

class BackupAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(m_drive.Host("C:\\Src"));
    std::filesystem::create_directories(m_drive.Host("C:\\Set\\AttributeFiles"));
  }
  std::string Host(const std::string& win) const { return m_drive.Host(win); }
  void WriteFile(const std::string& win, const std::string& bytes = "x") const {
    TempDrive::WriteHostFile(Host(win), bytes);
  }
  Bytes Attr(const std::string& winDir) const { return TempDrive::ReadHostFile(Host(winDir + "\\QDBackup.attr")); }
  // Save and Load name the same two directories, so a Load acts on the very folder that Save
  // listed.
  static BOOL Save() { return SaveOrLoadAttributes("C:\\Src", "C:\\Set\\AttributeFiles", TRUE); }
  static BOOL Load() { return SaveOrLoadAttributes("C:\\Src", "C:\\Set\\AttributeFiles", FALSE); }
  // Whether this file system keeps user xattrs, so hidden and system stick.
  bool KeepsDosBits() const {
    WriteFile("C:\\probe");
    // The bit is read back as well as set, so a call that reports success without keeping the bit
    // still counts as not kept.
    const bool bKept = SetFileAttributes("C:\\probe", kHidden) && (GetFileAttributes("C:\\probe") & kHidden);
    DeleteFile("C:\\probe");
    return bKept;
  }

  TempDrive m_drive;
};

// Compares whole files where the order is fixed. With three entries the order is the map's own, so
// that file is parsed entry by entry instead.
TEST_F(BackupAttributesTest, BytesOfNoneOneAndThreeEntries) {
  std::filesystem::create_directories(Host("C:\\Src\\Empty"));
  std::filesystem::create_directories(Host("C:\\Src\\One"));
  WriteFile("C:\\Src\\One\\a.tif");
  std::filesystem::create_directories(Host("C:\\Src\\Three"));
  for (const char* name : {"x.tif", "y.jpg", "z.txt"}) WriteFile(std::string("C:\\Src\\Three\\") + name);
  // One file differs from the other two, so a value stored under the wrong name would show.
  ASSERT_TRUE(SetFileAttributes("C:\\Src\\Three\\y.jpg", kRO));
  ASSERT_TRUE(Save());

  EXPECT_EQ(Attr("C:\\Set\\AttributeFiles\\Empty"), Le16(0));
  EXPECT_EQ(Attr("C:\\Set\\AttributeFiles"), Le16(0)) << "a folder holding only folders has no entries";
  EXPECT_EQ(Attr("C:\\Set\\AttributeFiles\\One"), Le16(1) + Name("a.tif") + kNewClass + Le32(kNormal));

  // Three entries in the writer's order: the class described once, first.
  const Bytes three = Attr("C:\\Set\\AttributeFiles\\Three");
  ASSERT_EQ(three.substr(0, 2), Le16(3));
  // Starts behind the 16-bit count. The first entry takes 6 + 15 + 4 = 25 bytes and the next two 6
  // + 2 + 4 = 12 each, so the walk should end at 51.
  size_t at = 2;
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    ASSERT_LT(at, three.size());
    // One byte is enough for the length here, as each name has five characters.
    const size_t len = (unsigned char)three[at];
    const std::string name = three.substr(at + 1, len);
    names.push_back(name);
    at += 1 + len;
    const Bytes& tag = i == 0 ? kNewClass : kOldClass;
    ASSERT_EQ(three.substr(at, tag.size()), tag) << "entry " << i;
    at += tag.size();
    EXPECT_EQ(three.substr(at, 4), Le32(name == "y.jpg" ? kRO : kNormal)) << name;
    at += 4;
  }
  // Ending exactly at the size shows that nothing follows the last entry.
  EXPECT_EQ(at, three.size());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"x.tif", "y.jpg", "z.txt"})) << "z.txt, an uncatalogued format, too";
}

TEST_F(BackupAttributesTest, NamePrefixesAtTheirBoundaries) {
  // Linux names stop at 255 bytes: the longer forms are read below.
  for (size_t n : {1u, 254u, 255u}) {
    SCOPED_TRACE(n);
    // The previous round's file must go, or the count would no longer be 1.
    std::filesystem::remove_all(Host("C:\\Src"));
    // The length includes the extension: 254 gives 250 letters and ".tif", while 1 is too short
    // for one and stays a single letter.
    const std::string name = std::string(n - (n > 4 ? 4 : 0), 'n') + (n > 4 ? ".tif" : "");
    WriteFile("C:\\Src\\" + name);
    ASSERT_TRUE(Save());
    EXPECT_EQ(Attr("C:\\Set\\AttributeFiles"), Le16(1) + Name(name) + kNewClass + Le32(kNormal));
    // Checks the helper itself, since the line above would not notice an error shared by Name and
    // the writer.
    EXPECT_EQ(Name(name)[0], n < 255 ? (char)n : '\xFF');
  }
  // Reading: the 16-bit form (300 bytes) and the 32-bit form, then an entry
  // that applies, so each long name was read to its end.
  WriteFile("C:\\Src\\last.tif");
  // The two long names match no file in the folder, so last.tif alone can show a result. Only the
  // first entry describes the class.
  const Bytes file = Le16(3) + Name(std::string(300, 'L')) + kNewClass + Le32(kRO) +
                     Name(std::string(0x10000, 'M')) + kOldClass + Le32(kRO) + Name("last.tif") + kOldClass +
                     Le32(kRO);
  // 300 is 0x012C, so its low byte 2C comes first after the FF marker.
  ASSERT_EQ(Name(std::string(300, 'L')).substr(0, 3), Bytes("\xFF\x2C\x01", 3));
  WriteFile("C:\\Set\\AttributeFiles\\QDBackup.attr", file);
  ASSERT_TRUE(Load());
  EXPECT_NE(GetFileAttributes("C:\\Src\\last.tif") & kRO, 0u);
}

// Gives every file bits that differ from the stored ones before loading, so a Load that did
// nothing could not pass.
TEST_F(BackupAttributesTest, ARoundTripKeepsTheBits) {
  std::filesystem::create_directories(Host("C:\\Src\\Sub"));
  WriteFile("C:\\Src\\ro.tif");
  WriteFile("C:\\Src\\hidden.jpg");
  WriteFile("C:\\Src\\Sub\\plain.pdf");
  ASSERT_TRUE(SetFileAttributes("C:\\Src\\ro.tif", kRO));
  // Asked before Save; the probe lies beside C:\Src, not in it, and so never enters the map.
  const bool bDos = KeepsDosBits();
  if (bDos) {
    ASSERT_TRUE(SetFileAttributes("C:\\Src\\hidden.jpg", kHidden | kArchive));
  }
  ASSERT_TRUE(Save());
  // The restore finds the files with other bits, and gets the stored back.
  ASSERT_TRUE(SetFileAttributes("C:\\Src\\ro.tif", kNormal));
  ASSERT_TRUE(SetFileAttributes("C:\\Src\\hidden.jpg", kRO));
  ASSERT_TRUE(SetFileAttributes("C:\\Src\\Sub\\plain.pdf", kRO));
  ASSERT_TRUE(Load());
  EXPECT_EQ(GetFileAttributes("C:\\Src\\ro.tif"), kRO);
  // The stored normal bit is not among the applied bits, which leaves 0; Walk then sets the file
  // to normal, and that clears the read-only bit.
  EXPECT_EQ(GetFileAttributes("C:\\Src\\Sub\\plain.pdf"), kNormal);
  // The skip leaves the test at once, so it has to stand after the checks that hold on every file
  // system.
  if (!bDos) GTEST_SKIP() << "hidden not checked: this file system keeps no user xattrs";
  // Equality also shows that the read-only bit set before the load is gone.
  EXPECT_EQ(GetFileAttributes("C:\\Src\\hidden.jpg"), kHidden | kArchive);
}

TEST_F(BackupAttributesTest, FailuresAreFalse) {
  EXPECT_FALSE(SaveOrLoadAttributes("", "C:\\Set\\AttributeFiles", TRUE));
  EXPECT_FALSE(SaveOrLoadAttributes("C:\\Src", "", FALSE));
  // A missing attribute file, here or in any directory below.
  EXPECT_FALSE(Load());
  ASSERT_TRUE(Save());
  // The folder is newer than the set, so the walk enters it, finds no attribute directory for it
  // and fails the whole load.
  std::filesystem::create_directories(Host("C:\\Src\\Later"));
  EXPECT_FALSE(Load());
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\Set\\AttributeFiles\\Later"))) << "a load made a directory in the set";
  // A path past 520 bytes.
  std::string deep = Host("C:\\Src");
  // Each level adds 101 bytes. The attribute path starts at 21, so the fifth level would reach 21
  // + 505 = 526 and is refused, while the source path there is still 511.
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(100, 'd');
  std::filesystem::create_directories(deep);
  EXPECT_FALSE(Save());
  // An attribute directory that cannot be made: a file in its place.
  std::filesystem::remove_all(Host("C:\\Src"));
  std::filesystem::create_directories(Host("C:\\Src"));
  WriteFile("C:\\Blocked");
  EXPECT_FALSE(SaveOrLoadAttributes("C:\\Src", "C:\\Blocked\\Attr", TRUE));
}

// Feeds Load a series of files and expects TRUE for each: damage ends the reading but is no
// failure. The check looks at a.tif, which must be read-only exactly when its entry was read in
// full.
TEST_F(BackupAttributesTest, DamagedFilesApplyWhatWasRead) {
  WriteFile("C:\\Src\\a.tif");
  WriteFile("C:\\Src\\b.tif");
  // This entry takes 6 + 15 + 4 = 25 bytes. With the count before it, a cut at 27 bytes or later
  // leaves a.tif complete, and the 12 bytes of b.tif bring the good file to 39.
  const Bytes first = Name("a.tif") + kNewClass + Le32(kRO);
  const Bytes good = Le16(2) + first + Name("b.tif") + kOldClass + Le32(kRO);
  struct Case {
    std::string what;
    Bytes bytes;
    // Whether a.tif ends up read-only; the result for b.tif is not compared.
    bool bFirstApplied;
  };
  // The back-reference names index 2, the object of a.tif: the read stops before b.tif is put in
  // the map, so the record keeps one owner. The null object leaves b.tif without attributes and
  // the reading goes on. In the repeated name the later record, read-only, replaces the normal
  // one.
  std::vector<Case> cases = {
      {"empty", "", false},
      {"count 0xFFFFFFFF and ten bytes", Le16(0xFFFF) + Le32(0xFFFFFFFF) + Bytes(10, '\x01'), false},
      {"a name length past the end", Le16(1) + Bytes("\xFF\xF0\xFF", 3) + "short", false},
      {"a 32-bit name length past the end", Le16(1) + Bytes("\xFF\xFF\xFF", 3) + Le32(0xFFFFFFF0) + "x", false},
      {"another class", Le16(1) + Name("a.tif") + Le16(0xFFFF) + Le16(1) + Le16(14) + "CMapStringToOb" + Le16(0),
       false},
      {"a class no one knows", Le16(1) + Name("a.tif") + Le16(0xFFFF) + Le16(1) + Le16(9) + "CAttrDatX" + Le32(1),
       false},
      {"a back-reference", Le16(2) + first + Name("b.tif") + Le16(2), true},
      {"a class index never given", Le16(1) + Name("a.tif") + Le16(0x8005) + Le32(kRO), false},
      {"one name twice, the later kept", Le16(2) + Name("a.tif") + kNewClass + Le32(kNormal) + first, true},
      {"a null object", Le16(2) + Name("b.tif") + Le16(0) + first, true},
      {"schema 7, versionable", Le16(1) + Name("a.tif") + Le16(0xFFFF) + Le16(7) + Le16(9) + "CAttrData" + Le32(kRO),
       true},
  };
  // Cut inside every entry: after each byte of the good file.
  for (size_t n = 1; n < good.size(); ++n)
    cases.push_back({"cut after " + std::to_string(n) + " bytes", good.substr(0, n), n >= 2 + first.size()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files go back to normal first, or a read-only bit from an earlier case would pass for a
    // result of this one.
    ASSERT_TRUE(SetFileAttributes("C:\\Src\\a.tif", kNormal));
    ASSERT_TRUE(SetFileAttributes("C:\\Src\\b.tif", kNormal));
    WriteFile("C:\\Set\\AttributeFiles\\QDBackup.attr", c.bytes);
    EXPECT_TRUE(Load());
    EXPECT_EQ(GetFileAttributes("C:\\Src\\a.tif"), c.bFirstApplied ? kRO : kNormal);
    EXPECT_EQ(TempDrive::ReadHostFile(Host("C:\\Set\\AttributeFiles\\QDBackup.attr")), c.bytes) << "the set changed";
  }
}

// Stores all 32 bits set, among them directory and device, which Walk must mask out before it sets
// anything.
TEST_F(BackupAttributesTest, OnlyTheFourBitsAreApplied) {
  WriteFile("C:\\Src\\a.tif");
  WriteFile("C:\\Set\\AttributeFiles\\QDBackup.attr",
            Le16(1) + Name("a.tif") + kNewClass + Le32(0xFFFFFFFF));
  ASSERT_TRUE(Load());
  const DWORD dw = GetFileAttributes("C:\\Src\\a.tif");
  EXPECT_EQ(dw & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_TEMPORARY), 0u);
  // Read-only is checked on every file system, the full set of four only where hidden and system
  // can be kept.
  EXPECT_NE(dw & kRO, 0u);
  if (KeepsDosBits()) {
    EXPECT_EQ(dw, kRO | kHidden | kSystem | kArchive);
  }
}

TEST_F(BackupAttributesTest, LinksAreNeitherFollowedNorWrittenThrough) {
  const std::string outside = Host("C:\\Outside\\target.tif");
  TempDrive::WriteHostFile(outside, "precious");
  ASSERT_EQ(::symlink(outside.c_str(), Host("C:\\Src\\alias.tif").c_str()), 0);
  // The entry names the link itself and asks for read-only, so a load that followed the link would
  // change the file outside.
  const Bytes attr = Le16(1) + Name("alias.tif") + kNewClass + Le32(kRO);
  WriteFile("C:\\Set\\AttributeFiles\\QDBackup.attr", attr);
  ASSERT_TRUE(Load());
  // Walk leaves linked files out of its list of names, so the stored entry is never looked up.
  EXPECT_EQ(GetFileAttributes("C:\\Outside\\target.tif"), kNormal) << "the link's target was changed";

  // A linked attribute file, or a linked attribute directory, is missing.
  const std::string realAttr = Host("C:\\Outside\\QDBackup.attr");
  // The content is the same valid archive as before, so only the link can make the next load fail.
  TempDrive::WriteHostFile(realAttr, attr);
  std::filesystem::remove(Host("C:\\Set\\AttributeFiles\\QDBackup.attr"));
  ASSERT_EQ(::symlink(realAttr.c_str(), Host("C:\\Set\\AttributeFiles\\QDBackup.attr").c_str()), 0);
  EXPECT_FALSE(Load());
  EXPECT_FALSE(SaveOrLoadAttributes("C:\\Src", "C:\\Linked", FALSE)) << "no such directory";
  ASSERT_EQ(::symlink(Host("C:\\Outside").c_str(), Host("C:\\Linked").c_str()), 0);
  // C:\Outside holds a readable QDBackup.attr, so this load would succeed if the directory link
  // were followed.
  EXPECT_FALSE(SaveOrLoadAttributes("C:\\Src", "C:\\Linked", FALSE));
  EXPECT_EQ(GetFileAttributes("C:\\Outside\\QDBackup.attr"), kNormal);

  // Storing records a linked file's bits without the link bit, and passes
  // over a linked folder (which could lead back up the tree).
  ASSERT_EQ(::symlink(Host("C:\\Src").c_str(), Host("C:\\Src\\Loop").c_str()), 0);
  // The set's QDBackup.attr is still a link at this point. WriteAttrFile deletes the link and
  // creates a file of its own in its place.
  ASSERT_TRUE(Save());
  EXPECT_EQ(Attr("C:\\Set\\AttributeFiles"), Le16(1) + Name("alias.tif") + kNewClass + Le32(kNormal));
  // The linked folder is skipped before Walk is called for it, so no directory is made in the set.
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\Set\\AttributeFiles\\Loop")));
}

TEST_F(BackupAttributesTest, NamesNoWindowsPathHoldsArePassedOver) {
  WriteFile("C:\\Src\\ok.tif");
  // A trailing dot here and a reserved device name below: Linux accepts both, so the listing has
  // to filter them.
  TempDrive::WriteHostFile(Host("C:\\Src") + "/dot.", "x");
  TempDrive::WriteHostFile(Host("C:\\Src") + "/CON.txt", "x");
  std::filesystem::create_directories(Host("C:\\Src") + "/sub.");
  TempDrive::WriteHostFile(Host("C:\\Src") + "/sub./inner.tif", "x");
  // A backslash is an ordinary character in a Linux name, so this makes one directory whose name
  // looks like a way up.
  std::filesystem::create_directories(Host("C:\\Src") + "/..\\..");
  ASSERT_TRUE(Save());
  EXPECT_EQ(Attr("C:\\Set\\AttributeFiles"), Le16(1) + Name("ok.tif") + kNewClass + Le32(kNormal));
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\Set\\AttributeFiles") + "/sub."));
  // Loading: a stored name that walks out of the folder matches nothing.
  WriteFile("C:\\Escape.tif");
  // Joined to C:\Src, the first name would lead to C:\Escape.tif. The second does exist in the
  // folder, but the listing passes it over, so neither entry is applied.
  WriteFile("C:\\Set\\AttributeFiles\\QDBackup.attr",
            Le16(2) + Name("..\\Escape.tif") + kNewClass + Le32(kRO) + Name("dot.") + kOldClass + Le32(kRO));
  ASSERT_TRUE(Load());
  EXPECT_EQ(GetFileAttributes("C:\\Escape.tif"), kNormal);
  // The file is asked through the host, since its name is no valid Windows name; a read-only file
  // would lack the owner's write permission.
  struct stat st;
  ASSERT_EQ(::stat((Host("C:\\Src") + "/dot.").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u) << "dot. was made read-only";
}

}  // namespace
