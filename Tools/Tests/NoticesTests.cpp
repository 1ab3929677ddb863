// Notices builder: the licence table, Debian expressions, copyright files,
// the dpkg status, the text layout and the generated source.

#include "Tools/Source/Notices.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

namespace {

using namespace Tools::Notices;

constexpr std::string_view kTable = R"(
# comment
licence GPL-2+ GPL-2.0-or-later GPL-2
licence LGPL-3+ LGPL-3.0-or-later LGPL-3
licence GPL-3+ GPL-3.0-or-later GPL-3
licence Expat MIT -
licence BSD-3-clause BSD-3-Clause -
exception Bison Bison-exception-2.2
exception GCC-runtime GCC-exception-3.1
)";

LicenceTable Table() {
  auto table = ParseLicenceTable(kTable);
  EXPECT_TRUE(table);
  return *table;
}

// Two paragraphs share the name libfoo1. The first is a removed package whose settings remain, so
// its version 0.9-1 must be passed over for 2:1.2.3-4. The indented Version line continues the
// Description field.
constexpr std::string_view kStatus = R"(Package: libfoo1
Status: deinstall ok config-files
Version: 0.9-1

Package: libfoo1
Status: install ok installed
Architecture: amd64
Version: 2:1.2.3-4
Description: foo
 Version: 9 is not a field here

Package: libbar
Status: install ok installed
Version: 5.0

Package: libnotes
Status: install ok installed
Version: 1.0
)";

constexpr std::string_view kFooCopyright = R"(Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: foo

