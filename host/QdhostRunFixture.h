// The fixture of the host's tests that run qdhost itself as a user would:
// a drive C: of the test's own, its logs and temporary directory, and
// qdhost started with them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDrive.h"

namespace qdhost {

class QdhostRunTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(m_dir / "log"); }
  qd::test::ChildResult Qdhost(std::vector<std::string> args) {
    qd::test::ChildProcess run(m_dir.string());
    Prepare(run);
    args.insert(args.begin(), QDHOST_EXE);
    return run.Run(args);
  }
  // The environment of a qdhost the test starts itself.
  void Prepare(qd::test::ChildProcess& run) {
    run.Env("QDDB_DRIVES=C=" + m_drive.Root('C'));
    run.Env("QDDB_LOG_DIR=" + (m_dir / "log").string());
    run.Env("QDDB_TEMP=" + m_drive.TempDir());
  }
  static void Write(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  qd::test::TempDrive m_drive;
  const std::filesystem::path m_dir{m_drive.Base()};
};

}  // namespace qdhost
