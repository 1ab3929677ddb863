#pragma once
// LayerCheck: finds the `#include "…"` lines of the tree that reach a folder
// above their own. Used by the CheckLayers program that ctest runs over the
// source tree; pure functions over paths and texts, plus one tree walk that
// reads the files. Thread: any.
//
// The order, lowest first (a folder includes its own files and lower ones):
//   Logic < Platform < Tracking < Frontend < Desktop < {Tools, Benchmarks, Fuzz}
//   Tracking: Json < {Pages, Capture} < Storage < {Catalogue, Legacy} < Engine < Worker
//   Desktop:  Services < {Capture, Windows, Market} < Commands < Run
// Folders in braces are peers and never include each other.
//
// Where a file sits: `<Top>/Source/…` or `<Top>/Tests/…`, and inside Tracking
// and Desktop `<Top>/{Source,Tests}/<Concept>/…`; a file directly in
// `Tracking/Source` or in an unknown concept folder has no layer and is
// reported, since every module lives in a concept folder. Tools, Benchmarks
// and Fuzz sit above everything they use, in any subfolder, and nothing below
// may include them.
//
// Tests sit above the code they test: a file under `Tests/` may include its
// own concept and any lower layer, test support included; code that ships
// (any `Source/` folder and the Tools programs) never includes test support.
// Benchmarks and fuzz targets are harnesses like tests and may use it.

#include "Logic/Source/Expected.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Tools::LayerCheck {

// The tree could not be read: one sentence naming what to fix.
using Problem = std::string;
template <class T>
using Result = Logic::Expected<T, Problem>;

// Limits of the tree walk; far above today's tree (about 500 files, the
// largest 34 KB), low enough that a wrong root fails fast.
inline constexpr size_t kMaxFiles = 20000;
inline constexpr size_t kMaxFileBytes = 1 << 20;

enum class Tier { Source, Tests };

// The layer of a path, as the order above places it.
struct Layer {
  std::string Folder;        // What messages name: "Tracking/Source/Json", "Tools".
  std::string_view Top;      // "Tracking".
  int TopRank = 0;           // Logic 0 … Desktop 4; Tools, Benchmarks and Fuzz 5.
  std::string_view Concept;  // "Json"; empty where the top has no concept folders.
  int ConceptRank = 0;       // Position of the concept inside its top; 0 when none.
  Tier Kind = Tier::Source;  // Source: code that ships; Tests: tests and harnesses.
};

// The layer of a root-relative path ("Tracking/Source/Json/Json.hpp"). When it
// has none, why, as a phrase that follows the path ("lies directly in …").
[[nodiscard]] Logic::Expected<Layer, std::string> LayerOf(std::string_view path);

// Why `from` may not include `to`; empty when it may.
std::string ForbiddenBecause(const Layer& from, const Layer& to);

struct IncludeLine {
  size_t Line = 0;     // 1-based.
  std::string Target;  // Between the quotes.
};

// Every `#include "…"` directive of a C or C++ text; angle includes and
// lines that only mention one are not dependencies of ours.
std::vector<IncludeLine> ReadIncludes(std::string_view text);

struct Finding {
  std::string File;  // Root-relative.
  size_t Line = 0;   // 0: the file as a whole.
  std::string Text;

  friend bool operator==(const Finding&, const Finding&) = default;
};

// "File:Line: Text", or "File: Text" for the file as a whole.
std::string FormatFinding(const Finding& finding);

// The findings of one file, given its root-relative path and its text.
std::vector<Finding> CheckFile(std::string_view path, std::string_view text);

struct Report {
  size_t FilesChecked = 0;
  std::vector<Finding> Findings;  // In path order, then line order.
};

// Reads every .hpp, .cpp, .h and .c under the eight top folders of `root`
// (those that exist; at least one must) and checks each.
[[nodiscard]] Result<Report> CheckTree(const std::filesystem::path& root);

}  // namespace Tools::LayerCheck
