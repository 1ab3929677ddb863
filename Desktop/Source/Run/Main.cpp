// Dravel: the process entry.

#include "Desktop/Source/Run/Library.hpp"

int main(int argc, char** argv) { return Desktop::Library::StartProgram(argc, argv); }
