// GenerateNotices: the build step that writes the notices text (the shared
// EmbedFiles step then builds it into the program).
//
//   GenerateNotices --components Components.txt --licence-table LicenceNames.txt
//     --licence LICENSE --dpkg-status /var/lib/dpkg/status --doc-root /usr/share/doc
//     --common-licences /usr/share/common-licenses --output Notices.txt
//     [--depfile Notices.txt.d] [--npm-root Frontend/node_modules]
//
// Exits 1 with one line on standard error when a component, a licence name or
// a file is missing, so the build stops there.

#include "Tools/Source/Notices.hpp"

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace Tools::Notices;

std::set<std::string> files_read;

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  files_read.insert(path);
  return bytes;
}

// Writes only when the content changed, so an unchanged text rebuilds nothing.
bool WriteFile(const std::string& path, const std::string& bytes) {
  if (ReadFile(path) == bytes) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

std::string EscapeForDepfile(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    if (c == ' ' || c == '#' || c == '\\') escaped.push_back('\\');
    if (c == '$') escaped.push_back('$');
    escaped.push_back(c);
  }
  return escaped;
}

int Fail(const std::string& problem) {
  std::cerr << "GenerateNotices: " << problem << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  for (const char* required : {"--components", "--licence-table", "--licence", "--dpkg-status", "--doc-root",
                               "--common-licences", "--output"})
    if (!options.contains(required)) return Fail(std::string("missing option ") + required);

  const auto components_text = ReadFile(options["--components"]);
  const auto table_text = ReadFile(options["--licence-table"]);
  const auto own_licence = ReadFile(options["--licence"]);
  const auto dpkg_status = ReadFile(options["--dpkg-status"]);
  if (!components_text || !table_text || !own_licence || !dpkg_status)
    return Fail("cannot read the component list, licence table, LICENSE or dpkg status");
  const auto table = ParseLicenceTable(*table_text);
  if (!table) return Fail(table.error());
  const auto listed = ParseComponentList(*components_text);
  if (!listed) return Fail(listed.error());

  const SystemFolders folders{options["--doc-root"], options["--common-licences"]};
  std::vector<Component> components;
  for (const ListedComponent& entry : *listed) {
    auto component = entry.FromNpm ? ResolveNpmComponent(entry, *table, options["--npm-root"], ReadFile)
                                   : ResolveDebianComponent(entry, *dpkg_status, *table, folders, ReadFile);
    if (!component) return Fail(component.error());
    components.push_back(std::move(*component));
  }
  const std::string text = BuildNoticesText(*own_licence, std::move(components));

  const std::string output = options["--output"];
  if (!WriteFile(output, text)) return Fail("cannot write " + output);
  if (options.contains("--depfile")) {
    std::ostringstream depfile;
    depfile << EscapeForDepfile(output) << ":";
    for (const std::string& path : files_read)
      if (path != output) depfile << " \\\n  " << EscapeForDepfile(path);
    depfile << "\n";
    if (!WriteFile(options["--depfile"], depfile.str())) return Fail("cannot write the depfile");
  }
  return 0;
}
