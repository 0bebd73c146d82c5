// Tests of the share table: NetShareEnum at levels 0 to 2, resuming with a
// small preferred size, servers that are not this machine, and the
// computer name's buffer rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32/LastError.h"
#include "platform/win32/NetShare.h"
#include "testsupport/TempDrive.h"

using qd::test::TempDrive;

TEST(NetShare, EnumeratesTheShareTable) {
  TempDrive drive;
  drive.AddShare("Scans", "C:\\Shared\\Scans");
  drive.AddShare("Docs", "C:\\Docs");
  drive.AddShare("bad\\name", "C:\\x");  // a name no UNC path can carry is left out
  LPBYTE buffer = nullptr;
  DWORD read = 0, total = 0, resume = 0;
  ASSERT_EQ(NetShareEnum(nullptr, 2, &buffer, MAX_PREFERRED_LENGTH, &read, &total, &resume), NERR_Success);
  ASSERT_EQ(read, 2u);
  EXPECT_EQ(total, 2u);
  auto* shares = reinterpret_cast<SHARE_INFO_2*>(buffer);
  EXPECT_STREQ(shares[0].shi2_netname, "Scans");
  EXPECT_STREQ(shares[0].shi2_path, "C:\\Shared\\Scans");
  EXPECT_EQ(shares[0].shi2_type, STYPE_DISKTREE);
  EXPECT_STREQ(shares[1].shi2_netname, "Docs");
  EXPECT_EQ(shares[1].shi2_passwd, nullptr);
  EXPECT_EQ(NetApiBufferFree(buffer), NERR_Success);

  ASSERT_EQ(NetShareEnum(nullptr, 0, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr), NERR_Success);
  EXPECT_STREQ(reinterpret_cast<SHARE_INFO_0*>(buffer)[1].shi0_netname, "Docs");
  NetApiBufferFree(buffer);

  // A tiny preferred size hands out one entry at a time.
  std::vector<std::string> names;
  resume = 0;
  NET_API_STATUS status;
  do {
    status = NetShareEnum(nullptr, 2, &buffer, 1, &read, &total, &resume);
    ASSERT_TRUE(status == NERR_Success || status == ERROR_MORE_DATA);
    ASSERT_EQ(read, 1u);
    names.push_back(reinterpret_cast<SHARE_INFO_2*>(buffer)->shi2_netname);
    NetApiBufferFree(buffer);
  } while (status == ERROR_MORE_DATA);
  EXPECT_EQ(names, (std::vector<std::string>{"Scans", "Docs"}));
  EXPECT_EQ(resume, 0u);

  char local[] = "\\\\localhost";
  EXPECT_EQ(NetShareEnum(local, 2, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr), NERR_Success);
  NetApiBufferFree(buffer);
  char other[] = "\\\\elsewhere";
  EXPECT_EQ(NetShareEnum(other, 2, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr), (DWORD)ERROR_BAD_NETPATH);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(NetShareEnum(nullptr, 3, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr), (DWORD)ERROR_INVALID_LEVEL);
}

TEST(NetShare, NoShareTableMeansNoShares) {
  TempDrive drive;  // its share table file does not exist
  LPBYTE buffer = reinterpret_cast<LPBYTE>(1);
  DWORD read = 9, total = 9;
  EXPECT_EQ(NetShareEnum(nullptr, 2, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr), NERR_Success);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(buffer, nullptr);
}

TEST(NetShare, ComputerNameBufferRules) {
  char name[32];
  DWORD size = sizeof(name);
  ASSERT_TRUE(GetComputerName(name, &size));
  EXPECT_EQ(size, std::strlen(name));
  EXPECT_LE(size, (DWORD)MAX_COMPUTERNAME_LENGTH);
  for (const char* p = name; *p; ++p) EXPECT_FALSE(*p >= 'a' && *p <= 'z');
  DWORD small = size;  // no room for the NUL
  SetLastError(0);
  EXPECT_FALSE(GetComputerName(name, &small));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(small, size + 1);
}
