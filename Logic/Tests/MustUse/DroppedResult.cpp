// Proof that a result must be used, compiled by the ExpectedMustUse checks
// with -Werror=unused-result. As it is, every result is used or dropped
// through IgnoreError, and the file builds; with DRAVEL_DROP set to 1 to 4
// one result is dropped silently, and the file must not build.

#include "Logic/Source/Expected.hpp"

namespace {

enum class ParseError { Empty };

Logic::Expected<int> Parse(int value) {
  if (value < 0) return Logic::Fail("Negative", "The number is negative.");
  return value;
}

Logic::Expected<void, ParseError> Check(bool present) {
  if (!present) return Logic::Unexpected(ParseError::Empty);
  return {};
}

struct Reader {
  using Result = Logic::Expected<int>;
  Result Next() const { return 1; }
};

}  // namespace

int main() {
  const auto half = [](int value) -> Logic::Expected<int> { return value / 2; };
  const Reader reader;
#if DRAVEL_DROP == 1
  Parse(1);
#elif DRAVEL_DROP == 2
  Check(true);
#elif DRAVEL_DROP == 3
  half(4);
#elif DRAVEL_DROP == 4
  reader.Next();
#else
  Logic::IgnoreError(Parse(1), "the check only needs the call to build");
  Logic::IgnoreError(Check(true), "the check only needs the call to build");
  Logic::IgnoreError(half(4), "the check only needs the call to build");
  const Logic::Expected<int> next = reader.Next();
  return next ? 0 : 1;
#endif
  return 0;
}
