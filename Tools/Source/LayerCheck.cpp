// LayerCheck: the layer table, the include reader and the tree walk.

#include "Tools/Source/LayerCheck.hpp"

#include "Platform/Source/Files.hpp"
#include "Platform/Source/IoError.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <span>
#include <system_error>

namespace Tools::LayerCheck {

namespace {

namespace Files = Platform::Files;
namespace Io = Platform::IoError;

// Places source files in ranked layers and names the quoted includes that break the order. LayerOf
// splits a path and looks its folders up in the constant tables below, and ForbiddenBecause
// compares two layers by tier and rank. CheckTree gathers and sorts the paths, then passes each
// path and text to CheckFile, which places the file once and judges the targets that ReadIncludes
// finds. A refusal is a phrase and an empty string means allowed; CollectSources and ReadSource
// return a Problem sentence when the disk fails them. A Layer's views point into the tables, not
// into the path it came from.
struct Concept {
  std::string_view Name;
  int Rank;  // Equal ranks are peers.
};

// Rank decides, not position: Storage (2) may include Pages (1), but Pages and Capture share rank
// 1 and may not include each other. Array order shows only in the list that ConceptNames prints.
constexpr Concept kTrackingConcepts[] = {
    {"Json", 0},      {"Pages", 1},  {"Capture", 1}, {"Storage", 2},
    {"Catalogue", 3}, {"Legacy", 3}, {"Engine", 4},  {"Worker", 5},
};
constexpr Concept kDesktopConcepts[] = {
    {"Services", 0}, {"Capture", 1}, {"Windows", 1}, {"Market", 1}, {"Commands", 2}, {"Run", 3},
};

// How the files of a top folder find their tier.
enum class Shape {
  Layered,  // Only <Top>/Source/… and <Top>/Tests/…, with concept folders where listed.
  Program,  // Any subfolder; <Top>/Tests/… is tests, the rest ships.
  Harness,  // Any subfolder; all of it runs beside the tests, never ships.
};

struct TopFolder {
  std::string_view Name;
  int Rank;  // Equal ranks are peers.
  Shape Kind;
  // Empty means the top has no concept level, and LayerOf then stops at <Top>/Source or
  // <Top>/Tests.
  std::span<const Concept> Concepts;
};

// A new top folder needs a row here to be known: LayerOf refuses paths outside these names, and
// CheckTree walks only these folders.
constexpr TopFolder kTops[] = {
    {"Logic", 0, Shape::Layered, {}},
    {"Platform", 1, Shape::Layered, {}},
    {"Tracking", 2, Shape::Layered, kTrackingConcepts},
    {"Frontend", 3, Shape::Layered, {}},
    {"Desktop", 4, Shape::Layered, kDesktopConcepts},
    {"Tools", 5, Shape::Program, {}},
    {"Benchmarks", 5, Shape::Harness, {}},
    {"Fuzz", 5, Shape::Harness, {}},
};

// Compared exactly, case included, so a file ending in ".HPP" is passed over.
constexpr std::array<std::string_view, 4> kSourceExtensions{".hpp", ".cpp", ".h", ".c"};

// The parts are views into `path`, whose characters must outlive them. The result has at least one
// part, even for an empty path, so LayerOf can call front() on it; "a//b" gives "a", "" and "b".
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    // With no slash left, npos - start is still at least the remaining length, and substr cuts it
    // to what is there.
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    // After a trailing slash this equals path.size(), where substr still works and gives an empty
    // last part.
    start = slash + 1;
  }
}

