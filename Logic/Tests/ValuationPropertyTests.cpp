// Random sessions of up to 4,096 lines, valued by the library and by a slow
// reference written directly over GMP integers: every line, total, cost,
// profit, rate and error must agree exactly.

#include "Logic/Source/BuffCosts.hpp"
#include "Logic/Source/LootValues.hpp"
#include "Logic/Source/SessionLedger.hpp"

#include "Logic/Tests/ValuationTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Logic;
using ValuationSnapshots::ItemPriceSource;
using ValuationSnapshots::ItemTaxTreatment;
using ValuationSnapshots::PriceBaseline;
using ValuationSnapshots::ValuationSnapshot;
using ValuationTestSupport::Text;

using Rng = std::mt19937_64;

// Which magnitudes a session draws from: the widest class it may use. Wide
// sessions have few lines and mostly near-2^64 values, so that totals fit but
// the profit, its rate or the consumable cost can leave their range.
enum class Scale { Small, Near32, Near64, Wide };

// Draws random loot sessions and values each one twice, through the library and through a
// reference in GMP integers, then compares the two results as text. RandomSession builds the input
// from the number helpers, and a few sessions get a deliberate fault. Reference and Library both
// reduce a session to an Outcome, so both must write fields in the same order and leave the same
// fields empty after an error. One generator is passed through all the helpers, so adding,
// removing or moving a draw changes every session after it.
std::uint64_t Uniform(Rng& rng, std::uint64_t low, std::uint64_t high) {
  return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
}

// A value with a log-uniform bit length, 1 to `bits` bits.
std::uint64_t LogUniform(Rng& rng, int bits) {
  const int length = static_cast<int>(Uniform(rng, 1, static_cast<std::uint64_t>(bits)));
  // The top bit is always set, so the result has exactly the drawn length and is never 0. A length
  // of 4 gives top = 8 and values from 8 to 15. The shift needs bits to be between 1 and 64.
  const std::uint64_t top = std::uint64_t{1} << (length - 1);
  return top | (Uniform(rng, 0, ~std::uint64_t{0}) & (top - 1));
}

// Zero, small, near 2^32 or near 2^64 - 1, never wider than the scale allows.
std::uint64_t Magnitude(Rng& rng, Scale scale) {
  const std::uint64_t classes = scale == Scale::Small ? 2 : scale == Scale::Near32 ? 3 : 4;
  // Half of the wide draws are forced into the last class. The rest still choose among all four,
  // so about five in eight land near 2^64.
  const bool wide = scale == Scale::Wide && Uniform(rng, 0, 1) == 0;
  switch (wide ? 3 : Uniform(rng, 0, classes - 1)) {
    // One draw in ten of this class is 0, the others are 1 to 255.
    case 0: return Uniform(rng, 0, 9) == 0 ? 0 : LogUniform(rng, 8);
    case 1: return LogUniform(rng, 24);
    // The added part is 1 to 2'047, so the values lie within 1'023 on either side of 2^32.
    case 2: return (std::uint64_t{1} << 32) - 1'024 + LogUniform(rng, 11);
    // LogUniform returns at least 1, so adding 1 at the end reaches 2^64 - 1 at most and cannot
    // wrap.
    default: return ~std::uint64_t{0} - LogUniform(rng, 20) + 1;
  }
}

std::optional<std::uint64_t> MaybeMagnitude(Rng& rng, Scale scale) {
  // One value in ten is absent, which leads to the unknown prices and costs that both sides have
  // to count.
  if (Uniform(rng, 0, 9) == 0) return std::nullopt;
  return Magnitude(rng, scale);
}