Files: debian/*
Copyright: 2020 Someone
License: GPL-2+

Files: src/*.c
 *
Copyright: 2019 Foo authors
License: LGPL-3+ or GPL-2+

Files: demo/*
License: GPL-3+ with Bison exception
 The exception text.

License: GPL-2+
 On Debian systems see /usr/share/common-licenses/GPL-2.
)";

TEST(NoticesBuilder, LicenceTableRefusesUnreadableLines) {
  EXPECT_FALSE(ParseLicenceTable("licence GPL-2+ GPL-2.0-or-later"));
  EXPECT_FALSE(ParseLicenceTable("licenses MIT MIT -"));
  // Lookup keys are lower case: "Expat" is stored as "expat", which lets names match in any case,
  // and "-" is stored as an empty CommonFile.
  const auto table = Table();
  EXPECT_EQ(table.Licences.at("expat").Spdx, "MIT");
  EXPECT_EQ(table.Licences.at("expat").CommonFile, "");
  EXPECT_EQ(table.Licences.at("gpl-2+").CommonFile, "GPL-2");
}

TEST(NoticesBuilder, ConvertsDebianExpressions) {
  const LicenceTable table = Table();
  // Operators and names match in any letter case, and outer spaces fall away. An exception is
  // written as its name plus the word "exception", so "with Bison exception" becomes WITH
  // Bison-exception-2.2.
  const struct { std::string_view debian, spdx; } cases[] = {
      {"Expat", "MIT"},
      {"expat", "MIT"},
      {" GPL-2+ or LGPL-3+ ", "GPL-2.0-or-later OR LGPL-3.0-or-later"},
      {"BSD-3-clause and Expat", "BSD-3-Clause AND MIT"},
      {"GPL-3+ with Bison exception", "GPL-3.0-or-later WITH Bison-exception-2.2"},
      {"GPL-3+ WITH bison Exception OR Expat", "GPL-3.0-or-later WITH Bison-exception-2.2 OR MIT"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    const auto converted = ConvertDebianExpression(c.debian, table, ids);
    ASSERT_TRUE(converted) << c.debian << ": " << converted.error();
    EXPECT_EQ(*converted, c.spdx);
    EXPECT_FALSE(ids.empty());
  }
  // Each of these fails as a whole, with no partial conversion: an empty text, unknown names, a
  // missing operand, an exception without the closing word, a comma, and an operator other than
  // and, or, with.
  for (std::string_view bad : {"", "Unknown-1.0", "Expat or", "Expat or Unknown", "GPL-3+ with Nope exception",
                               "GPL-3+ with Bison", "Expat, and GPL-2+", "Expat xor GPL-2+"}) {
    std::vector<std::string> ids;
    EXPECT_FALSE(ConvertDebianExpression(bad, table, ids)) << bad;
  }
  std::vector<std::string> ids;
  const auto unknown = ConvertDebianExpression("Expat or Mystery-2", table, ids);
  ASSERT_FALSE(unknown);
  // The error quotes just the unknown name in its own spelling, not the whole expression, so the
  // missing table line can be found.
  EXPECT_NE(unknown.error().find("\"Mystery-2\" is not in the licence table"), std::string::npos);
}

TEST(NoticesBuilder, ComponentList) {
  // Comments, also after an entry, and blank lines are skipped, and runs of spaces in an
  // expression shrink to one: two entries remain from four lines.
  const auto listed = ParseComponentList("# c\n\ndebian libfoo1\ndebian libbar = MIT  OR  GPL-2.0-or-later # why\n");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].Package, "libfoo1");
  EXPECT_FALSE((*listed)[0].Expression);
  EXPECT_EQ((*listed)[1].Expression, "MIT OR GPL-2.0-or-later");
  EXPECT_FALSE(ParseComponentList("npm three\n"));
  EXPECT_FALSE(ParseComponentList("debian\n"));
  // An npm library always names its licence.
  const auto npm = ParseComponentList("npm three = MIT\n");
  ASSERT_TRUE(npm);
  ASSERT_EQ(npm->size(), 1u);
  EXPECT_TRUE((*npm)[0].FromNpm);
  EXPECT_EQ((*npm)[0].Package, "three");
  EXPECT_EQ((*npm)[0].Expression, "MIT");
  EXPECT_FALSE(ParseComponentList("npm = MIT\n"));
}

TEST(NoticesBuilder, InstalledVersion) {
  EXPECT_EQ(FindInstalledVersion(kStatus, "libfoo1"), "2:1.2.3-4");
  EXPECT_EQ(FindInstalledVersion(kStatus, "libbar"), "5.0");
  // The name must match in full: libfoo is a prefix of libfoo1 and still isn't found.
  EXPECT_EQ(FindInstalledVersion(kStatus, "libfoo"), std::nullopt);
}

struct FakeMachine {
  std::map<std::string, std::string> Files = {
      {"/doc/libfoo1/copyright", std::string(kFooCopyright)},
      {"/doc/libbar/copyright", "Free-form notes.\nLicensed under the MIT licence.\n"},
      {"/doc/libnotes/copyright", "Format: copyright-format/1.0\n\nFiles: src/*\nLicense: Expat\n"},
      {"/common/GPL-2", "GPL 2 text\n"},
      {"/common/GPL-3", "GPL 3 text\n"},
      {"/common/LGPL-3", "LGPL 3 text\n"},
  };
  // The returned function holds a pointer to this object and not a copy of Files, so the object
  // must outlive it, and a later change to Files shows on the next read. A path not in the map
  // gives nullopt, like a file that can't be read.
  FileReader Reader() {
    return [this](const std::string& path) -> std::optional<std::string> {
      const auto it = Files.find(path);
      if (it == Files.end()) return std::nullopt;
      return it->second;
    };
  }
  const SystemFolders Folders{"/doc", "/common"};
};

TEST(NoticesBuilder, ResolvesAMachineReadableCopyright) {
  FakeMachine machine;
  const auto component = ResolveDebianComponent({"libfoo1", std::nullopt}, kStatus, Table(),
                                                machine.Folders, machine.Reader());
  ASSERT_TRUE(component) << component.error();
  EXPECT_EQ(component->Name, "libfoo1");
  EXPECT_EQ(component->Version, "2:1.2.3-4");
  // The "Files: *" paragraph gives the expression even when "*" is on a continuation line.
  EXPECT_EQ(component->Expression, "LGPL-3.0-or-later OR GPL-2.0-or-later");
  ASSERT_EQ(component->Files.size(), 4u);
  EXPECT_EQ(component->Files[0], (std::pair<std::string, std::string>{"copyright", std::string(kFooCopyright)}));
  EXPECT_EQ(component->Files[1].first, "GPL-2");
  EXPECT_EQ(component->Files[2].first, "LGPL-3");
  EXPECT_EQ(component->Files[3].first, "GPL-3");
}

TEST(NoticesBuilder, RefusesWhatItCannotResolve) {
  FakeMachine machine;
  const LicenceTable table = Table();
  // Asks for a new reader on each call and takes the machine by reference, so changes to its files
  // between calls take effect.
  const auto resolve = [&](const ListedComponent& entry) {
    return ResolveDebianComponent(entry, kStatus, table, machine.Folders, machine.Reader());
  };
  // Not installed; no machine-readable licence and none given; an unknown SPDX id.
  EXPECT_FALSE(resolve({"libmissing", std::nullopt}));
  EXPECT_FALSE(resolve({"libbar", std::nullopt}));
  EXPECT_FALSE(resolve({"libbar", "MIT OR Mystery-1.0"}));
  EXPECT_FALSE(resolve({"libbar", "MIT WITH Nope-exception"}));
  // No "Files: *" paragraph.
  EXPECT_FALSE(resolve({"libnotes", std::nullopt}));
  // An unknown name in any paragraph fails the build, not just in "Files: *".
  machine.Files["/doc/libfoo1/copyright"] += "\nFiles: extra/*\nLicense: Odd-License\n";
  const auto odd = resolve({"libfoo1", std::nullopt});
  ASSERT_FALSE(odd);
  EXPECT_NE(odd.error().find("Odd-License"), std::string::npos);
  // A common text that cannot be read.
  machine.Files.erase("/common/GPL-3");
  // Restores the text without Odd-License, so the missing GPL-3 file is the one cause of failure
  // left.
  machine.Files["/doc/libfoo1/copyright"] = std::string(kFooCopyright);
  EXPECT_FALSE(resolve({"libfoo1", std::nullopt}));

  const auto given = resolve({"libbar", "MIT"});
  ASSERT_TRUE(given);
  EXPECT_EQ(given->Expression, "MIT");
  EXPECT_EQ(given->Files.size(), 1u);
  // A given expression is used as written, brackets included, and takes the place of the one that
  // libnotes lacks.
  const auto explicit_over_files = resolve({"libnotes", "(MIT OR BSD-3-Clause)"});
  ASSERT_TRUE(explicit_over_files);
  EXPECT_EQ(explicit_over_files->Expression, "(MIT OR BSD-3-Clause)");
}

TEST(NoticesBuilder, ResolvesAnNpmLibrary) {
  FakeMachine machine;
  machine.Files["/npm/three/package.json"] = R"({"name":"three","version":"0.187.0","license":"MIT"})";
  machine.Files["/npm/three/LICENSE"] = "The MIT License\n";
  const LicenceTable table = Table();
  const ListedComponent three{"three", "MIT", true};
  const auto component = ResolveNpmComponent(three, table, "/npm", machine.Reader());
  ASSERT_TRUE(component) << component.error();
  EXPECT_EQ(component->Name, "three");
  EXPECT_EQ(component->Version, "0.187.0");
  EXPECT_EQ(component->Expression, "MIT");
  EXPECT_EQ(component->Files, (std::vector<std::pair<std::string, std::string>>{{"LICENSE", "The MIT License\n"}}));
  // An unknown licence, no version, no licence file, no package.
  EXPECT_FALSE(ResolveNpmComponent({"three", "Mystery-1.0", true}, table, "/npm", machine.Reader()));
  machine.Files["/npm/three/package.json"] = R"({"name":"three"})";
  EXPECT_FALSE(ResolveNpmComponent(three, table, "/npm", machine.Reader()));
  machine.Files["/npm/three/package.json"] = R"({"version":"1"})";
  machine.Files.erase("/npm/three/LICENSE");
  EXPECT_FALSE(ResolveNpmComponent(three, table, "/npm", machine.Reader()));
  const auto missing = ResolveNpmComponent({"left-pad", "MIT", true}, table, "/npm", machine.Reader());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("run scripts/setup"), std::string::npos);
}

TEST(NoticesBuilder, LaysOutTheText) {
  const std::vector<Component> components = {
      {"zlib1g", "1:1.2", "Zlib", {{"copyright", "zlib notice"}}},
      {"libb", "2", "MIT OR GPL-2.0-or-later", {{"copyright", "b notice\n"}, {"GPL-2", "GPL 2\n"}}},
      {"liba", "1", "GPL-2.0-or-later", {{"copyright", "a notice\n"}, {"GPL-2", "GPL 2\n"}}},
      {"bare", "0.1", "MIT", {}},
  };
  // Components are sorted by name and texts are numbered at first use: liba takes [1] and [2],
  // libb adds [3] and reuses [2] because its GPL-2 text is equal, zlib1g takes [4]. A component
  // without files gets no reference line. The newline missing after "zlib notice" is added.
  EXPECT_EQ(BuildNoticesText("Our licence.\n", components),
            "Dravel licence\n\nOur licence.\n\n"
            "Dravel third-party dependency notices\n\n"
            "bare 0.1 - MIT\n\n"
            "liba 1 - GPL-2.0-or-later\ncopyright: [1]; GPL-2: [2]\n\n"
            "libb 2 - MIT OR GPL-2.0-or-later\ncopyright: [3]; GPL-2: [2]\n\n"
            "zlib1g 1:1.2 - Zlib\ncopyright: [4]\n\n"
            "=== [1] ===\na notice\n=== [2] ===\nGPL 2\n=== [3] ===\nb notice\n=== [4] ===\nzlib notice\n");
  EXPECT_TRUE(BuildNoticesText("No newline", {}).starts_with("Dravel licence\n\nNo newline\n\nDravel third"));
}

}  // namespace

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  // Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, std::string_view bytes) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  // The unnamed stream is destroyed at the end of this statement, which writes the bytes out
  // before the caller starts the program that reads them. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The real build step on a small fake machine in a temp folder.
class GenerateNoticesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name plus a random number, so that tests running at the same time don't share a folder.
    root_ = fs::temp_directory_path() / ("dravel-notices-" + std::string(test->name()) + "-" +
                                         std::to_string(std::random_device()()));
    WriteAll(root_ / "LICENSE", "Our licence.\n");
    WriteAll(root_ / "table.txt", kTable);
    WriteAll(root_ / "status", kStatus);
    WriteAll(root_ / "doc/libfoo1/copyright", kFooCopyright);
    for (const char* name : {"GPL-2", "GPL-3", "LGPL-3"}) WriteAll(root_ / "common" / name, std::string(name) + " text\n");
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(root_, error);
  }

  // Runs GenerateNotices (beside the tests in build/bin); returns its exit code.
  int Run(std::string_view components) {
    WriteAll(root_ / "components.txt", components);
    const std::string r = root_.string();
    // The program's path is relative, so the tests must be started in the folder that holds
    // GenerateNotices. Single quotes keep a root with spaces in one argument. The exit code goes
    // to a file by way of echo, as the result of std::system encodes the status in a
    // platform-dependent way.
    const std::string command = "./GenerateNotices --components '" + r + "/components.txt' --licence-table '" + r +
                                "/table.txt' --licence '" + r + "/LICENSE' --dpkg-status '" + r +
                                "/status' --doc-root '" + r + "/doc' --common-licences '" + r +
                                "/common' --output '" + r + "/Notices.txt' --depfile '" + r + "/Notices.txt.d' 2>'" +
                                r + "/err'; echo $? >'" + r + "/code'";
    // Checks the shell, whose last command is echo; a failed program still gives 0 here and shows
    // in the returned code.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return std::stoi(ReadAll(root_ / "code"));
  }

  fs::path root_;
};

TEST_F(GenerateNoticesProgram, WritesTheTextAndItsDependencies) {
  ASSERT_EQ(Run("debian libfoo1\n"), 0) << ReadAll(root_ / "err");
  const std::string text = ReadAll(root_ / "Notices.txt");
  EXPECT_TRUE(text.starts_with("Dravel licence\n\nOur licence.\n\nDravel third-party dependency notices\n\n"
                               "libfoo1 2:1.2.3-4 - LGPL-3.0-or-later OR GPL-2.0-or-later\n"
                               "copyright: [1]; GPL-2: [2]; LGPL-3: [3]; GPL-3: [4]\n\n=== [1] ===\n"));
  const std::string depfile = ReadAll(root_ / "Notices.txt.d");
  EXPECT_NE(depfile.find("doc/libfoo1/copyright"), std::string::npos);
  EXPECT_NE(depfile.find("common/LGPL-3"), std::string::npos);
}

TEST_F(GenerateNoticesProgram, AnUnknownLicenceNameStopsTheBuild) {
  WriteAll(root_ / "doc/libbar/copyright",
           "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
           "Files: *\nLicense: Expat or Made-Up-2.0\n");
  // libfoo1 resolves, but one unknown name is enough to fail the run, even in an "or" whose other
  // side, Expat, is known.
  EXPECT_EQ(Run("debian libfoo1\ndebian libbar\n"), 1);
  EXPECT_EQ(ReadAll(root_ / "err"),
            "GenerateNotices: package libbar: the Debian licence name \"Made-Up-2.0\" is not in the licence "
            "table\n");
  EXPECT_FALSE(fs::exists(root_ / "Notices.txt"));
}

}  // namespace
