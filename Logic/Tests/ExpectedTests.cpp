// Expected and TRY: values, errors, early return of the error, and the
// results dropped on purpose. That a silently dropped result does not build is
// proven by the ExpectedMustUse checks (MustUse/DroppedResult.cpp).

#include "Logic/Source/Expected.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

namespace {

using Logic::CommandError;
using Logic::Expected;
using Logic::Unexpected;

// Checks how a result type carries either a value or a CommandError through calls, construction,
// assignment and comparison. Half is the source of failures: it refuses odd numbers, and Quarter
// and CheckEven build on it so that TRY has an error to pass upward. The tests compare those
// errors with kOdd, so its code and message must stay equal to the literals in Half and Named.
const CommandError kOdd{"Odd", "The number is odd."};

Expected<int> Half(int value) {
  if (value % 2 != 0) return Logic::Fail("Odd", "The number is odd.");
  return value / 2;
}

Expected<int> Quarter(int value) {
  // TRY yields the value on success and otherwise returns the error from Quarter itself. 8 becomes
  // 4 and then 2, while 6 becomes 3 and the second Half fails.
  const int half = TRY(Half(value));
  return TRY(Half(half));
}

Expected<void> CheckEven(int value) {
  // The halved int is dropped, and only the error crosses over into the void result.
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

TEST(Expected, TryVoidReturnsTheError) {
  // The return type must be spelled out, because a lambda cannot deduce one from an empty braced
  // return.
  auto both = [](int first, int second) -> Expected<void> {
    TRY_VOID(CheckEven(first));
    TRY_VOID(CheckEven(second));
    return {};
  };
  EXPECT_TRUE(both(2, 4));
  // 2 passes the first check, so the error comes from the second one.
  EXPECT_EQ(both(2, 5).error(), kOdd);
}

Expected<std::string> Named(int how) {
  switch (how) {
    case 0: return "text";                                  // converts to the value
    case 1: return std::string("text");                     // the value itself
    case 2: return Unexpected(kOdd);                        // an error
    case 3: return Logic::Fail("Odd", "The number is odd.");  // the shorthand
    default: return {};                                     // a default value
  }
}

TEST(Expected, ConstructsFromValuesAndErrors) {
  const struct {
    int How;
    bool Ok;
    // Read only in rows where Ok is true; error rows are compared with kOdd instead.
    const char* Value;
  } cases[] = {{0, true, "text"}, {1, true, "text"}, {2, false, ""}, {3, false, ""}, {4, true, ""}};
  for (const auto& row : cases) {
    const Expected<std::string> result = Named(row.How);
    ASSERT_EQ(result.has_value(), row.Ok) << row.How;
    if (row.Ok) {
      EXPECT_EQ(*result, row.Value) << row.How;
    } else {
      EXPECT_EQ(result.error(), kOdd) << row.How;
    }
  }
  EXPECT_TRUE(Expected<void>());
  EXPECT_EQ(Expected<void>(Unexpected(kOdd)).error(), kOdd);
}

TEST(Expected, AssignsValuesAndErrors) {
  Expected<int> result = 4;
  // The same object goes from value to error and back, so each assignment must replace the kind
  // held before.
  result = Unexpected(kOdd);
  EXPECT_EQ(result.error(), kOdd);
  result = 6;
  EXPECT_EQ(*result, 6);
  Expected<void> done;
  done = Unexpected(kOdd);
  EXPECT_FALSE(done);
  EXPECT_EQ(Expected<int>(Unexpected(kOdd)).value_or(7), 7);
  EXPECT_EQ(Expected<int>(3).value_or(7), 3);
  Expected<std::string> source = Named(0);
  const Expected<std::string> moved = std::move(source);
  const Expected<std::string> copied = moved;
  EXPECT_EQ(*copied, "text");
  EXPECT_EQ(copied, moved);
}

TEST(Expected, ComparesByValueOrByError) {
  const CommandError other{"Other", "Another error."};
  const struct {
    Expected<int> Left;
    Expected<int> Right;
    bool Equal;
  } cases[] = {
      {2, 2, true},
      {2, 3, false},
      {Unexpected(kOdd), Unexpected(kOdd), true},  // two equal errors are equal
      {Unexpected(kOdd), Unexpected(other), false},
      {2, Unexpected(kOdd), false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(row.Left == row.Right, row.Equal);
    EXPECT_EQ(row.Left != row.Right, !row.Equal);
  }
  EXPECT_TRUE(Expected<int>(2) == 2);
  EXPECT_TRUE(2 == Expected<int>(2));
  EXPECT_EQ(2, Half(4));
  EXPECT_FALSE(Expected<int>(Unexpected(kOdd)) == 2);
  EXPECT_TRUE(Expected<int>(Unexpected(kOdd)) == Unexpected(kOdd));
  EXPECT_TRUE(Unexpected(kOdd) == Half(3));
  EXPECT_FALSE(Expected<int>(2) == Unexpected(kOdd));
  // With no value to compare, two void successes are equal.
  EXPECT_TRUE(Expected<void>() == Expected<void>());
  EXPECT_TRUE(Expected<void>(Unexpected(kOdd)) == Expected<void>(Unexpected(kOdd)));
  EXPECT_FALSE(Expected<void>() == Expected<void>(Unexpected(kOdd)));
}

TEST(Expected, IgnoreErrorDropsAResultAndChangesNothing) {
  // decltype does not run the call, so this checks the type alone.
  static_assert(std::is_void_v<decltype(Logic::IgnoreError(Half(3), "a reason"))>);
  int calls = 0;
  auto counted = [&calls](int value) {
    ++calls;
    return Half(value);
  };
  Logic::IgnoreError(counted(3), "an odd number is fine here");
  Logic::IgnoreError(counted(4), "so is an even one");
  Logic::IgnoreError(CheckEven(5), "an Expected<void> too");
  const Expected<int> kept = Half(5);
  Logic::IgnoreError(kept, "a result already held");
  // Only the two calls through the lambda count, so each argument was evaluated exactly once.
  EXPECT_EQ(calls, 2);
  // Passing a named result leaves its error in place.
  EXPECT_EQ(kept.error(), kOdd);
}

}  // namespace
