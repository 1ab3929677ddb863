#pragma once
// ApplicationContext: the fixed configuration the desktop shell starts with: the
// program's version, the main window, the pages' content security policy, the
// embedded pages and which windows may subscribe to events. Compiled in; built
// once at start-up. Plain values; any thread.

#include "Desktop/Source/Services/ProgramVersion.hpp"
#include "Platform/Source/EmbeddedFiles.hpp"
#include "Platform/Source/Shell.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Desktop::ApplicationContext {

// The program's version, as the build names it.
inline constexpr std::string_view kVersion = ProgramVersion::kProgramVersion;

// The scheme the embedded pages are served under ("dravel://localhost/index.html").
inline constexpr std::string_view kPageScheme = "dravel";

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' venk-ui: http://venk-ui.localhost; img-src 'self' data: venk-icon: "
    "http://venk-icon.localhost venk-ui: http://venk-ui.localhost; connect-src 'self' ipc: "
    "http://ipc.localhost http://127.0.0.1:1420 ws://127.0.0.1:1420; object-src 'none'; base-uri 'self'";

struct ApplicationContext {
  Platform::Shell::WindowSettings MainWindow;
  std::string ContentSecurityPolicy;
  // The windows whose pages may listen to and unlisten from events.
  std::vector<std::string> EventWindowLabels;
  std::span<const Platform::EmbeddedFiles::EmbeddedFile> Pages;
};

// The main window: hidden until its page reveals it, transparent, without frame.
Platform::Shell::WindowSettings MainWindowSettings();

// The whole context over the embedded `pages`. Cannot fail.
ApplicationContext BuildGeneratedContext(std::span<const Platform::EmbeddedFiles::EmbeddedFile> pages);

}  // namespace Desktop::ApplicationContext
