// ChangeNotifiers: the market refresh owner's two notifiers over the fake
// shell with every window open: who receives which event, in which order,
// and the activity lines that come first.

#include "Desktop/Source/Run/ChangeNotifiers.hpp"

#include <gtest/gtest.h>

#include "Desktop/Source/Commands/MarketCommands.hpp"
#include "Platform/Source/FakeShell.hpp"

namespace Desktop::ChangeNotifiers {
namespace {

using Platform::FakeShell::EmittedEvent;

// Calls the notifiers directly and compares what the fake shell recorded in Events, in the order
// of sending. The windows are created before the first notification, so a window without an event
// was left out by the notifier and not by its absence. The activity log sends through the same
// services, which is why its lines appear among the events too.
class MarketNotifiersTest : public ::testing::Test {
 protected:
  MarketNotifiersTest() {
    for (const char* label : {"main", "spots", "hud", "report", "companion"})
      EXPECT_TRUE(shell_.CreateWindow({.Label = label, .Url = "index.html"}));
    services_->SetShell(shell_);
  }

  // The order of these members matters: log_ is initialised from services_ and must follow it, and
  // shell_ comes first so that it outlives both.
  Platform::FakeShell::FakeShell shell_;
  Services::ServicesHandle services_ = std::make_shared<Services::SharedServices>();
  ActivityLog::ActivityLog log_{EmitActivityLog(services_)};
};

TEST_F(MarketNotifiersTest, AStatusIsLoggedAndThenSentToTheMainWindowOnly) {
  const MarketRefresh::MarketStatus status{.Region = "EU",
                                           .Revision = "1",
                                           .Phase = MarketRefresh::AssetPhase::Downloading,
                                           .Message = "Downloading regional prices\u2026"};
  EmitMarketStatus(services_, log_)(status);
  // One status makes two events, the log line before the status itself.
  ASSERT_EQ(shell_.Events.size(), 2u);
  EXPECT_EQ(shell_.Events[0].Label, "main");
  EXPECT_EQ(shell_.Events[0].Event, "activity-log");
  EXPECT_NE(shell_.Events[0].Payload.find("Downloading item prices for EU."), std::string::npos);
  EXPECT_EQ(shell_.Events[1], (EmittedEvent{"main", "market-status", MarketCommands::MarketStatusJson(status)}));
  // The same state again writes no second line, but is sent again.
  EmitMarketStatus(services_, log_)(status);
  // Three and not four: the repeated status adds only its own event.
  ASSERT_EQ(shell_.Events.size(), 3u);
  EXPECT_EQ(shell_.Events[2].Event, "market-status");
}

TEST_F(MarketNotifiersTest, ACatalogueChangeGoesToTheMainWindowThenTheSpotPicker) {
  EmitCatalogueUpdated(services_)("EU", "3");
  const std::string payload = R"({"Region":"EU","Revision":"3"})";
  // Comparing the whole list fixes the order and also proves that no other window got the event.
  EXPECT_EQ(shell_.Events, (std::vector<EmittedEvent>{{"main", "catalogue-updated", payload},
                                                      {"spots", "catalogue-updated", payload}}));
  // A catalogue change writes nothing to the activity log, unlike a new market status.
  EXPECT_TRUE(log_.SnapshotActivityLog().empty());
}

TEST_F(MarketNotifiersTest, AClosedSpotPickerMissesTheEventAndNothingFails) {
  ASSERT_TRUE(shell_.Destroy("spots"));
  EmitCatalogueUpdated(services_)("NA", "7");
  // The main window's event still goes out when the second receiver is gone.
  EXPECT_EQ(shell_.Events,
            (std::vector<EmittedEvent>{{"main", "catalogue-updated", R"({"Region":"NA","Revision":"7"})"}}));
}

}  // namespace
}  // namespace Desktop::ChangeNotifiers
