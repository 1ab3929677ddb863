#pragma once
// EngineErrors: the `OperationFailed` errors of the tracking engine, built from
// the valuation library's error values and the engine's own fixed sentences.
// Pure; any thread.

#include "Logic/Source/BuffCosts.hpp"
#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/LootValues.hpp"
#include "Logic/Source/SessionLedger.hpp"
#include "Logic/Source/ValuationSnapshots.hpp"

#include <string_view>

namespace Tracking::EngineErrors {

inline constexpr std::string_view kSnapshotRevisionOverflow = "Snapshot revision overflow.";
inline constexpr std::string_view kArchiveRevisionOverflow = "Archive revision overflow.";
inline constexpr std::string_view kPreferenceRevisionOverflow = "Preference revision overflow.";
inline constexpr std::string_view kRecoveryUnavailable = "Recovery context unavailable.";

// {"OperationFailed", message}: a fixed engine sentence or any other engine text.
Logic::CommandError OperationFailed(std::string_view message);

// The variant's name as the message.
Logic::CommandError FromLedgerError(Logic::SessionLedger::LootLedgerError error);
Logic::CommandError FromBuffCostError(Logic::BuffCosts::BuffCostError error);
Logic::CommandError FromPriceBaselineError(Logic::ValuationSnapshots::PriceBaselineError error);

// The valuation error's text, e.g. "MissingItemBaseline { ItemId: 123 }".
Logic::CommandError FromValuationError(const Logic::LootValues::ValuationError& error);

}  // namespace Tracking::EngineErrors
