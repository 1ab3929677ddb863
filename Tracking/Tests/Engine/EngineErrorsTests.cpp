// EngineErrors: the OperationFailed messages of each error source.

#include "Tracking/Source/Engine/EngineErrors.hpp"

#include <gtest/gtest.h>

namespace {

using namespace Tracking::EngineErrors;

// Checks that each converter turns an error value into a command error whose message is the
// variant's own name, under the code OperationFailed where the code is compared.
TEST(EngineErrors, MessagesNameTheVariant) {
  EXPECT_EQ(FromLedgerError(Logic::SessionLedger::LootLedgerError::ClockMovedBackwards),
            Logic::NewCommandError("OperationFailed", "ClockMovedBackwards"));
  EXPECT_EQ(FromBuffCostError(Logic::BuffCosts::BuffCostError::OutputOutOfRange).Message,
            "OutputOutOfRange");
  EXPECT_EQ(FromPriceBaselineError(Logic::ValuationSnapshots::PriceBaselineError::DuplicateItem).Message,
            "DuplicateItem");
  // This error carries data, so the item id has to appear in the message beside the name.
  const Logic::LootValues::ValuationError missing{Logic::LootValues::ValuationErrorKind::MissingItemBaseline, 123};
  EXPECT_EQ(FromValuationError(missing).Message, "MissingItemBaseline { ItemId: 123 }");
  EXPECT_EQ(OperationFailed(kSnapshotRevisionOverflow).Code, "OperationFailed");
}

}  // namespace
