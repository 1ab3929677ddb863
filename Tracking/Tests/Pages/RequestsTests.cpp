// Requests: every action read from JSON text, and the reader's refusals in
// the order the two passes find them.

#include "Tracking/Source/Pages/Requests.hpp"

#include <gtest/gtest.h>

namespace Tracking::Requests {
namespace {

// The text must be valid JSON: EXPECT_TRUE records a failure but does not stop, and value is
// dereferenced next. ASSERT_TRUE cannot be used here, because it returns without a value and this
// function has a result.
JsonRecords::Decoded<CommandRequest> ReadText(std::string_view text) {
  const auto value = Json::ParseLenientJson(text);
  EXPECT_TRUE(value) << text;
  return ReadCommandRequest(*value);
}

// An accepted request gives its action's name instead of a message, so a refusal case that is
// wrongly accepted shows which action was read.
std::string Outcome(std::string_view text) {
  const auto request = ReadText(text);
  return request ? std::string(ActionName(KindOf(*request))) : request.error().Message;
}

// Window and ProfileLevel are left out, so the reader fills in the same defaults that the expected
// config in EveryActionReads starts with.
constexpr std::string_view kConfig =
    R"({"ProfileName":"A","ClassName":"B","Specialization":"C","Region":"EU","FamilyFame":3,)"
    R"("MerchantRing":true,"ValuePack":false,"AutoSaveOnExit":false,"PersistentSession":true})";

TEST(Requests, EveryActionReads) {
  struct Case {
    std::string Text;
    CommandRequest Expected;
  };
  // ValuePack and AutoSaveOnExit are not set here, because kConfig gives both as false and the
  // expected record has to match it member for member.
  Config::TrackingConfig config;
  config.ProfileName = "A";
  config.ClassName = "B";
  config.Specialization = "C";
  config.Region = "EU";
  config.FamilyFame = 3;
  config.MerchantRing = true;
  config.PersistentSession = true;
  // The order must be that of the variant's alternatives and of kActionNames, since the loop
  // compares both with the position in this table. A new action needs its row at the matching
  // place. Numbers sent as strings stay text: 007 keeps its zeros. ItemId 4294967295 and the two
  // HUD coordinates are limits of u32 and i32.
  const Case cases[] = {
      {R"({"Action":"LoadHistory","Id":"s1","ReplaceCurrent":true})", LoadHistory{"s1", true}},
      {R"({"Action":"DeleteHistory","Id":""})", DeleteHistory{""}},
      {R"({"Action":"SelectSpot","SpotId":"grind:12"})", SelectSpot{"grind:12"}},
      {R"({"Action":"SetAutoSpotDetection","Enabled":false})", SetAutoSpotDetection{false}},
      {R"({"Action":"SetSelectedBuffs","BuffIds":["a","b"]})", SetSelectedBuffs{{"a", "b"}}},
      {R"({"Action":"Pickup","Epoch":"1","Sequence":"2","ItemId":4294967295,"Quantity":"3"})",
       Pickup{"1", "2", 4294967295u, "3"}},
      {R"({"Action":"Read"})", Read{}},
      {R"({"Action":"Start"})", Start{}},
      {R"({"Action":"Pause"})", Pause{}},
      {R"({"Action":"Reset"})", Reset{}},
      {R"({"Action":"Save"})", Save{}},
      {R"({"Action":"SetLootQuantity","ItemId":0,"Quantity":"007"})", SetLootQuantity{0, "007"}},
      {R"({"Action":"EditLoot","ItemId":7,"Quantity":"1","UnitPrice":"25"})", EditLoot{7, "1", "25"}},
      {R"({"Action":"SetMonsterCount","Count":"40"})", SetMonsterCount{"40"}},
      {R"({"Action":"Configure","Config":)" + std::string(kConfig) + "}", Configure{config}},
      {R"({"Action":"DevelopmentLoot","ItemId":9,"Quantity":"2"})", DevelopmentLoot{9, "2"}},
      {R"({"Action":"SetHudPosition","X":-2147483648,"Y":2147483647,"Monitor":"DP-1"})",
       SetHudPosition{INT32_MIN, INT32_MAX, "DP-1"}},
      {R"({"Action":"RetryStorage"})", RetryStorage{}},
      {R"({"Action":"Close"})", Close{}},
  };
  // Guards the loop, which indexes cases up to kRequestKinds, and fails when an action has no row
  // here.
  ASSERT_EQ(std::size(cases), kRequestKinds);
  for (size_t i = 0; i < kRequestKinds; ++i) {
    const auto request = ReadText(cases[i].Text);
    ASSERT_TRUE(request) << cases[i].Text << ": " << request.error().Message;
    EXPECT_EQ(*request, cases[i].Expected) << cases[i].Text;
    // With reordered alternatives the comparison above would still pass, but this one would fail.
    EXPECT_EQ(request->index(), i);
    EXPECT_EQ(ActionName(KindOf(*request)), kActionNames[i]);
  }
}

TEST(Requests, OptionalMembersAndLenientText) {
  struct Case {
    const char* Text;
    CommandRequest Expected;
  };
  // A missing optional member and a null one read alike. The later of two equal keys wins, for the
  // tag too, so Start followed by Pause gives Pause. The tag need not come first: Quantity may
  // stand before Action.
  const Case cases[] = {
      {R"({"Action":"EditLoot","ItemId":7})", EditLoot{7, {}, {}}},
      {R"({"Action":"EditLoot","ItemId":7,"Quantity":null})", EditLoot{7, {}, {}}},
      {R"({"Action":"SetLootQuantity","ItemId":1})", SetLootQuantity{1, {}}},
      {R"({"Action":"SetMonsterCount"})", SetMonsterCount{}},
      {R"({"Action":"SetMonsterCount","Count":null})", SetMonsterCount{}},
      {R"({"Action":"SetHudPosition","X":-20,"Y":40})", SetHudPosition{-20, 40, {}}},
      {R"({"Action":"SetSelectedBuffs","BuffIds":[]})", SetSelectedBuffs{}},
      {R"({"Action":"Start","Action":"Pause"})", Pause{}},
      {R"({"Quantity":"007","Action":"EditLoot","ItemId":7})", EditLoot{7, "007", {}}},
      {R"({"Action":"DeleteHistory","Id":"a","Id":"b"})", DeleteHistory{"b"}},
  };
  for (const Case& c : cases) {
    const auto request = ReadText(c.Text);
    ASSERT_TRUE(request) << c.Text << ": " << request.error().Message;
    EXPECT_EQ(*request, c.Expected) << c.Text;
  }
}

TEST(Requests, Refusals) {
  // The message lists the actions in the order of the table in EveryActionReads, so a new action
  // changes this text as well.
  const std::string all =
      "expected one of `LoadHistory`, `DeleteHistory`, `SelectSpot`, `SetAutoSpotDetection`, "
      "`SetSelectedBuffs`, `Pickup`, `Read`, `Start`, `Pause`, `Reset`, `Save`, `SetLootQuantity`, "
      "`EditLoot`, `SetMonsterCount`, `Configure`, `DevelopmentLoot`, `SetHudPosition`, "
      "`RetryStorage`, `Close`";
  struct Case {
    std::string Text;
    std::string Message;
  };
  // The tag is settled before the members: Stop with Extra is an unknown variant, not an unknown
  // field. Then the first bad member ends the read, and missing fields are reported only after
  // that: LoadHistory with Extra reports Extra, not the absent Id. Bad sorts before Config and is
  // reported first, while Extra sorts after it, so the empty Config fails on ProfileName. The list
  // of expected names changes its wording with its length: no fields, one name, two joined by or,
  // and one of for three or more.
  const Case cases[] = {
      // Shape and tag: the first pass.
      {"[]", "invalid type: sequence, expected internally tagged enum CommandRequest"},
      {"null", "invalid type: null, expected internally tagged enum CommandRequest"},
      {R"("Read")", R"(invalid type: string "Read", expected internally tagged enum CommandRequest)"},
      {R"({"Action":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"Action":null})", "invalid type: null, expected variant identifier"},
      {R"({"Action":{"Read":null}})", "invalid type: map, expected variant identifier"},
      {R"({"Action":"read"})", "unknown variant `read`, " + all},
      {R"({"Action":"Stop","Extra":1})", "unknown variant `Stop`, " + all},
      {R"({"ItemId":5})", "missing field `Action`"},
      {"{}", "missing field `Action`"},
      // Members: the second pass.
      {R"({"Action":"Read","Extra":1})", "unknown field `Extra`, there are no fields"},
      {R"({"Action":"Close","Id":null})", "unknown field `Id`, there are no fields"},
      {R"({"Action":"DeleteHistory","SpotId":"x"})", "unknown field `SpotId`, expected `Id`"},
      {R"({"Action":"LoadHistory","Extra":1})", "unknown field `Extra`, expected `Id` or `ReplaceCurrent`"},
      {R"({"Action":"LoadHistory","Id":"a"})", "missing field `ReplaceCurrent`"},
      {R"({"Action":"LoadHistory"})", "missing field `Id`"},
      {R"({"Action":"LoadHistory","Id":1,"ReplaceCurrent":"yes"})", "invalid type: integer `1`, expected a string"},
      {R"({"Action":"LoadHistory","Id":"a","ReplaceCurrent":"yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      {R"({"Action":"EditLoot","Id":7})", "unknown field `Id`, expected one of `ItemId`, `Quantity`, `UnitPrice`"},
      {R"({"Action":"EditLoot","Quantity":"1"})", "missing field `ItemId`"},
      {R"({"Action":"EditLoot","ItemId":7,"UnitPrice":25})", "invalid type: integer `25`, expected a string"},
      {R"({"Action":"SetLootQuantity","ItemId":-1,"Quantity":"3"})", "invalid value: integer `-1`, expected u32"},
      {R"({"Action":"SetLootQuantity","ItemId":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"Action":"SetLootQuantity","ItemId":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"Action":"SetLootQuantity","ItemId":"7"})", R"(invalid type: string "7", expected u32)"},
      {R"({"Action":"SetHudPosition","X":2147483648,"Y":0})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"Action":"SetHudPosition","X":1e2,"Y":0})", "invalid type: floating point `100.0`, expected i32"},
      {R"({"Action":"SetHudPosition","X":0})", "missing field `Y`"},
      {R"({"Action":"SetSelectedBuffs","BuffIds":["a",2]})", "invalid type: integer `2`, expected a string"},
      {R"({"Action":"SetSelectedBuffs","BuffIds":"a"})", R"(invalid type: string "a", expected a sequence)"},
      {R"({"Action":"SetAutoSpotDetection","Enabled":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"Action":"Pickup","Epoch":"1","Sequence":"2","ItemId":3})", "missing field `Quantity`"},
      {R"({"Action":"Pickup","Extra":0})",
       "unknown field `Extra`, expected one of `Epoch`, `Sequence`, `ItemId`, `Quantity`"},
      {R"({"Action":"DevelopmentLoot","ItemId":3})", "missing field `Quantity`"},
      {R"({"Action":"Configure"})", "missing field `Config`"},
      {R"({"Action":"Configure","Config":[]})", "invalid length 1, expected struct TrackingConfig with 11 elements"},
      {R"({"Action":"Configure","Config":{"ProfileName":"A"}})", "missing field `ClassName`"},
      {R"({"Action":"Configure","Config":{},"Bad":1})", "unknown field `Bad`, expected `Config`"},
      // Members are visited in byte order of their keys, not in the order of the text.
      {R"({"Action":"Configure","Config":{},"Extra":1})", "missing field `ProfileName`"},
      {R"({"Action":"EditLoot","ItemId":-1,"Bad":1})", "unknown field `Bad`, expected one of `ItemId`, `Quantity`, `UnitPrice`"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(c.Text), c.Message) << c.Text;
}

TEST(Requests, KindBitsMatchTheIndex) {
  EXPECT_EQ(KindBit(RequestKind::LoadHistory), 0x1u);
  // Close has index 18, so its bit is 1 shifted left by 18, which is 0x40000.
  EXPECT_EQ(KindBit(RequestKind::Close), 0x40000u);
  // The valid kinds run from 0 to 18; 19 is the first value past them and gets a fixed name
  // instead of an entry of kActionNames.
  EXPECT_EQ(ActionName(static_cast<RequestKind>(19)), "Invalid");
}

}  // namespace
}  // namespace Tracking::Requests
