#pragma once
// RecordTestSupport: fixtures and small JSON edits for the stored-record
// tests. Test code only.

#include "Tracking/Source/Json/Json.hpp"

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Tracking::RecordTestSupport {

// The bytes of Tracking/Tests/Json/Fixtures/<name>.
inline std::string ReadFixture(std::string_view name) {
  const char* root = std::getenv("DRAVEL_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : "../..") + "/Tracking/Tests/Json/Fixtures/" + std::string(name),
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Json::Value Parse(std::string_view text) { return *Json::ParseStrictJson(text); }

// One step into a document: an object key or an array index.
using Step = std::variant<std::string_view, size_t>;

inline Json::Value& At(Json::Value& root, std::initializer_list<Step> path) {
  Json::Value* here = &root;
  for (const Step& step : path) {
    if (const auto* key = std::get_if<std::string_view>(&step)) {
      here = here->AsObject()->Find(*key);
    } else {
      here = &(*here->AsArray())[std::get<size_t>(step)];
    }
  }
  return *here;
}

// Removes a member from an object value.
inline void Remove(Json::Value& object, std::string_view key) {
  std::vector<Json::Member> kept;
  for (const Json::Member& member : *object.AsObject()) {
    if (member.Key != key) kept.push_back(member);
  }
  object = Json::Value(Json::Object::FromMembers(std::move(kept)));
}

inline void Set(Json::Value& object, std::string key, Json::Value value) {
  object.AsObject()->Set(std::move(key), std::move(value));
}

// The object's member values in the given key order, as an array of the
// first `count` of them.
inline Json::Value AsArray(const Json::Value& object, std::span<const std::string_view> keys,
                           size_t count) {
  Json::Array array;
  for (const std::string_view key : keys) {
    if (array.size() == count) break;
    const Json::Value* value = object.Find(key);
    array.push_back(value ? *value : Json::Value());
  }
  return Json::Value(std::move(array));
}

}  // namespace Tracking::RecordTestSupport
