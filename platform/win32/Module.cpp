// Module loading over dlopen; see Module.h. Every module handle is a
// QdModule in one registry, so a stale or foreign handle fails cleanly and
// ordinal lookups know which module they are in.
#include "platform/win32/Module.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/CaseFold.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/Files.h"
#include "platform/win32/KernelObject.h"
#include "platform/win32/LastError.h"
#include "platform/win32/ModuleOrdinals.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Syscalls.inc"

namespace qd::win32 {
namespace {

struct BuiltinExport {
  const char* pszName;
  FARPROC pfn;
};

// What the system looks up by name in the Windows system library.
const BuiltinExport kKernel32Exports[] = {
    {"GetDiskFreeSpaceExA", reinterpret_cast<FARPROC>(&GetDiskFreeSpaceExA)},
};

// Ordinals of the product's modules that the system calls by number.
struct FixedOrdinals {
  const char* pszModule;  // folded stem
  QdOrdinalExport exports[3];
};
const FixedOrdinals kFixedOrdinals[] = {
    {"qdinso", {{1, QDINSO_ORDINAL1_NAME}, {5, QDINSO_ORDINAL5_NAME}, {0, nullptr}}},
};

class QdModule : public QdKernelObject {
 public:
  void* m_pDl = nullptr;      // dlopen handle; owned unless m_bPinned (then never closed)
  std::string m_strPath;      // host path of the file (the exe's for the host program)
  std::string m_strStem;      // folded name without directory, "lib" and ".so"/".dll"
  int m_nLoads = 0;           // LoadLibrary references; guarded by g_moduleMutex
  bool m_bPinned = false;     // linked at load time, or the host program: never unloaded
  bool m_bBuiltin = false;    // kernel32: no library behind it
  bool m_bProgram = false;    // the host program
};

std::mutex g_moduleMutex;
// Function-local so that libraries that name their module from a static
// constructor find it built. Entries are owned; guarded by g_moduleMutex.
std::vector<QdModule*>& Modules() {
  static std::vector<QdModule*>* modules = new std::vector<QdModule*>();
  return *modules;
}
std::string& ModuleDirOverride() {  // guarded by g_moduleMutex
  static std::string* dir = new std::string();
  return *dir;
}

HMODULE HandleOf(QdModule* module) { return reinterpret_cast<HMODULE>(module->AsHandle()); }

QdModule* FindLocked(HMODULE handle) {
  for (QdModule* m : Modules()) {
    if (HandleOf(m) == handle) return m;
  }
  return nullptr;
}

std::string Basename(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folded stem of a file or module name: no directory, no "lib" prefix
// on a ".so", no ".so" or ".dll".
std::string StemOf(std::string name, bool hostFile) {
  std::string folded = FoldCase(name);
  auto strip = [&folded](const char* suffix) {
    size_t n = std::strlen(suffix);
    if (folded.size() > n && folded.compare(folded.size() - n, n, suffix) == 0) {
      folded.resize(folded.size() - n);
      return true;
    }
    return false;
  };
  if (hostFile) {
    if (strip(".so") && folded.compare(0, 3, "lib") == 0 && folded.size() > 3) folded.erase(0, 3);
  } else {
    strip(".dll");
  }
  return folded;
}

// A name LoadLibrary may take: a plain module name, never a path.
bool IsPlainModuleName(const char* name) {
  if (name == nullptr || name[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string_view n(name);
  if (n.find_first_of("\\/:") != std::string_view::npos || n.find("..") != std::string_view::npos || n.size() > 255) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

std::string SelfDirectory() {
  Dl_info info;
  if (sys::Dladdr(reinterpret_cast<const void*>(&LoadLibrary), &info) == 0 || info.dli_fname == nullptr) return {};
  char resolved[PATH_MAX];
  if (sys::Realpath(info.dli_fname, resolved) == nullptr) return {};
  std::string path(resolved);
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : (slash == 0 ? "/" : path.substr(0, slash));
}

std::vector<std::string> SearchDirectories() {
  std::vector<std::string> dirs;
  dirs.push_back(ModuleDirectory());
  if (std::optional<std::string> path = GetEnvSetting("QDDB_PLUGIN_PATH")) {
    size_t pos = 0;
    while (pos <= path->size()) {
      size_t end = path->find(':', pos);
      if (end == std::string::npos) end = path->size();
      std::string dir = path->substr(pos, end - pos);
      pos = end + 1;
      // An empty or relative entry would mean the working directory.
      if (dir.empty() || dir[0] != '/') continue;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      dirs.push_back(dir);
    }
  }
  std::erase_if(dirs, [](const std::string& d) { return d.empty(); });
  return dirs;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return sys::Stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The library file of `stem` in `dir`: X.so, then libX.so, as written,
// else found ignoring case.
std::string FindInDirectory(const std::string& dir, const std::string& written) {
  const std::string names[] = {written + ".so", "lib" + written + ".so"};
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    if (IsRegularFile(path)) return path;
  }
  DIR* d = sys::Opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string found[2];
  while (dirent* entry = sys::Readdir(d)) {
    for (int i = 0; i < 2; ++i) {
      if (found[i].empty() && EqualFolded(entry->d_name, names[i])) found[i] = entry->d_name;
    }
  }
  sys::Closedir(d);
  for (const std::string& name : found) {
    if (!name.empty() && IsRegularFile(dir + "/" + name)) return dir + "/" + name;
  }
  return {};
}

std::string WrittenStem(const char* name) {
  std::string written(name);
  if (written.size() > 4 && EqualFolded(std::string_view(written).substr(written.size() - 4), ".dll"))
    written.resize(written.size() - 4);
  return written;
}

QdModule* BuiltinKernel32Locked() {
  for (QdModule* m : Modules()) {
    if (m->m_bBuiltin) return m;
  }
  auto* m = new QdModule();
  m->m_bBuiltin = true;
  m->m_bPinned = true;
  m->m_strStem = "kernel32";
  Modules().push_back(m);
  return m;
}

QdModule* ProgramLocked() {
  for (QdModule* m : Modules()) {
    if (m->m_bProgram) return m;
  }
  auto* m = new QdModule();
  m->m_pDl = sys::Dlopen(nullptr, RTLD_NOW);
  char exe[PATH_MAX];
  ssize_t n = sys::Readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n > 0) m->m_strPath.assign(exe, (size_t)n);
  m->m_strStem = StemOf(Basename(m->m_strPath), true);
  m->m_bPinned = true;
  m->m_bProgram = true;
  Modules().push_back(m);
  return m;
}

// The entry of a dlopen handle, made pinned when there is none (a library
// linked at load time). Takes over the reference `dl` holds in that case,
// else gives it back.
QdModule* PinnedForDlLocked(void* dl, const std::string& path) {
  for (QdModule* m : Modules()) {
    if (m->m_pDl == dl) {
      sys::Dlclose(dl);
      return m;
    }
  }
  auto* m = new QdModule();
  m->m_pDl = dl;
  m->m_strPath = path;
  m->m_strStem = StemOf(Basename(path), true);
  m->m_bPinned = true;
  Modules().push_back(m);
  return m;
}

const char* OrdinalName(QdModule* module, WORD ordinal) {
  if (module->m_pDl != nullptr && !module->m_bProgram) {
    auto* table = static_cast<const QdOrdinalExport*>(sys::Dlsym(module->m_pDl, QD_ORDINAL_TABLE_SYMBOL));
    Dl_info info;
    // The table must be the module's own, not one of a library it links.
    if (table != nullptr && sys::Dladdr(table, &info) != 0 && info.dli_fname != nullptr &&
        module->m_strPath == info.dli_fname) {
      for (const QdOrdinalExport* e = table; e->nOrdinal != 0; ++e) {
        if (e->nOrdinal == ordinal) return e->pszName;
      }
    }
  }
  for (const FixedOrdinals& fixed : kFixedOrdinals) {
    if (module->m_strStem != fixed.pszModule) continue;
    for (const QdOrdinalExport* e = fixed.exports; e->nOrdinal != 0; ++e) {
      if (e->nOrdinal == ordinal) return e->pszName;
    }
  }
  return nullptr;
}

}  // namespace

void SetModuleDirectory(const std::string& hostDirectory) {
  std::lock_guard<std::mutex> lock(g_moduleMutex);
  ModuleDirOverride() = hostDirectory;
}

std::string ModuleDirectory() {
  {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    if (!ModuleDirOverride().empty()) return ModuleDirOverride();
  }
  return SelfDirectory();
}

HMODULE ModuleOfAddress(const void* address) {
  Dl_info info;
  if (address == nullptr || sys::Dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_moduleMutex);
  void* dl = info.dli_fname[0] != '\0' ? sys::Dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD) : nullptr;
  void* program = sys::Dlopen(nullptr, RTLD_NOW);
  bool isProgram = dl == nullptr || dl == program;
  if (program != nullptr) sys::Dlclose(program);
  if (isProgram) {
    if (dl != nullptr) sys::Dlclose(dl);
    return HandleOf(ProgramLocked());
  }
  for (QdModule* m : Modules()) {
    if (m->m_pDl == dl) {
      sys::Dlclose(dl);
      return HandleOf(m);
    }
  }
  return HandleOf(PinnedForDlLocked(dl, info.dli_fname));
}

}  // namespace qd::win32

using namespace qd::win32;

HMODULE LoadLibrary(LPCSTR fileName) {
  if (!IsPlainModuleName(fileName)) return nullptr;
  std::string written = WrittenStem(fileName);
  std::string stem = qd::FoldCase(written);
  if (stem == "kernel32") {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return HandleOf(BuiltinKernel32Locked());
  }
  std::string path;
  for (const std::string& dir : SearchDirectories()) {
    path = FindInDirectory(dir, written);
    if (!path.empty()) break;
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_moduleMutex);
  void* dl = sys::Dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "qdplatform: LoadLibrary(%s): %s\n", fileName, why ? why : "cannot load");
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  for (QdModule* m : Modules()) {
    if (m->m_pDl == dl) {
      // Loaded before (or linked): one more reference, matched by the
      // dlclose of its FreeLibrary.
      if (m->m_bPinned) sys::Dlclose(dl);
      else ++m->m_nLoads;
      return HandleOf(m);
    }
  }
  auto* m = new QdModule();
  m->m_pDl = dl;
  m->m_strPath = path;
  m->m_strStem = StemOf(Basename(path), true);
  m->m_nLoads = 1;
  Modules().push_back(m);
  return HandleOf(m);
}

BOOL FreeLibrary(HMODULE handle) {
  std::lock_guard<std::mutex> lock(g_moduleMutex);
  QdModule* m = FindLocked(handle);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (m->m_bPinned) return TRUE;
  sys::Dlclose(m->m_pDl);
  if (--m->m_nLoads == 0) {
    std::erase(Modules(), m);
    m->Release();
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR procName) {
  std::lock_guard<std::mutex> lock(g_moduleMutex);
  QdModule* m = FindLocked(handle);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (procName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const char* name = procName;
  if (IS_INTRESOURCE(procName)) {
    WORD ordinal = (WORD)(DWORD_PTR)procName;
    name = ordinal == 0 ? nullptr : OrdinalName(m, ordinal);
    if (name == nullptr) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
  }
  if (m->m_bBuiltin) {
    for (const BuiltinExport& e : kKernel32Exports) {
      if (std::strcmp(e.pszName, name) == 0) return e.pfn;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* symbol = sys::Dlsym(m->m_pDl, name);
  if (symbol != nullptr && !m->m_bProgram) {
    // dlsym also searches what the module links; Windows finds only the
    // module's own exports.
    Dl_info info;
    if (sys::Dladdr(symbol, &info) == 0 || info.dli_fname == nullptr || m->m_strPath != info.dli_fname) symbol = nullptr;
  }
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandle(LPCSTR moduleName) {
  if (moduleName == nullptr) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return HandleOf(ProgramLocked());
  }
  if (!IsPlainModuleName(moduleName)) return nullptr;
  std::string written = WrittenStem(moduleName);
  std::string stem = qd::FoldCase(written);
  {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    if (stem == "kernel32") return HandleOf(BuiltinKernel32Locked());
    for (QdModule* m : Modules()) {
      if (!m->m_bBuiltin && m->m_strStem == stem) return HandleOf(m);
    }
  }
  for (const std::string& dir : SearchDirectories()) {
    std::string path = FindInDirectory(dir, written);
    if (path.empty()) continue;
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    void* dl = sys::Dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (dl != nullptr) return HandleOf(PinnedForDlLocked(dl, path));
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

BOOL GetModuleHandleEx(DWORD flags, LPCSTR moduleName, HMODULE* module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) ? ModuleOfAddress(moduleName)
                                                             : GetModuleHandle(moduleName);
  if (*module == nullptr) return FALSE;
  if ((flags & (GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_PIN)) == 0) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    QdModule* m = FindLocked(*module);
    if (m != nullptr && !m->m_bPinned) {
      // A reference that FreeLibrary gives back.
      sys::Dlopen(m->m_strPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
      ++m->m_nLoads;
    }
  } else if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    if (QdModule* m = FindLocked(*module)) m->m_bPinned = true;
  }
  return TRUE;
}

DWORD GetModuleFileName(HMODULE handle, LPSTR fileName, DWORD size) {
  std::string host;
  {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    QdModule* m = handle == nullptr ? ProgramLocked() : FindLocked(handle);
    if (m == nullptr || m->m_bBuiltin) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    host = m->m_strPath;
  }
  char resolved[PATH_MAX];
  if (!host.empty() && sys::Realpath(host.c_str(), resolved) != nullptr) host = resolved;
  std::string win;
  if (host.empty() || !ToWindowsPath(host, win)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  if (fileName == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (win.size() < size) {
    std::memcpy(fileName, win.c_str(), win.size() + 1);
    return (DWORD)win.size();
  }
  std::memcpy(fileName, win.data(), size - 1);
  fileName[size - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}
