// ApplicationContext: the main window and the policy of the pages.

#include "Desktop/Source/Run/ApplicationContext.hpp"

namespace Desktop::ApplicationContext {

// Supplies the fixed values the shell starts with. The window settings are built afresh on each
// call and placed, with the policy text and the event labels, in one context around the caller's
// pages.
Platform::Shell::WindowSettings MainWindowSettings() {
  return Platform::Shell::WindowSettings{
      .Label = "main",
      .Url = "index.html",
      .Title = "Venk's Sarnwell Tracker",
      .Width = 609,
      .Height = 828,
      .Resizable = false,
      .Minimizable = true,
      .Maximizable = false,
      .Closable = true,
      .Visible = false,
      .Decorations = false,
      .Shadow = false,
      .Transparent = true,
      .AlwaysOnTop = false,
      .Focusable = true,
      .SkipTaskbar = false,
      .ZoomHotkeys = false,
  };
}

// Pages is only a span, so the embedded files must outlive the context; the policy text is copied
// into a string of its own.
ApplicationContext BuildGeneratedContext(std::span<const Platform::EmbeddedFiles::EmbeddedFile> pages) {
  return ApplicationContext{
      .MainWindow = MainWindowSettings(),
      .ContentSecurityPolicy = std::string(kContentSecurityPolicy),
      .EventWindowLabels = {"main", "hud", "spots", "report", "companion"},
      .Pages = pages,
  };
}

}  // namespace Desktop::ApplicationContext