// The casts rely on the sources having the values 0 to 4 and the tax treatments 0 to 3. A new
// enumerator is not drawn until these bounds grow.
PriceBaseline RandomBaseline(Rng& rng, std::uint32_t item_id, Scale scale) {
  PriceBaseline baseline{.ItemID = item_id,
                         .ItemPriceSource = static_cast<ItemPriceSource>(Uniform(rng, 0, 4)),
                         .ItemTaxTreatment = static_cast<ItemTaxTreatment>(Uniform(rng, 0, 3)),
                         .MarketUnitPrice = MaybeMagnitude(rng, scale),
                         .VendorUnitPrice = MaybeMagnitude(rng, scale),
                         .ReferenceUnitPrice = MaybeMagnitude(rng, scale)};
  const std::uint64_t price = Magnitude(rng, scale);
  // The chosen source must agree with the effective price, so the same number is written to
  // ItemPrice and to the field of that source, replacing what was drawn there. An unknown source
  // leaves ItemPrice unset, and such a line has no gross unless an override prices it.
  switch (baseline.ItemPriceSource) {
    case ItemPriceSource::Unknown: break;
    case ItemPriceSource::Market: baseline.ItemPrice = baseline.MarketUnitPrice = price; break;
    case ItemPriceSource::Vendor: baseline.ItemPrice = baseline.VendorUnitPrice = price; break;
    case ItemPriceSource::Reference: baseline.ItemPrice = baseline.ReferenceUnitPrice = price; break;
    case ItemPriceSource::Recorded: baseline.ItemPrice = price; break;
  }
  return baseline;
}

struct Session {
  std::vector<LootValues::LootLine> Lines;
  ValuationSnapshot Snapshot;
  std::vector<BuffCosts::SelectedBuff> Buffs;
  std::uint64_t Elapsed = 0;
};

std::vector<BuffCosts::SelectedBuff> RandomBuffs(Rng& rng, Scale scale) {
  // One session in four may have up to 256 buffs, the others have at most 8.
  std::vector<BuffCosts::SelectedBuff> buffs(Uniform(rng, 0, 3) == 0 ? Uniform(rng, 0, 256)
                                                                      : Uniform(rng, 0, 8));
  for (std::size_t index = 0; index < buffs.size(); ++index) {
    BuffCosts::SelectedBuff& buff = buffs[index];
    buff.BuffId = "buff " + std::to_string(index);
    buff.CostPerUse = MaybeMagnitude(rng, scale);
    // Wide sessions use short uses, so that their cost can pass 128 bits.
    buff.DurationMilliseconds = MaybeMagnitude(rng, scale == Scale::Wide ? Scale::Small : scale);
    // A zero duration with a real cost would make the denominator in ReferenceCost zero. It may
    // stay with a cost of 0, since such a buff is skipped before the division.
    if (buff.DurationMilliseconds == std::uint64_t{0} && buff.CostPerUse != std::uint64_t{0}) {
      buff.DurationMilliseconds = 1;
    }
    // Small denominators, 1 to 3, keep the cost of a wide session high. The 32 bits of the larger
    // scales are the most that the cast below can hold.
    const int denominator_bits = scale == Scale::Wide ? 2 : scale == Scale::Small ? 8 : 32;
    buff.ChargeDenominator = static_cast<std::uint32_t>(LogUniform(rng, denominator_bits));
  }
  return buffs;
}

