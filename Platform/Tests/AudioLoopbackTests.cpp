// AudioLoopback: PulseAudio's client library is loaded by the first opening of
// the sound server, not by the program's start.

#include "Platform/Source/AudioLoopback.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

bool PulseLoaded() {
  void* handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(AudioLoopback, ThePulseLibraryIsLoadedByTheFirstOpeningOnly) {
  // Each test runs in a process of its own: nothing has opened a system yet.
  ASSERT_FALSE(PulseLoaded());
  // Opening makes the client's main loop and context without connecting, so
  // it succeeds with or without a sound server.
  auto system = Platform::AudioLoopback::OpenAudioSystem();
  ASSERT_TRUE(system.has_value()) << system.error().Description;
  EXPECT_TRUE(PulseLoaded());
  system->reset();
  // A second opening finds the library loaded and works as the first.
  auto again = Platform::AudioLoopback::OpenAudioSystem();
  ASSERT_TRUE(again.has_value()) << again.error().Description;
}

}  // namespace
