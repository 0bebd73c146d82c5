// Measures QDDB_Restore beside what a user could run instead, in the same
// run: the set QDDB_BackUp makes of 10,000 catalogued 100 KB files in 100
// folders (a tenth with an annotation), restored through the export with the scripted user answering the Restore Setting dialog,
// beside `cp -a` of the set's SourceFiles to the same volume. The restore
// includes the attributes and the import of the 10,000 rows into the main
// catalogue. Goal: at most 1.5 x. A missed goal is reported, never a
// failure of the benchmark.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/BackupDialogs.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/ui/ScriptedUiDriver.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/PathMap.h"
#include "bench/BenchProgram.h"
#include "bench/BenchTiming.h"
#include "bench/backup/BackupBenchSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr size_t kFileBytes = 100 * 1024;
constexpr int kRuns = 3;

using qd::bench::Median;
using qd::bench::Seconds;

using qd::bench::backup::Die;
using qd::bench::backup::Print;

CString Folder(int f) {
  CString str;
  str.Format("C:\\Src\\folder%d", f);
  return str;
}

}  // namespace

int main() {
  std::error_code ec;
  const fs::path exeDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (!fs::exists(exeDir / "qd70.mdb")) Die("no template catalogue beside the program");
  std::string strRoot = (fs::temp_directory_path() / "qddb_bench_restore_XXXXXX").string();
  if (mkdtemp(strRoot.data()) == nullptr) Die("no temporary directory");
  const fs::path root(strRoot);
  const fs::path drive = root / "c";
  for (const char* pszDir : {"log", "temp", "c"}) fs::create_directories(root / pszDir);
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", "C=" + drive.string());
  qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", (root / "log").string());
  qd::win32::SetEnvSettingOverride("QDDB_TEMP", (root / "temp").string());
  qd::win32::SetEnvSettingOverride("QDDB_LOG", "0");

  // The source, catalogued as a host has it, and its set.
  std::string bytes(kFileBytes, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 7919 % 251);
  for (int f = 0; f < kFolders; ++f) {
    const fs::path dir = drive / "Src" / ("folder" + std::to_string(f));
    fs::create_directories(dir);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      bytes[0] = (char)i;
      bytes[1] = (char)f;
      std::ofstream(dir / ("scan" + std::to_string(i) + ".tif"), std::ios::binary) << bytes;
    }
    CString strDir = Folder(f);
    CItemFolder* pFolder = NULL;
    if (!QDDB_CreateFolder(strDir, pFolder, TRUE, TRUE) || pFolder == NULL) Die("cannot catalogue " + strDir.str());
    for (long i = 0; i < pFolder->GetFileCount(); i += 10)
      if (CItemFile* pItem = pFolder->GetItemFile(i)) {
        const CString strAno = pItem->GetAnnotation();
        MakeFullDirPath(_GetPathName(strAno));
        CString strHost = strAno;
        std::string host;
        if (qd::win32::ToHostPath(strHost.str(), host)) std::ofstream(host) << "note";
      }
    QDDB_FreeFolder(pFolder);
  }
  // The set, made by the backup with its dialogs answered.
  const fs::path set = drive / "Sets" / "S1";
  fs::create_directories(set.parent_path());
  CScriptedUiDriver driver;
  CUiDriver* pPrevious = qd::ui::SetDriver(&driver);
  WriteGeneralSetting("Backup Destination Default Path", "C:\\Sets");
  driver.QueueDialog(IDD_BACKUP_SETTING, {QDDialogAction::Text(1008, "L1"), QDDialogAction::Text(1010, "S1"),
                                          QDDialogAction::Press(IDOK)});
  driver.QueueDialog(IDD_BACKUP_WAIT, {QDDialogAction::Wait()});
  CString strSource("C:\\Src");
  QDDB_BackUp(strSource);
  // The scripted driver resolves no keys here: the box is told by its text.
  const std::vector<QDMessageRecord> boxes = driver.Messages();
  if (boxes.size() != 1 ||
      !CScriptedUiDriver::MatchesPattern(boxes[0].strText, LoadStringFromFile("QDDB", "IDS_BACKUP_COMPLETE")))
    Die("the backup did not complete");
  std::printf("Restore of a set of %d files (medians of %d runs)\n", kFolders * kFilesPerFolder, kRuns);
  std::vector<double> ours, peer;
  for (int run = 0; run < kRuns; ++run) {
    // A destination of its own each run, so each import meets a folder the
    // main catalogue does not know yet.
    const std::string strDest = "Dest" + std::to_string(run);
    fs::create_directories(drive / strDest);
    fs::create_directories(drive / ("Cp" + std::to_string(run)));
    driver.Clear();
    driver.QueueFolder({{CString("C:\\Sets\\S1")}, TRUE});
    driver.QueueDialog(IDD_RESTORE_SETTING, {QDDialogAction::Press(1014), QDDialogAction::Press(IDOK)});
    CString strDestWin = ("C:\\" + strDest).c_str();
    long lResult = 0;
    std::system("sync");
    ours.push_back(Seconds([&] { lResult = QDDB_Restore(strDestWin); }));
    if (lResult != 1) Die("the restore did not complete");
    std::system("sync");
    peer.push_back(qd::bench::TimeProgram({"cp", "-a", (set / "SourceFiles").string(),
                                           (drive / ("Cp" + std::to_string(run)) / "Src").string()}));
    if (peer.back() < 0) Die("cp -a failed");
  }
  qd::ui::SetDriver(pPrevious);
  Print("QDDB_Restore, 10,000 x 100 KB with import", Median(ours), "cp -a SourceFiles", Median(peer), 1.5);
  QDDB_UnInItDB();
  fs::remove_all(root, ec);
  return 0;
}
