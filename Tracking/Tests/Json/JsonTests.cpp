// Tests of the strict JSON kit: readers, value type, writer.

#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/JsonHandler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

namespace Tracking::Json {

// GoogleTest looks for PrintTo by argument-dependent lookup, which does not search unnamed
// namespaces, so it stays in the named namespace above the tests. With it, a failed comparison of
// two errors prints their text instead of raw bytes.
void PrintTo(const Error& error, std::ostream* out) { *out << ErrorText(error); }

namespace {

// Builds empty arrays inside one another: Nested(2) is "[[]]". The tests pin the depth limit with
// it, as 127 levels parse and 128 do not.
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each text is parsed and written back, so Written is the normal form: no spaces, members sorted
// by key, and doubles marked by a fraction or an exponent.
TEST(JsonReaderTest, AcceptsDocuments) {
  struct Case {
    std::string Text;
    std::string Written;
  };
  // Whole numbers stay integers while they fit 64 bits: -9223372036854775809 is one below the
  // signed minimum, so it becomes a double and rounds to -2^63. At the small end, 2e-324 is less
  // than half the smallest double and rounds to zero, while 3e-324 rounds up to it. The literal
  // holding \x7f is split because a raw string cannot spell that byte, which is written back
  // unescaped.
  const Case cases[] = {
      {"null", "null"},
      {" \t\r\ntrue \t\r\n", "true"},
      {R"({"B":1,"A":2})", R"({"A":2,"B":1})"},
      {R"({"b":1,"B":2,"a":3})", R"({"B":2,"a":3,"b":1})"},  // Case differs: two keys.
      {"-0", "0"},
      {"-0.0", "-0.0"},
      {"0.0", "0.0"},
      {"100.0", "100.0"},
      {"1E2", "100.0"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9223372036854775808.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "18446744073709551616.0"},
      {"1e300", "1e+300"},
      {"1e-7", "1e-07"},
      {"0.1", "0.1"},
      {"0e83", "0.0"},
      {"-0e83", "-0.0"},
      {"0.000e-83", "0.0"},
      {"[0E+300,1]", "[0.0,1]"},
      {"1e-400", "0.0"},
      {"2.5e-3", "0.0025"},
      {"2e-324", "0.0"},
      {"3e-324", "5e-324"},
      {"-1e-99999999999999999999", "-0.0"},
      {"0.00001e-320", "0.0"},
      {"2.2250738585072011e-308", "2.225073858507201e-308"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {R"("\/\u00e9\u20ac\ud83d\ude00")", "\"/\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {R"("\b\t\n\f\r\u0001\u001f\u007f\"\\")", R"("\b\t\n\f\r\u0001\u001f)" "\x7f" R"(\"\\")"},
      {Nested(127), Nested(127)},
      {"{\"\xC3\xA9t\xC3\xA9 0123456789\":\"\xF0\x9F\x98\x80 \xE2\x82\xAC 0123456789\"}",
       "{\"\xC3\xA9t\xC3\xA9 0123456789\":\"\xF0\x9F\x98\x80 \xE2\x82\xAC 0123456789\"}"},
  };
  for (const Case& c : cases) {
    const auto value = ParseStrictJson(c.Text);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful parse. ASSERT rather than EXPECT, because the next line dereferences the value.
    ASSERT_TRUE(value) << c.Text << ": " << ErrorText(value.error());
    EXPECT_EQ(WriteText(*value), c.Written) << c.Text;
  }
}

TEST(JsonReaderTest, NumberKinds) {
  EXPECT_EQ(ParseStrictJson("-0")->GetKind(), Kind::Unsigned);
  // Without a fraction or exponent the sign of zero is lost, as integers have no negative zero.
  EXPECT_EQ(*ParseStrictJson("-0")->AsUnsigned(), 0u);
  const auto negative_zero = ParseStrictJson("-0.0");
  ASSERT_EQ(negative_zero->GetKind(), Kind::Double);
  // The sign bit is tested directly because -0.0 == 0.0 is true and would hide a lost sign.
  EXPECT_TRUE(std::signbit(*negative_zero->AsDouble()));
  EXPECT_EQ(*ParseStrictJson("-5")->AsSigned(), -5);
  EXPECT_EQ(*ParseStrictJson("18446744073709551615")->AsUnsigned(),
            std::numeric_limits<uint64_t>::max());
  // This is 2^64, one past the largest unsigned value. It is a power of two, so the double holds
  // it exactly and equality is a fair test.
  EXPECT_EQ(*ParseStrictJson("18446744073709551616")->AsDouble(), 18446744073709551616.0);
  EXPECT_EQ(ParseStrictJson("12.0")->GetKind(), Kind::Double);
  EXPECT_EQ(*ParseStrictJson("0.30000000000000004")->AsDouble(), 0.1 + 0.2);  // Full precision.
}

// Message, line and column are all pinned, so a change in which check runs first, or where it
// reports, shows up here.
TEST(JsonReaderTest, RefusesDocuments) {
  struct Case {
    std::string Text;
    std::string Message;
    // Lines and columns count from 1, and columns count bytes: in the case that expects column 25,
    // each é before the error takes two.
    uint64_t Line;
    uint64_t Column;
  };
  // Where an error lands depends on the check. Repeated keys and lone surrogates are reported at
  // the closing quote, so the second "a" in {"a":1,"a":1} gives column 10. "Nonfinite number"
  // lands on the number's last digit, but "Number too big" on its first character. Bad encoding
  // lands where the broken sequence starts. The texts with an embedded NUL pass their length,
  // since construction from a plain literal would stop at the NUL.
  const Case cases[] = {
      {Nested(128), "Recursion limit exceeded", 1, 128},
      {"{\"a\":{\"b\":{\"c\":1,\n  \"c\":2}}}", "Duplicate JSON key", 2, 5},
      {R"({"a":1,"a":1})", "Duplicate JSON key", 1, 10},
      {R"(["\udc00"])", "Lone surrogate in string escape", 1, 9},
      {R"({"\udfff":1})", "Lone surrogate in string escape", 1, 9},
      {R"(["\uDC00"])", "Lone surrogate in string escape", 1, 9},
      {R"(["\\\udc00"])", "Lone surrogate in string escape", 1, 11},
      {"[\"\\udc00\",\"\xFF\"]", "Lone surrogate in string escape", 1, 9},
      {"[\"\xFF\"]", "Invalid encoding in string.", 1, 3},
      {"[\"abcdefghij\xFF\"]", "Invalid encoding in string.", 1, 13},
      {"{\"\xC3\xA9t\xC3\xA9\":\"0123456789\",\"b\xE2\x82\":1}", "Invalid encoding in string.", 1, 25},
      {"[\"ok\"]\n\xC3", "The document root must not be followed by other values.", 2, 1},
      {"[\xFF]", "Invalid value.", 1, 2},
      {"1e400", "Number too big to be stored in double.", 1, 1},
      {"-1e400", "Number too big to be stored in double.", 1, 1},
      {"[1.8e308]", "Nonfinite number", 1, 8},
      {"-17976931348623159e292", "Nonfinite number", 1, 22},
      {"1.", "Miss fraction part in number.", 1, 3},
      {"-", "Invalid value.", 1, 2},
      {"1e", "Miss exponent in number.", 1, 3},
      {"", "The document is empty.", 1, 1},
      {"1 x", "The document root must not be followed by other values.", 1, 3},
      {"1\n\n  }", "The document root must not be followed by other values.", 3, 3},
      {std::string("1\0 2", 4), "Trailing characters", 1, 2},
      {std::string("\"a\0\"", 4), "Missing a closing quotation mark in string.", 1, 3},
      {"\f1", "Invalid value.", 1, 1},
      {"[1,]", "Invalid value.", 1, 4},
      {"NaN", "Invalid value.", 1, 1},
      {"[Infinity]", "Invalid value.", 1, 2},
      {"01", "The document root must not be followed by other values.", 1, 2},
      {"{'a':1}", "Missing a name for object member.", 1, 2},
      {"// c\n1", "Invalid value.", 1, 1},
  };
  for (const Case& c : cases) {
    const auto value = ParseStrictJson(c.Text);
    ASSERT_FALSE(value) << c.Text;
    // The parentheses around Error{...} are needed: the preprocessor does not treat braces as
    // grouping and would split the macro's arguments at the commas.
    EXPECT_EQ(value.error(), (Error{c.Message, c.Line, c.Column})) << c.Text << ": "
                                                                   << ErrorText(value.error());
  }
}

TEST(JsonReaderTest, SurrogateEscapeScan) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", false},
      {R"(["plain"])", false},
      {R"(["\u00e9 \" \\"])", false},
      {R"(["\udc00"])", true},
      {R"(["\uDFFF"])", true},
      {R"(["\\udc00"])", true},  // An escaped backslash: checked all the same.
      {R"(["\u)", false},
      {R"(["\ud)", true},
  };
  for (const auto& [text, possible] : cases) EXPECT_EQ(MayHoldSurrogateEscape(text), possible) << text;
  // A backslash before "udc00" that is itself escaped makes plain text.
  const auto text = ParseStrictJson(R"(["\\udc00","\ud83d\ude00"])");
  ASSERT_TRUE(text);
  // The JSON text has two backslashes, which decode to one, so the expected string is six
  // characters long: a backslash and "udc00".
  EXPECT_EQ(*(*text->AsArray())[0].AsString(), "\\udc00");
  // A high and a low half in sequence join into one character of four UTF-8 bytes, so the low half
  // here does not count as lone.
  EXPECT_EQ(*(*text->AsArray())[1].AsString(), "\xF0\x9F\x98\x80");
}

TEST(JsonReaderTest, MembersInKeyOrderWhateverTheInputOrder) {
  // Keys sort by their bytes: the empty key comes first, "a" before its extension "ab", "E" (0x45)
  // before "e" (0x65), and é last because its first byte is 0xC3.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({})", R"({})"},
      {R"({"a":1,"b":2,"c":3})", R"({"a":1,"b":2,"c":3})"},
      {R"({"c":3,"b":2,"a":1})", R"({"a":1,"b":2,"c":3})"},
      {R"({"b":[{"z":0,"y":1}],"a":"x","ab":null,"":true})", R"({"":true,"a":"x","ab":null,"b":[{"y":1,"z":0}]})"},
      {R"({"\u00e9":1,"e":2,"E":3})", "{\"E\":3,\"e\":2,\"\xC3\xA9\":1}"},
  };
  for (const auto& [text, sorted] : cases) {
    const auto value = ParseStrictJson(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(WriteText(*value), sorted) << text;
    // Equality with the value read from sorted text shows that input order leaves no trace in the
    // value, not just in its written form.
    EXPECT_EQ(*value, *ParseStrictJson(sorted)) << text;
  }
  std::string large = "{";
  // Keys run from k99 down to k0. The last step, i = 0, closes the object instead of adding a
  // comma.
  for (int i = 99; i >= 0; --i) large += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + (i ? "," : "}");
  const auto value = ParseStrictJson(large);
  ASSERT_TRUE(value);
  const Object& object = *value->AsObject();
  ASSERT_EQ(object.size(), 100u);
  // Strictly less, so this rules out repeats as well as disorder. The order is textual: "k10"
  // comes before "k2".
  for (size_t i = 1; i < object.size(); ++i) EXPECT_LT(object[i - 1].Key, object[i].Key);
  EXPECT_EQ(*value->Find("k42")->AsUnsigned(), 42u);
  const auto last = ParseLenientJson(R"({"b":1,"a":2,"b":3,"c":4,"a":5})");
  ASSERT_TRUE(last);
  EXPECT_EQ(WriteText(*last), R"({"a":5,"b":3,"c":4})");
}

TEST(JsonReaderTest, DuplicateKeyInLargeObject) {
  std::string text = "{";
  // The text is left open, ending in a comma, so each parse below can append its own last member.
  for (int i = 0; i < 1000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  const auto unique = ParseStrictJson(text + "\"end\":0}");
  ASSERT_TRUE(unique);
  EXPECT_EQ(unique->AsObject()->size(), 1001u);
  EXPECT_EQ(*unique->Find("k999")->AsUnsigned(), 999u);
  const auto repeated = ParseStrictJson(text + "\"k500\":0}");
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().Message, "Duplicate JSON key");
}

// Keys that arrive in ascending order skip the search for a repeat; a
// repeat must still be found wherever the order breaks, before or after the
// object has grown past the size where its keys are hashed.
TEST(JsonReaderTest, RepeatedKeyAfterKeysInOrder) {
  // Makes an unfinished object, ending in a comma, with keys from k100 and values from 0. Starting
  // at 100 keeps three digits, so text order matches number order; plain k9 and k10 would break
  // the ascending run.
  auto ascending = [](int count) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) text += "\"k" + std::to_string(100 + i) + "\":" + std::to_string(i) + ",";
    return text;
  };
  struct Case {
    std::string Text;
    std::string Lenient;  // The value the lenient reader gives k103 (or k119).
  };
  const Case cases[] = {
      {ascending(5) + "\"k103\":9}", "9"},                  // Short, in order, then a repeat.
      {ascending(5) + "\"k104\":9}", "9"},                  // The repeat is the last key.
      {ascending(40) + "\"k103\":9}", "9"},                 // Past the hashed size.
      {ascending(40) + "\"a\":0,\"k103\":9}", "9"},         // Out of order first, then a repeat.
      {ascending(20) + "\"a\":0,\"b\":1,\"k119\":9}", "9"},  // The last key of the ordered run.
  };
  for (const Case& c : cases) {
    const auto strict = ParseStrictJson(c.Text);
    ASSERT_FALSE(strict) << c.Text;
    // The error belongs on the closing quote of the repeated key, and three characters, :9},
    // follow it. With ascending(5) the text is 55 bytes long, so the column is 52.
    EXPECT_EQ(strict.error(), (Error{"Duplicate JSON key", 1, c.Text.size() - 3})) << c.Text;
    const auto lenient = ParseLenientJson(c.Text);
    ASSERT_TRUE(lenient) << c.Text;
    // The last comma followed by a quote opens the repeated member. Skipping those two characters
    // leaves the four-character key, k103, k104 or k119.
    const std::string key = c.Text.substr(c.Text.rfind(",\"") + 2, 4);
    EXPECT_EQ(WriteText(*lenient->Find(key)), c.Lenient) << c.Text;
  }
  const auto unique = ParseStrictJson(ascending(40) + "\"a\":0,\"z\":1}");
  ASSERT_TRUE(unique);
  EXPECT_EQ(unique->AsObject()->size(), 42u);
  EXPECT_EQ(*unique->Find("k139")->AsUnsigned(), 39u);
}

