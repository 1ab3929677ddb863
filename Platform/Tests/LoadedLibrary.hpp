#pragma once
// Whether this test process has a shared library loaded, found by its name
// without loading it.

#include <dlfcn.h>

namespace Platform::Tests {

inline bool IsLoaded(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

}  // namespace Platform::Tests
