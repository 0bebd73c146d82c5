// Tests of module loading with real tiny modules (testmodules/): the search
// directories, names refused because they carry a path, lookups by name and
// by ordinal, reference counts, the built-in kernel32 and module file names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/win32/EnvSettings.h"
#include "platform/win32/Files.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Module.h"
#include "platform/win32/ModuleOrdinals.h"
#include "platform/win32/PathMap.h"

using namespace qd::win32;

namespace {

// Points the loader at the test modules for one test, and nowhere else.
class ModuleDirs {
 public:
  ModuleDirs() {
    SetModuleDirectory(QD_TEST_MODULE_DIR);
    SetEnvSettingOverride("QDDB_PLUGIN_PATH", std::string());
  }
  ~ModuleDirs() {
    SetModuleDirectory(std::string());
    SetEnvSettingOverride("QDDB_PLUGIN_PATH", std::nullopt);
  }
};

template <class Fn>
Fn As(FARPROC proc) {
  return reinterpret_cast<Fn>(proc);
}

}  // namespace

TEST(Module, LoadsFromTheModuleDirectoryByWindowsName) {
  ModuleDirs dirs;
  HMODULE plugin = LoadLibrary("QdTestPlugin.dll");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(LoadLibrary("qdtestplugin.DLL"), plugin);  // case ignored; same module
  auto answer = As<int (*)()>(GetProcAddress(plugin, "QdTestPlugin_Answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // By ordinal, through the module's own table.
  auto byOrdinal = As<int (*)()>(GetProcAddress(plugin, MAKEINTRESOURCE(7)));
  EXPECT_EQ(byOrdinal, answer);
  EXPECT_EQ(As<int (*)(int)>(GetProcAddress(plugin, MAKEINTRESOURCE(8)))(21), 42);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(plugin, MAKEINTRESOURCE(9)), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(plugin, "NoSuchEntry"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
  // Only the module's own exports, not those of what it links.
  EXPECT_EQ(GetProcAddress(plugin, "malloc"), nullptr);

  // The "lib" prefix is found too.
  HMODULE lib = LoadLibrary("QdTestLib.dll");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(As<int (*)()>(GetProcAddress(lib, "QdTestLib_Id"))(), 1001);
  EXPECT_EQ(GetModuleHandle("QdTestLib.dll"), lib);

  char name[520];
  DWORD n = GetModuleFileName(lib, name, sizeof(name));
  ASSERT_GT(n, 0u);
  std::string host;
  ASSERT_TRUE(ToHostPath(name, host));
  EXPECT_EQ(std::filesystem::path(host).filename(), "libQdTestLib.so");
  char small[8];
  EXPECT_EQ(GetModuleFileName(lib, small, sizeof(small)), (DWORD)sizeof(small));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::strlen(small), sizeof(small) - 1);

  // Two loads, two frees; the handle dies with the last.
  EXPECT_TRUE(FreeLibrary(plugin));
  EXPECT_NE(GetProcAddress(plugin, "QdTestPlugin_Answer"), nullptr);
  EXPECT_TRUE(FreeLibrary(plugin));
  EXPECT_EQ(GetProcAddress(plugin, "QdTestPlugin_Answer"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FreeLibrary(plugin));
  EXPECT_TRUE(FreeLibrary(lib));
}

TEST(Module, RefusesModulesOutsideItsDirectories) {
  ModuleDirs dirs;
  const std::string outside = QD_TEST_OUTSIDE_DIR;
  std::string winOutside;
  ASSERT_TRUE(ToWindowsPath(outside + "/QdTestOutside.so", winOutside));
  struct Case {
    std::string name;
    DWORD code;
  } cases[] = {
      {"QdTestOutside.dll", ERROR_MOD_NOT_FOUND},
      {winOutside, ERROR_INVALID_NAME},
      {"..\\testmodules-outside\\QdTestOutside.dll", ERROR_INVALID_NAME},
      {"sub/QdTestPlugin.dll", ERROR_INVALID_NAME},
      {"..QdTestPlugin.dll", ERROR_INVALID_NAME},
      {"C:QdTestPlugin.dll", ERROR_INVALID_NAME},
      {"", ERROR_INVALID_PARAMETER},
      {"NoSuchModule.dll", ERROR_MOD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadLibrary(c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.code);
  }
  // Not from the working directory either.
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(outside);
  EXPECT_EQ(LoadLibrary("QdTestOutside.dll"), nullptr);
  std::filesystem::current_path(previous);
  // Relative or empty entries of QDDB_PLUGIN_PATH mean the working directory: skipped.
  SetEnvSettingOverride("QDDB_PLUGIN_PATH", ":.:testmodules-outside");
  std::filesystem::current_path(std::filesystem::path(outside).parent_path());
  EXPECT_EQ(LoadLibrary("QdTestOutside.dll"), nullptr);
  std::filesystem::current_path(previous);
  // An absolute directory of QDDB_PLUGIN_PATH is searched.
  SetEnvSettingOverride("QDDB_PLUGIN_PATH", "/nonexistent:" + outside);
  HMODULE reached = LoadLibrary("QdTestOutside.dll");
  ASSERT_NE(reached, nullptr);
  EXPECT_EQ(As<int (*)()>(GetProcAddress(reached, "QdTestOutside_Reached"))(), 1);
  FreeLibrary(reached);
}

TEST(Module, FixedOrdinalsOfQdInsoAndTheBuiltInKernel32) {
  ModuleDirs dirs;
  HMODULE inso = LoadLibrary("QDINSO.dll");
  ASSERT_NE(inso, nullptr);
  auto open = As<PFN_QDINSO_ORDINAL1>(GetProcAddress(inso, MAKEINTRESOURCE(1)));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open(reinterpret_cast<HINSTANCE>(inso)), inso);
  EXPECT_EQ(As<PFN_QDINSO_ORDINAL5>(GetProcAddress(inso, MAKEINTRESOURCE(5))),
            As<PFN_QDINSO_ORDINAL5>(GetProcAddress(inso, QDINSO_ORDINAL5_NAME)));
  EXPECT_EQ(GetProcAddress(inso, MAKEINTRESOURCE(2)), nullptr);
  FreeLibrary(inso);

  HMODULE kernel = LoadLibrary("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetModuleHandle("KERNEL32"), kernel);
  using FreeSpaceFn = BOOL (*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  auto freeSpace = As<FreeSpaceFn>(GetProcAddress(kernel, "GetDiskFreeSpaceExA"));
  ASSERT_EQ(freeSpace, &GetDiskFreeSpaceExA);
  EXPECT_EQ(GetProcAddress(kernel, "GetDiskFreeSpaceExW"), nullptr);
  EXPECT_TRUE(FreeLibrary(kernel));
}

TEST(Module, ALibraryNamesItsOwnModuleAndTheHostProgram) {
  // An address in this layer's library names libqdplatform.so.
  HMODULE self = ModuleOfAddress(reinterpret_cast<const void*>(&LoadLibrary));
  ASSERT_NE(self, nullptr);
  HMODULE again = nullptr;
  ASSERT_TRUE(GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCSTR>(&GetProcAddress), &again));
  EXPECT_EQ(again, self);
  char name[520];
  ASSERT_GT(GetModuleFileName(self, name, sizeof(name)), 0u);
  std::string host;
  ASSERT_TRUE(ToHostPath(name, host));
  EXPECT_EQ(std::filesystem::path(host).filename(), "libqdplatform.so");
  EXPECT_EQ(ModuleDirectory(), std::filesystem::path(host).parent_path().string());
  EXPECT_EQ(GetProcAddress(self, "malloc"), nullptr);  // the C library's, not this module's

  // NULL is the host program: this test executable.
  ASSERT_GT(GetModuleFileName(nullptr, name, sizeof(name)), 0u);
  ASSERT_TRUE(ToHostPath(name, host));
  EXPECT_EQ(host, std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(GetModuleHandle(nullptr), ModuleOfAddress(reinterpret_cast<const void*>(&As<int (*)()>)));
  EXPECT_EQ(ModuleOfAddress(nullptr), nullptr);
}