std::string Join(std::span<const std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) {
    // An empty first part would lose its separator; LayerOf has already refused empty parts before
    // anything is joined.
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

std::string TopNames() {
  std::string names;
  for (size_t i = 0; i < std::size(kTops); ++i) {
    // Only the last name gets " or ", so the list ends in "Benchmarks or Fuzz".
    if (i > 0) names += i + 1 == std::size(kTops) ? " or " : ", ";
    names += kTops[i].Name;
  }
  return names;
}

std::string ConceptNames(std::span<const Concept> concepts) {
  std::string names;
  for (const Concept& concept_folder : concepts) {
    if (!names.empty()) names += ", ";
    names += concept_folder.Name;
  }
  return names;
}

// Reasons start with a verb because IncludeProblem puts them after "which " and FormatFinding
// after the path.
Logic::Unexpected<std::string> NoLayer(std::string reason) {
  return Logic::Unexpected<std::string>(std::move(reason));
}

// The tier and folder of a file in Tools, Benchmarks or Fuzz.
Layer ProgramLayer(const TopFolder& top, std::span<const std::string_view> parts) {
  // More than two parts are required so that Tests is a folder here: Tools/Tests/A.cpp is a test,
  // while a file named Tools/Tests is not.
  const bool tests =
      top.Kind == Shape::Harness || (parts.size() > 2 && parts[1] == "Tests");
  // Tools/Tests is named apart from the Tools programs it sits above.
  const size_t depth = tests && top.Kind == Shape::Program ? 2 : 1;
  // LayerOf has made sure of two parts, so first(depth) stays in range. Concept stays empty and
  // its rank 0, which makes files of the same top compare as equals in ForbiddenBecause.
  return Layer{.Folder = Join(parts.first(depth)),
               .Top = top.Name,
               .TopRank = top.Rank,
               .Kind = tests ? Tier::Tests : Tier::Source};
}

std::string PeerText(std::string_view from, std::string_view to) {
  return "its peer (" + std::string(from) + " and " + std::string(to) +
         " never include each other)";
}

std::string AboveText(std::string_view from, std::string_view to) {
  return "a layer above it (" + std::string(from) + " < " + std::string(to) + ")";
}

// The quoted target of an `#include "…"` directive line.
std::optional<std::string_view> QuotedInclude(std::string_view line) {
  constexpr std::string_view kBlank = " \t";
  const auto skip_blanks = [&](std::string_view text) {
    const size_t first = text.find_first_not_of(kBlank);
    // The npos case needs its own answer, since substr(npos) would throw on a blank line.
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
  };
  line = skip_blanks(line);
  if (!line.starts_with('#')) return std::nullopt;
  line = skip_blanks(line.substr(1));
  constexpr std::string_view kInclude = "include";
  if (!line.starts_with(kInclude)) return std::nullopt;
  line.remove_prefix(kInclude.size());
  // "#include_next" and the like are other directives.
  if (line.empty()) return std::nullopt;
  // A quote may follow the word directly, as in #include"A.h". An angle bracket in that place ends
  // here; one after a blank ends at the quote test below.
  if (line.front() != '"' && kBlank.find(line.front()) == std::string_view::npos)
    return std::nullopt;
  line = skip_blanks(line);
  if (!line.starts_with('"')) return std::nullopt;
  const size_t close = line.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  // For "a.h" the closing quote is at index 4, so the length is 3. Empty quotes give an empty
  // target, which LayerOf later refuses as not a plain path.
  return line.substr(1, close - 1);
}

// What is wrong with `from` including `target`; empty when nothing is.
std::string IncludeProblem(const Layer& from, const std::string& target) {
  const std::string quoted = "\"" + target + "\"";
  const auto to = LayerOf(target);
  // A target without a layer is a finding in itself, so including a neighbour by its bare file
  // name is reported too.
  if (!to) return "includes " + quoted + ", which " + to.error();
  const std::string reason = ForbiddenBecause(from, *to);
  if (reason.empty()) return {};
  // Reads like: Platform/Source includes "Tracking/Source/Json/Json.hpp" from
  // Tracking/Source/Json, a layer above it (Platform < Tracking).
  return from.Folder + " includes " + quoted + " from " + to->Folder + ", " + reason;
}

bool IsSourceFile(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  return std::ranges::find(kSourceExtensions, extension) != kSourceExtensions.end();
}

Problem IoProblem(std::string_view what, const std::filesystem::path& path,
                  const Io::IoError& error) {
  return "Could not " + std::string(what) + " " + path.string() + ": " +
         std::string(Io::KindName(error.Kind)) + " (" + error.Message + ").";
}

Problem WalkProblem(const std::filesystem::path& path, const std::error_code& error) {
  return "Could not list " + path.string() + ": " + error.message() + ".";
}

// Appends the root-relative paths of the sources under `folder`.
Result<void> CollectSources(const std::filesystem::path& root, const std::filesystem::path& folder,
                            std::vector<std::string>& paths) {
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(folder, error);
  if (error) return Logic::Unexpected(WalkProblem(folder, error));
  while (it != std::filesystem::end(it)) {
    const std::filesystem::directory_entry& entry = *it;
    const bool regular = entry.is_regular_file(error);
    if (error) return Logic::Unexpected(WalkProblem(entry.path(), error));
    if (regular && IsSourceFile(entry.path())) {
      // `paths` is shared by all the top folders, so the limit holds for the whole tree. Exactly
      // kMaxFiles sources pass; one more fails.
      if (paths.size() >= kMaxFiles) {
        return Logic::Unexpected("More than " + std::to_string(kMaxFiles) + " sources under " +
                                 root.string() + "; is it the source tree?");
      }
      // generic_string gives forward slashes on every platform, which SplitPath relies on.
      paths.push_back(entry.path().lexically_relative(root).generic_string());
    }
    it.increment(error);
    // A failed increment turns the iterator into the end iterator, so without this test the loop
    // would stop quietly with part of the files. The message names `folder`, as `entry` no longer
    // refers to a valid element.
    if (error) return Logic::Unexpected(WalkProblem(folder, error));
  }
  return {};
}

Result<std::string> ReadSource(const std::filesystem::path& path) {
  auto fd = Files::OpenForReading(path);
  if (!fd) return Logic::Unexpected(IoProblem("open", path, fd.error()));
  const auto size = Files::FileSize(*fd);
  if (!size) return Logic::Unexpected(IoProblem("read", path, size.error()));
  const auto too_big = [&] {
    return Logic::Unexpected(path.string() + " is larger than " + std::to_string(kMaxFileBytes) +
                             " bytes, more than any source of ours.");
  };
  if (*size > kMaxFileBytes) return too_big();
  // The cap is one byte over the limit, so that the size test below can tell a file of exactly
  // kMaxFileBytes, which passes, from one that has grown past it.
  auto bytes = Files::ReadUpTo(*fd, kMaxFileBytes + 1, *size);
  if (!bytes) return Logic::Unexpected(IoProblem("read", path, bytes.error()));
  if (bytes->size() > kMaxFileBytes) return too_big();  // It grew while we read.
  return std::move(*bytes);
}

}  // namespace

