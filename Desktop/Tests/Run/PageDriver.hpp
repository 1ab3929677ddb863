#pragma once
// PageDriver: a test's hands on one window's page in a real GtkShell: scripts
// and DOM reads through EvaluateScript, keys and pointer through xdotool on the
// test Xvfb, the test clock's moves, and screenshots of the window with the
// colours they show. Test-only; the test thread (never the shell's main one).

#include "Platform/Source/GtkShell.hpp"
#include "Platform/Tests/ShellHarness.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace Desktop::Testing {

using Platform::GtkShell::GtkShell;
using Platform::Testing::WaitUntil;

// `text` as a JavaScript string literal (JSON's form is one).
inline std::string Js(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

class PageDriver {
 public:
  // What the shot of the window shows.
  struct Shot {
    size_t Colours = 0;
    std::string Probe;  // "#rrggbb" of the probed page point.
  };

  PageDriver() = default;
  PageDriver(GtkShell& shell, std::string label) : shell_(&shell), label_(std::move(label)) {}

  // The JSON text of the script's result, or "error: " and why.
  std::string Page(std::string_view script) {
    auto result = shell_->EvaluateScript(label_, script);
    return result ? *result : "error: " + result.error().Text;
  }
  // Waits until the script's result is `expected` (JSON text); false after the limit.
  bool PageShows(std::string_view script, std::string_view expected) {
    return WaitUntil([&] { return Page(script) == expected; });
  }
  std::string Text(std::string_view id) {
    return Page("return document.getElementById(" + Js(id) + ")?.textContent ?? null;");
  }
  bool TextIs(std::string_view id, std::string_view text) {
    return PageShows("return document.getElementById(" + Js(id) + ")?.textContent ?? null;", Js(text));
  }
  std::string Property(std::string_view id, std::string_view property) {
    return Page("return document.getElementById(" + Js(id) + ")?." + std::string(property) + " ?? null;");
  }
  // Runs a script for its effect, failing the test when it throws.
  void Run(std::string_view script) {
    const std::string result = Page(std::string(script) + "; return true;");
    EXPECT_EQ(result, "true") << script;
  }
  // Moves the test clock; a page opened without it has none to move.
  void Advance(int milliseconds) {
    Run("window.__TEST_CLOCK__.advance(" + std::to_string(milliseconds) + "); window.__TEST_CLOCK__.frame()");
  }
  std::string Plays() { return Page("return window.__TEST_CLOCK__.plays;"); }

  // The screen point of the centre of the element `selector` matches.
  Platform::Shell::Position ScreenPoint(std::string_view selector) {
    const std::string text = Page("const r = document.querySelector(" + Js(selector) +
                                  ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];");
    double x = 0;
    double y = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "[%lf,%lf]", &x, &y), 2) << selector << ": " << text;
    const auto window = shell_->OuterPosition(label_);
    const double zoom = shell_->Facts(label_)->Zoom;
    return {window->X + static_cast<int>(std::lround(x * zoom)), window->Y + static_cast<int>(std::lround(y * zoom))};
  }
  // Moves the pointer onto the element and waits until the page sees it there.
  // The point is taken again each time: the program may still place its window.
  void PointAt(std::string_view selector) {
    EXPECT_TRUE(WaitUntil([&] {
      const auto point = ScreenPoint(selector);
      const std::string at = std::to_string(point.X) + " " + std::to_string(point.Y);
      const std::string beside = std::to_string(point.X + 1) + " " + std::to_string(point.Y);
      Xdotool("mousemove " + beside + " mousemove " + at);
      return Page("return document.querySelector(" + Js(selector) + ").matches(':hover');") == "true";
    })) << selector;
  }
  void Click(std::string_view selector, int button = 1) {
    PointAt(selector);
    Xdotool("click " + std::to_string(button));
  }
  // Keys as xdotool names them ("ctrl+shift+F5", "Escape"), into the focused window.
  void Keys(std::string_view keys) {
    (void)shell_->Focus(label_);
    Xdotool("key --delay 30 " + std::string(keys));
  }
  void Type(std::string_view text) { Xdotool("type --delay 20 " + Quoted(text)); }
  static void Xdotool(const std::string& steps) {
    const std::string command = "xdotool " + steps;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // The window's pixels into artifacts/<name>.png: how many colours it has,
  // and the colour at the page point `probe`.
  Shot Screenshot(const std::string& name, Platform::Shell::Position probe = {6, 120}) {
    std::filesystem::create_directories("artifacts");
    const auto at = *shell_->OuterPosition(label_);
    const auto size = *shell_->OuterSize(label_);
    const std::string path = "artifacts/" + name + ".png";
    const std::string geometry = std::to_string(size.Width) + "x" + std::to_string(size.Height) + "+" +
                                 std::to_string(at.X) + "+" + std::to_string(at.Y);
    EXPECT_EQ(System("import -window root -crop " + geometry + " +repage " + path), 0) << path;
    Shot shot;
    shot.Colours = std::strtoul(Output("convert " + path + " -format %k info:").c_str(), nullptr, 10);
    shot.Probe = "#" + Output("convert " + path + " -format '%[hex:p{" + std::to_string(probe.X) + "," +
                              std::to_string(probe.Y) + "}]' info:");
    for (char& c : shot.Probe) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (shot.Probe.size() > 7) shot.Probe.resize(7);
    return shot;
  }
  // How many colours the shot `name` (taken by Screenshot) shows where the
  // element `selector` lies on the page.
  size_t ColoursWithin(const std::string& name, std::string_view selector) {
    const std::string text = Page("const r = document.querySelector(" + Js(selector) +
                                  ").getBoundingClientRect(); return [r.left, r.top, r.width, r.height];");
    double box[4] = {};
    EXPECT_EQ(std::sscanf(text.c_str(), "[%lf,%lf,%lf,%lf]", &box[0], &box[1], &box[2], &box[3]), 4)
        << selector << ": " << text;
    const double zoom = shell_->Facts(label_)->Zoom;
    auto pixels = [&](double value) { return std::to_string(std::lround(value * zoom)); };
    const std::string geometry = pixels(box[2]) + "x" + pixels(box[3]) + "+" + pixels(box[0]) + "+" + pixels(box[1]);
    return std::strtoul(
        Output("convert artifacts/" + name + ".png -crop " + geometry + " +repage -format %k info:").c_str(),
        nullptr, 10);
  }


 protected:
  GtkShell* shell_ = nullptr;
  std::string label_ = "main";

 private:
  static std::string Quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  static int System(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
  static std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
      pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
};

}  // namespace Desktop::Testing
