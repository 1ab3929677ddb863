#pragma once
// ByteLists: page arguments with one member that is a list of byte values
// (a file's content, up to many MiB): the list is read straight into one
// byte buffer while the rest of the object becomes a Json::Value, so a big
// list never costs a value per element. Read like the lenient reader (a
// repeated key keeps its last value); the list's elements must each read as
// u8, with the decoder's messages. Pure functions; any thread.
//
//   auto parsed = TRY(ParseArgumentsWithByteList(call.ArgumentsJson, "bytes"));
//   if (parsed.Bytes) file = TRY(std::move(*parsed.Bytes));

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/JsonError.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Tracking::ByteLists {

struct ArgumentsWithBytes {
  // The arguments; holds the byte-list key only when its last value was not an array.
  Json::Value Arguments;
  // The last value of the key when it was an array: its bytes, or the
  // decoder's refusal of its first element that is not a u8 (line and column 0).
  std::optional<Logic::Expected<std::string, Json::Error>> Bytes;
};

// `json` read leniently, with the array under the root object's `key` read
// as bytes. A text that is not JSON gives the reader's error.
[[nodiscard]] Logic::Expected<ArgumentsWithBytes, Json::Error> ParseArgumentsWithByteList(std::string_view json,
                                                                                         std::string_view key);

// A value already parsed read as a byte list: an array of u8 ("a sequence").
[[nodiscard]] Logic::Expected<std::string, Json::Error> ReadByteList(const Json::Value& value);

}  // namespace Tracking::ByteLists
