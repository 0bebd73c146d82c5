// CZipArchive: lookups ignoring case, reads bounded against bombs, lying
// headers and damaged streams, special files refused, and a look at an
// entry's first bytes.
#include "platform/plugins/common/ZipArchive.h"

#include <gtest/gtest.h>

#include "platform/plugins/testkit/PluginFixtures.h"
#include "testsupport/TempDrive.h"
#include "testsupport/NonRegularFiles.h"

namespace {

namespace kit = qd::plugins::testkit;
using qd::plugins::CZipArchive;

TEST(ZipArchive, FindsAndReadsWithinTheLimit) {
  qd::test::TempDrive drive;
  const std::string path = drive.Host("C:\\a.zip");
  ASSERT_TRUE(kit::WriteZip(path, {{"Dir/Part.xml", "<part/>"}, {"zeros", std::string(32u << 20, '\0')}}));
  CZipArchive zip;
  ASSERT_TRUE(zip.Open(path));
  EXPECT_EQ(2, zip.Count());
  EXPECT_EQ(0, zip.Find("dir/part.XML"));
  EXPECT_EQ(0, zip.Find("/Dir/Part.xml"));
  EXPECT_EQ(-1, zip.Find("Dir/Part"));
  EXPECT_EQ((32u << 20) + 7u, zip.DeclaredTotal());
  std::vector<uint8_t> out;
  ASSERT_TRUE(zip.Read(0, 7, out));
  EXPECT_EQ("<part/>", std::string(out.begin(), out.end()));
  EXPECT_FALSE(zip.Read(0, 6, out)) << "one byte over the limit";
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(zip.Read(1, 1u << 20, out)) << "a bomb is refused by its size";
  EXPECT_FALSE(zip.Read(-1, 100, out));
  EXPECT_FALSE(zip.Read(2, 100, out));
  // A look at a header: the first bytes only, however large the entry.
  ASSERT_TRUE(zip.ReadPrefix(1, 16, out));
  EXPECT_EQ(16u, out.size());
  ASSERT_TRUE(zip.ReadPrefix(0, 100, out));
  EXPECT_EQ("<part/>", std::string(out.begin(), out.end())) << "a shorter entry whole";
  EXPECT_FALSE(zip.ReadPrefix(2, 16, out));
  EXPECT_TRUE(out.empty());
}

TEST(ZipArchive, LyingSizesAndDamageFail) {
  qd::test::TempDrive drive;
  const std::string path = drive.Host("C:\\b.zip");
  const std::string body(4000, 'a');
  ASSERT_TRUE(kit::WriteZip(path, {{"x", body}}, /*store=*/true));
  std::string bytes = kit::ReadFile(path);
  // Stored data: the entry's bytes follow the 30-byte local header and name.
  std::string damaged = bytes;
  damaged[30 + 1 + 100] = 'b';
  ASSERT_TRUE(kit::WriteFile(drive.Host("C:\\crc.zip"), damaged));
  CZipArchive zip;
  ASSERT_TRUE(zip.Open(drive.Host("C:\\crc.zip")));
  std::vector<uint8_t> out;
  EXPECT_FALSE(zip.Read(0, 1u << 20, out)) << "CRC mismatch";

  // The central directory says 40 bytes, the data holds 4000.
  std::string lying = bytes;
  const size_t central = lying.rfind(std::string("PK\x01\x02", 4));
  ASSERT_NE(std::string::npos, central);
  lying[central + 24] = 40;
  lying[central + 25] = 0;
  ASSERT_TRUE(kit::WriteFile(drive.Host("C:\\lie.zip"), lying));
  CZipArchive liar;
  if (liar.Open(drive.Host("C:\\lie.zip"))) {
    EXPECT_FALSE(liar.Read(0, 1u << 20, out));
    EXPECT_LE(out.size(), 40u);
  }

  CZipArchive none;
  EXPECT_FALSE(none.Open(drive.Host("C:\\missing.zip")));
  ASSERT_TRUE(kit::WriteFile(drive.Host("C:\\cut.zip"), bytes.substr(0, bytes.size() - 10)));
  EXPECT_FALSE(none.Open(drive.Host("C:\\cut.zip")));
  EXPECT_EQ(0, none.Count());
  EXPECT_EQ(-1, none.Find("x"));
  EXPECT_FALSE(none.Read(0, 10, out));
}

// A container named like one that is a FIFO without a writer (which
// libzip's own open would wait on for ever), a socket or a device: refused,
// never opened.
TEST(ZipArchive, SpecialFilesAreRefusedWithoutBeingOpened) {
  qd::test::TempDrive drive;
  qd::test::SpecialFiles specials(drive.Root(), "zip");
  qd::test::OpenRecorder opens;
  qd::test::WithinSeconds(20, "opening special files as zips", [&] {
    for (const qd::test::SpecialFiles::Entry& e : specials.Entries()) {
      CZipArchive zip;
      EXPECT_FALSE(zip.Open(e.strPath)) << e.pszKind;
      EXPECT_FALSE(zip.IsOpen()) << e.pszKind;
    }
  });
  EXPECT_EQ(opens.FirstOpened(specials.Paths()), "");
}

}  // namespace