// Strings and numbers are read out of a copy of the input decoded in place:
// each value keeps its own bytes, escapes shorten the text without touching
// what follows, and the caller's input is left as it was.
TEST(JsonReaderTest, ValuesReadInPlaceKeepTheirOwnBytes) {
  const std::string input = R"({"a\u00e9":"x\"y","b":[-12,3.5,"\u0041\t",0e83,18446744073709551615],"c":"z"})";
  // A separate copy to compare with afterwards, since a reader that decoded in the caller's buffer
  // would change the input.
  const std::string before = input;
  const auto value = ParseStrictJson(input);
  ASSERT_TRUE(value);
  EXPECT_EQ(input, before);
  EXPECT_EQ(WriteText(*value),
            "{\"a\xC3\xA9\":\"x\\\"y\",\"b\":[-12,3.5,\"A\\t\",0.0,18446744073709551615],\"c\":\"z\"}");
  EXPECT_EQ(*(*value->Find("b")->AsArray())[0].AsSigned(), -12);
  EXPECT_EQ(*(*value->Find("b")->AsArray())[4].AsUnsigned(), 18446744073709551615u);
}

// Input that stops inside a token: the reader stops at the end of the bytes
// given, never past them, and places the error there or on the token.
TEST(JsonReaderTest, InputCutShortInsideAToken) {
  // The number is the column, with the line fixed at 1. "tru" has three bytes and fails at column
  // 4, just past the end, while a broken escape is placed at its backslash. In the last case the
  // repeated key is reported before the absent colon.
  const std::tuple<std::string_view, std::string_view, uint64_t> cases[] = {
      {"tru", "Invalid value.", 4},
      {"n", "Invalid value.", 2},
      {R"(["ab)", "Missing a closing quotation mark in string.", 5},
      {R"({"a")", "Missing a colon after a name of object member.", 5},
      {R"({"a":)", "Invalid value.", 6},
      {"[1,", "Invalid value.", 4},
      {"[-", "Invalid value.", 3},
      {"[1.5e", "Miss exponent in number.", 6},
      {R"("\u12)", "Incorrect hex digit after \\u escape in string.", 2},
      {R"("\)", "Invalid escape character in string.", 2},
      {R"(["\ud83d"])", "The surrogate pair in string is invalid.", 3},
      {R"(["\ud83d\u00)", "Incorrect hex digit after \\u escape in string.", 3},
      {R"({"a":1,"a")", "Duplicate JSON key", 10},
  };
  for (const auto& [text, message, column] : cases) {
    // The reader works on a copy of exactly these bytes and a NUL; the
    // sanitizer builds catch a read past it.
    const auto value = ParseStrictJson(text);
    ASSERT_FALSE(value) << text;
    EXPECT_EQ(value.error(), (Error{std::string(message), 1, column})) << text << ": " << ErrorText(value.error());
  }
}

