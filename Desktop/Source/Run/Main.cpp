// Dravel: the process entry.

#include "Desktop/Source/Run/Library.hpp"
#include "Platform/Source/CurlClient.hpp"

int main(int argc, char** argv) {
  // libcurl's process-wide state, before any thread of ours runs.
  Platform::CurlClient::InitializeCurl();
  return Desktop::Library::StartProgram(argc, argv);
}
