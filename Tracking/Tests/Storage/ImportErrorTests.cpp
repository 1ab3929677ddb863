// ImportError: the text forms.

#include "Tracking/Source/Storage/ImportError.hpp"

#include <gtest/gtest.h>

namespace {

using Tracking::ImportError::ImportError;
using Tracking::ImportError::ImportErrorText;
using Tracking::StorageError::StorageError;

// Pins the text of import errors: a wrapped storage error appears inside Storage(...), and quotes
// and backslashes in a message are escaped.
TEST(ImportError, TextForms) {
  EXPECT_EQ(ImportErrorText(ImportError::Storage(StorageError::WrongFormat())), "Storage(WrongFormat)");
  EXPECT_EQ(ImportErrorText(ImportError::Storage(StorageError::LimitExceeded("Input bytes"))),
            R"(Storage(LimitExceeded("Input bytes")))");
  EXPECT_EQ(ImportErrorText(ImportError::InvalidLegacy("A \"quoted\" \\ text")),
            R"(InvalidLegacy("A \"quoted\" \\ text"))");
  // The largest 64-bit unsigned value has to print in full, with no sign and no narrowing.
  EXPECT_EQ(ImportErrorText(ImportError::UnsupportedVersion(18446744073709551615u)),
            "UnsupportedVersion(18446744073709551615)");
  EXPECT_EQ(ImportErrorText(ImportError::DestinationExists()), "DestinationExists");
  // Variants without a message can be told apart without comparing text.
  EXPECT_EQ(ImportError::DestinationExists().GetVariant(), ImportError::Variant::DestinationExists);
}

}  // namespace