TEST(JsonReaderTest, LenientReaderKeepsLastValue) {
  const auto value = ParseLenientJson(R"({"Action":"Start","Action":"Pause"})");
  ASSERT_TRUE(value);
  EXPECT_EQ(WriteText(*value), R"({"Action":"Pause"})");
  // A repeated key replaces the whole earlier value, with no merging: {"x":1} gives way to the
  // array. The rule also holds inside nested objects.
  const auto nested = ParseLenientJson(R"({"a":{"x":1},"b":2,"a":[3,{"y":4,"y":5}]})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(WriteText(*nested), R"({"a":[3,{"y":5}],"b":2})");
  std::string large = "{";
  for (int i = 0; i < 40; ++i) large += "\"k" + std::to_string(i) + "\":0,";
  const auto last = ParseLenientJson(large + "\"k7\":1}");
  ASSERT_TRUE(last);
  EXPECT_EQ(*last->Find("k7")->AsUnsigned(), 1u);
  // Leniency covers repeated keys but not the depth limit or lone surrogates, which are still
  // refused.
  EXPECT_FALSE(ParseLenientJson(Nested(128)));
  EXPECT_FALSE(ParseLenientJson(R"("\udc00")"));
}

TEST(JsonHandlerTest, RefusesNonfiniteNumbers) {
  for (const double number : {std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()}) {
    // A new handler for each number, so a message left by one case cannot satisfy the next.
    JsonHandler handler(RepeatedKeys::Refuse);
    EXPECT_FALSE(handler.Double(number));
    EXPECT_EQ(handler.Message(), "Nonfinite number");
  }
  JsonHandler handler(RepeatedKeys::Refuse);
  EXPECT_TRUE(handler.Double(1.5));
  // A single number outside any array or object becomes the root.
  EXPECT_EQ(*handler.TakeRoot().AsDouble(), 1.5);
}

TEST(JsonBytesTest, LimitsInput) {
  // The limit is inclusive: three bytes pass with a limit of 3 and fail with 2.
  EXPECT_TRUE(ParseJsonBytes("[1]", 3));
  const auto over = ParseJsonBytes("[1]", 2);
  ASSERT_FALSE(over);
  // The error type tells input over the limit apart from a parse error, which keeps its message
  // and position, as the last check shows.
  EXPECT_EQ(over.error(), BytesError(TooManyBytes{}));
  const auto duplicate = ParseJsonBytes(R"({"a":1,"a":2})", 100);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), BytesError(Error{"Duplicate JSON key", 1, 10}));
}

