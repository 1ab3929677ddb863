// IoError: the errno table and the debug text.

#include "Platform/Source/IoError.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using Platform::IoError::IoErrorDebugText;
using Platform::IoError::IoErrorFromErrno;
using Platform::IoError::IoErrorKind;
using Platform::IoError::KindFromErrno;
using Platform::IoError::MakeIoError;

TEST(IoError, KindsComeFromOneTable) {
  const struct {
    int Errno;
    IoErrorKind Kind;
  } rows[] = {
      {ENOENT, IoErrorKind::NotFound},       {EACCES, IoErrorKind::PermissionDenied},
      {EEXIST, IoErrorKind::AlreadyExists},  {EISDIR, IoErrorKind::IsADirectory},
      {ENOSPC, IoErrorKind::StorageFull},    {ENOTDIR, IoErrorKind::NotADirectory},
      {EILSEQ, IoErrorKind::InvalidData},    {EPROTO, IoErrorKind::Other},
  };
  for (const auto& row : rows) EXPECT_EQ(KindFromErrno(row.Errno), row.Kind) << row.Errno;
}

TEST(IoError, OsErrorTextNamesCodeKindAndSystemMessage) {
  const auto error = IoErrorFromErrno(ENOENT);
  EXPECT_EQ(error.Kind, IoErrorKind::NotFound);
  EXPECT_EQ(error.Errno, ENOENT);
  EXPECT_EQ(IoErrorDebugText(error),
            "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
}

TEST(IoError, OwnErrorTextQuotesAndEscapesTheMessage) {
  EXPECT_EQ(IoErrorDebugText(MakeIoError(IoErrorKind::FileTooLarge, "Expanded storage limit")),
            "Custom { kind: FileTooLarge, error: \"Expanded storage limit\" }");
  EXPECT_EQ(IoErrorDebugText(MakeIoError(IoErrorKind::Other, "a \"b\" \\ c\n\x01")),
            "Custom { kind: Other, error: \"a \\\"b\\\" \\\\ c\\n\\u{1}\" }");
}

}  // namespace
