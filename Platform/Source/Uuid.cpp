// Uuid: Boost's random generator over the system entropy source.

#include "Platform/Source/Uuid.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace Platform::Uuid {

std::string NewRandomUuidText() {
  try {
    boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
  } catch (const std::exception&) {
    std::fputs("could not retrieve random bytes for uuid\n", stderr);
    std::abort();
  }
}

}  // namespace Platform::Uuid
