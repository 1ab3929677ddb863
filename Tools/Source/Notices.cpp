// Notices: the licence table, Debian copyright files and the notices layout.

#include "Tools/Source/Notices.hpp"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>

namespace Tools::Notices {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for negative values, which a plain char may hold for bytes above 127;
  // hence the cast.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    std::size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    // `end` equals `at` only when trailing blanks ran to the end of the text, so no empty word is
    // stored.
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb" gives "a", "" and
// "b". ParseParagraphs needs those to see where a paragraph ends.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Table and list lines without comments and surrounding blanks.
std::vector<std::vector<std::string_view>> DataLines(std::string_view text) {
  std::vector<std::vector<std::string_view>> rows;
  for (std::string_view line : Lines(text)) {
    // A '#' starts a comment anywhere, even within a word. Without one, find gives npos and the
    // whole line stays.
    line = line.substr(0, line.find('#'));
    auto words = Words(line);
    // Dropping empty rows lets ParseLicenceTable read row[0] without asking first.
    if (!words.empty()) rows.push_back(std::move(words));
  }
  return rows;
}

// An empty text becomes a single newline; a text that already ends in one is left as it is.
std::string EndWithNewline(std::string text) {
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  return text;
}

// One paragraph of a machine-readable copyright file: field name (lower case)
// to the first line of its value.
using Paragraph = std::map<std::string, std::string>;

// True for an empty line as well, so ParseParagraphs may call front() on the lines that get past
// it.
bool IsBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// One paragraph is open from the start, so back() is valid throughout. "Files: *" followed by "
// debian/x" is stored under "files" as one value holding both patterns.
std::vector<Paragraph> ParseParagraphs(std::string_view text) {
  std::vector<Paragraph> paragraphs(1);
  std::string* last_value = nullptr;
  for (const std::string_view line : Lines(text)) {
    if (IsBlankLine(line)) {
      // Opening a paragraph only after a filled one keeps runs of blank lines from producing empty
      // entries.
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
      // The pointer refers into the paragraph just closed; continuation lines must not reach it
      // any more.
      last_value = nullptr;
      continue;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      // A continuation; only "Files" lists carry on with meaning for us.
      if (last_value != nullptr) last_value->append(" ").append(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = Lower(line.substr(0, colon));
    std::string value(line.substr(colon + 1));
    // emplace keeps the first value when a field repeats within a paragraph. The value still has
    // its leading blank, so readers split it with Words or search in it.
    auto [it, inserted] = paragraphs.back().emplace(name, std::move(value));
    last_value = name == "files" ? &it->second : nullptr;
  }
  // Removes the paragraph left open by a trailing blank line. An empty text therefore gives no
  // paragraphs at all, which IsMachineReadable checks for.
  if (paragraphs.back().empty()) paragraphs.pop_back();
  return paragraphs;
}

// Only the first paragraph counts, since the Format field belongs to the file's header.
bool IsMachineReadable(const std::vector<Paragraph>& paragraphs) {
  if (paragraphs.empty()) return false;
  const auto format = paragraphs.front().find("format");
  return format != paragraphs.front().end() && format->second.find("copyright-format") != std::string::npos;
}

bool KnowsSpdxLicence(const LicenceTable& table, std::string_view id) {
  return std::any_of(table.Licences.begin(), table.Licences.end(),
                     [&](const auto& entry) { return entry.second.Spdx == id; });
}

bool KnowsSpdxException(const LicenceTable& table, std::string_view id) {
  return std::any_of(table.Exceptions.begin(), table.Exceptions.end(),
                     [&](const auto& entry) { return entry.second == id; });
}

// Checks an SPDX expression given in the component list and collects its ids.
Result<std::string> CheckSpdxExpression(std::string_view expression, const LicenceTable& table,
                                        std::vector<std::string>& ids) {
  const auto words = Words(expression);
  if (words.empty()) return Logic::Unexpected(Problem("an empty licence expression"));
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string word(words[i]);
    // Brackets stick to their neighbours, so "(MIT" has to become "MIT" before the lookup. A word
    // made of brackets alone ends up empty and is skipped.
    std::erase_if(word, [](char c) { return c == '(' || c == ')'; });
    if (word.empty() || word == "OR" || word == "AND") continue;
    if (word == "WITH") {
      // The length test comes first and keeps words[i + 1] in range when WITH is the last word.
      if (i + 1 == words.size() || !KnowsSpdxException(table, words[i + 1]))
        return Logic::Unexpected(Problem("an unknown SPDX exception in \"" + std::string(expression) + "\""));
      // Steps over the exception, which would otherwise be looked up as a licence on the next
      // round.
      ++i;
      continue;
    }
    if (!KnowsSpdxLicence(table, word))
      return Logic::Unexpected(Problem("the SPDX licence id \"" + word + "\" is not in the licence table"));
    // Appends to what the caller already collected, so duplicates can occur;
    // ResolveDebianComponent filters them by file name.
    ids.push_back(word);
  }
  return std::string(expression);
}

std::string CommonFileOf(const LicenceTable& table, std::string_view spdx) {
  for (const auto& [name, licence] : table.Licences)
    if (licence.Spdx == spdx && !licence.CommonFile.empty()) return licence.CommonFile;
  return {};
}

}  // namespace

// The line "licence GPL-2+ GPL-2.0-or-later GPL-2" is stored under "gpl-2+". Keys are lower case
// because ConvertDebianExpression looks them up that way, and a repeated name overwrites the
// earlier row.
Result<LicenceTable> ParseLicenceTable(std::string_view text) {
  LicenceTable table;
  for (const auto& row : DataLines(text)) {
    if (row[0] == "licence" && row.size() == 4) {
      table.Licences[Lower(row[1])] =
          LicenceName{std::string(row[2]), row[3] == "-" ? std::string() : std::string(row[3])};
    } else if (row[0] == "exception" && row.size() == 3) {
      table.Exceptions[Lower(row[1])] = std::string(row[2]);
    } else {
      return Logic::Unexpected(Problem("unreadable licence table line \"" + std::string(row[0]) + " …\""));
    }
  }
  return table;
}

// Accepts "debian <package>", optionally with "= <expression>", and "npm <package> =
// <expression>".
Result<std::vector<ListedComponent>> ParseComponentList(std::string_view text) {
  std::vector<ListedComponent> listed;
  for (std::string_view line : Lines(text)) {
    line = line.substr(0, line.find('#'));
    const std::size_t equals = line.find('=');
    const auto words = Words(line.substr(0, equals));
    // Both conditions are needed: a line holding only "=" has no words either, but is not blank
    // and must be refused below.
    if (words.empty() && equals == std::string_view::npos) continue;
    // An npm entry needs its expression here, because ResolveNpmComponent takes the licence from
    // nowhere else.
    const bool from_npm = words.size() == 2 && words[0] == "npm" && equals != std::string_view::npos;
    if (words.size() != 2 || (words[0] != "debian" && !from_npm))
      return Logic::Unexpected(Problem("unreadable component line \"" + std::string(line) + "\""));
    ListedComponent entry{std::string(words[1]), std::nullopt, from_npm};
    if (equals != std::string_view::npos) {
      std::string expression;
      for (const auto word : Words(line.substr(equals + 1)))
        expression.append(expression.empty() ? "" : " ").append(word);
      // An "=" with nothing after it stores an empty string, not nullopt, so CheckSpdxExpression
      // later refuses it.
      entry.Expression = std::move(expression);
    }
    listed.push_back(std::move(entry));
  }
  return listed;
}

// Returns the first paragraph that matches fully; a match whose version is not exactly one word is
// passed over.
std::optional<std::string> FindInstalledVersion(std::string_view dpkg_status, std::string_view package) {
  for (const Paragraph& paragraph : ParseParagraphs(dpkg_status)) {
    const auto name = paragraph.find("package");
    const auto status = paragraph.find("status");
    const auto version = paragraph.find("version");
    if (name == paragraph.end() || status == paragraph.end() || version == paragraph.end()) continue;
    if (Words(name->second) != std::vector<std::string_view>{package}) continue;
    // All three words must match, so a removed package with leftover settings ("deinstall ok
    // config-files") does not count as installed.
    if (Words(status->second) != std::vector<std::string_view>{"install", "ok", "installed"}) continue;
    const auto words = Words(version->second);
    if (words.size() == 1) return std::string(words[0]);
  }
  return std::nullopt;
}

Result<std::string> ConvertDebianExpression(std::string_view expression, const LicenceTable& table,
                                            std::vector<std::string>& ids) {
  const auto words = Words(expression);
  const auto unreadable = [&] {
    return Logic::Unexpected(Problem("cannot read the licence expression \"" + std::string(expression) + "\""));
  };
  if (words.empty()) return unreadable();
  std::string spdx;
  std::size_t i = 0;
  while (true) {
    // words[i] is in range: the empty case has returned above, and the operator step below refuses
    // to go on without a next word.
    const auto licence = table.Licences.find(Lower(words[i]));
    if (licence == table.Licences.end())
      return Logic::Unexpected(Problem("the Debian licence name \"" + std::string(words[i]) +
                                       "\" is not in the licence table"));
    spdx.append(licence->second.Spdx);
    ids.push_back(licence->second.Spdx);
    ++i;
    if (i < words.size() && Lower(words[i]) == "with") {
      std::string name;
      for (++i; i < words.size() && Lower(words[i]) != "exception"; ++i)
        name.append(name.empty() ? "" : " ").append(words[i]);
      // The words ran out before "exception", so the name has no known end.
      if (i == words.size()) return unreadable();
      ++i;
      const auto exception = table.Exceptions.find(Lower(name));
      if (exception == table.Exceptions.end())
        return Logic::Unexpected(Problem("the Debian licence exception \"" + name +
                                         "\" is not in the licence table"));
      spdx.append(" WITH ").append(exception->second);
    }
    if (i == words.size()) return spdx;
    const std::string op = Lower(words[i]);
    // The operator is judged first; only then does ++i move to the next licence and reject an
    // expression that ends in an operator.
    if ((op != "or" && op != "and") || ++i == words.size()) return unreadable();
    spdx.append(op == "or" ? " OR " : " AND ");
  }
}

Result<Component> ResolveDebianComponent(const ListedComponent& wanted, std::string_view dpkg_status,
                                         const LicenceTable& table, const SystemFolders& folders,
                                         const FileReader& read) {
  const auto fail = [&](const std::string& what) {
    return Logic::Unexpected(Problem("package " + wanted.Package + ": " + what));
  };
  const auto version = FindInstalledVersion(dpkg_status, wanted.Package);
  if (!version) return fail("not installed (add it to scripts/setup)");
  const std::string copyright_path = folders.DocRoot + "/" + wanted.Package + "/copyright";
  const auto copyright = read(copyright_path);
  if (!copyright) return fail("cannot read " + copyright_path);

  // Every licence the file names must be known, and each brings its text.
  std::vector<std::string> ids;
  std::optional<std::string> main_expression;
  const auto paragraphs = ParseParagraphs(*copyright);
  if (IsMachineReadable(paragraphs)) {
    for (const Paragraph& paragraph : paragraphs) {
      const auto licence = paragraph.find("license");
      if (licence == paragraph.end()) continue;
      auto converted = ConvertDebianExpression(licence->second, table, ids);
      if (!converted) return fail(converted.error());
      const auto files = paragraph.find("files");
      if (!main_expression && files != paragraph.end()) {
        const auto patterns = Words(files->second);
        if (std::find(patterns.begin(), patterns.end(), "*") != patterns.end()) main_expression = *converted;
      }
    }
  }
  if (wanted.Expression) {
    auto checked = CheckSpdxExpression(*wanted.Expression, table, ids);
    if (!checked) return fail(checked.error());
    main_expression = *checked;
  }
  if (!main_expression)
    return fail("the copyright file has no \"Files: *\" licence; give the SPDX expression in the component list");

  Component component{wanted.Package, *version, *main_expression, {{"copyright", *copyright}}};
  for (const std::string& id : ids) {
    const std::string file = CommonFileOf(table, id);
    if (file.empty()) continue;
    // Different ids can point to the same common file; its text is attached only once.
    const bool listed = std::any_of(component.Files.begin(), component.Files.end(),
                                    [&](const auto& entry) { return entry.first == file; });
    if (listed) continue;
    const std::string path = folders.CommonLicences + "/" + file;
    const auto text = read(path);
    if (!text) return fail("cannot read " + path);
    component.Files.emplace_back(file, *text);
  }
  return component;
}

Result<Component> ResolveNpmComponent(const ListedComponent& wanted, const LicenceTable& table,
                                      const std::string& npm_root, const FileReader& read) {
  const auto fail = [&](const std::string& what) {
    return Logic::Unexpected(Problem("npm package " + wanted.Package + ": " + what));
  };
  const std::string folder = npm_root + "/" + wanted.Package;
  const auto manifest = read(folder + "/package.json");
  if (!manifest) return fail("cannot read " + folder + "/package.json (run scripts/setup)");
  rapidjson::Document document;
  document.Parse(manifest->data(), manifest->size());
  // The order matters: HasMember may only be asked of an object, and operator[] only for a member
  // that exists.
  if (document.HasParseError() || !document.IsObject() || !document.HasMember("version") ||
      !document["version"].IsString())
    return fail("package.json has no version");
  std::vector<std::string> ids;
  // A missing expression becomes an empty one, which the check refuses. The licence text comes
  // from the package's own LICENSE file, so the ids bring in no common files here.
  auto checked = CheckSpdxExpression(wanted.Expression.value_or(""), table, ids);
  if (!checked) return fail(checked.error());
  const auto licence = read(folder + "/LICENSE");
  if (!licence) return fail("cannot read " + folder + "/LICENSE");
  return Component{wanted.Package, document["version"].GetString(), *checked, {{"LICENSE", *licence}}};
}

// Takes the components by value because it sorts them, which makes the output follow the names and
// not the order of the list.
std::string BuildNoticesText(std::string_view own_licence, std::vector<Component> components) {
  std::sort(components.begin(), components.end(),
            [](const Component& a, const Component& b) { return a.Name < b.Name; });
  std::string text = "Dravel licence\n\n" + EndWithNewline(std::string(own_licence)) + "\n";
  text += "Dravel third-party dependency notices\n\n";
  std::vector<std::string> texts;  // Numbered from 1 in order of first use.
  for (const Component& component : components) {
    text += component.Name + " " + component.Version + " - " + component.Expression + "\n";
    std::string files;
    for (const auto& [label, body] : component.Files) {
      // Compared with the newline already in place, so texts that differ only in a missing final
      // newline share a number.
      const std::string normalised = EndWithNewline(body);
      auto found = std::find(texts.begin(), texts.end(), normalised);
      // insert may move the vector's storage, so `found` is taken afresh from its result. The
      // index plus one is the printed number: the first text is [1], and a second package with the
      // same text also prints [1].
      if (found == texts.end()) found = texts.insert(texts.end(), normalised);
      files += (files.empty() ? "" : "; ") + label + ": [" + std::to_string(found - texts.begin() + 1) + "]";
    }
    if (!files.empty()) text += files + "\n";
    text += "\n";
  }
  // Printed after the entries, when the numbering is complete. Each text ends in a newline, so the
  // next "===" heading starts on its own line.
  for (std::size_t i = 0; i < texts.size(); ++i)
    text += "=== [" + std::to_string(i + 1) + "] ===\n" + texts[i];
  return text;
}

}  // namespace Tools::Notices
