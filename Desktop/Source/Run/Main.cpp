// Dravel: the process entry.

#include "Desktop/Source/Run/Library.hpp"
#include "Platform/Source/GtkShell.hpp"
#include "Platform/Source/Heap.hpp"

int main(int argc, char** argv) {
  Platform::Heap::TuneHeap();  // Before any thread: see Heap.hpp.
  // Read by the web processes the windows start, so set before any of ours.
  Platform::GtkShell::TuneWebProcesses();
  return Desktop::Library::StartProgram(argc, argv);
}
