// Notices: the text built into the program has its three sections, entries
// sorted by name, every reference pointing at a text, texts numbered from 1
// without gaps and none twice, and it is exactly what the generator wrote;
// only the main window reads it.

#include "Desktop/Source/Services/Notices.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using Desktop::Notices::NoticesText;
using Desktop::Notices::ReadLegalNotices;
using Logic::CommandError;

// Takes the built-in notices text apart and checks it against files of the source tree. Parse
// works from the front of a string view, cutting off the program's own licence first, then the
// entries up to the first "=== [" line, then the numbered texts. It reports malformed parts to
// gtest on the way and returns what it has read. The tests then check that result for order,
// references and agreement with the component list, while the raw comparison and the window check
// do without parsing.
std::string ReadAll(const std::string& path) {
  // Binary mode keeps the bytes as they are in the file, which the exact comparisons below rely
  // on.
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of the source tree: under DRAVEL_SOURCE_DIR (ctest sets it), else
// two folders above build/bin, where the test programs run.
std::string SourceFile(const std::string& relative) {
  const char* root = std::getenv("DRAVEL_SOURCE_DIR");
  return ReadAll(std::string(root ? root : "../..") + "/" + relative);
}

// Cuts off and returns the text up to and including the next line feed.
std::string TakeLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  // The line feed is removed from the text but isn't part of the returned line.
  const std::string line(text.substr(0, end));
  // Without a line feed the whole rest is taken. Adding 1 to npos would wrap round to 0, the text
  // would never shrink and the loops in Parse would not end.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// One component. Files pairs each licence file's label with the number of its text, counted from
// 1.
struct Entry {
  std::string Name, Version, Expression;
  std::vector<std::pair<std::string, int>> Files;
};

struct ParsedNotices {
  std::vector<Entry> Entries;
  std::vector<std::string> Texts;  // Texts[0] is "=== [1] ===".
};

ParsedNotices Parse(std::string_view text) {
  ParsedNotices parsed;
  const std::string own = "Dravel licence\n\n" + SourceFile("LICENSE") + "\n";
  EXPECT_EQ(text.substr(0, own.size()), own);
  // remove_prefix must not go past the end, so a text shorter than the licence section is just
  // emptied.
  text.remove_prefix(std::min(own.size(), text.size()));
  EXPECT_EQ(TakeLine(text), "Dravel third-party dependency notices");
  EXPECT_EQ(TakeLine(text), "");

  // The name and the version hold no spaces, and the expression is the rest after " - ": "abc 1.2
  // - MIT OR Zlib" gives "abc", "1.2" and "MIT OR Zlib".
  const std::regex entry_line(R"(([^ ]+) ([^ ]+) - ([^ ].*))");
  const std::regex file_item(R"(([^;: ]+): \[([0-9]+)\])");
  const std::regex opener(R"(=== \[([0-9]+)\] ===)");
  while (!text.empty() && !text.starts_with("=== [")) {
    std::smatch match;
    const std::string line = TakeLine(text);
    if (!std::regex_match(line, match, entry_line)) {
      ADD_FAILURE() << "not an entry line: " << line;
      // Once one line is out of step the ones after it can't be told apart, so reading stops here
      // with the entries found so far.
      return parsed;
    }
    Entry entry{match[1], match[2], match[3], {}};
    std::string files = TakeLine(text);
    // An empty line right after the entry line means no files, and it already is the separator.
    // Otherwise the separator follows the file line and is taken below.
    if (!files.empty()) {
      std::string rebuilt;
      for (std::sregex_iterator it(files.begin(), files.end(), file_item), end; it != end; ++it) {
        entry.Files.emplace_back((*it)[1], std::stoi((*it)[2]));
        rebuilt += (rebuilt.empty() ? "" : "; ") + it->str();
      }
      EXPECT_EQ(rebuilt, files) << "file line of " << entry.Name;
      EXPECT_EQ(TakeLine(text), "") << "after " << entry.Name;
    }
    parsed.Entries.push_back(std::move(entry));
  }
  while (!text.empty()) {
    std::smatch match;
    const std::string line = TakeLine(text);
    if (std::regex_match(line, match, opener)) {
      // Checked before the text is added: with two texts read, the next opener must carry 3.
      EXPECT_EQ(std::stoul(match[1]), parsed.Texts.size() + 1) << "numbering has a gap";
      parsed.Texts.emplace_back();
    } else {
      EXPECT_FALSE(parsed.Texts.empty()) << "text before the first opener";
      // EXPECT_FALSE doesn't stop the function, so this test keeps back() off an empty vector.
      if (!parsed.Texts.empty()) parsed.Texts.back() += line + "\n";
    }
  }
  return parsed;
}

TEST(Notices, SectionsEntriesReferencesAndTexts) {
  const ParsedNotices parsed = Parse(NoticesText());
  ASSERT_FALSE(parsed.Entries.empty());
  ASSERT_FALSE(parsed.Texts.empty());

  // Strictly less, so a name that appears twice fails as well.
  for (std::size_t i = 1; i < parsed.Entries.size(); ++i)
    EXPECT_LT(parsed.Entries[i - 1].Name, parsed.Entries[i].Name) << "entries are not sorted";

  std::set<int> referenced;
  for (const Entry& entry : parsed.Entries) {
    EXPECT_FALSE(entry.Files.empty()) << entry.Name << " has no licence file";
    for (const auto& [label, number] : entry.Files) {
      EXPECT_GE(number, 1) << entry.Name;
      EXPECT_LE(number, static_cast<int>(parsed.Texts.size())) << entry.Name << " " << label;
      referenced.insert(number);
    }
  }
  // The numbers were checked to lie between 1 and the count of texts, so a set of that same size
  // means that no text is left out.
  EXPECT_EQ(referenced.size(), parsed.Texts.size()) << "a licence text nobody refers to";

  const std::set<std::string> distinct(parsed.Texts.begin(), parsed.Texts.end());
  EXPECT_EQ(distinct.size(), parsed.Texts.size()) << "a licence text appears twice";
  for (const std::string& body : parsed.Texts) EXPECT_FALSE(body.empty());
}

TEST(Notices, EveryListedComponentHasAnEntry) {
  const ParsedNotices parsed = Parse(NoticesText());
  std::set<std::string> names;
  for (const Entry& entry : parsed.Entries) names.insert(entry.Name);
  const std::string list = SourceFile("Tools/Notices/Components.txt");
  // With multiline, ^ matches at each line's start. The name ends at a space, an equals sign or
  // the line's end, so "npm abc=1.2" gives "abc".
  const std::regex component(R"(^(?:debian|npm) ([^ =\n]+))", std::regex::multiline);
  int listed = 0;
  for (std::sregex_iterator it(list.begin(), list.end(), component), end; it != end; ++it, ++listed)
    EXPECT_TRUE(names.contains((*it)[1])) << (*it)[1];
  // Without this, a list in which the pattern finds nothing would pass the loop above.
  EXPECT_GT(listed, 0);
  // The listed names were all found among the entries, so equal counts also rule out an entry that
  // the list doesn't have.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(listed));
}

TEST(Notices, EmbeddedBytesAreTheGeneratedText) {
  // With EXPECT_TRUE a mismatch doesn't print both long texts.
  EXPECT_TRUE(NoticesText() == ReadAll(DRAVEL_NOTICES_TEXT));
}

TEST(Notices, ReadLegalNoticesOnlyForTheMainWindow) {
  const auto text = ReadLegalNotices("main");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, NoticesText());
  // The label must match exactly: "Main" and the empty label are refused too.
  for (const char* label : {"hud", "spots", "report", "companion", "Main", ""}) {
    const auto rejected = ReadLegalNotices(label);
    ASSERT_FALSE(rejected) << label;
    EXPECT_EQ(rejected.error(),
              (CommandError{"CommandRejected", "Capture settings are restricted to the main window."}));
  }
}

}  // namespace
