// Expected and TRY: values, errors, and early return of the error.

#include "Logic/Source/Expected.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Logic::CommandError;
using Logic::Expected;

Expected<int> Half(int value) {
  if (value % 2 != 0) return Logic::Fail("Odd", "The number is odd.");
  return value / 2;
}

Expected<int> Quarter(int value) {
  const int half = TRY(Half(value));
  return TRY(Half(half));
}

Expected<void> CheckEven(int value) {
  TRY(Half(value));
  return {};
}

TEST(Expected, TryReturnsTheFirstError) {
  EXPECT_EQ(*Quarter(8), 2);
  const auto odd = Quarter(6);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), (CommandError{"Odd", "The number is odd."}));
  EXPECT_TRUE(CheckEven(4));
  EXPECT_EQ(CheckEven(3).error().Code, "Odd");
}

}  // namespace