// Works from left to right, each length test guarding the part read next.
// "Tracking/Tests/Json/A.cpp" becomes folder Tracking/Tests/Json, top rank 2, concept rank 0, tier
// Tests.
Logic::Expected<Layer, std::string> LayerOf(std::string_view path) {
  const std::vector<std::string_view> parts = SplitPath(path);
  for (const std::string_view part : parts) {
    // "..", "." or "//" would let an include dodge the folder it names.
    if (part.empty() || part == "." || part == "..")
      return NoLayer("is not a plain path from the root folder");
  }
  const auto top = std::ranges::find(kTops, parts.front(), &TopFolder::Name);
  if (top == std::end(kTops)) return NoLayer("is not in " + TopNames());
  if (parts.size() < 2) return NoLayer("names no file inside " + std::string(top->Name));
  if (top->Kind != Shape::Layered) return ProgramLayer(*top, parts);

  const std::string name(top->Name);
  if (parts.size() < 3 || (parts[1] != "Source" && parts[1] != "Tests"))
    return NoLayer("is neither in " + name + "/Source nor in " + name + "/Tests");
  // Without concepts, files in deeper subfolders share this two-part folder and so the same layer.
  Layer layer{.Folder = Join(std::span(parts).first(2)),
              .Top = top->Name,
              .TopRank = top->Rank,
              .Kind = parts[1] == "Tests" ? Tier::Tests : Tier::Source};
  if (top->Concepts.empty()) return layer;
  // Top, tier, concept and file make four parts; this also ensures that parts[2] is a folder and
  // not the file name.
  if (parts.size() < 4)
    return NoLayer("lies directly in " + layer.Folder + "; every module lives in a concept folder");
  const auto concept_folder = std::ranges::find(top->Concepts, parts[2], &Concept::Name);
  if (concept_folder == top->Concepts.end()) {
    return NoLayer("is in " + Join(std::span(parts).first(3)) + ", not a concept folder (" +
                   ConceptNames(top->Concepts) + ")");
  }
  layer.Folder = Join(std::span(parts).first(3));
  // Taken from the table and not from parts[2], which would tie the layer to the caller's path
  // string.
  layer.Concept = concept_folder->Name;
  layer.ConceptRank = concept_folder->Rank;
  return layer;
}

