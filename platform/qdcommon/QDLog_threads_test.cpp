// The two logs written from several threads at once: every line arrives
// whole, in each thread's order, in the right file; a log switched off
// writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/qdcommon/QDCommon.h"
#include "platform/qdcommon/QDCommonTestFixture.h"

namespace {

using QDLogThreads = QDCommonDriveTest;

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Checks that the file holds exactly `perThread` lines "<tag> <thread> <n>"
// of each thread, each thread's in order.
void ExpectWholeLines(const std::string& path, const std::string& tag, int threads, int perThread) {
  std::map<int, int> next;
  for (const std::string& line : ReadLines(path)) {
    size_t at = line.find(tag + " ");
    ASSERT_NE(std::string::npos, at) << line;
    int t = -1, n = -1;
    ASSERT_EQ(2, std::sscanf(line.c_str() + at + tag.size() + 1, "%d %d", &t, &n)) << line;
    EXPECT_EQ(next[t], n) << line;
    next[t] = n + 1;
  }
  ASSERT_EQ((size_t)threads, next.size()) << path;
  for (auto& [t, count] : next) EXPECT_EQ(perThread, count) << path << " thread " << t;
}

TEST_F(QDLogThreads, LinesFromManyThreadsArriveWhole) {
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", m_root + "/logs");
  constexpr int kThreads = 4, kLines = 3000;  // enough to pass the flush threshold
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([t] {
      char text[64];
      for (int n = 0; n < kLines; ++n) {
        std::snprintf(text, sizeof(text), "product %d %d", t, n);
        WriteLog("", nullptr, text, 0);
        std::snprintf(text, sizeof(text), "thumb %d %d", t, n);
        WriteThumbLog("", &t, text, 0);
      }
    });
  for (std::thread& w : workers) w.join();
  FlushQDLogs();
  ExpectWholeLines(m_root + "/logs/QDDB.log", "product", kThreads, kLines);
  ExpectWholeLines(m_root + "/logs/QDThumb.log", "thumb", kThreads, kLines);
}

TEST_F(QDLogThreads, LayoutAndSwitches) {
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", "C:\\Logs");
  qd::win32::SetEnvSettingOverride("QDDB_THUMB_LOG", "0");
  int object = 0;
  WriteLog("QDDB", &object, "End: CDBManager::GetFolderInfoEx()", 5);
  WriteLog("", nullptr, "plain", 0);
  WriteThumbLog("", nullptr, "dropped", 0);
  FlushQDLogs();
  std::vector<std::string> lines = ReadLines(C("Logs/QDDB.log"));
  ASSERT_EQ(2u, lines.size());
  // "YYYY-MM-DD HH:MM:SS.mmm [tid] [object] [source] message (error 0x5)"
  int y, mo, d, h, mi, s, ms;
  ASSERT_EQ(7, std::sscanf(lines[0].c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d", &y, &mo, &d, &h, &mi, &s, &ms));
  EXPECT_NE(std::string::npos, lines[0].find("] [QDDB] End: CDBManager::GetFolderInfoEx() (error 0x5)"));
  EXPECT_EQ(std::string::npos, lines[1].find("[]"));
  EXPECT_EQ("plain", lines[1].substr(lines[1].size() - 5));
  EXPECT_FALSE(std::filesystem::exists(C("Logs/QDThumb.log")));
}

}  // namespace
