// Files: the system calls on a real disk, in a temp folder.

#include "Platform/Source/Files.hpp"
#include "Platform/Tests/OddEntries.hpp"
#include "Platform/Tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace {

namespace Files = Platform::Files;
using Platform::IoError::IoErrorKind;
using Platform::TestFolder::TestFolder;

TEST(Files, LinkStatusDoesNotFollowLinks) {
  TestFolder folder;
  TestFolder::WriteFile(folder / "file", "x");
  std::filesystem::create_directory(folder / "dir");
  std::filesystem::create_symlink(folder / "file", folder / "link");
  EXPECT_EQ(*Files::ReadLinkStatus(folder / "file"), Files::FileType::Regular);
  EXPECT_EQ(*Files::ReadLinkStatus(folder / "dir"), Files::FileType::Directory);
  // The link points to a regular file, so an answer of Regular here would mean that it had been
  // followed.
  EXPECT_EQ(*Files::ReadLinkStatus(folder / "link"), Files::FileType::SymbolicLink);
  EXPECT_EQ(Files::ReadLinkStatus(folder / "none").error().Kind, IoErrorKind::NotFound);
}

TEST(Files, StatusFollowsLinks) {
  TestFolder folder;
  TestFolder::WriteFile(folder / "file", "x");
  std::filesystem::create_directory(folder / "dir");
  std::filesystem::create_symlink(folder / "file", folder / "to-file");
  std::filesystem::create_symlink(folder / "dir", folder / "to-dir");
  std::filesystem::create_symlink(folder / "none", folder / "dangling");
  EXPECT_EQ(*Files::ReadStatus(folder / "file"), Files::FileType::Regular);
  EXPECT_EQ(*Files::ReadStatus(folder / "to-file"), Files::FileType::Regular);
  EXPECT_EQ(*Files::ReadStatus(folder / "dir"), Files::FileType::Directory);
  EXPECT_EQ(*Files::ReadStatus(folder / "to-dir"), Files::FileType::Directory);
  // The link itself exists, but its target was never made, so following it ends in NotFound.
  EXPECT_EQ(Files::ReadStatus(folder / "dangling").error().Kind, IoErrorKind::NotFound);
}

TEST(Files, RemoveFileReportsWhatUnlinkSays) {
  TestFolder folder;
  TestFolder::WriteFile(folder / "file", "x");
  std::filesystem::create_directory(folder / "dir");
  EXPECT_TRUE(Files::RemoveFile(folder / "file"));
  EXPECT_FALSE(std::filesystem::exists(folder / "file"));
  EXPECT_EQ(Files::RemoveFile(folder / "file").error().Kind, IoErrorKind::NotFound);
  // unlink does not remove directories, so the call fails and the folder must still be there
  // afterwards.
  EXPECT_FALSE(Files::RemoveFile(folder / "dir"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "dir"));
}

TEST(Files, PathsWithNulAreRefusedBeforeAnySystemCall) {
  TestFolder folder;
  // As a C string this path would end at the NUL and name "a", a different entry from the one the
  // caller gave.
  const std::filesystem::path with_nul = (folder.Path() / "a").string() + std::string(1, '\0') + "b";
  for (const auto& error : {Files::ReadLinkStatus(with_nul).error(),
                            Files::ReadStatus(with_nul).error(),
                            Files::RemoveFile(with_nul).error(),
                            Files::OpenForReading(with_nul).error(),
                            Files::OpenRegularFileForReading(with_nul).error(),
                            Files::CreateDirectories(with_nul).error(),
                            Files::RenameReplacing(with_nul, folder / "c").error()}) {
    EXPECT_EQ(error.Kind, IoErrorKind::InvalidInput);
    EXPECT_EQ(error.Message, "path contains NUL");
  }
  // CreateDirectories was among the calls, so a path cut at its NUL would have left a folder "a"
  // behind.
  EXPECT_FALSE(std::filesystem::exists(folder / "a"));
}

