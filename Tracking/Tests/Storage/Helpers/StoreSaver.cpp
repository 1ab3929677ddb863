// StoreSaver: a helper process for the crash-safety tests. It saves session
// archives into a data folder in an endless loop, each one revision newer
// than the stored one and built from that revision alone, and writes one
// byte to its standard output after every successful save. The test kills
// it at random moments and checks what it left behind.
//
//   DravelStoreSaver <data folder> <records> <items per record>

#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  using namespace Tracking;
  if (argc != 4) {
    std::fputs("usage: DravelStoreSaver <data folder> <records> <items>\n", stderr);
    return 2;
  }
  const StoreFiles::StoreDescriptor store{argv[1], StoreFiles::kSessionStoreLimits};
  const auto records = static_cast<uint32_t>(std::stoul(argv[2]));
  const auto items = static_cast<uint32_t>(std::stoul(argv[3]));
  for (;;) {
    const auto read = SessionStore::ReadSessionArchive(store);
    if (!read) return 3;
    uint64_t revision = 0;
    if (const auto* loaded = std::get_if<StoreAccess::Loaded<SessionArchive::SessionArchive>>(&*read)) {
      revision = loaded->Value.Revision;
    } else if (!std::holds_alternative<StoreAccess::Missing>(*read)) {
      return 4;  // A damaged file: exactly what must never happen.
    }
    const auto saved = SessionStore::SaveSessionArchive(store, StorageSamples::ArchiveForRevision(revision + 1, records, items));
    if (!saved) return 5;
    if (::write(STDOUT_FILENO, "s", 1) != 1) return 6;
  }
}
