// UrlQuery: query pairs, decoded by libcurl.

#include "Platform/Source/UrlQuery.hpp"

#include "Platform/Source/CurlLibrary.hpp"

#include <algorithm>

namespace Platform::UrlQuery {

namespace {

std::string Decode(std::string_view text) {
  std::string spaced(text);
  // Plus signs go first, while an escaped plus is still "%2B": "a%2Bb+c" gives "a+b c". After
  // unescaping, the two could not be told apart.
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  const CurlLibrary::Functions* curl = CurlLibrary::Load();
  if (curl == nullptr) return spaced;
  int length = 0;
  // Without a handle libcurl decodes as plain bytes; an invalid escape stays as written.
  char* decoded = curl->EasyUnescape(nullptr, spaced.data(), static_cast<int>(spaced.size()), &length);
  if (decoded == nullptr) return spaced;
  // The reported length is used because "%00" decodes to a NUL byte, which would end a C string
  // early.
  std::string result(decoded, static_cast<size_t>(length));
  curl->Free(decoded);
  return result;
}

}  // namespace

std::optional<std::string> QueryValue(std::string_view url, std::string_view name) {
  // The fragment is cut before the search for "?", so a "?" inside it never starts a query.
  url = url.substr(0, url.find('#'));
  const size_t question = url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    // Splitting comes before decoding, so an escaped "&" or "=" stays part of its value; "a=b=c"
    // has the value "b=c".
    const size_t equals = pair.find('=');
    if (Decode(pair.substr(0, equals)) != name) continue;
    return equals == std::string_view::npos ? std::string() : Decode(pair.substr(equals + 1));
  }
  return std::nullopt;
}

}  // namespace Platform::UrlQuery