TEST(Files, ReadUpToStopsAtTheLimitAndAtEndOfFile) {
  TestFolder folder;
  const std::string bytes(200'000, 'q');
  TestFolder::WriteFile(folder / "big", bytes);
  auto fd = *Files::OpenForReading(folder / "big");
  EXPECT_EQ(*Files::FileSize(fd), bytes.size());
  EXPECT_EQ(*Files::ReadUpTo(fd, 1'000'000, 10), bytes);  // Grows past a wrong hint.
  // Opened anew because the first descriptor now stands at the end of the file. The limit wins
  // over the larger size hint: 1,001 of the 200,000 bytes come back.
  auto again = *Files::OpenForReading(folder / "big");
  EXPECT_EQ(Files::ReadUpTo(again, 1'001, 200'000)->size(), 1'001u);
  TestFolder::WriteFile(folder / "empty", "");
  auto empty = *Files::OpenForReading(folder / "empty");
  EXPECT_EQ(*Files::ReadUpTo(empty, 5, 0), "");
}

TEST(Files, ARegularFileOpensForReadingWithoutNonBlockingLeftOn) {
  TestFolder folder;
  TestFolder::WriteFile(folder / "file", "bytes");
  auto fd = Files::OpenRegularFileForReading(folder / "file");
  ASSERT_TRUE(fd) << fd.error().Message;
  // O_NONBLOCK is a status flag of the open file and read with F_GETFL, while FD_CLOEXEC belongs
  // to the descriptor and needs F_GETFD.
  EXPECT_EQ(::fcntl(fd->Get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(fd->Get(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(*Files::ReadUpTo(*fd, 100, 5), "bytes");
  EXPECT_EQ(Files::OpenRegularFileForReading(folder / "none").error().Kind, IoErrorKind::NotFound);
}

TEST(Files, AFolderHandleOpensItsOwnRegularFiles) {
  TestFolder folder;
  std::filesystem::create_directory(folder / "sub");
  TestFolder::WriteFile(folder / "sub" / "file", "bytes");
  std::filesystem::create_directory_symlink(folder / "sub", folder / "linked");
  for (const char* name : {"sub", "linked"}) {
    SCOPED_TRACE(name);
    auto handle = Files::OpenPathHandle(folder / name);  // A link to a folder is followed.
    ASSERT_TRUE(handle) << handle.error().Message;
    auto fd = Files::OpenRegularFileAt(*handle, "file");
    ASSERT_TRUE(fd) << fd.error().Message;
    EXPECT_EQ(::fcntl(fd->Get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd->Get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(*Files::ReadUpTo(*fd, 100, 5), "bytes");
    EXPECT_EQ(Files::OpenRegularFileAt(*handle, "none").error().Kind, IoErrorKind::NotFound);
    // An entry must be one plain name. "../sub/file" does lead to an existing file from either
    // handle, so its refusal comes from its form and not from a missing target. The explicit
    // length of 5 keeps the NUL inside "fi\0le", which would otherwise end the text at "fi".
    for (const std::string_view entry : {std::string_view(), std::string_view("."), std::string_view(".."),
                                         std::string_view("../sub/file"), std::string_view("fi\0le", 5)}) {
      EXPECT_EQ(Files::OpenRegularFileAt(*handle, entry).error().Kind, IoErrorKind::InvalidInput) << entry;
    }
  }
  EXPECT_EQ(Files::OpenPathHandle(folder / "none").error().Kind, IoErrorKind::NotFound);
  EXPECT_EQ(Files::OpenPathHandle(std::string("fi\0le", 5)).error().Kind, IoErrorKind::InvalidInput);
  // A handle of a file has no entries.
  auto file = Files::OpenPathHandle(folder / "sub" / "file");
  ASSERT_TRUE(file);
  // The handle itself opens for a file too; the mistake shows when an entry is looked up through
  // it.
  EXPECT_EQ(Files::OpenRegularFileAt(*file, "file").error().Kind, IoErrorKind::NotADirectory);
}

TEST(Files, AnythingButARegularFileIsRefusedThroughAFolderHandle) {
  TestFolder folder;
  TestFolder::WriteFile(folder / "target", "the target");
  // One handle, opened before any odd entry is made, serves all of them, so each lookup has to see
  // the folder as it is at that moment.
  auto handle = *Files::OpenPathHandle(folder.Path());
  Platform::Testing::ForEachOddEntry(folder / "entry", folder / "target", [&](auto) {
    const auto opened = Files::OpenRegularFileAt(handle, "entry");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().Kind, IoErrorKind::NotRegularFile);
  });
}

// Every entry that is not a regular file of its own is refused at once: a
// FIFO without a writer does not hold the open, a link is not followed (not
// even to a regular file), and the entry stays as it was.
TEST(Files, AnythingButARegularFileIsRefusedWithoutWaiting) {
  TestFolder folder;
  TestFolder::WriteFile(folder / "target", "the target");
  Platform::Testing::ForEachOddEntry(folder / "entry", folder / "target", [&](auto) {
    const auto opened = Files::OpenRegularFileForReading(folder / "entry");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().Kind, IoErrorKind::NotRegularFile);
    EXPECT_EQ(opened.error().Message, "Not a regular file");
  });
}

TEST(Files, RenameReplacesTheDestinationWhole) {
  TestFolder folder;
  TestFolder::WriteFile(folder / "new", "new bytes");
  TestFolder::WriteFile(folder / "old", "old");
  ASSERT_TRUE(Files::RenameReplacing(folder / "new", folder / "old"));
  EXPECT_EQ(TestFolder::ReadFile(folder / "old"), "new bytes");
  // The only name left is "old": the source name is gone and no helper file stays in the folder.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"old"});
  EXPECT_EQ(Files::RenameReplacing(folder / "new", folder / "old").error().Kind,
            IoErrorKind::NotFound);
}

TEST(Files, CanonicalPathResolvesLinksAndDots) {
  TestFolder folder;
  std::filesystem::create_directory(folder / "real");
  std::filesystem::create_directory_symlink(folder / "real", folder / "alias");
  // "alias" leads to "real", ".." from there to the test folder, and the second "alias" to "real"
  // again, so both sides must give the same path.
  EXPECT_EQ(*Files::CanonicalPath(folder / "alias" / ".." / "alias"),
            *Files::CanonicalPath(folder / "real"));
  EXPECT_EQ(Files::CanonicalPath(folder / "missing").error().Kind, IoErrorKind::NotFound);
}

TEST(Files, CreateDirectoriesMakesAncestorsAndAcceptsExisting) {
  TestFolder folder;
  ASSERT_TRUE(Files::CreateDirectories(folder / "a" / "b" / "c"));
  ASSERT_TRUE(Files::CreateDirectories(folder / "a" / "b"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "a" / "b" / "c"));
  TestFolder::WriteFile(folder / "file", "");
  // "file" is a regular file, so it cannot serve as an ancestor folder, and the call has to fail.
  EXPECT_FALSE(Files::CreateDirectories(folder / "file" / "sub"));
}

// The exit code of `body` run in a child process as an unprivileged user
// (the tests may run as root, whom no folder permission stops).
int RunUnprivileged(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to
    // change it. Exit code 100 marks a failed switch and stays apart from the codes 0 to 2 that
    // the bodies here return.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  // A failed fork, a failed wait or a child ended by a signal gives -1, which no exit code can
  // equal, as those run from 0 to 255.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A parent folder its user may write into and pass through but not read:
// making a folder in it works, opening it to sync fails. So a folder made
// there is reported as a failure exactly when its parent is synced.
TEST(Files, CreateDirectoriesSyncsEachNewFolderIntoItsParent) {
  TestFolder folder;
  const std::filesystem::path parent = folder / "parent";
  std::filesystem::create_directory(parent);
  std::filesystem::create_directory(parent / "existing");
  // Others get search permission on the test folder, without which the unprivileged user could not
  // reach "parent" at all.
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0711), 0);
  if (::geteuid() == 0) {
    // Under root the folder is handed to the user the child switches to, so that the owner bits
    // set next are the ones that apply to it.
    ASSERT_EQ(::chown(parent.c_str(), 65534, 65534), 0);
  }
  // 0300 gives the owner write and search but no read permission: entries can be made, but opening
  // the folder for reading is denied.
  ASSERT_EQ(::chmod(parent.c_str(), 0300), 0);
  const int made = RunUnprivileged([&] {
    const auto created = Files::CreateDirectories(parent / "new");
    // Exit code 0 stands for the expected PermissionDenied, 1 for a success that should not happen
    // and 2 for a failure of another kind.
    return created ? 1 : created.error().Kind == IoErrorKind::PermissionDenied ? 0 : 2;
  });
  EXPECT_EQ(made, 0);
  EXPECT_TRUE(std::filesystem::is_directory(parent / "new"));  // Made, but its entry could not be synced.
  // A folder that is there already is not made, so nothing is synced.
  EXPECT_EQ(RunUnprivileged([&] { return Files::CreateDirectories(parent / "existing") ? 0 : 1; }), 0);
  // Read permission comes back so that a user other than root can list the folder again, which
  // emptying it requires.
  ASSERT_EQ(::chmod(parent.c_str(), 0700), 0);
}

TEST(Files, CreateDirectoriesTakesRelativePathsAndTrailingSeparators) {
  TestFolder folder;
  // With the trailing "/" the path's last component is empty, so the folder to make is the
  // component before it.
  ASSERT_TRUE(Files::CreateDirectories((folder / "x" / "y").string() + "/"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "x" / "y"));
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  const auto relative = Files::CreateDirectories("r/s");
  // The working directory belongs to the whole process, so it is put back before the ASSERT, which
  // leaves the test at once when it fails.
  std::filesystem::current_path(here);
  ASSERT_TRUE(relative);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "r" / "s"));
}

}  // namespace
