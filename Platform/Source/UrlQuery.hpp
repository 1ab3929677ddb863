#pragma once
// UrlQuery: the value of one name=value pair of a URL's query, both sides
// percent-decoded (and "+" read as a space) as a page's URLSearchParams reads
// them. Plain functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace Platform::UrlQuery {

// The first pair named `name` (compared after decoding), or none. The query
// runs from the first "?" before any fragment ("#") to the fragment or the end.
std::optional<std::string> QueryValue(std::string_view url, std::string_view name);

}  // namespace Platform::UrlQuery
