// The desktop's thumbnail cache, its names and its entries: URIs as GLib
// gives them (asked of gio itself) and their MD5 names (asked of md5sum),
// the standard's own example, the description of a file, and every way an
// entry can be refused (damaged, a bomb, too large for its directory, a
// link, a FIFO, another user's, of another URI, time or size). Entries are
// made by libpng through the imaging test kit, never by the code under
// test.
#include "thumbnails/DesktopThumbnails.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/imgo/QDImgo.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/win32/Syscalls.h"
#include "testsupport/TempDrive.h"

namespace qd::test {
namespace {

namespace fs = std::filesystem;
using imgo::testkit::PngTextChunk;

// What an entry of the test holds: its size, colour and tags (an absent
// tag is left out).
struct EntrySpec {
  int w = 160, h = 120, channels = 3;
  std::optional<std::string> uri, mtime, size;
  bool bAfterImage = false;                      // tags after the image data
  PngTextChunk::Kind kind = PngTextChunk::kText;
};

// Texts are added in the order URI, MTime, Size, and an empty optional adds no chunk. All the tags
// of one entry share the spec's kind and its place before or after the image data.
std::vector<uint8_t> EntryBytes(const EntrySpec& spec) {
  imgo::testkit::PngOptions o;
  for (const auto& [key, value] :
       {std::pair{"Thumb::URI", spec.uri}, std::pair{"Thumb::MTime", spec.mtime}, std::pair{"Thumb::Size", spec.size}})
    if (value) o.texts.push_back({key, *value, spec.kind, spec.bAfterImage});
  return imgo::testkit::PngBytes(imgo::testkit::PhotoLike(spec.w, spec.h, 3), o);
}

// The output of a command, or nullopt when it cannot run.
std::optional<std::string> Output(const std::string& strCommand) {
  // popen hands the string to the shell, so pipes and redirections work, and any file name in it
  // must first go through Quoted.
  FILE* p = popen(strCommand.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose gives the command's exit status: a command that prints something and then fails still
  // yields nullopt, while one that succeeds silently yields an empty string.
  return pclose(p) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// A word for the shell, whatever bytes it holds.
std::string Quoted(const std::string& s) {
  // Between single quotes the shell takes each byte literally except the single quote itself. That
  // one closes the word, adds an escaped quote and opens the word again: a'b becomes 'a'\''b'.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

TEST(DesktopNames, UrisAndNamesAreWhatGioAndMd5sumGive) {
  // When gio is absent, "command -v" fails, Output gives nullopt and the test is skipped rather
  // than failed.
  if (!Output("command -v gio >/dev/null 2>&1 && echo yes")) GTEST_SKIP() << "gio (Debian libglib2.0-bin) is not installed";
  TempDrive drive;
  // The space in the directory makes every URI carry an escape in its directory part too, not only
  // in the file name.
  const std::string strDir = drive.Base() + "/names with space";
  fs::create_directories(strDir);
  // The names cover characters that URIs reserve or escape, shell quotes, a backslash, a control
  // character, UTF-8 text, and bytes (FF FE) that are not valid UTF-8: a host name is bytes, and
  // need not be text.
  const char* const names[] = {"plain.jpg",      "a b.jpg",          "100%.jpg",       "x#y.jpg",
                               "q?r.jpg",        "semi;colon.jpg",   "amp&eq=+$,@:.jpg", "tick'(!)*~.jpg",
                               "br[a]{t}|^`.jpg", "lt<gt>\"q\".jpg", "back\\slash.jpg", "\xC3\xA9t\xC3\xA9.jpg",
                               "\xFF\xFE latin1.jpg", "tab\there.jpg"};
  for (const char* pszName : names) {
    SCOPED_TRACE(pszName);
    const std::string strPath = strDir + "/" + pszName;
    TempDrive::WriteHostFile(strPath, "x");
    const std::optional<std::string> info = Output("gio info -a standard::name -- " + Quoted(strPath));
    ASSERT_TRUE(info) << "gio info failed";
    // The leading newline ties the match to the start of a line, so "uri: " inside another value
    // is not taken.
    const size_t at = info->find("\nuri: ");
    ASSERT_NE(std::string::npos, at) << *info;
    // The marker is 6 characters long, so the value starts at at + 6 and runs up to the next
    // newline.
    const std::string strGioUri = info->substr(at + 6, info->find('\n', at + 6) - at - 6);
    EXPECT_EQ(strGioUri, std::string(CDesktopThumbnails::FileUri(strPath)));
    // printf '%s' adds no newline, which would change the hash, and takes the URI as an argument,
    // so its percent escapes are not read as formats.
    const std::optional<std::string> md5 = Output("printf '%s' " + Quoted(strGioUri) + " | md5sum");
    ASSERT_TRUE(md5);
    // md5sum prints 32 hex digits and then the input's name; only the digits count. EntryName is
    // given gio's URI, so a fault in FileUri cannot spoil this check as well.
    EXPECT_EQ(md5->substr(0, 32) + ".png", std::string(CDesktopThumbnails::EntryName(strGioUri.c_str())));
  }
}

TEST(DesktopNames, TheStandardsOwnExample) {
  const CString strUri = CDesktopThumbnails::FileUri("/home/jens/photos/me.png");
  EXPECT_STREQ("file:///home/jens/photos/me.png", strUri);
  EXPECT_STREQ("c6ee772d9e49320e97ec29a7eb5b1697.png", CDesktopThumbnails::EntryName(strUri));
}

TEST(DesktopNames, AFileIsDescribedByItsHostPathTimeAndSize) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root('C') + "/Docs/Some File.jpg", "12345");
  // The half second shows that nMTime holds whole seconds, cut off and not rounded up:
  // 1714979289.5 must give 1714979289.
  const struct timespec times[2] = {{1714979289, 500000000}, {1714979289, 500000000}};
  // Set after the write, since writing the file would replace the time again.
  ASSERT_EQ(0, utimensat(AT_FDCWD, (drive.Root('C') + "/Docs/Some File.jpg").c_str(), times, 0));
  DesktopFile file;
  // The name as written differs in case: the file's own name counts.
  ASSERT_TRUE(CDesktopThumbnails::DescribeFile("C:\\DOCS\\some file.JPG", file));
  EXPECT_EQ(drive.Root('C') + "/Docs/Some File.jpg", file.strHost);
  EXPECT_EQ(CDesktopThumbnails::FileUri(file.strHost), file.strUri);
  EXPECT_EQ(CDesktopThumbnails::EntryName(file.strUri), file.strEntry);
  EXPECT_EQ(1714979289, file.nMTime);
  EXPECT_EQ(5u, file.nSize);
  EXPECT_EQ(drive.CacheHome() + "/thumbnails/large/" + file.strEntry.str(), CDesktopThumbnails::LargePath(file));
  EXPECT_EQ(drive.CacheHome() + "/thumbnails/normal/" + file.strEntry.str(), CDesktopThumbnails::NormalPath(file));
  EXPECT_EQ(drive.CacheHome() + "/thumbnails/fail/qddb-7.0/" + file.strEntry.str(), CDesktopThumbnails::FailPath(file));
  DesktopFile none;
  // Four paths that have no description: a file that does not exist, a directory, an empty path
  // and a drive letter without a mapping.
  EXPECT_FALSE(CDesktopThumbnails::DescribeFile("C:\\Docs\\gone.jpg", none));
  EXPECT_FALSE(CDesktopThumbnails::DescribeFile("C:\\Docs", none)) << "a directory has no entry";
  EXPECT_FALSE(CDesktopThumbnails::DescribeFile("", none));
  EXPECT_FALSE(CDesktopThumbnails::DescribeFile("Q:\\unmapped.jpg", none));
}

// Stands in for geteuid in the owner test. It asks getuid, not the call it replaces, and adds one
// so that the answer differs from the user who owns the test's files.
uid_t OtherUser() { return getuid() + 1; }

// Each test gets its own drive with one described picture of 777 bytes. Good, Put and Judge then
// work in sequence: tags that match the picture, an entry file written from them, and the verdict
// on it.
class DesktopEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TempDrive::WriteHostFile(m_drive.Root('C') + "/pic.jpg", std::string(777, 'j'));
    ASSERT_TRUE(CDesktopThumbnails::DescribeFile("C:\\pic.jpg", m_file));
    m_strDir = m_drive.CacheHome() + "/thumbnails/large";
    fs::create_directories(m_strDir);
  }
  // A spec with the file's own tags.
  EntrySpec Good() const {
    EntrySpec spec;
    spec.uri = std::string(m_file.strUri);
    spec.mtime = std::to_string(m_file.nMTime);
    spec.size = std::to_string(m_file.nSize);
    return spec;
  }
  // Writes into large/ even for entries judged by the limit of normal/, since Judge passes the
  // limit separately. Cases reuse one name, so each replaces the entry before it.
  std::string Put(const std::string& strName, const std::vector<uint8_t>& bytes) {
    const std::string strPath = m_strDir + "/" + strName;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a string cannot do.
    EXPECT_TRUE(imgo::testkit::WriteBytes(strPath, bytes));
    return strPath;
  }
  DesktopEntry Judge(const std::string& strPath, int nMaxSide = CDesktopThumbnails::kLargeSize) {
    ImgoImage image;
    // The image starts out as a 2 x 2 picture, so finding it empty after a refusal proves that
    // ReadEntry cleared it, and not merely that it was never filled.
    EXPECT_TRUE(image.CreateImage(nullptr, 2, 2, IT_TRUECLR));
    const DesktopEntry result = CDesktopThumbnails::ReadEntry(strPath, m_file, nMaxSide, image);
    if (result == DesktopEntry::kValid) {
      EXPECT_EQ(IT_TRUECLR, image.GetImageType());
      m_lastSize = {image.GetImageWidth(), image.GetImageHeight()};
    } else {
      EXPECT_TRUE(image.IsEmpty()) << "a refused entry leaves no image";
    }
    return result;
  }

