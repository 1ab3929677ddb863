// GenerateBuiltInCatalogue: reads the built-in reference bundle with the
// program's own bundle reader and writes the catalogue it makes in the
// compact form the program carries (see Tracking CatalogueForm).
//
//   GenerateBuiltInCatalogue BUNDLE OUTPUT
//
// A bundle the reader refuses fails the build: the program must never carry
// a form of a catalogue other than the one its reader makes.

#include "Platform/Source/Heap.hpp"
#include "Tracking/Source/Catalogue/BuiltInWorld.hpp"
#include "Tracking/Source/Catalogue/CatalogueForm.hpp"
#include "Tracking/Source/Catalogue/ReferenceBundle.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// This program makes the form, so it is built without one: the tracking
// library's loader then parses every bundle.
std::span<const Platform::EmbeddedFiles::EmbeddedFile> Tracking::BuiltInWorld::BuiltInCatalogueFiles() { return {}; }

namespace {

bool ReadWholeFile(const char* path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return static_cast<bool>(file) || file.eof();
}

bool WriteWholeFile(const char* path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  Platform::Heap::TuneHeap();  // Before any thread: see Heap.hpp.
  if (argc != 3) {
    std::fprintf(stderr, "usage: GenerateBuiltInCatalogue BUNDLE OUTPUT\n");
    return 2;
  }
  std::string bundle;
  if (!ReadWholeFile(argv[1], bundle)) {
    std::fprintf(stderr, "GenerateBuiltInCatalogue: cannot read %s\n", argv[1]);
    return 1;
  }
  const auto catalogue = Tracking::ReferenceBundle::ParseReferenceBundle(bundle);
  if (!catalogue) {
    std::fprintf(stderr, "GenerateBuiltInCatalogue: %s\n", catalogue.error().Message.c_str());
    return 1;
  }
  const auto form = Tracking::CatalogueForm::WriteCatalogueForm(*catalogue, bundle);
  if (!form) {
    std::fprintf(stderr, "GenerateBuiltInCatalogue: %s\n", form.error().Message.c_str());
    return 1;
  }
  if (!WriteWholeFile(argv[2], *form)) {
    std::fprintf(stderr, "GenerateBuiltInCatalogue: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
