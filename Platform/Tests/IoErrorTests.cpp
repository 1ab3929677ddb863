// IoError: the errno table and the error values.

#include "Platform/Source/IoError.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using Platform::IoError::IoErrorFromErrno;
using Platform::IoError::IoErrorKind;
using Platform::IoError::KindFromErrno;
using Platform::IoError::KindName;
using Platform::IoError::MakeIoError;

// Checks how errno values become error kinds, and how the two ways of making an error differ: one
// built from errno carries the code and the system's message, one made by the program carries no
// code. EPROTO stands for the codes without a kind of their own, which become Other.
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

TEST(IoError, OsErrorKeepsCodeKindAndSystemMessage) {
  const auto error = IoErrorFromErrno(ENOENT);
  EXPECT_EQ(error.Kind, IoErrorKind::NotFound);
  EXPECT_EQ(error.OsCode, ENOENT);
  // This is the C library's English text for ENOENT, so the test depends on the message locale.
  EXPECT_EQ(error.Message, "No such file or directory");
  EXPECT_EQ(KindName(error.Kind), "NotFound");
}

TEST(IoError, OwnErrorHasNoCode) {
  const auto error = MakeIoError(IoErrorKind::FileTooLarge, "Expanded storage limit");
  // The empty code is how a caller tells the program's own error from one the system reported.
  EXPECT_FALSE(error.OsCode);
  EXPECT_EQ(KindName(error.Kind), "FileTooLarge");
}

}  // namespace
