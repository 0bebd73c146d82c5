// vtCDVD.so: the optical drives of this machine, as the disc-burning step
// asks for them (LoadLibrary("vtCDVD.dll") and three entries by name).
//
//   int vtCDVDLoad(void)      reads the drive list; the number of drives
//   void vtCDVDUnload(void)   forgets it
//   int vtCDVDExecCommand(int nIndex, void* pRecord, int nCommand)
//                             command 0 fills the 84-byte record of drive
//                             nIndex and returns 0; anything else -1
//
// The drives are those of the kernel's CD-ROM file, /proc/sys/dev/cdrom/info
// (QDDB_CDROM_INFO names another, for tests): type 5 for a drive that can
// write DVD-R or DVD-RAM, 4 for one that can write CD-R or CD-RW, else 1, a
// reader. Drive letters come from QDDB_RECORDERS, "R=/dev/sr0;S=/dev/sr1":
// a letter A-Z (either case) and the device it stands for, either
// /dev/<drive name> or xorriso's pseudo-drive stdio:<file>, which names the
// drive whose name is the file's last component. A drive without a letter
// has letter 0. A CD-ROM file that cannot be read or is malformed (no drive
// names, a row whose columns do not match them) gives no drives.
#pragma once

#include <cstddef>
#include <cstdint>

// Drive types; a recorder has a type above 3.
constexpr int32_t kVtCdvdReader = 1;
constexpr int32_t kVtCdvdCdWriter = 4;
constexpr int32_t kVtCdvdDvdWriter = 5;

// The record command 0 fills. Offsets 16 (type) and 28 (letter) are what the
// system reads; the rest says which drive it is.
struct VtCdvdDevice {
  char szName[16];     // the kernel's drive name ("sr0"), NUL-terminated
  int32_t nType;       // kVtCdvd...
  int32_t nSpeed;      // the kernel's drive speed, 0 when not given
  int32_t nReserved;   // 0
  int32_t nLetter;     // 'A'..'Z', or 0 when no letter is set
  char szDevice[52];   // the device as configured, else /dev/<name>; cut to 51 bytes
};
static_assert(sizeof(VtCdvdDevice) == 84, "the record is 84 bytes");
static_assert(offsetof(VtCdvdDevice, nType) == 16 && offsetof(VtCdvdDevice, nLetter) == 28,
              "type and letter where the system reads them");

typedef int (*PFN_VTCDVDLOAD)();
typedef void (*PFN_VTCDVDUNLOAD)();
typedef int (*PFN_VTCDVDEXECCOMMAND)(int nIndex, void* pRecord, int nCommand);
