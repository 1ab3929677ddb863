#pragma once
// Files built into the executable by the build's EmbedFiles tool. Each
// generated table is a function returning a span of entries; this header
// names the entry type and the lookup. Read-only data; any thread.
//
//   std::span<const EmbeddedFile> BuiltInWorldFiles();  // generated
//   auto bytes = FindEmbeddedFile(BuiltInWorldFiles(), "signature.sigx");

#include <optional>
#include <span>
#include <string_view>

namespace Platform::EmbeddedFiles {

struct EmbeddedFile {
  std::string_view Name;   // The path the build gave the file, e.g. "market-data/NA.qxdata".
  std::string_view Bytes;  // The file's bytes; lives as long as the program.
};

// The bytes of the file named exactly `name` (byte for byte), or nothing.
std::optional<std::string_view> FindEmbeddedFile(std::span<const EmbeddedFile> files,
                                                 std::string_view name);

}  // namespace Platform::EmbeddedFiles
