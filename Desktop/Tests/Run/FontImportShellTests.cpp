// FontImportShellTests: a font imported through the real settings page and
// bridge, with the program's shell and services under the test Xvfb: chosen
// in the page's file control it is stored, listed and made the UI font; the
// largest font crosses the bridge byte for byte within a bounded growth of
// the program's memory.

#include "Desktop/Source/Run/DesktopRun.hpp"

#include "Desktop/Tests/Run/ProgramShellFixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace Desktop::DesktopRun {
namespace {

using Platform::GtkShell::GtkShell;
using Platform::Testing::WaitUntil;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program's peak resident memory so far, in KiB (VmHWM).
uint64_t PeakResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  return 0;
}

class FontImportShellTests : public Testing::ProgramShellFixture {
 protected:
  std::filesystem::path UserFont(std::string_view name) { return harness.Folder / "data" / "Assets" / "Fonts" / name; }
};

TEST_F(FontImportShellTests, AFontChosenInTheSettingsIsImportedListedAndBecomesTheUiFont) {
  const std::string font = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  ASSERT_FALSE(font.empty());
  std::string literal = "[";
  for (const unsigned char byte : font) literal += std::to_string(byte) + ",";
  literal.back() = ']';
  const int code = RunProgramShell("1920x1080x24", ProgramConfig(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    ASSERT_EQ(Page(gtk, "const t = new DataTransfer(); t.items.add(new File([new Uint8Array(" + literal +
                            ")], 'Imported.ttf')); const c = document.getElementById('UiFontFile'); c.files = t.files;"
                            " c.dispatchEvent(new Event('change', {bubbles: true})); return true;"),
              "true");
    ASSERT_TRUE(WaitUntil([&] {
      auto read = Send(Tracking::Requests::Read{});
      return read && read->Config.Window.UiFont == "Imported.ttf";
    }));
    const auto imports = Answered("ImportUiFont");
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_TRUE(imports[0].Resolved);
    EXPECT_EQ(imports[0].Reply, "\"Imported.ttf\"");
    EXPECT_EQ(ReadFile(UserFont("Imported.ttf")), font);
    EXPECT_TRUE(WaitUntil([&] {
      return Page(gtk, "return document.documentElement.classList.contains('UiFontActive');") == "true";
    }));
    EXPECT_NE(Page(gtk, "return Array.from(document.getElementById('UiFont').options, (o) => o.value).join('|');")
                  .find("Imported.ttf"),
              std::string::npos);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(FontImportShellTests, TheLargestFontCrossesTheBridgeByteForByteWithinItsMemoryBudget) {
  constexpr size_t kBytes = 16 * 1024 * 1024;
  std::string expected(kBytes, '\0');
  expected[1] = 1;
  for (size_t i = 4; i < kBytes; i += 4099) expected[i] = static_cast<char>(i % 251);
  const int code = RunProgramShell("1920x1080x24", ProgramConfig(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    const uint64_t before = PeakResidentKib();
    const std::string reply =
        Page(gtk, "const b = new Uint8Array(" + std::to_string(kBytes) + "); b[1] = 1;"
                  " for (let i = 4; i < b.length; i += 4099) b[i] = i % 251;"
                  " try { return 'resolved ' + JSON.stringify(await window.__DRAVEL_HOST__.invoke('ImportUiFont',"
                  " {name: 'Large.ttf', bytes: Array.from(b)})); } catch (e) { return 'rejected ' + JSON.stringify(e); }");
    EXPECT_EQ(reply, R"("resolved \"Large.ttf\"")");
    const uint64_t growth = PeakResidentKib() - before;
    RecordProperty("PeakResidentGrowthKiB", std::to_string(growth));
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator keeps freed blocks in quarantine and pads
    // every block, so the peak it shows is not the program's.
    EXPECT_LT(growth, 256u * 1024) << growth << " KiB";
#endif
    EXPECT_TRUE(ReadFile(UserFont("Large.ttf")) == expected);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::DesktopRun
