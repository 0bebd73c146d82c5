// For the tests of GTK windows: one X display of the test program's own
// (XDisplay: an Xvfb on a free display number, stopped by its pid) and one
// GTK driver on it, made once for the program, as GTK opens its display
// once. Accessibility bus and settings stay the test's: no bus, settings
// kept in memory. Screenshots go to a directory of the build tree.
//
//   const auto* env = ::testing::AddGlobalTestEnvironment(new GtkTestEnvironment("my-shots"));
//   ... GtkTestEnvironment::Driver(), GtkTestEnvironment::X(), GtkTestEnvironment::Shot("name")
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/gtk/GtkUiDriver.h"
#include "testsupport/XDisplay.h"

class GtkTestEnvironment : public ::testing::Environment {
 public:
  explicit GtkTestEnvironment(std::string strShotDir) : m_strShotName(std::move(strShotDir)) {}

  void SetUp() override {
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GTK_THEME", "Adwaita", 1);
    X() = new qd::test::XDisplay();
    if (!X()->Ok()) return;
    CString error;
    m_driver = CGtkUiDriver::Create(error);
    Driver() = m_driver.get();
    ShotDir() = (std::filesystem::current_path() / m_strShotName).string();
    // Never emptied here: ctest runs the tests of a program as processes
    // side by side, each writing its own files into the directory.
    std::filesystem::create_directories(ShotDir());
  }
  void TearDown() override {
    m_driver.reset();
    Driver() = nullptr;
    delete X();
    X() = nullptr;
  }

  static qd::test::XDisplay*& X() {
    static qd::test::XDisplay* p = nullptr;
    return p;
  }
  static CGtkUiDriver*& Driver() {
    static CGtkUiDriver* p = nullptr;
    return p;
  }
  static std::string& ShotDir() {
    static std::string dir;
    return dir;
  }
  static std::string Shot(const std::string& name) { return ShotDir() + "/" + name + ".png"; }
  // Why the display or the driver is missing; empty when both are there.
  static std::string Missing() {
    if (X() == nullptr) return "no display";
    if (!X()->Ok()) return X()->Error();
    if (Driver() == nullptr) return "the GTK driver could not open the display";
    return std::string();
  }

 private:
  std::string m_strShotName;
  std::unique_ptr<CGtkUiDriver> m_driver;
};