TEST(JsonValueTest, ObjectLookupAndSet) {
  Object object;
  object.Set("b", Value(1));
  object.Set("a", Value("x"));
  // Setting a key again replaces its value, even with another type, so three calls leave two
  // members.
  object.Set("b", Value(true));
  ASSERT_EQ(object.size(), 2u);
  // "a" was set after "b" yet comes first: Set keeps members in key order, not call order.
  EXPECT_EQ(object[0].Key, "a");
  EXPECT_EQ(*object.Find("b")->AsBool(), true);
  EXPECT_EQ(object.Find("c"), nullptr);
  EXPECT_EQ(WriteText(Value(std::move(object))), R"({"a":"x","b":true})");
  // The sign of the number picks the kind, not the C++ type: a signed zero is stored as Unsigned,
  // the same kind the reader gives "-0".
  EXPECT_EQ(Value(int64_t{0}).GetKind(), Kind::Unsigned);
  EXPECT_EQ(Value(-1).GetKind(), Kind::Signed);
}

// Keys passed one by one stay in call order, so "Z" precedes "A", while a whole Value passed to
// Write comes out with its members sorted.
TEST(JsonWriterTest, WritesRecordsInCallerOrder) {
  std::string out;
  Writer writer(out);
  writer.StartObject();
  writer.Key("Z");
  writer.String("caf\xC3\xA9 / \x01");
  writer.Key("A");
  writer.StartArray();
  writer.Unsigned(18446744073709551615u);
  // The minimum is built by subtraction because 9223372036854775808, without its minus sign, does
  // not fit the signed type.
  writer.Signed(-9223372036854775807 - 1);
  writer.Double(2.5);
  // JSON has no infinity, so the writer puts null, whereas the handler refuses such a number on
  // reading.
  writer.Double(std::numeric_limits<double>::infinity());
  // Empty containers in the middle of an array check that commas are still placed correctly around
  // them.
  writer.StartObject();
  writer.EndObject();
  writer.StartArray();
  writer.EndArray();
  writer.Bool(false);
  writer.Null();
  writer.EndArray();
  writer.Key("Q\"");
  writer.Write(*ParseStrictJson(R"({"y":[1,{"b":0,"a":0}],"x":-2})"));
  writer.EndObject();
  EXPECT_FALSE(writer.Overflowed());
  EXPECT_EQ(out,
            "{\"Z\":\"caf\xC3\xA9 / \\u0001\",\"A\":[18446744073709551615,-9223372036854775808,2.5,"
            "null,{},[],false,null],\"Q\\\"\":{\"x\":-2,\"y\":[1,{\"a\":0,\"b\":0}]}}");
}

