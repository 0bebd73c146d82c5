// PgServer: a PostgreSQL server of the test's own, for the tests of the
// catalogues a database server keeps. It makes a cluster with initdb in a
// temporary directory, starts postgres on 127.0.0.1 at a free port, waits
// until it accepts connections, and stops it by its pid (then removes the
// directory). The server refuses to run as the super-user, so when the
// test runs as root the cluster belongs to "nobody" and both programs run
// as that user (setpriv). The server gets the parent-death signal, so a
// test program that crashes does not leave it running.
//
//   static qd::test::PgServer server;       // one per test program
//   if (!server.Start()) GTEST_SKIP() << server.Why();
//   server.Connection()  ->  "host=127.0.0.1 port=N dbname=postgres user=qddb"
//
// Start() is false, and Why() says why, when the server's programs are not
// installed (Missing()) or the server could not be started; tests skip only
// in the first case. Header only, and free of the test framework, so that
// the benchmarks start their server with it too.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qd::test {

class PgServer {
 public:
  PgServer() = default;
  ~PgServer() { Stop(); }
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // Starts the server once; later calls answer as the first did.
  bool Start() {
    if (m_bTried) return m_bRunning;
    m_bTried = true;
    m_strBin = FindBinaries();
    if (m_strBin.empty()) {
      m_strWhy = "PostgreSQL server programs (initdb, postgres) are not installed: skipping the server tests";
      m_bMissing = true;
      return false;
    }
    char szDir[] = "/tmp/qddb-pg-XXXXXX";
    if (mkdtemp(szDir) == nullptr) {
      m_strWhy = std::string() + "no temporary directory for the server";
      return false;
    }
    m_strDir = szDir;
    const std::string data = m_strDir + "/data";
    ::mkdir(data.c_str(), 0700);
    // A test program that crashes takes its server with it.
    m_asUser = {"setpriv", "--pdeathsig=INT"};
    if (geteuid() == 0) {
      struct passwd* pw = getpwnam("nobody");
      if (pw == nullptr) {
        m_strWhy = std::string() + "running as root, but there is no user nobody to run the server as";
        return false;
      }
      for (const std::string& a : {"--reuid=" + std::to_string(pw->pw_uid), "--regid=" + std::to_string(pw->pw_gid),
                                   std::string("--clear-groups")})
        m_asUser.push_back(a);
      if (chown(m_strDir.c_str(), pw->pw_uid, pw->pw_gid) != 0 || chown(data.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        m_strWhy = std::string() + "cannot give " + m_strDir + " to nobody";
        return false;
      }
    }
    m_asUser.push_back("--");
    if (Run({m_strBin + "/initdb", "-D", data, "-U", "qddb", "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8", "-N"},
            m_strDir + "/initdb.log") != 0) {
      m_strWhy = std::string() + "initdb failed; see " + m_strDir + "/initdb.log";
      return false;
    }
    m_nPort = FreePort();
    std::vector<std::string> args = m_asUser;
    for (const std::string& a :
         {m_strBin + "/postgres", std::string("-D"), data, std::string("-p"), std::to_string(m_nPort),
          std::string("-c"), std::string("listen_addresses=127.0.0.1"), std::string("-c"),
          "unix_socket_directories=" + m_strDir, std::string("-c"), std::string(m_bDurable ? "fsync=on" : "fsync=off"),
          std::string("-c"), std::string("max_connections=60")})
      args.push_back(a);
    m_pid = Spawn(args, m_strDir + "/postgres.log");
    if (m_pid <= 0) {
      m_strWhy = std::string() + "postgres could not be started";
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Run({m_strBin + "/pg_isready", "-q", "-h", "127.0.0.1", "-p", std::to_string(m_nPort)}, "/dev/null", false) == 0) {
        m_bRunning = true;
        return true;
      }
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        m_strWhy = std::string() + "postgres ended at once; see " + m_strDir + "/postgres.log";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_strWhy = std::string() + "postgres did not accept connections within 30 s";
    return false;
  }

  // Fast shutdown by the server's pid, then the directory goes.
  void Stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGINT);
      int status = 0;
      waitpid(m_pid, &status, 0);
      m_pid = -1;
    }
    m_bRunning = false;
    if (!m_strDir.empty()) {
      std::error_code ec;
      // QDDB_KEEP_PG keeps the cluster and its log for a look afterwards.
      if (!getenv("QDDB_KEEP_PG")) std::filesystem::remove_all(m_strDir, ec);
      m_strDir.clear();
    }
  }

  // Stops the server for a while, as a server that goes away does, and
  // starts it again on the same port and data (Resume).
  bool Pause() {
    if (m_pid <= 0) return false;
    kill(m_pid, SIGINT);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return true;
  }
  bool Resume() {
    m_bTried = false;
    const std::string dir = m_strDir;
    std::vector<std::string> args = m_asUser;
    for (const std::string& a :
         {m_strBin + "/postgres", std::string("-D"), dir + "/data", std::string("-p"), std::to_string(m_nPort),
          std::string("-c"), std::string("listen_addresses=127.0.0.1"), std::string("-c"),
          "unix_socket_directories=" + dir, std::string("-c"), std::string(m_bDurable ? "fsync=on" : "fsync=off")})
      args.push_back(a);
    m_pid = Spawn(args, dir + "/postgres.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
      if (Run({m_strBin + "/pg_isready", "-q", "-h", "127.0.0.1", "-p", std::to_string(m_nPort)}, "/dev/null", false) == 0)
        return m_bTried = m_bRunning = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Commits reach the disk before they are reported (the benchmarks); the
  // tests run without, which changes nothing they can see. Before Start.
  void SetDurable(bool bDurable) { m_bDurable = bDurable; }
  bool Running() const { return m_bRunning; }
  // Runs one query with the server's own client (psql) and gives its rows,
  // one a line, columns joined by "|"; "ERROR: ..." when it fails.
  std::string Query(const std::string& sql) {
    const std::string out = m_strDir + "/query.out";
    ::unlink(out.c_str());
    const int rc = Run({m_strBin + "/psql", "-X", "-q", "-A", "-t", "-h", "127.0.0.1", "-p", std::to_string(m_nPort), "-U",
                        "qddb", "-d", "postgres", "-v", "ON_ERROR_STOP=1", "-c", sql},
                       out, false);
    std::string text;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      std::fclose(f);
    }
    return rc == 0 ? text : "ERROR: " + text;
  }
  bool Missing() const { return m_bMissing; }
  const std::string& Why() const { return m_strWhy; }
  int Port() const { return m_nPort; }
  // The server's own log, for a test's failure message.
  std::string Log() const {
    std::ifstream in(m_strDir + "/postgres.log");
    std::stringstream text;
    text << in.rdbuf();
    return "postgres.log:\n" + text.str();
  }
  std::string Connection() const {
    return "host=127.0.0.1 port=" + std::to_string(m_nPort) + " dbname=postgres user=qddb";
  }

 private:
  static std::string FindBinaries() {
    if (const char* p = std::getenv("QDDB_TEST_PG_BIN")) return p;
    std::string best;
    DIR* d = opendir("/usr/lib/postgresql");
    if (d == nullptr) return best;
    while (dirent* e = readdir(d)) {
      const std::string bin = std::string("/usr/lib/postgresql/") + e->d_name + "/bin";
      if (e->d_name[0] != '.' && access((bin + "/postgres").c_str(), X_OK) == 0 &&
          access((bin + "/initdb").c_str(), X_OK) == 0 && bin > best)
        best = bin;
    }
    closedir(d);
    return best;
  }

  static int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(s, (sockaddr*)&addr, sizeof addr) == 0 && getsockname(s, (sockaddr*)&addr, &len) == 0)
      port = ntohs(addr.sin_port);
    close(s);
    return port;
  }

  pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addchdir_np(&fa, "/");
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A group of its own: a signal another program sends to the group the
    // test runs in (a runner's time-out, a child's watchdog) must not shut
    // the server down under the test; the death signal still ends it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
  }

  // Runs a program to its end (as the cluster's user when bAsUser).
  int Run(const std::vector<std::string>& args, const std::string& log, bool bAsUser = true) {
    std::vector<std::string> all = bAsUser ? m_asUser : std::vector<std::string>();
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = Spawn(all, log);
    if (pid <= 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool m_bTried = false;
  bool m_bMissing = false;
  bool m_bDurable = false;
  bool m_bRunning = false;
  std::string m_strWhy;
  std::string m_strBin;
  std::string m_strDir;
  std::vector<std::string> m_asUser;
  int m_nPort = 0;
  pid_t m_pid = -1;
};

}  // namespace qd::test
