// EngineErrors: conversions into OperationFailed.

#include "Tracking/Source/Engine/EngineErrors.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"

namespace Tracking::EngineErrors {

// Wraps error values from the valuation library as OperationFailed errors, each carrying the
// display text of its source. The three conversions with fixed texts go through OperationFailed,
// so the error code is chosen there.
Logic::CommandError OperationFailed(std::string_view message) {
  return Logic::NewCommandError(ErrorCodes::kOperationFailed, message);
}

Logic::CommandError FromLedgerError(Logic::SessionLedger::LootLedgerError error) {
  return OperationFailed(Logic::SessionLedger::DisplayText(error));
}

Logic::CommandError FromBuffCostError(Logic::BuffCosts::BuffCostError error) {
  return OperationFailed(Logic::BuffCosts::DisplayText(error));
}

Logic::CommandError FromPriceBaselineError(Logic::ValuationSnapshots::PriceBaselineError error) {
  return OperationFailed(Logic::ValuationSnapshots::DisplayText(error));
}

// This text carries values such as an item id, so it is handed over as an owned string.
Logic::CommandError FromValuationError(const Logic::LootValues::ValuationError& error) {
  return Logic::NewCommandErrorOwned(ErrorCodes::kOperationFailed, Logic::LootValues::DisplayText(error));
}

}  // namespace Tracking::EngineErrors
