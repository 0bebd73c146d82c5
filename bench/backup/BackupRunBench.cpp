// The backup itself, for bench_backup (BackupBench.cpp), each beside what a
// user could run instead, on the same volume in the same run:
//   backup     QDDB_BackUp of 10,000 catalogued 100 KB files in 100 folders,
//              a tenth with an annotation, the dialogs scripted, beside
//              `cp -a` of the tree; goal: at most 1.5 x;
//   scan       the size scan alone (CBackupScanDlg) beside `du -sb`; goal:
//              at most 2 x;
//   hand-over  BurnBackupSet on the staged set until Kilnset has written the
//              image (xorriso on a stdio: recorder) beside xorriso run by
//              hand on the same set; goal: at most 1.1 x.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "backup/BackupDialogs.h"
#include "backup/BackupOperation.h"
#include "backup/BackupScan.h"
#include "bench/BenchTiming.h"
#include "bench/backup/BackupBenchSupport.h"
#include "catalogue/QDDB.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/ui/ScriptedUiDriver.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFilesPerFolder = 100;
constexpr size_t kFileBytes = 100 * 1024;
constexpr int kRuns = 3;

using qd::bench::Median;
using qd::bench::Seconds;
using qd::bench::backup::Die;
using qd::bench::backup::Print;
using qd::bench::backup::Run;

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}


// The source tree C:\Run: nFolders catalogued folders of 100 files of
// 100 KB, a tenth of them annotated.
void BuildRunTree(const fs::path& src, int nFolders) {
  std::string block(kFileBytes, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = (char)(i * 131 + 7);
  for (int f = 0; f < nFolders; ++f) {
    const fs::path dir = src / ("folder" + std::to_string(f));
    fs::create_directories(dir);
    for (int i = 0; i < kFilesPerFolder; ++i) std::ofstream(dir / ("scan" + std::to_string(i) + ".tif")) << block;
    // The folder shown once: its files get their rows; a tenth of them an
    // annotation.
    CString strDir = ("C:\\Run\\folder" + std::to_string(f)).c_str();
    CItemFolder* pFolder = NULL;
    if (!QDDB_CreateFolder(strDir, pFolder, TRUE, TRUE) || pFolder == NULL) Die("a folder cannot be built");
    for (long i = 0; i < pFolder->GetFileCount(); i += 10) {
      if (CItemFile* pItem = pFolder->GetItemFile(i)) {
        const CString strAnno = pItem->GetAnnotation();
        MakeFullDirPath(_GetPathName(strAnno));
        CFile file;
        if (file.Open(strAnno, CFile::modeCreate | CFile::modeWrite)) {
          file.Write(block.data(), 4096);
          file.Close();
        }
      }
    }
    QDDB_FreeFolder(pFolder);
  }
}

// One size scan of C:\Run through its dialog, as the backup runs it.
void ScanOnce(CScriptedUiDriver& driver) {
  driver.Clear();
  driver.QueueDialog(IDD_BACKUP_WAIT, {QDDialogAction::Wait()});
  CBackupScanDlg dlg("C:\\Run");
  if (dlg.DoModal() != IDOK) Die("the scan did not end with OK");
}

}  // namespace

// "bench_backup scan [FOLDERS]": the size scan alone beside du -sb, taken in
// alternation over more runs, for a closer look at it.
void MeasureScanOnly(const fs::path& drive, int nFolders) {
  constexpr int kScanRuns = 9;
  const fs::path src = drive / "Run";
  BuildRunTree(src, nFolders);
  Run("sync");
  CScriptedUiDriver driver;
  CUiDriver* pPrevious = qd::ui::SetDriver(&driver);
  std::vector<double> scan, du;
  ScanOnce(driver);  // warm the caches for both
  Run("du -sb " + Quote(src) + " > /dev/null");
  for (int run = 0; run < kScanRuns; ++run) {
    scan.push_back(Seconds([&] { ScanOnce(driver); }));
    du.push_back(Seconds([&] { Run("du -sb " + Quote(src) + " > /dev/null"); }));
  }
  qd::ui::SetDriver(pPrevious);
  std::printf("The size scan (medians of %d runs)\n", kScanRuns);
  Print(("size scan, " + std::to_string(nFolders * kFilesPerFolder) + " files").c_str(), Median(scan), "du -sb",
        Median(du), 2.0);
}

