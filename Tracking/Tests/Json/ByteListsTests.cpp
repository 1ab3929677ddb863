// ByteListsTests: a byte list read straight into bytes beside the rest of
// the arguments, with the decoder's messages for what is not a byte.

#include "Tracking/Source/Json/ByteLists.hpp"

#include <gtest/gtest.h>

namespace Tracking::ByteLists {
namespace {

// "bytes <hex>", "refused <message>", "in arguments" (the key's value is not a
// list and stays in the arguments), "absent", or "error <message>".
std::string Outcome(std::string_view json) {
  // The result has three layers, opened from the outside in: did the text parse, was there a list
  // under the key, and were its elements all bytes. Each must be checked before the next is
  // dereferenced.
  auto parsed = ParseArgumentsWithByteList(json, "bytes");
  if (!parsed) return "error " + parsed.error().Message;
  if (!parsed->Bytes) return parsed->Arguments.Find("bytes") != nullptr ? "in arguments" : "absent";
  if (!*parsed->Bytes) return "refused " + parsed->Bytes->error().Message;
  std::string hex;
  // One pass of the loop adds two digits, high half first; the comma keeps both in the loop's
  // single statement. The byte is taken as unsigned because a negative char would index before the
  // digits.
  for (const unsigned char byte : **parsed->Bytes) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
  return "bytes " + hex;
}

// The first element that is not a byte decides the message, and later ones no longer matter. Of
// repeated keys the last one counts, whichever kind it is. Only the key at the root is looked at.
// Broken JSON is an error of the whole text, not a refusal of the list.
TEST(ByteLists, ElementsAreBytesOrRefusedWithTheDecodersMessage) {
  const struct {
    const char* Json;
    const char* Outcome;
  } cases[] = {
      {R"({"bytes":[0,1,127,128,255]})", "bytes 00017f80ff"},
      {R"({"bytes":[]})", "bytes "},
      {R"({"bytes":[ 7 , -0 ]})", "bytes 0700"},
      {R"({"bytes":[1,256]})", "refused invalid value: integer `256`, expected u8"},
      {R"({"bytes":[-1]})", "refused invalid value: integer `-1`, expected u8"},
      {R"({"bytes":[1.5]})", "refused invalid type: floating point `1.5`, expected u8"},
      {R"({"bytes":[1e2]})", "refused invalid type: floating point `100.0`, expected u8"},
      {R"({"bytes":["a"]})", R"(refused invalid type: string "a", expected u8)"},
      {R"({"bytes":[null]})", "refused invalid type: null, expected u8"},
      {R"({"bytes":[true]})", "refused invalid type: boolean `true`, expected u8"},
      {R"({"bytes":[[1,[2]],3]})", "refused invalid type: sequence, expected u8"},
      {R"({"bytes":[{"a":[1]},300]})", "refused invalid type: map, expected u8"},
      {R"({"bytes":[999,"later"]})", "refused invalid value: integer `999`, expected u8"},
      {R"({"bytes":"AAEC"})", "in arguments"},
      {R"({"bytes":[1],"bytes":"AAEC"})", "in arguments"},
      {R"({"bytes":"AAEC","bytes":[2]})", "bytes 02"},
      {R"({"name":"A.ttf"})", "absent"},
      {R"({"inner":{"bytes":[1]}})", "absent"},
      {R"({"bytes":[1,2})", "error Missing a comma or ']' after an array element."},
      {R"({"bytes":[1e999]})", "error Number too big to be stored in double."},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.Json), c.Outcome) << c.Json;
}

TEST(ByteLists, TheOtherMembersAreReadAsUsual) {
  auto parsed = ParseArgumentsWithByteList(R"({"name":"A.ttf","bytes":[65,66],"extra":[1,{"bytes":[3]}]})", "bytes");
  ASSERT_TRUE(parsed);
  // The root's list is taken out of the arguments, while the one nested in "extra" stays ordinary
  // JSON. The members are written in key order, so "extra" comes before "name".
  EXPECT_EQ(Json::WriteText(parsed->Arguments), R"({"extra":[1,{"bytes":[3]}],"name":"A.ttf"})");
  EXPECT_EQ(**parsed->Bytes, "AB");
  // A root that is not an object has no byte list.
  auto list = ParseArgumentsWithByteList("[1,2]", "bytes");
  ASSERT_TRUE(list);
  // The text still parses; it just has no key that could hold a list.
  EXPECT_FALSE(list->Bytes);
}

TEST(ByteLists, ALargeListBecomesOneBuffer) {
  std::string json = R"({"bytes":[)";
  const size_t count = 1 << 20;
  // The comma is left out after the last element, since JSON does not allow a trailing one. The
  // values run from 0 to 255 and repeat.
  for (size_t i = 0; i < count; ++i) json += std::to_string(i % 256) + (i + 1 < count ? "," : "");
  json += "]}";
  auto parsed = ParseArgumentsWithByteList(json, "bytes");
  ASSERT_TRUE(parsed);
  ASSERT_EQ((*parsed->Bytes)->size(), count);
  // The last index is 1,048,575, and modulo 256 that is 255. The cast is needed because a signed
  // char would hold it as -1.
  EXPECT_EQ(static_cast<unsigned char>((**parsed->Bytes)[count - 1]), (count - 1) % 256);
}

TEST(ByteLists, AParsedValueReadsTheSameWay) {
  // Here the caller has already chosen the value, so a string is an error instead of something to
  // leave in the arguments.
  EXPECT_EQ(*ReadByteList(*Json::ParseStrictJson("[1,2]")), "\x01\x02");
  EXPECT_EQ(ReadByteList(*Json::ParseStrictJson(R"("AAEC")")).error().Message,
            R"(invalid type: string "AAEC", expected a sequence)");
  EXPECT_EQ(ReadByteList(*Json::ParseStrictJson("[256]")).error().Message, "invalid value: integer `256`, expected u8");
}

}  // namespace
}  // namespace Tracking::ByteLists
