// Tests of the storage error's text form.

#include "Tracking/Source/Storage/StorageError.hpp"

#include "Tracking/Source/Json/Json.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace Tracking::StorageError {
namespace {

// Pins how a storage error is built, compared and printed, using exact strings as the expected
// output. A table feeds one error per row through StorageErrorText, covering plain names, a quoted
// text, a number, named fields and nested Io and Json errors. The later tests fix variant numbers
// and equality, then follow refusals of the JSON reader through FromJsonBytes to the same text
// form. The last one checks the quoting helper directly.
TEST(StorageErrorTest, TextForms) {
  struct Case {
    StorageError Error;
    std::string Text;
  };
  const Case cases[] = {
      {StorageError::Io(IoErrorCustom(IoKind::FileTooLarge, "Expanded storage limit")),
       R"(Io(Custom { kind: FileTooLarge, error: "Expanded storage limit" }))"},
      {StorageError::Io(IoErrorFromCode(std::error_code(ENOENT, std::generic_category()))),
       R"(Io(Os { code: 2, kind: NotFound, message: "No such file or directory" }))"},
      {StorageError::Json(Json::Error{"Duplicate JSON key", 3, 14}),
       R"(Json(Error("Duplicate JSON key", line: 3, column: 14)))"},
      {StorageError::Json(Json::DecodeError("missing field `Region`")),
       R"(Json(Error("missing field `Region`", line: 0, column: 0)))"},
      {StorageError::Validation("Schema version"), R"(Validation("Schema version"))"},
      {StorageError::Validation("a \"b\" \\ c\n"), R"(Validation("a \"b\" \\ c\n"))"},
      {StorageError::UnsupportedVersion(5), "UnsupportedVersion(5)"},
      {StorageError::WrongFormat(), "WrongFormat"},
      {StorageError::LimitExceeded("Expanded bytes"), R"(LimitExceeded("Expanded bytes"))"},
      {StorageError::StaleRevision(8, 7), "StaleRevision { Stored: 8, Proposed: 7 }"},
      {StorageError::StaleRevision(7, 7), "StaleRevision { Stored: 7, Proposed: 7 }"},
      {StorageError::InvalidDecimal(), "InvalidDecimal"},
  };
  for (const Case& c : cases) EXPECT_EQ(StorageErrorText(c.Error), c.Text);
}

TEST(StorageErrorTest, VariantsKeepTheirOrder) {
  EXPECT_EQ(StorageError::Io({}).GetVariant(), StorageError::Variant::Io);
  // The numbers are pinned as well as the names, so a variant inserted before these two shifts
  // them and fails here.
  EXPECT_EQ(static_cast<int>(StorageError::InvalidDecimal().GetVariant()), 7);
  EXPECT_EQ(static_cast<int>(StorageError::StaleRevision(1, 2).GetVariant()), 6);
  EXPECT_EQ(StorageError::LimitExceeded("Input bytes").FixedText(), "Input bytes");
  EXPECT_EQ(StorageError::LimitExceeded("Input bytes"), StorageError::LimitExceeded("Input bytes"));
  // Equality covers the variant too: the same text under another variant is a different error.
  EXPECT_FALSE(StorageError::LimitExceeded("Input bytes") == StorageError::Validation("Input bytes"));
}

// The byte-limited JSON reader's refusals as storage errors.
TEST(StorageErrorTest, FromJsonBytes) {
  // "[1]" is valid JSON of 3 bytes, so only the limit of 2 can refuse it.
  const auto over = Json::ParseJsonBytes("[1]", 2);
  ASSERT_FALSE(over);
  EXPECT_EQ(StorageErrorText(FromJsonBytes(over.error())), R"(LimitExceeded("JSON bytes"))");
  // Column 10 is the closing quote of the second "a", where the repeated key is complete.
  const auto duplicate = Json::ParseJsonBytes(R"({"a":1,"a":2})", 100);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(StorageErrorText(FromJsonBytes(duplicate.error())),
            R"(Json(Error("Duplicate JSON key", line: 1, column: 10)))");
}

TEST(StorageErrorTest, QuotedTextEscapesControlCharacters) {
  std::string out;
  // The explicit length 7 is needed because the embedded NUL would otherwise end the string after
  // "a". The last two bytes are one UTF-8 letter and must pass through unescaped.
  Json::AppendQuotedText(out, std::string("a\0\x1f\x7f\t\xC3\xA9", 7));
  EXPECT_EQ(out, "\"a\\u{0}\\u{1f}\\u{7f}\\t\xC3\xA9\"");
}

}  // namespace
}  // namespace Tracking::StorageError
