#pragma once
// DynamicLibrary: binding a library's functions by name once it is loaded
// with dlopen, for the libraries loaded when first used rather than at start.

#include <dlfcn.h>

namespace Platform::DynamicLibrary {

// Sets `slot` to the function `name` of the library `handle`; false when the
// library has no such symbol.
template <class Function>
bool Bind(void* handle, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(dlsym(handle, name));
  return slot != nullptr;
}

}  // namespace Platform::DynamicLibrary
