// CommandError: constructors, display text and the plain window-effect conversion.

#include "Logic/Source/CommandError.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Logic::CommandError;

// The code "MarketData" must not leak into the displayed text.
TEST(CommandError, DisplayTextIsTheMessageAlone) {
  const CommandError error =
      Logic::NewCommandError("MarketData", "Could not initialize metadata HTTP client.");
  EXPECT_EQ(Logic::DisplayText(error), "Could not initialize metadata HTTP client.");
}

// The owned form may consume its argument, so it gets a string that is not read again; the copied
// form must leave its source intact, which the last check confirms.
TEST(CommandError, ConstructorsKeepCodeAndMessage) {
  std::string formatted = "Probe failed: timeout.";
  const std::string kept = "Run revoked.";
  EXPECT_EQ(Logic::NewCommandErrorOwned("CaptureRun", std::move(formatted)),
            (CommandError{"CaptureRun", "Probe failed: timeout."}));
  EXPECT_EQ(Logic::NewCommandErrorCopied("CaptureStopped", kept),
            (CommandError{"CaptureStopped", "Run revoked."}));
  EXPECT_EQ(kept, "Run revoked.");
}

// An empty text is carried as it is, without a substitute message or a refusal.
TEST(CommandError, WindowEffectErrorCarriesTheText) {
  EXPECT_EQ(Logic::WindowEffectError("Window not found."),
            (CommandError{"WindowEffect", "Window not found."}));
  EXPECT_EQ(Logic::WindowEffectError(std::string()), (CommandError{"WindowEffect", ""}));
}

}  // namespace
