// CurlLibrary: libcurl through dlopen, kept out of the global symbol scope.

#include "Platform/Source/CurlLibrary.hpp"

#include "Platform/Source/DynamicLibrary.hpp"

#include <dlfcn.h>

namespace Platform::CurlLibrary {

namespace {

using DynamicLibrary::Bind;

// Fills one process-wide table of libcurl pointers and keeps the outcome for good. Load runs
// LoadOnce through a function-local static, so a failure is remembered as null and not tried
// again. Loaded dereferences that same result unchecked.
const Functions* LoadOnce() {
  // RTLD_NOW makes an unresolved function symbol fail here, not at some later call.
  void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  static Functions api;
  decltype(&::curl_global_init) global_init = nullptr;
  // The chain stops at the first missing name and leaves the later slots null, so a partly filled
  // table must not be returned.
  const bool bound =
      Bind(handle, "curl_global_init", global_init) && Bind(handle, "curl_easy_init", api.EasyInit) &&
      Bind(handle, "curl_easy_setopt", api.EasySetopt) && Bind(handle, "curl_easy_getinfo", api.EasyGetinfo) &&
      Bind(handle, "curl_easy_cleanup", api.EasyCleanup) && Bind(handle, "curl_easy_unescape", api.EasyUnescape) &&
      Bind(handle, "curl_free", api.Free) && Bind(handle, "curl_slist_append", api.SlistAppend) &&
      Bind(handle, "curl_slist_free_all", api.SlistFreeAll) && Bind(handle, "curl_multi_init", api.MultiInit) &&
      Bind(handle, "curl_multi_cleanup", api.MultiCleanup) &&
      Bind(handle, "curl_multi_add_handle", api.MultiAddHandle) &&
      Bind(handle, "curl_multi_remove_handle", api.MultiRemoveHandle) &&
      Bind(handle, "curl_multi_perform", api.MultiPerform) && Bind(handle, "curl_multi_poll", api.MultiPoll) &&
      Bind(handle, "curl_multi_wakeup", api.MultiWakeup) &&
      Bind(handle, "curl_multi_info_read", api.MultiInfoRead) && Bind(handle, "curl_url", api.Url) &&
      Bind(handle, "curl_url_set", api.UrlSet) && Bind(handle, "curl_url_get", api.UrlGet) &&
      Bind(handle, "curl_url_cleanup", api.UrlCleanup);
  // The order matters: global_init may still be null when binding failed, and the short circuit
  // keeps it from being called then.
  if (!bound || global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    dlclose(handle);
    return nullptr;
  }
  // The handle stays open on success because the table points into the library.
  return &api;
}

}  // namespace

const Functions* Load() {
  static const Functions* const loaded = LoadOnce();
  return loaded;
}

const Functions& Loaded() { return *Load(); }

}  // namespace Platform::CurlLibrary