  TempDrive m_drive;
  DesktopFile m_file;
  std::string m_strDir;
  // Set by Judge for valid entries only; after a refusal it still holds the size of the last valid
  // one.
  std::pair<int, int> m_lastSize{0, 0};
};

TEST_F(DesktopEntryTest, EntriesThatMatchTheFileAreValid) {
  EntrySpec noSize = Good();
  // Thumb::Size may be absent, unlike the URI and the time, whose absence is a reason for refusal
  // in the next test.
  noSize.size.reset();
  EntrySpec rgba = Good();
  rgba.channels = 4;
  EntrySpec after = Good();
  // Texts behind the image data are found only by a reader that goes on to the end of the file,
  // and zTXt must also be inflated.
  after.bAfterImage = true;
  after.kind = PngTextChunk::kCompressed;
  EntrySpec itxt = Good();
  itxt.kind = PngTextChunk::kInternational;
  EntrySpec largest = Good();
  // A side exactly at the limit is still allowed; the refusals below begin at one pixel more, with
  // 129 against 128.
  largest.w = 256;
  largest.h = 171;
  const struct {
    const char* name;
    EntrySpec spec;
  } cases[] = {{"all tags", Good()},         {"no Thumb::Size", noSize}, {"with alpha", rgba},
               {"zTXt after the image", after}, {"iTXt", itxt},            {"256 wide", largest}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DesktopEntry::kValid, Judge(Put("e.png", EntryBytes(c.spec))));
    EXPECT_EQ(std::make_pair(c.spec.w, c.spec.h), m_lastSize);
  }
}

