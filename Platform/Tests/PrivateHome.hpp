#pragma once
// PrivateHome: a home folder of the test process's own, under the system's
// temp folder. HOME and the XDG data, config, cache, state and runtime
// folders point into it, so what GTK, WebKit and the programs a test starts
// keep for their user stays inside it and goes with it. Test-only; call
// UsePrivateHome() before the first GTK call (XvfbServer does).

#include "Platform/Tests/TestFolder.hpp"

#include <cstdlib>
#include <filesystem>

namespace Platform::Testing {

class PrivateHome {
 public:
  PrivateHome() {
    const std::filesystem::path home = folder_.Path();
    Use("HOME", home);
    Use("XDG_DATA_HOME", home / ".local" / "share");
    Use("XDG_CONFIG_HOME", home / ".config");
    Use("XDG_CACHE_HOME", home / ".cache");
    Use("XDG_STATE_HOME", home / ".local" / "state");
    Use("XDG_RUNTIME_DIR", home / "runtime");  // Its 0700 comes from the folder's own.
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  static void Use(const char* variable, const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ::setenv(variable, folder.c_str(), 1);
  }

  TestFolder::TestFolder folder_;
};

// One private home for the whole process, made on the first call and
// removed when the process ends: GLib remembers the user's folders from
// its first look, so every shell of the process has to share them.
inline void UsePrivateHome() { static const PrivateHome home; }

}  // namespace Platform::Testing
