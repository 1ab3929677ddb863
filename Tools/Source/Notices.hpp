#pragma once
// Notices: builds the program's licence and third-party notices text from the
// component list, our table of Debian licence names, the Debian copyright
// files and the program's own LICENSE. Used by the GenerateNotices build step;
// pure functions over texts (file access comes in through a reader). Thread: any.
//
// The text, in three sections:
//   Dravel licence\n \n <LICENSE> \n
//   Dravel third-party dependency notices\n \n
//   <name> <version> - <SPDX expression>\n <file>: [n]; <file>: [m]\n \n   (one per component, sorted)
//   === [1] ===\n <text>                                                   (each text once, numbered from 1)

#include "Logic/Source/Expected.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tools::Notices {

// A build-step failure: one sentence naming what to fix.
using Problem = std::string;
template <class T>
using Result = Logic::Expected<T, Problem>;

struct LicenceName {
  std::string Spdx;        // The SPDX licence identifier.
  std::string CommonFile;  // Its text under the common-licences folder; empty when none.
};

// Our table: Debian short licence names (compared without regard to ASCII
// case, as Debian compares them) and "with … exception" names, to SPDX.
struct LicenceTable {
  std::map<std::string, LicenceName> Licences;  // Keyed by the lower-cased Debian name.
  std::map<std::string, std::string> Exceptions;  // Lower-cased Debian name -> SPDX exception id.
};

// Lines "licence <Debian name> <SPDX id> <common file or ->" and
// "exception <Debian name> <SPDX exception id>"; "#" starts a comment.
[[nodiscard]] Result<LicenceTable> ParseLicenceTable(std::string_view text);

// One line of the component list: "debian <package>" or
// "debian <package> = <SPDX expression>" (the expression is required for a
// copyright file that is not in Debian's machine-readable format), or
// "npm <package> = <SPDX expression>" for a library the page embeds from npm.
struct ListedComponent {
  std::string Package;
  std::optional<std::string> Expression;
  bool FromNpm = false;
};
[[nodiscard]] Result<std::vector<ListedComponent>> ParseComponentList(std::string_view text);

// The version dpkg records for an installed package, from its status file.
std::optional<std::string> FindInstalledVersion(std::string_view dpkg_status, std::string_view package);

// A Debian licence expression ("GPL-2+ or LGPL-3+", "GPL-3+ with Bison
// exception") in SPDX syntax; the SPDX licence ids met are appended to `ids`.
// Fails on a name the table does not know.
[[nodiscard]] Result<std::string> ConvertDebianExpression(std::string_view expression,
                                                          const LicenceTable& table,
                                                          std::vector<std::string>& ids);

// One component as it appears in the notices.
struct Component {
  std::string Name;
  std::string Version;
  std::string Expression;
  // Licence files in the order listed: the file's label and its full text.
  std::vector<std::pair<std::string, std::string>> Files;
};

// Reads a file of the machine by absolute path; nothing when it cannot.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

struct SystemFolders {
  std::string DocRoot;         // Holds <package>/copyright.
  std::string CommonLicences;  // Holds the texts named in the table.
};

// The component of one Debian package: its version, SPDX expression (from the
// "Files: *" paragraph unless the list gives one), its copyright file and the
// common licence texts of every licence named.
[[nodiscard]] Result<Component> ResolveDebianComponent(const ListedComponent& wanted,
                                                       std::string_view dpkg_status,
                                                       const LicenceTable& table,
                                                       const SystemFolders& folders,
                                                       const FileReader& read);

// The component of one npm package installed under `npm_root`: the version
// of its package.json, the listed SPDX expression and its LICENSE file.
[[nodiscard]] Result<Component> ResolveNpmComponent(const ListedComponent& wanted, const LicenceTable& table,
                                                    const std::string& npm_root, const FileReader& read);

// The whole text; components are sorted by name, shared texts appear once.
std::string BuildNoticesText(std::string_view own_licence, std::vector<Component> components);

}  // namespace Tools::Notices
