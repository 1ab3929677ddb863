#pragma once
// CurlLibrary: libcurl, loaded when the first download or URL needs it rather
// than at the program's start, its process-wide set-up done once at the load.
// Linked in, it and its dependency chain (TLS, LDAP, SSH, HTTP/2, Kerberos)
// were loaded and relocated at every start and stood in the dynamic loader's
// way of every symbol the window libraries look up while the program starts.
// The installed libcurl's set-up is thread-safe (CURL_VERSION_THREADSAFE).

#include <curl/curl.h>

namespace Platform::CurlLibrary {

// The libcurl functions the program calls.
struct Functions {
  decltype(&::curl_easy_init) EasyInit = nullptr;
  decltype(&::curl_easy_setopt) EasySetopt = nullptr;
  decltype(&::curl_easy_getinfo) EasyGetinfo = nullptr;
  decltype(&::curl_easy_cleanup) EasyCleanup = nullptr;
  decltype(&::curl_easy_unescape) EasyUnescape = nullptr;
  decltype(&::curl_free) Free = nullptr;
  decltype(&::curl_slist_append) SlistAppend = nullptr;
  decltype(&::curl_slist_free_all) SlistFreeAll = nullptr;
  decltype(&::curl_multi_init) MultiInit = nullptr;
  decltype(&::curl_multi_cleanup) MultiCleanup = nullptr;
  decltype(&::curl_multi_add_handle) MultiAddHandle = nullptr;
  decltype(&::curl_multi_remove_handle) MultiRemoveHandle = nullptr;
  decltype(&::curl_multi_perform) MultiPerform = nullptr;
  decltype(&::curl_multi_poll) MultiPoll = nullptr;
  decltype(&::curl_multi_wakeup) MultiWakeup = nullptr;
  decltype(&::curl_multi_info_read) MultiInfoRead = nullptr;
  decltype(&::curl_url) Url = nullptr;
  decltype(&::curl_url_set) UrlSet = nullptr;
  decltype(&::curl_url_get) UrlGet = nullptr;
  decltype(&::curl_url_cleanup) UrlCleanup = nullptr;
};

// libcurl's functions, loaded and set up at the first call; null when the
// library or one of its functions cannot be loaded or its set-up fails.
const Functions* Load();

// The loaded functions: only for code that a successful Load reached first.
const Functions& Loaded();

}  // namespace Platform::CurlLibrary