void MeasureBackupRun(const fs::path& root, const fs::path& drive, int nFolders) {
  std::printf("The backup of %d catalogued 100 KB files (medians of %d runs)\n", nFolders * kFilesPerFolder, kRuns);
  const fs::path src = drive / "Run";
  BuildRunTree(src, nFolders);
  fs::create_directories(drive / "Sets");
  WriteGeneralSetting("Backup Destination Default Path", "C:\\Sets");
  Run("sync");

  CScriptedUiDriver driver;
  CUiDriver* pPrevious = qd::ui::SetDriver(&driver);
  std::vector<double> ours, cp, scan, du;
  for (int run = 0; run < kRuns; ++run) {
    const std::string strName = "Set" + std::to_string(run);
    driver.Clear();
    driver.QueueDialog(IDD_BACKUP_SETTING, {QDDialogAction::Text(1008, ("RUN" + std::to_string(run)).c_str()),
                                            QDDialogAction::Text(1010, strName.c_str()),
                                            QDDialogAction::Press(IDOK)});
    driver.QueueDialog(IDD_BACKUP_WAIT, {QDDialogAction::Wait()});
    CString strFolder = "C:\\Run";
    ours.push_back(Seconds([&] { QDDB_BackUp(strFolder); }));
    if (driver.CountMessages(LoadStringFromFile("QDDB", "IDS_BACKUP_COMPLETE")) != 1) Die("the backup did not complete");
    const fs::path peer = drive / ("Cp" + std::to_string(run));
    cp.push_back(Seconds([&] { Run("cp -a " + Quote(src) + " " + Quote(peer)); }));
    Run("sync");
    fs::remove_all(peer);
    if (run + 1 < kRuns) fs::remove_all(drive / "Sets" / strName);

    scan.push_back(Seconds([&] { ScanOnce(driver); }));
    du.push_back(Seconds([&] { Run("du -sb " + Quote(src) + " > /dev/null"); }));
  }
  qd::ui::SetDriver(pPrevious);
  const std::string strFiles = std::to_string(nFolders * kFilesPerFolder);
  Print(("QDDB_BackUp, " + strFiles + " x 100 KB").c_str(), Median(ours), "cp -a", Median(cp), 1.5);
  Print(("size scan, " + strFiles + " files").c_str(), Median(scan), "du -sb", Median(du), 2.0);

  // ---- the hand-over of a staged set ----
  if (std::system("command -v xorriso > /dev/null") != 0) {
    std::printf("hand-over: xorriso is not installed, not measured\n");
    return;
  }
  const fs::path image = root / "sr0";
  std::ofstream(root / "cdrom-info") << "drive name:\tsr0\nCan write DVD-R:\t1\n";
  setenv("QDDB_CDROM_INFO", (root / "cdrom-info").c_str(), 1);
  setenv("QDDB_RECORDERS", ("R=stdio:" + image.string()).c_str(), 1);
  CBackupJob job;
  job.m_strDestDir = "R:\\";
  job.m_strSetName = ("Set" + std::to_string(kRuns - 1)).c_str();
  job.m_strSetRoot = ("C:\\Sets\\" + job.m_strSetName.str()).c_str();
  job.m_nOnDisc = 1;
  const fs::path log = drive / "Quilldesk" / "Data" / "Log" / "Kilnset.log";
  const fs::path staged = drive / "Sets" / job.m_strSetName.str();
  std::vector<double> hand, byHand;
  for (int run = 0; run < kRuns; ++run) {
    fs::remove(image);
    std::string before;
    {
      std::ifstream in(log);
      before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t nEnded = CountOf(before, "the burner ended with status");
    hand.push_back(Seconds([&] {
      if (!BurnBackupSet(job)) Die("Kilnset cannot be started");
      for (int i = 0; i < 60000; ++i) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (CountOf(text, "the burner ended with status") > nEnded) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      Die("Kilnset did not end");
    }));
    fs::remove(image);
    byHand.push_back(Seconds([&] {
      Run("xorriso -outdev stdio:" + Quote(image) + " -blank as_needed -volid " + job.m_strSetName.str() +
            " -joliet on -map " + Quote(staged) + " /" + job.m_strSetName.str() + " -commit > /dev/null 2>&1");
    }));
  }
  fs::remove(image);
  Print("hand-over to Kilnset until the image stands", Median(hand), "xorriso by hand", Median(byHand), 1.1);
}
