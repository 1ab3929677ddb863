// WindowErrors: the "WindowEffect" errors built from a storage error.

#include "Desktop/Source/Services/WindowErrors.hpp"

#include <gtest/gtest.h>

#include <string>

namespace Desktop::WindowErrors {
namespace {

using Logic::CommandError;
using Tracking::StorageError::StorageError;

// Checks that a storage error becomes a "WindowEffect" command error whose message spells out the
// error's kind, with its fields or quoted text where it has them: a stored and a proposed revision
// of 7 give "StaleRevision { Stored: 7, Proposed: 7 }", while WrongFormat stays a bare name.
TEST(WindowErrors, WindowEffectErrorFromStorage) {
  const struct { StorageError error; std::string message; } cases[] = {
      {StorageError::StaleRevision(7, 7), "StaleRevision { Stored: 7, Proposed: 7 }"},
      {StorageError::LimitExceeded("Expanded bytes"), R"(LimitExceeded("Expanded bytes"))"},
      {StorageError::WrongFormat(), "WrongFormat"},
      {StorageError::Json({"Duplicate JSON key", 2, 5}),
       R"(Json(Error("Duplicate JSON key", line: 2, column: 5)))"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WindowEffectErrorFromStorage(c.error), (CommandError{"WindowEffect", c.message}));
}

}  // namespace
}  // namespace Desktop::WindowErrors