TEST_F(DesktopEntryTest, EveryBadEntryIsRefusedWithItsReason) {
  // Starts from a matching spec and applies one change, so that the expected reason is the only
  // thing wrong with the entry.
  auto with = [this](const std::function<void(EntrySpec&)>& change) {
    EntrySpec spec = Good();
    change(spec);
    return EntryBytes(spec);
  };
  std::vector<uint8_t> good = EntryBytes(Good());
  // The first half keeps the PNG signature and header, so the start looks right and the damage
  // shows only further on.
  std::vector<uint8_t> truncated(good.begin(), good.begin() + (long)good.size() / 2);
  std::vector<uint8_t> flipped = good;
  // Flips a single bit in the middle and leaves the length as it was.
  flipped[good.size() / 2] ^= 0x40;
  // A decompression bomb: an IHDR of 100000 x 100000 (its checksum right).
  std::vector<uint8_t> bomb = good;
  // PNG stores its integers with the high byte first: 100000 is 0x000186A0 and becomes 00 01 86
  // A0.
  auto be32 = [&bomb](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bomb[at + i] = (uint8_t)(v >> (24 - 8 * i));
  };
  // The width lies at 16, after the 8 bytes of signature, 4 of chunk length and 4 of chunk type;
  // the height follows at 20. Together they claim ten thousand million pixels.
  be32(16, 100000);
  be32(20, 100000);
  uint32_t crc = 0xFFFFFFFFu;
  // The checksum of a PNG chunk covers its type and data but not its length: bytes 12 to 28, which
  // is 4 for "IHDR" and 13 of header.
  for (size_t i = 12; i < 29; ++i) {
    crc ^= bomb[i];
    // One step of the bitwise CRC-32: 0 - (crc & 1) is all ones when the low bit is set and zero
    // otherwise, so the polynomial is mixed in only for a set bit.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  // The inverted value goes right behind the header's data. With the old checksum the entry would
  // be refused for that alone, and the claimed size would never be tested.
  be32(29, ~crc);
  // A text that inflates to eight megabytes.
  imgo::testkit::PngOptions textBomb;
  textBomb.texts = {{"Thumb::URI", std::string(m_file.strUri)},
                    {"Comment", std::string(8u << 20, 'z'), PngTextChunk::kCompressed}};
  // A flat 8 x 8 picture adds next to nothing, so the file's weight is that of its texts.
  const std::vector<uint8_t> textBombBytes = imgo::testkit::PngBytes(imgo::testkit::Flat(8, 8, 3, 1), textBomb);
  // Proves that the repeated letter did shrink: the file is small on disk, so the refusal must
  // come from what the text inflates to.
  ASSERT_LT(textBombBytes.size(), 100u * 1024);
  // A file with a good start, beyond any entry's size.
  std::vector<uint8_t> huge = good;
  // Zeros pad the good entry to 3 MiB. The expected answer is kTooLarge, not kDamaged, so the
  // file's length must be what decides.
  huge.resize(3u << 20, 0);

  // The last column is the side limit given to ReadEntry: 256 as for large/, 128 as for normal/.
  // One side over it is enough, as 129 x 40 shows. The size "778" is one more than the picture's
  // 777 bytes.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    DesktopEntry expected;
    int maxSide;
  } cases[] = {
      {"truncated", truncated, DesktopEntry::kDamaged, 256},
      {"a damaged byte", flipped, DesktopEntry::kDamaged, 256},
      {"not a PNG at all", std::vector<uint8_t>(300, 'x'), DesktopEntry::kDamaged, 256},
      {"empty", {}, DesktopEntry::kDamaged, 256},
      {"pixel bomb", bomb, DesktopEntry::kDamaged, 256},
      {"text bomb", textBombBytes, DesktopEntry::kDamaged, 256},
      {"huge file", huge, DesktopEntry::kTooLarge, 256},
      {"too large for large/", with([](EntrySpec& s) { s.w = 300; s.h = 200; }), DesktopEntry::kWrongSize, 256},
      {"too large for normal/", with([](EntrySpec& s) { s.w = 129; s.h = 40; }), DesktopEntry::kWrongSize, 128},
      {"another file's URI", with([](EntrySpec& s) { s.uri = "file:///elsewhere/pic.jpg"; }), DesktopEntry::kOtherUri, 256},
      {"no URI", with([](EntrySpec& s) { s.uri.reset(); }), DesktopEntry::kOtherUri, 256},
      {"URI differing in case", with([this](EntrySpec& s) {
         std::string u(m_file.strUri);
         // The cast matters: toupper is undefined for negative values, which a plain char can
         // hold.
         for (char& ch : u) ch = (char)std::toupper((unsigned char)ch);
         s.uri = u;
       }),
       DesktopEntry::kOtherUri, 256},
      {"older time", with([this](EntrySpec& s) { s.mtime = std::to_string(m_file.nMTime - 1); }), DesktopEntry::kStale, 256},
      {"no time", with([](EntrySpec& s) { s.mtime.reset(); }), DesktopEntry::kStale, 256},
      {"time with fraction", with([this](EntrySpec& s) { s.mtime = std::to_string(m_file.nMTime) + ".5"; }),
       DesktopEntry::kStale, 256},
      {"another size", with([](EntrySpec& s) { s.size = "778"; }), DesktopEntry::kOtherSize, 256},
      {"size no number", with([](EntrySpec& s) { s.size = "large"; }), DesktopEntry::kOtherSize, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, Judge(Put("bad.png", c.bytes), c.maxSide)) << CDesktopThumbnails::EntryText(c.expected);
  }
}