// The tests run from coarse to fine, and each relies on the ones before it having returned.
std::string ForbiddenBecause(const Layer& from, const Layer& to) {
  if (from.Kind == Tier::Source && to.Kind == Tier::Tests)
    return "test support that shipped code never includes";
  // A lower top settles it whatever the concepts: Desktop's Services (0) may include Tracking's
  // Worker (5).
  if (to.TopRank < from.TopRank) return {};
  if (to.TopRank > from.TopRank) return AboveText(from.Top, to.Top);
  // The ranks are equal here, so differing names mean peers, such as Tools and Fuzz at 5.
  if (to.Top != from.Top) return PeerText(from.Top, to.Top);
  if (to.ConceptRank > from.ConceptRank) return AboveText(from.Concept, to.Concept);
  if (to.ConceptRank == from.ConceptRank && to.Concept != from.Concept)
    return PeerText(from.Concept, to.Concept);
  return {};
}

// Reads line by line without evaluating conditions, so an include inside an #if block is returned
// either way.
std::vector<IncludeLine> ReadIncludes(std::string_view text) {
  std::vector<IncludeLine> includes;
  size_t line_number = 0;
  size_t start = 0;
  while (start < text.size()) {
    // Clamped to the text size so that a last line without a newline ends the loop; npos + 1 would
    // wrap to 0 and start over.
    const size_t end = std::min(text.find('\n', start), text.size());
    ++line_number;
    if (const auto target = QuotedInclude(text.substr(start, end - start)))
      includes.push_back({.Line = line_number, .Target = std::string(*target)});
    start = end + 1;
  }
  return includes;
}

std::string FormatFinding(const Finding& finding) {
  std::string text = finding.File;
  if (finding.Line > 0) text += ":" + std::to_string(finding.Line);
  return text + ": " + finding.Text;
}

std::vector<Finding> CheckFile(std::string_view path, std::string_view text) {
  const auto from = LayerOf(path);
  // A file without a layer yields this one finding, with Line left at 0, and its includes are not
  // judged.
  if (!from) return {Finding{.File = std::string(path), .Text = from.error()}};
  std::vector<Finding> findings;
  for (const IncludeLine& include : ReadIncludes(text)) {
    std::string why = IncludeProblem(*from, include.Target);
    if (!why.empty())
      findings.push_back({.File = std::string(path), .Line = include.Line, .Text = std::move(why)});
  }
  return findings;
}

Result<Report> CheckTree(const std::filesystem::path& root) {
  std::error_code error;
  if (!std::filesystem::is_directory(root, error))
    return Logic::Unexpected(root.string() + " is not a folder.");
  std::vector<std::string> paths;
  bool any_top = false;
  for (const TopFolder& top : kTops) {
    const std::filesystem::path folder = root / top.Name;
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    // A partial tree (a test's fixture) checks the folders it has.
    if (status.type() == std::filesystem::file_type::not_found) continue;
    // Asked after the not_found test, because status sets the error for a missing path as well.
    if (error) return Logic::Unexpected(WalkProblem(folder, error));
    if (!std::filesystem::is_directory(status))
      return Logic::Unexpected(folder.string() + " is not a folder.");
    any_top = true;
    TRY_VOID(CollectSources(root, folder, paths));
  }
  // A wrong root would otherwise give a report without findings, just like a tree in good order.
  if (!any_top)
    return Logic::Unexpected(root.string() + " holds none of " + TopNames() + ".");

  // Directory iteration has no fixed order; sorting makes the report the same on every run.
  std::ranges::sort(paths);
  Report report;
  for (const std::string& path : paths) {
    const std::string text = TRY(ReadSource(root / path));
    std::vector<Finding> findings = CheckFile(path, text);
    std::ranges::move(findings, std::back_inserter(report.Findings));
    ++report.FilesChecked;
  }
  return report;
}

}  // namespace Tools::LayerCheck
