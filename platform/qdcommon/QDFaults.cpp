// Storage faults (QDCommon.h): each distinct message logged once and kept
// until the host takes it.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/mfc/List.h"
#include "platform/qdcommon/QDCommon.h"

namespace {

struct StorageFaults {
  std::mutex mutex;
  std::set<std::string> seen;         // guarded by mutex: every message ever reported
  std::vector<std::string> pending;   // guarded by mutex: not yet taken by the host
};

StorageFaults& Faults() {
  static StorageFaults* p = new StorageFaults;  // never destroyed: threads may report at exit
  return *p;
}

}  // namespace

void ReportStorageFault(LPCTSTR lpszMessage) {
  if (lpszMessage == nullptr || *lpszMessage == '\0') return;
  StorageFaults& faults = Faults();
  {
    std::lock_guard<std::mutex> lock(faults.mutex);
    if (!faults.seen.insert(lpszMessage).second) return;
    faults.pending.emplace_back(lpszMessage);
  }
  WriteLog("", nullptr, (std::string("Storage fault: ") + lpszMessage).c_str(), 0);
}

int TakeStorageFaults(CStringList& faults) {
  std::vector<std::string> taken;
  {
    StorageFaults& all = Faults();
    std::lock_guard<std::mutex> lock(all.mutex);
    taken.swap(all.pending);
  }
  for (const std::string& strMessage : taken) faults.AddTail(strMessage.c_str());
  return (int)taken.size();
}
