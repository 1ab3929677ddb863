#pragma once
// Uuid: random version-4 UUIDs from the operating system's random source, in
// their 36-character lower-case hyphenated text form (session and capture-run
// identities). Any thread.

#include <string>

namespace Platform::Uuid {

// A new random version-4 UUID, e.g. "3f1c2a9e-5b7d-4e21-9c0a-7d3b8e6f1a25".
// When the system's random source fails the process stops with
// "could not retrieve random bytes for uuid": an identity is never made up.
std::string NewRandomUuidText();

}  // namespace Platform::Uuid
