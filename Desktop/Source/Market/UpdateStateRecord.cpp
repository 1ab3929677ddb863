// UpdateStateRecord: the update state's file form, written and read back.

#include "Desktop/Source/Market/UpdateStateRecord.hpp"

#include "Tracking/Source/Json/JsonRecords.hpp"

namespace Desktop::HostedResources {
namespace {

namespace Docs = Tracking::ResourceDocuments;
namespace Records = Tracking::JsonRecords;
using Records::Decoded;
using Records::Field;
using Records::Presence;

// The position in this table is the number `ReadStateField` switches on: "NextCheck" is 0,
// "Failures" is 3, "FailedUntil" is 12. Inserting or moving a row means renumbering the cases. An
// absent key leaves the State's default in place.
constexpr Field kStateFields[] = {
    {"NextCheck", Presence::Defaulted},     {"NextSignatureCheck", Presence::Defaulted},
    {"PausedUntil", Presence::Defaulted},   {"Failures", Presence::Defaulted},
    {"ETag", Presence::Defaulted},          {"LastModified", Presence::Defaulted},
    {"Manifest", Presence::Defaulted},      {"Index", Presence::Defaulted},
    {"IndexETag", Presence::Defaulted},     {"IndexLastModified", Presence::Defaulted},
    {"NextIndex", Presence::Defaulted},     {"Installed", Presence::Defaulted},
    {"FailedUntil", Presence::Defaulted}};
// Unknown keys are ignored, so a file with additional keys still loads, but a misspelt key goes
// unnoticed and its field keeps the default.
constexpr Records::RecordShape kStateShape{"State", kStateFields, Records::UnknownKeys::Ignore};

// Moves the entries that `ReadMap` yields into an ordered map. `emplace` does not replace, so if a
// key came up twice the first entry would stay.
template <class Map, class Read>
Decoded<Map> ReadSortedMap(const Tracking::Json::Value& value, Read read) {
  auto entries = TRY(Records::ReadMap(value, read));
  Map map;
  for (auto& [key, entry] : entries) map.emplace(std::move(key), std::move(entry));
  return map;
}

Decoded<std::optional<std::string>> ReadText(const Tracking::Json::Value& value) {
  return Records::ReadOptional(value, Records::ReadString);
}

// Fills one field per call and passes a read error up through TRY. Fields set before an error
// remain set, which does no harm as `DecodeUpdateState` then discards the State.
Decoded<void> ReadStateField(State& state, std::size_t field, const Tracking::Json::Value& v) {
  switch (field) {
    case 0: state.NextCheck = TRY(Records::ReadI64(v)); break;
    case 1: state.NextSignatureCheck = TRY(Records::ReadI64(v)); break;
    case 2: state.PausedUntil = TRY(Records::ReadI64(v)); break;
    case 3: state.Failures = TRY(Records::ReadU32(v)); break;
    case 4: state.ETag = TRY(ReadText(v)); break;
    case 5: state.LastModified = TRY(ReadText(v)); break;
    case 6: state.Manifest = TRY(Records::ReadOptional(v, Docs::DecodeManifest)); break;
    case 7: state.Index = TRY(Docs::DecodeFileMap(v)); break;
    case 8: state.IndexETag = TRY(ReadText(v)); break;
    case 9: state.IndexLastModified = TRY(ReadText(v)); break;
    case 10: state.NextIndex = TRY(Records::ReadI64(v)); break;
    // The inner parentheses keep the comma between the template arguments from splitting the
    // macro's argument in two; the next case needs them for the same reason.
    case 11: state.Installed = TRY((ReadSortedMap<std::map<std::string, std::string>>(v, Records::ReadString))); break;
    case 12: state.FailedUntil = TRY((ReadSortedMap<std::map<std::string, std::int64_t>>(v, Records::ReadI64))); break;
  }
  return {};
}

}  // namespace

// The key names must match `kStateFields` letter for letter: a key written differently would be
// ignored on reading and its value lost on the next load. Fields kept only in memory, such as
// `Loaded`, are not written.
std::optional<std::string> EncodeUpdateState(const State& state, std::uint64_t cap) {
  std::string out;
  Tracking::Json::Writer writer(out, cap);
  writer.StartObject();
  writer.Key("NextCheck"); writer.Signed(state.NextCheck);
  writer.Key("NextSignatureCheck"); writer.Signed(state.NextSignatureCheck);
  writer.Key("PausedUntil"); writer.Signed(state.PausedUntil);
  writer.Key("Failures"); writer.Unsigned(state.Failures);
  writer.Key("ETag"); writer.OptionalString(state.ETag);
  writer.Key("LastModified"); writer.OptionalString(state.LastModified);
  writer.Key("Manifest");
  // A missing manifest is written as null rather than left out, and `ReadStateField` reads it back
  // through `ReadOptional`.
  if (state.Manifest) Docs::WriteManifest(*state.Manifest, writer); else writer.Null();
  writer.Key("Index"); Docs::WriteFileMap(state.Index, writer);
  writer.Key("IndexETag"); writer.OptionalString(state.IndexETag);
  writer.Key("IndexLastModified"); writer.OptionalString(state.IndexLastModified);
  writer.Key("NextIndex"); writer.Signed(state.NextIndex);
  writer.Key("Installed");
  writer.StartObject();
  // The map is walked in key order, so equal contents are written in the same order each time.
  for (const auto& [key, digest] : state.Installed) {
    writer.Key(key);
    writer.String(digest);
  }
  writer.EndObject();
  writer.Key("FailedUntil");
  writer.StartObject();
  for (const auto& [url, until] : state.FailedUntil) {
    writer.Key(url);
    writer.Signed(until);
  }
  writer.EndObject();
  writer.EndObject();
  // Checked once at the end instead of after each write. `out` may be cut short by then, so it is
  // dropped and no partial record reaches the caller.
  if (writer.Overflowed()) return std::nullopt;
  return out;
}

// All or nothing: the fields go into a local State, and one field of the wrong type yields an
// empty result instead of a half-filled record. An object without any of the keys decodes to the
// defaults.
std::optional<State> DecodeUpdateState(const Tracking::Json::Value& value) {
  State state;
  const auto decoded = Records::DecodeRecord(value, kStateShape, [&](std::size_t field, const Tracking::Json::Value& v) {
    return ReadStateField(state, field, v);
  });
  if (!decoded) return std::nullopt;
  return state;
}

}  // namespace Desktop::HostedResources