TEST_F(DesktopEntryTest, LinksFifosDirectoriesAndOtherUsersFilesAreNeverRead) {
  const std::string strGood = Put("good.png", EntryBytes(Good()));
  // Shows first that the link's target is a valid entry, so the refusal of the link is due to the
  // link itself.
  ASSERT_EQ(DesktopEntry::kValid, Judge(strGood));
  fs::create_symlink(strGood, m_strDir + "/link.png");
  // Nobody opens this FIFO for writing, so a plain blocking open for reading would hang the test
  // here.
  ASSERT_EQ(0, mkfifo((m_strDir + "/fifo.png").c_str(), 0600));
  fs::create_directory(m_strDir + "/dir.png");
  EXPECT_EQ(DesktopEntry::kLink, Judge(m_strDir + "/link.png"));
  EXPECT_EQ(DesktopEntry::kNotRegular, Judge(m_strDir + "/fifo.png")) << "and no wait for a writer";
  EXPECT_EQ(DesktopEntry::kNotRegular, Judge(m_strDir + "/dir.png"));
  EXPECT_EQ(DesktopEntry::kMissing, Judge(m_strDir + "/none.png"));
  // Only a privileged process can give a file to another user, so root tests a real foreign file
  // and others change the answer of geteuid instead.
  if (geteuid() == 0) {
    // A real file of another user, good in every other way.
    const std::string strTheirs = Put("theirs.png", EntryBytes(Good()));
    ASSERT_EQ(0, chown(strTheirs.c_str(), 65534, 65534));
    EXPECT_EQ(DesktopEntry::kOtherOwner, Judge(strTheirs));
  } else {
    // This user cannot give a file away: the process is told it is another.
    qd::win32::ScopedSyscall other("geteuid", reinterpret_cast<qd::win32::SyscallPtr>(&OtherUser));
    // The same file was valid at the top of this test; only the user the process believes itself
    // to be has changed.
    EXPECT_EQ(DesktopEntry::kOtherOwner, Judge(strGood));
  }
}

