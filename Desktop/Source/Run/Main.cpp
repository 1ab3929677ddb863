// Dravel: the process entry.

#include "Desktop/Source/Run/Library.hpp"
#include "Platform/Source/CurlClient.hpp"
#include "Platform/Source/GtkShell.hpp"
#include "Platform/Source/Heap.hpp"

int main(int argc, char** argv) {
  Platform::Heap::TuneHeap();  // Before any thread: see Heap.hpp.
  // libcurl's process-wide state, before any thread of ours runs.
  Platform::CurlClient::InitializeCurl();
  // Read by the web processes the windows start, so set before any of ours.
  Platform::GtkShell::TuneWebProcesses();
  return Desktop::Library::StartProgram(argc, argv);
}
