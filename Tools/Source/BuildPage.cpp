// BuildPage: a build-time program that stages the web page for embedding. It
// gives the hashed files content-hashed names ("Application.mjs" becomes
// "Application-<16 hex digits>.mjs"), fills those names into the page template,
// records the SHA-256 of every inline script of the page beside it (the shell adds
// them to the page's content security policy), and writes the NAME=PATH list of
// the staged page for EmbedFiles ("EmbedFiles OUT.cpp Function @LIST").
//
//   BuildPage LIST STAGE_DIR TEMPLATE [hash:NAME=PATH | NAME=PATH | page:NAME=PATH]...
//
// In TEMPLATE, "{{NAME}}" stands for the staged name of the hashed file NAME.
// The page itself is staged as "index.html" with "index.html.script-hashes";
// each further page (the companion's "Companion.html") is staged the same way
// under its own NAME, beside it.

#include "Platform/Source/Heap.hpp"
#include "Platform/Source/Sha256.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct StagedFile {
  std::string Name;  // The name the page uses.
  std::string Path;  // Where the staged copy lies.
};

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  std::string previous;
  if (ReadWholeFile(path, previous) && previous == bytes) return true;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  file.close();
  return static_cast<bool>(file);
}

// "Styles/Root.css" with digest hex "ab12..." becomes "Styles/Root-ab12....css".
std::string HashedName(const std::string& name, const std::string& bytes) {
  const std::string hash = Platform::Sha256::Sha256Hex(bytes).substr(0, 16);
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + "-" + hash;
  return name.substr(0, dot) + "-" + hash + name.substr(dot);
}

// The text of every <script> element without a src attribute, in page order.
std::vector<std::string> InlineScripts(const std::string& page) {
  std::vector<std::string> scripts;
  size_t at = 0;
  while ((at = page.find("<script", at)) != std::string::npos) {
    const size_t open_end = page.find('>', at);
    if (open_end == std::string::npos) break;
    const std::string tag = page.substr(at, open_end - at);
    const size_t close = page.find("</script>", open_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string::npos) scripts.push_back(page.substr(open_end + 1, close - open_end - 1));
    at = close;
  }
  return scripts;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

// Writes the page `name` and its inline-script hashes into the stage and
// lists both.
bool StagePage(const std::string& stage, const std::string& name, const std::string& page,
               std::vector<StagedFile>& staged) {
  std::string hashes;
  for (const std::string& script : InlineScripts(page)) {
    hashes += Platform::Sha256::DigestBase64(Platform::Sha256::Sha256Digest(script)) + "\n";
  }
  const std::string page_path = stage + "/" + name;
  const std::string hashes_path = page_path + ".script-hashes";
  if (!WriteWholeFile(page_path, page) || !WriteWholeFile(hashes_path, hashes)) {
    std::fprintf(stderr, "BuildPage: cannot write into %s\n", stage.c_str());
    return false;
  }
  staged.push_back({name, page_path});
  staged.push_back({name + ".script-hashes", hashes_path});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Platform::Heap::TuneHeap();  // Before any thread: see Heap.hpp.
  if (argc < 4) {
    std::fprintf(stderr, "usage: BuildPage LIST STAGE_DIR TEMPLATE [hash:NAME=PATH | NAME=PATH]...\n");
    return 2;
  }
  const std::string list = argv[1];
  const std::string stage = argv[2];
  std::string page;
  if (!ReadWholeFile(argv[3], page)) {
    std::fprintf(stderr, "BuildPage: cannot read %s\n", argv[3]);
    return 1;
  }
  std::vector<StagedFile> staged;
  std::vector<StagedFile> pages;  // Further pages: NAME and the template's path.
  std::vector<std::pair<std::string, std::string>> renames;  // "{{NAME}}" and the staged name.
  for (int i = 4; i < argc; ++i) {
    std::string argument = argv[i];
    const bool hashed = argument.starts_with("hash:");
    if (hashed) argument.erase(0, 5);
    const bool further_page = argument.starts_with("page:");
    if (further_page) argument.erase(0, 5);
    const size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0) {
      std::fprintf(stderr, "BuildPage: expected NAME=PATH, got %s\n", argv[i]);
      return 2;
    }
    const std::string name = argument.substr(0, equals);
    const std::string path = argument.substr(equals + 1);
    if (further_page) {
      pages.push_back({name, path});
      continue;
    }
    if (!hashed) {
      staged.push_back({name, path});
      continue;
    }
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
      std::fprintf(stderr, "BuildPage: cannot read %s\n", path.c_str());
      return 1;
    }
    const std::string staged_name = HashedName(name, bytes);
    const std::string staged_path = stage + "/" + staged_name;
    if (!WriteWholeFile(staged_path, bytes)) return 1;
    renames.emplace_back("{{" + name + "}}", staged_name);
    ReplaceAll(page, renames.back().first, staged_name);
    staged.push_back({staged_name, staged_path});
  }
  std::vector<StagedFile> listed;
  if (!StagePage(stage, "index.html", page, listed)) return 1;
  for (const StagedFile& further : pages) {
    std::string text;
    if (!ReadWholeFile(further.Path, text)) {
      std::fprintf(stderr, "BuildPage: cannot read %s\n", further.Path.c_str());
      return 1;
    }
    for (const auto& [from, to] : renames) ReplaceAll(text, from, to);
    if (!StagePage(stage, further.Name, text, listed)) return 1;
  }
  staged.insert(staged.begin(), listed.begin(), listed.end());
  std::string lines;
  for (const StagedFile& file : staged) lines += file.Name + "=" + file.Path + "\n";
  if (!WriteWholeFile(list, lines)) {
    std::fprintf(stderr, "BuildPage: cannot write %s\n", list.c_str());
    return 1;
  }
  return 0;
}
