// The file work of CatalogueFixture: the private drive T: and the copies of
// the template catalogue. The template is the QD70.mdb that the build puts
// beside the test programs.
#include "testsupport/CatalogueFixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/win32/EnvSettings.h"

namespace qd::testsupport {
namespace {

namespace fs = std::filesystem;

fs::path ExecutableDirectory() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

// The empty catalogue beside the test program (either spelling).
fs::path TemplatePath() {
  fs::path dir = ExecutableDirectory();
  for (const char* pszName : {"QD70.mdb", "qd70.mdb"}) {
    std::error_code ec;
    if (fs::is_regular_file(dir / pszName, ec)) return dir / pszName;
  }
  return fs::path();
}

}  // namespace

bool RestoreCatalogueTemplate(const std::string& strRoot) {
  fs::path source = TemplatePath();
  if (source.empty()) return false;
  std::error_code ec;
  fs::copy_file(source, fs::path(strRoot) / "QD70.mdb", fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  fs::permissions(fs::path(strRoot) / "QD70.mdb", fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::add, ec);
  return true;
}

std::string MakeCatalogueDrive() {
  std::string strTemplate = (fs::temp_directory_path() / "qdcatalogue-XXXXXX").string();
  if (mkdtemp(strTemplate.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return std::string();
  }
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", "T=" + strTemplate);
  if (!RestoreCatalogueTemplate(strTemplate)) {
    ADD_FAILURE() << "no template catalogue QD70.mdb beside " << ExecutableDirectory();
    return std::string();
  }
  return strTemplate;
}

void RemoveCatalogueDrive(const std::string& strRoot) {
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", std::nullopt);
  if (strRoot.empty()) return;
  std::error_code ec;
  fs::remove_all(strRoot, ec);
}

}  // namespace qd::testsupport