TEST_F(DesktopEntryTest, FindTakesLargeThenNormalWhenLargeEnough) {
  const std::string strNormal = m_drive.CacheHome() + "/thumbnails/normal";
  fs::create_directories(strNormal);
  EntrySpec large = Good();
  large.w = 256;
  large.h = 192;
  EntrySpec normal = Good();
  normal.w = 128;
  normal.h = 96;
  // Neither TRUE nor FALSE, so the checks below show that FindEntry sets both flags even when it
  // finds nothing.
  BOOL bNormal = -1, bLarge = -1;
  EXPECT_EQ(nullptr, CDesktopThumbnails::FindEntry(m_file, 100, &bNormal, &bLarge, nullptr));
  EXPECT_FALSE(bNormal);
  EXPECT_FALSE(bLarge);

  ASSERT_TRUE(imgo::testkit::WriteBytes(strNormal + "/" + m_file.strEntry.str(), EntryBytes(normal)));
  // The image found belongs to the caller, hence the unique_ptr here and the reset for each later
  // search.
  std::unique_ptr<ImgoImage> pFound(CDesktopThumbnails::FindEntry(m_file, 128, &bNormal, &bLarge, nullptr));
  ASSERT_NE(nullptr, pFound);
  EXPECT_EQ(128, pFound->GetImageWidth());
  EXPECT_TRUE(bNormal);
  EXPECT_FALSE(bLarge);
  // The flag and the image answer different questions: 128 pixels cannot serve 180, so no image
  // comes back, yet bNormal still reports the entry as current.
  pFound.reset(CDesktopThumbnails::FindEntry(m_file, 180, &bNormal, &bLarge, nullptr));
  EXPECT_EQ(nullptr, pFound) << "a normal entry is too small for 180 pixels";
  EXPECT_TRUE(bNormal) << "but it is current, and needs no rewrite";

  ASSERT_TRUE(imgo::testkit::WriteBytes(m_strDir + "/" + m_file.strEntry.str(), EntryBytes(large)));
  // The normal entry, 128 wide, would do for 100 pixels too, so a width of 256 can only mean that
  // large/ was preferred.
  pFound.reset(CDesktopThumbnails::FindEntry(m_file, 100, &bNormal, &bLarge, nullptr));
  ASSERT_NE(nullptr, pFound);
  EXPECT_EQ(256, pFound->GetImageWidth()) << "large/ comes first";
  EXPECT_TRUE(bLarge);

  // A damaged large entry: normal/ still serves what it can.
  ASSERT_TRUE(imgo::testkit::WriteBytes(m_strDir + "/" + m_file.strEntry.str(), std::vector<uint8_t>(50, 'x')));
  pFound.reset(CDesktopThumbnails::FindEntry(m_file, 100, &bNormal, &bLarge, nullptr));
  ASSERT_NE(nullptr, pFound);
  EXPECT_EQ(128, pFound->GetImageWidth());
  // A damaged entry counts as not current, just like an absent one, although a picture was found
  // in normal/.
  EXPECT_FALSE(bLarge);
}

}  // namespace
}  // namespace qd::test