// An absent value still takes its place as null, so the positions of later array elements do not
// shift.
TEST(JsonWriterTest, OptionalValuesAreNullWhenAbsent) {
  std::string out;
  Writer writer(out);
  writer.StartArray();
  writer.OptionalString(std::nullopt);
  writer.OptionalString(std::string("a"));
  writer.OptionalUnsigned(std::nullopt);
  writer.OptionalUnsigned(uint64_t{7});
  writer.OptionalSigned(int64_t{-7});
  writer.OptionalBool(true);
  writer.OptionalValue(std::nullopt);
  writer.OptionalValue(*ParseStrictJson(R"({"b":1,"a":2})"));
  writer.EndArray();
  EXPECT_EQ(out, R"([null,"a",null,7,-7,true,null,{"a":2,"b":1}])");
}

TEST(JsonWriterTest, StopsAtTheCap) {
  const Value value = *ParseStrictJson(R"(["abc",12])");  // ["abc",12] is 10 bytes.
  std::string exact;
  Writer fits(exact, 10);
  fits.Write(value);
  EXPECT_FALSE(fits.Overflowed());
  EXPECT_EQ(exact, R"(["abc",12])");
  std::string short_out;
  // One byte less than the text needs, so the writer must report overflow and stay within the cap.
  // What the partial output holds is not fixed by this test.
  Writer over(short_out, 9);
  over.Write(value);
  EXPECT_TRUE(over.Overflowed());
  EXPECT_LE(short_out.size(), 9u);
}

TEST(JsonWriterTest, DoubleTexts) {
  struct Case {
    double Number;
    const char* Text;
  };
  const Case cases[] = {
      {100.0, "100.0"}, {0.0, "0.0"},       {-0.0, "-0.0"},         {1.5, "1.5"},
      {1e21, "1e+21"},  {1e-7, "1e-07"},    {123456.0, "123456.0"}, {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendDouble(out, c.Number);
    EXPECT_EQ(out, c.Text);
    const auto back = ParseStrictJson(out);
    ASSERT_TRUE(back) << out;
    // The text must read back as a double, which is why 100.0 is not written as "100": that would
    // return as Unsigned.
    ASSERT_EQ(back->GetKind(), Kind::Double) << out;
    // Exact equality requires enough digits to restore the same double. It cannot tell -0.0 from
    // 0.0, so the text comparison above covers that sign.
    EXPECT_EQ(*back->AsDouble(), c.Number);
  }
}

}  // namespace
}  // namespace Tracking::Json
