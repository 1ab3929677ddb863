#pragma once
// ProgramShellFixture: the base of the tests that run the program's shell and
// pages under a private Xvfb: the program's services over a temporary folder,
// scripts run in the main window's page, and screenshots kept as artifacts.
// Test-only; the test body runs on the harness's test thread.

#include "Desktop/Source/DesktopRun.hpp"

#include "Platform/Source/GtkShell.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace Desktop::Testing {

class ProgramShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("dravel-shell-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root);
    services = std::make_unique<DesktopRun::DesktopServices>(root / "program", root / "data");
  }
  void TearDown() override {
    services.reset();
    std::filesystem::remove_all(root);
  }

  // The JSON text of the script's result in the main window, or "error: " and why.
  static std::string Page(Platform::GtkShell::GtkShell& gtk, std::string_view script) {
    auto result = gtk.EvaluateScript("main", script);
    return result ? *result : "error: " + result.error().Text;
  }

  // The whole screen into artifacts/<name>.png.
  static void Screenshot(const std::string& name) {
    std::filesystem::create_directories("artifacts");
    const std::string command = "import -window root artifacts/" + name + ".png >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  std::filesystem::path root;
  std::unique_ptr<DesktopRun::DesktopServices> services;
};

}  // namespace Desktop::Testing
