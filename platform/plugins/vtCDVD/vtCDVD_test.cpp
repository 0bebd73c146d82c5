// vtCDVD.so loaded by name, as the backup loads it, over crafted CD-ROM
// files: the drive types, the letters of QDDB_RECORDERS, and malformed
// files and letters that give no device.
#include "platform/plugins/vtCDVD/vtCDVD.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Module.h"
#include "testsupport/TempDrive.h"

namespace {

using qd::test::TempDrive;

// The kernel's layout: a heading, then one row per property with a column
// per drive.
constexpr char kTwoDrives[] =
    "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n"
    "\n"
    "drive name:\t\tsr1\tsr0\n"
    "drive speed:\t\t48\t24\n"
    "drive # of slots:\t1\t1\n"
    "Can write CD-R:\t\t1\t0\n"
    "Can write CD-RW:\t1\t0\n"
    "Can write DVD-R:\t\t0\t0\n"
    "Can write DVD-RAM:\t0\t0\n"
    "\n";

// Sets an environment variable for one scope, putting back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* pszName, const std::optional<std::string>& value) : m_strName(pszName) {
    if (const char* p = getenv(pszName)) m_old = p;
    if (value) setenv(pszName, value->c_str(), 1);
    else unsetenv(pszName);
  }
  ~ScopedEnv() {
    if (m_old) setenv(m_strName.c_str(), m_old->c_str(), 1);
    else unsetenv(m_strName.c_str());
  }

 private:
  std::string m_strName;
  std::optional<std::string> m_old;
};

struct Listed {
  std::string name, device;
  int type, letter, speed;
  bool operator==(const Listed&) const = default;
};

// Loads the module, lists its drives through the three entries, unloads.
std::vector<Listed> ListDrives(const std::string& info, const std::optional<std::string>& letters) {
  TempDrive drive;
  const std::string file = drive.Base() + "/cdrom-info";
  TempDrive::WriteHostFile(file, info);
  ScopedEnv infoEnv("QDDB_CDROM_INFO", file);
  ScopedEnv lettersEnv("QDDB_RECORDERS", letters);
  HMODULE h = LoadLibrary("vtCDVD.dll");
  EXPECT_NE(h, nullptr) << "vtCDVD.so is not beside the platform library";
  if (h == nullptr) return {};
  auto load = reinterpret_cast<PFN_VTCDVDLOAD>(GetProcAddress(h, "vtCDVDLoad"));
  auto unload = reinterpret_cast<PFN_VTCDVDUNLOAD>(GetProcAddress(h, "vtCDVDUnload"));
  auto exec = reinterpret_cast<PFN_VTCDVDEXECCOMMAND>(GetProcAddress(h, "vtCDVDExecCommand"));
  EXPECT_TRUE(load && unload && exec);
  std::vector<Listed> out;
  const int n = load();
  for (int i = 0; i < n; ++i) {
    VtCdvdDevice record;
    std::memset(&record, 0x5A, sizeof(record));
    EXPECT_EQ(exec(i, &record, 0), 0);
    out.push_back({record.szName, record.szDevice, record.nType, record.nLetter, record.nSpeed});
  }
  // Past the end, another command, no record: nothing is filled.
  VtCdvdDevice spare;
  EXPECT_EQ(exec(n, &spare, 0), -1);
  EXPECT_EQ(exec(0, &spare, 1), -1);
  EXPECT_EQ(exec(0, nullptr, 0), -1);
  unload();
  EXPECT_EQ(exec(0, &spare, 0), -1) << "the list outlived vtCDVDUnload";
  FreeLibrary(h);
  return out;
}

TEST(VtCdvd, DrivesOfTheKernelFileWithTheirTypesAndLetters) {
  EXPECT_EQ(ListDrives(kTwoDrives, "R=/dev/sr1"),
            (std::vector<Listed>{{"sr1", "/dev/sr1", kVtCdvdCdWriter, 'R', 48},
                                 {"sr0", "/dev/sr0", kVtCdvdReader, 0, 24}}));
  const std::string dvd =
      "drive name:\tsr0\ndrive speed:\t8\nCan write CD-R:\t1\nCan write DVD-R:\t0\nCan write DVD-RAM:\t1\n";
  // xorriso's pseudo-drive names the drive by its file's last component; a
  // lower-case letter is the letter.
  EXPECT_EQ(ListDrives(dvd, "s=stdio:/tmp/burn/sr0"),
            (std::vector<Listed>{{"sr0", "stdio:/tmp/burn/sr0", kVtCdvdDvdWriter, 'S', 8}}));
  // The first entry naming a drive wins; entries naming none are ignored.
  EXPECT_EQ(ListDrives(dvd, "Q=/dev/sr9;T=/dev/sr0;U=/dev/sr0")[0].letter, 'T');
}

TEST(VtCdvd, MalformedFilesAndLettersGiveNoDevice) {
  struct Case {
    const char* what;
    std::string info;
  } noDrives[] = {
      {"empty", ""},
      {"no drive names", "drive speed:\t24\nCan write CD-R:\t1\n"},
      {"a row with a column too many", "drive name:\tsr0\nCan write CD-R:\t1\t1\n"},
      {"a row with a column too few", "drive name:\tsr0\tsr1\nCan write DVD-R:\t1\n"},
      {"a flag that is no 0 or 1", "drive name:\tsr0\nCan write CD-R:\tyes\n"},
      {"two name rows", "drive name:\tsr0\ndrive name:\tsr1\n"},
      {"a name that does not fit", "drive name:\tsr0123456789abcdef\n"},
      {"binary junk", std::string("\xff\xfe\0\x01:\x02", 6)},
  };
  for (const Case& c : noDrives) EXPECT_TRUE(ListDrives(c.info, "R=/dev/sr0").empty()) << c.what;

  const char* badLetters[] = {"1=/dev/sr0", "RR=/dev/sr0", "=/dev/sr0", "R=", "R/dev/sr0", "\xc3\x9c=/dev/sr0",
                              "[=/dev/sr0"};
  for (const char* letters : badLetters) {
    const std::vector<Listed> drives = ListDrives("drive name:\tsr0\nCan write CD-R:\t1\n", letters);
    ASSERT_EQ(drives.size(), 1u) << letters;
    EXPECT_EQ(drives[0].letter, 0) << letters;
    EXPECT_EQ(drives[0].device, "/dev/sr0") << letters;
  }
}

TEST(VtCdvd, AFileThatIsNoRegularFileGivesNoDeviceWithoutBlocking) {
  TempDrive drive;
  const std::string fifo = drive.Base() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, drive.Base(), drive.Base() + "/missing"}) {
    ScopedEnv infoEnv("QDDB_CDROM_INFO", path);
    HMODULE h = LoadLibrary("vtCDVD.dll");
    ASSERT_NE(h, nullptr);
    auto load = reinterpret_cast<PFN_VTCDVDLOAD>(GetProcAddress(h, "vtCDVDLoad"));
    EXPECT_EQ(load(), 0) << path;
    FreeLibrary(h);
  }
}

}  // namespace