Session RandomSession(Rng& rng) {
  const auto scale = static_cast<Scale>(Uniform(rng, 0, 3));
  Session session;
  // The count is a power of two or one less, from 0 to 4'096, so small and large sessions are
  // about equally frequent.
  std::uint64_t count = (std::uint64_t{1} << Uniform(rng, 0, 12)) - 1 + Uniform(rng, 0, 1);
  if (Uniform(rng, 0, 7) == 0) count = 4'096;
  // This must come after the other two choices, as it replaces them. With more lines of near-2^64
  // values the total would nearly always overflow and hide the later errors.
  if (scale == Scale::Wide) count = Uniform(rng, 1, 3);
  std::set<std::uint32_t> ids;
  // The set drops repeated ids, so the loop runs until enough different ones exist. It also hands
  // them out in ascending order, which the lines keep unless they are shuffled below.
  while (ids.size() < std::min<std::size_t>(count, 4'096)) {
    ids.insert(static_cast<std::uint32_t>(Uniform(rng, 1, 1'000'000)));
  }
  for (const std::uint32_t id : ids) {
    // A quantity of 0 is an error, so drawn zeros are raised to 1 here. Zero quantities come from
    // the fault step below, at a rate it controls.
    session.Lines.push_back({id, std::max<std::uint64_t>(1, Magnitude(rng, scale))});
    session.Snapshot.ItemBaselines.emplace(id, RandomBaseline(rng, id, scale));
    if (Uniform(rng, 0, 4) == 0) session.Snapshot.PriceOverrides.emplace(id, Magnitude(rng, scale));
  }
  // A few sessions carry one fault: a zero quantity, a missing baseline.
  if (!session.Lines.empty() && Uniform(rng, 0, 19) == 0) {
    session.Lines[Uniform(rng, 0, session.Lines.size() - 1)].Quantity = 0;
  }
  if (!session.Lines.empty() && Uniform(rng, 0, 19) == 0) {
    session.Snapshot.ItemBaselines.erase(session.Lines[Uniform(rng, 0, session.Lines.size() - 1)].ItemId);
  }
  // The order matters when a session has more than one fault, because the first bad line decides
  // which error is reported.
  if (Uniform(rng, 0, 2) == 0) std::shuffle(session.Lines.begin(), session.Lines.end(), rng);
  // Repeats a line in about one session in thirty. When the session already holds 4'096 lines, the
  // copy makes 4'097 and the item limit is reported instead of the duplicate.
  if (!session.Lines.empty() && Uniform(rng, 0, 29) == 0) {
    session.Lines.push_back(session.Lines[Uniform(rng, 0, session.Lines.size() - 1)]);
  }
  // Overrides of items without a loot line stay out: they would need baselines too.
  std::erase_if(session.Snapshot.PriceOverrides,
                [&](const auto& entry) { return !session.Snapshot.ItemBaselines.contains(entry.first); });
  // One session in five has no tax settings, so the net value of its taxable lines is unknown.
  if (Uniform(rng, 0, 4) != 0) {
    session.Snapshot.TaxSettings = ValuationSnapshots::TaxSettings{
        .FamilyFame = static_cast<std::uint16_t>(Uniform(rng, 0, 8'000)),
        .ValuePack = Uniform(rng, 0, 1) == 1,
        .MerchantRing = Uniform(rng, 0, 1) == 1};
  }
  session.Buffs = RandomBuffs(rng, scale);
  session.Elapsed = Magnitude(rng, scale);
  return session;
}

// Everything compared, as texts.
struct Outcome {
  std::string Error;  // Empty when the whole valuation succeeded.
  std::vector<std::string> Lines;
  std::string Totals, Cost, Profit;
  bool ReportValid = false;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::string Show(const std::optional<mpz_class>& value) {
  return value ? value->get_str() : std::string("none");
}

// The first value that no longer fits into unsigned 128 bits, so callers compare with >=.
const mpz_class& Limit128() {
  static const mpz_class limit = mpz_class(1) << 128;
  return limit;
}

// The range is not symmetric: -2^127 fits, but 2^127 does not.
bool FitsSigned128(const mpz_class& value) {
  static const mpz_class low = -(mpz_class(1) << 127);
  static const mpz_class high = (mpz_class(1) << 127) - 1;
  return value >= low && value <= high;
}

// The slow reference: every step in GMP integers, straight from the rules.
std::optional<mpz_class> ReferenceMultiplier(const ValuationSnapshot& snapshot) {
  if (!snapshot.TaxSettings) return std::nullopt;
  const auto& tax = *snapshot.TaxSettings;
  const int fame = tax.FamilyFame;
  const int band = fame >= 7'000 ? 10'150 : fame >= 4'000 ? 10'100 : fame >= 1'000 ? 10'050 : 10'000;
  // The result is a share of 100'000'000. With a fame of 1'000 and both bonuses it is 6'500 *
  // (10'050 + 3'000 + 500) = 88'075'000, or 88.075 percent.
  return mpz_class(6'500) * (band + (tax.ValuePack ? 3'000 : 0) + (tax.MerchantRing ? 500 : 0));
}

// When Error is set, the other fields carry no result and Reference ignores them.
struct ReferenceLoot {
  std::string Error;
  mpz_class Gross, Net;
  std::uint64_t UnknownGross = 0, UnknownNet = 0;
  std::vector<std::string> Lines;
};

ReferenceLoot ReferenceValueLoot(const Session& session) {
  const ValuationSnapshot& snapshot = session.Snapshot;
  if (session.Lines.size() > 4'096) return {.Error = "ItemLimitReached"};
  const std::optional<mpz_class> multiplier = ReferenceMultiplier(snapshot);
  std::set<std::uint32_t> seen;
  ReferenceLoot loot;
  for (const auto& line : session.Lines) {
    const std::string id = std::to_string(line.ItemId);
    // The order of these tests is part of what is compared: a repeated item is reported before a
    // bad id or quantity, and a missing baseline comes last.
    if (!seen.insert(line.ItemId).second) return {.Error = "DuplicateItem { ItemId: " + id + " }"};
    if (line.ItemId == 0 || line.Quantity == 0) return {.Error = "InvalidLoot"};
    const auto baseline = snapshot.ItemBaselines.find(line.ItemId);
    if (baseline == snapshot.ItemBaselines.end()) {
      return {.Error = "MissingItemBaseline { ItemId: " + id + " }"};
    }
    const auto override_price = snapshot.PriceOverrides.find(line.ItemId);
    const bool overridden = override_price != snapshot.PriceOverrides.end();
    // An override wins over the baseline price and can price an item whose own price is unknown.
    const std::optional<std::uint64_t> unit =
        overridden ? std::optional(override_price->second) : baseline->second.ItemPrice;
    std::optional<mpz_class> gross, net;
    // The factors go through decimal text, because a GMP integer built from unsigned long would
    // lose the upper half on platforms where that type has 32 bits.
    if (unit) gross = mpz_class(Text(line.Quantity)) * mpz_class(Text(*unit));
    const ItemTaxTreatment treatment = baseline->second.ItemTaxTreatment;
    if (gross && treatment == ItemTaxTreatment::Untaxed) net = *gross;
    // A taxable line needs the multiplier. Without tax settings, or with a treatment that is
    // neither untaxed nor taxable, the gross stays known and the net does not.
    if (gross && multiplier && (treatment == ItemTaxTreatment::TaxableMarket ||
                                treatment == ItemTaxTreatment::TaxableReference)) {
      // Each line is rounded down before it is added. At the base share of 65'000'000, a gross of
      // 101 gives 65.65 and counts as 65.
      net = mpz_class(*gross * *multiplier / 100'000'000);  // Non-negative: floor.
    }
    if (gross) loot.Gross += *gross; else ++loot.UnknownGross;
    if (net) loot.Net += *net; else ++loot.UnknownNet;
    // The limit is tested after each line, so an overflow here is reported even when a later line
    // has a fault of its own.
    if (loot.Gross >= Limit128() || loot.Net >= Limit128()) return {.Error = "ArithmeticOverflow"};
    loot.Lines.push_back(id + " " + Text(line.Quantity) + " " + (unit ? Text(*unit) : "none") +
                         " " + Text(baseline->second.ItemPrice) + " " + (overridden ? "o" : "-") +
                         " " + Show(gross) + " " + Show(net));
  }
  return loot;
}

// The cost over one common denominator, then N / D rounded half up.
mpz_class ReferenceCost(const Session& session, std::uint64_t& unknown) {
  mpz_class denominator = 1;
  std::vector<std::pair<mpz_class, mpz_class>> terms;
  for (const auto& buff : session.Buffs) {
    // A buff without a cost is unknown, and so is one with a real cost but no duration. A cost of
    // 0 is known even without a duration, because it adds nothing.
    if (!buff.CostPerUse || (*buff.CostPerUse != 0 && !buff.DurationMilliseconds)) {
      ++unknown;
      continue;
    }
    if (*buff.CostPerUse == 0) continue;
    const mpz_class den = mpz_class(Text(*buff.DurationMilliseconds)) * buff.ChargeDenominator;
    terms.emplace_back(mpz_class(Text(session.Elapsed)) * mpz_class(Text(*buff.CostPerUse)), den);
    denominator *= den;
  }
  mpz_class numerator = 0;
  // The common denominator is the product of all the single ones, so this division leaves no
  // remainder and nothing is rounded before the last step.
  for (const auto& [num, den] : terms) numerator += num * (denominator / den);
  // Adding half a denominator before the floor rounds halves up: 5 / 2 becomes (10 + 2) / 4 = 3.
  // Without terms it is (0 + 1) / 2 = 0.
  return (2 * numerator + denominator) / (2 * denominator);
}

Outcome Reference(const Session& session) {
  ReferenceLoot loot = ReferenceValueLoot(session);
  // Error results are built afresh, without the lines and totals found so far. Library does the
  // same, and the comparison of whole outcomes depends on it.
  if (!loot.Error.empty()) return {.Error = loot.Error};
  Outcome outcome{.Lines = std::move(loot.Lines),
                  .Totals = loot.Gross.get_str() + " " + loot.Net.get_str() + " " +
                            std::to_string(loot.UnknownGross) + " " + std::to_string(loot.UnknownNet)};
  std::uint64_t unknown_cost = 0;
  const mpz_class cost = ReferenceCost(session, unknown_cost);
  if (cost >= Limit128()) return {.Error = "OutputOutOfRange"};
  outcome.Cost = cost.get_str() + " " + std::to_string(unknown_cost);
  const mpz_class profit = loot.Net - cost;
  // The cost fits, so the report itself is valid even though the profit cannot be represented.
  // That differs from the cost error above, which leaves ReportValid false.
  if (!FitsSigned128(profit)) return {.Error = "OutputOutOfRange", .ReportValid = true};
  std::string rate = "none";
  // A session of length 0 has no hourly rate, and the test also prevents a division by zero.
  if (session.Elapsed != 0) {
    mpz_class per_hour = profit * 3'600'000;
    // mpz_tdiv_q rounds towards zero, so a loss of 7 over 2 gives -3 and not -4. The range is
    // checked on the quotient, since the product by itself may be far wider than 128 bits.
    mpz_tdiv_q(per_hour.get_mpz_t(), per_hour.get_mpz_t(), mpz_class(Text(session.Elapsed)).get_mpz_t());
    if (!FitsSigned128(per_hour)) return {.Error = "OutputOutOfRange", .ReportValid = true};
    rate = per_hour.get_str();
  }
  outcome.Profit = profit.get_str() + " " + rate;
  outcome.ReportValid = true;
  return outcome;
}

// The order of the fields, the single spaces and the marks for an override must match the text
// that ReferenceValueLoot builds.
std::string LineText(const LootValues::ValuedLootLine& line) {
  return std::to_string(line.ItemId) + " " + Text(line.Quantity) + " " + Text(line.UnitPrice) +
         " " + Text(line.DefaultUnitPrice) + " " + (line.HasPriceOverride ? "o" : "-") + " " +
         Text(line.Gross) + " " + Text(line.Net);
}

Outcome Library(const Session& session) {
  Outcome outcome;
  const SessionLedger::ValuationReport report{.Loot = session.Lines,
                                              .SelectedBuffs = session.Buffs,
                                              .Valuation = session.Snapshot,
                                              .ElapsedTime = session.Elapsed};
  // The report check runs before the valuation and independently of it, so its verdict is known
  // whichever step fails below.
  const bool report_valid = SessionLedger::CheckValuationReport(report).has_value();
  const auto loot = LootValues::ValueLoot(session.Lines, session.Snapshot);
  if (!loot) return {.Error = DisplayText(loot.error()), .ReportValid = report_valid};
  for (const auto& line : loot->Lines) outcome.Lines.push_back(LineText(line));
  outcome.Totals = Text(loot->KnownGross) + " " + Text(loot->KnownNet) + " " +
                   std::to_string(loot->UnknownGrossCount) + " " +
                   std::to_string(loot->UnknownNetCount);
  // The flags have no place in the Outcome, so they are checked here against the counts they
  // summarise.
  EXPECT_EQ(loot->GrossComplete, loot->UnknownGrossCount == 0);
  EXPECT_EQ(loot->NetComplete, loot->UnknownNetCount == 0);
  const auto cost = BuffCosts::ComputeBuffCost(session.Buffs, session.Elapsed);
  if (!cost) return {.Error = std::string(DisplayText(cost.error())), .ReportValid = report_valid};
  outcome.Cost = Text(cost->KnownBuffCost) + " " + std::to_string(cost->UnknownCostCount);
  outcome.ReportValid = report_valid;
  const auto profit = BuffCosts::ComputeProfit(*loot, *cost, session.Elapsed);
  // The lines, totals and cost already gathered are dropped, as Reference does when the profit or
  // the rate is out of range.
  if (!profit) return {.Error = std::string(DisplayText(profit.error())), .ReportValid = report_valid};
  EXPECT_EQ(profit->ProfitComplete, loot->NetComplete && cost->BuffCostComplete);
  outcome.Profit = Text(profit->KnownProfit) + " " + Text(profit->ProfitPerHour);
  return outcome;
}

TEST(ValuationProperty, LibraryAgreesWithTheGmpReference) {
  // The fixed seed makes a failing round repeatable with the same standard library. The
  // distributions and std::shuffle are not specified bit for bit, so another library may draw
  // other sessions.
  Rng rng(20'261'218);
  std::map<std::string, int> errors;
  int valid = 0;
  for (int round = 0; round < 500; ++round) {
    const Session session = RandomSession(rng);
    const Outcome expected = Reference(session);
    const Outcome actual = Library(session);
    // The error is compared first, then the lines, then everything, so a failure names the
    // earliest step that differs.
    ASSERT_EQ(actual.Error, expected.Error) << "round " << round;
    ASSERT_EQ(actual.Lines, expected.Lines) << "round " << round;
    ASSERT_EQ(actual, expected) << "round " << round << ": " << actual.Totals << " / "
                                << actual.Cost << " / " << actual.Profit;
    if (expected.Error.empty()) {
      ++valid;
    } else {
      // A cost out of range makes the report invalid; profit and rate do not.
      const std::string where = expected.ReportValid ? "" : " (report invalid)";
      // Cutting at the first space drops the item id, so every "DuplicateItem { ItemId: ... }"
      // counts under one name. Text without a space is kept whole.
      ++errors[expected.Error.substr(0, expected.Error.find(' ')) + where];
    }
  }
  // These counts guard the generator: agreement would prove little if no session succeeded or none
  // reached the overflow and range errors. A change to the draws or scales can make them fail
  // while the library is still right.
  EXPECT_GT(valid, 0);
  // Looking up a missing name inserts it with a count of 0, so an error that never occurred fails
  // the expectation and also appears in the printed list.
  EXPECT_GT(errors["ArithmeticOverflow (report invalid)"], 0);
  EXPECT_GT(errors["OutputOutOfRange"], 0);                     // Profit or rate.
  EXPECT_GT(errors["OutputOutOfRange (report invalid)"], 0);    // Consumable cost.
  for (const auto& [error, count] : errors) std::printf("%s: %d\n", error.c_str(), count);
  std::printf("valid: %d\n", valid);
}

}  // namespace
