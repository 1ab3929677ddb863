// WideIntegers: exact conversions at the edges of both 128-bit types.

#include "Logic/Source/WideIntegers.hpp"

#include "Logic/Tests/ValuationTestSupport.hpp"

#include <gtest/gtest.h>

namespace {

using namespace Logic::WideIntegers;
using ValuationTestSupport::Text;

TEST(WideIntegers, UnsignedRoundTripAndRange) {
  // The middle pair is 2^64 - 1 and 2^64, where a value first needs the upper 64 bits; the last is
  // 2^128 - 1.
  const char* fits[] = {"0", "1", "18446744073709551615", "18446744073709551616",
                        "340282366920938463463374607431768211455"};
  for (const char* text : fits) {
    const mpz_class value(text);
    const auto narrow = ToU128(value);
    ASSERT_TRUE(narrow) << text;
    EXPECT_EQ(Text(*narrow), text);
    EXPECT_EQ(ToMpz(*narrow), value) << text;
  }
  // 2^128, one past the largest value: the conversion must refuse it rather than wrap to 0.
  EXPECT_EQ(ToU128(mpz_class("340282366920938463463374607431768211456")), std::nullopt);
  EXPECT_EQ(ToU128(mpz_class(-1)), std::nullopt);
}

TEST(WideIntegers, SignedRoundTripAndRange) {
  // The negative end reaches one further than the positive: -2^127 fits, but 2^127 does not, as
  // checked below.
  const char* fits[] = {"0", "-1", "1", "-18446744073709551616",
                        "170141183460469231731687303715884105727",
                        "-170141183460469231731687303715884105728"};
  for (const char* text : fits) {
    const mpz_class value(text);
    const auto narrow = ToI128(value);
    ASSERT_TRUE(narrow) << text;
    // For -2^127 this also covers formatting a value whose magnitude has no positive I128
    // counterpart.
    EXPECT_EQ(Text(*narrow), text);
    EXPECT_EQ(ToMpz(*narrow), value) << text;
  }
  EXPECT_EQ(ToI128(mpz_class("170141183460469231731687303715884105728")), std::nullopt);
  EXPECT_EQ(ToI128(mpz_class("-170141183460469231731687303715884105729")), std::nullopt);
  // Written as -max - 1 because negating the minimum would overflow.
  EXPECT_EQ(kMinI128, -kMaxI128 - 1);
  EXPECT_EQ(Text(kMaxU128), "340282366920938463463374607431768211455");
}

}  // namespace
