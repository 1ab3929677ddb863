// DataDirectory: the default data folder from the environment.

#include "Tracking/Source/Storage/DataDirectory.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using Tracking::DataDirectory::DefaultDataDirectoryFrom;
using Tracking::StorageError::StorageErrorText;

// Checks which environment variable decides the data folder: APPDATA comes first, then
// XDG_DATA_HOME, then HOME with .local/share added. A variable set to an empty string is passed
// over like one that is not set. The lookup is a callback over a map, so the tests do not depend
// on the real environment.
TEST(DataDirectory, FirstSetVariableWins) {
  const struct {
    std::map<std::string, std::string> Environment;
    const char* Folder;
  } rows[] = {
      {{{"APPDATA", "/a"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/a/VenkTracker"},
      {{{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/VenkTracker"},
      {{{"APPDATA", ""}, {"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/VenkTracker"},
  };
  for (const auto& row : rows) {
    const auto folder = DefaultDataDirectoryFrom([&](std::string_view name) -> std::optional<std::string> {
      const auto found = row.Environment.find(std::string(name));
      if (found == row.Environment.end()) return std::nullopt;
      return found->second;
    });
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, row.Folder);
  }
}

// With nothing to go by there is no fallback folder; the error asks the caller to name one.
TEST(DataDirectory, NoVariableIsTheExplicitDirectoryError) {
  const auto folder = DefaultDataDirectoryFrom([](std::string_view) { return std::optional<std::string>(); });
  ASSERT_FALSE(folder);
  EXPECT_EQ(StorageErrorText(folder.error()), R"(Validation("APPDATA unavailable; provide an explicit directory"))");
}

}  // namespace
