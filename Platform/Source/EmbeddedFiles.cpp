// EmbeddedFiles: lookup in a generated table.

#include "Platform/Source/EmbeddedFiles.hpp"

namespace Platform::EmbeddedFiles {

std::optional<std::string_view> FindEmbeddedFile(std::span<const EmbeddedFile> files,
                                                 std::string_view name) {
  for (const EmbeddedFile& file : files) {
    if (file.Name == name) return file.Bytes;
  }
  return std::nullopt;
}

}  // namespace Platform::EmbeddedFiles
