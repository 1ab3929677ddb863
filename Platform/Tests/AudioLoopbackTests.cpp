// AudioLoopback: PulseAudio's client library is loaded by the first opening of
// the sound server, not by the program's start.

#include "Platform/Source/AudioLoopback.hpp"

#include "Platform/Tests/LoadedLibrary.hpp"

#include <gtest/gtest.h>

namespace {

TEST(AudioLoopback, ThePulseLibraryIsLoadedByTheFirstOpeningOnly) {
  // Each test runs in a process of its own: nothing has opened a system yet.
  ASSERT_FALSE(Platform::Tests::IsLoaded("libpulse.so.0"));
  // Opening makes the client's main loop and context without connecting, so
  // it succeeds with or without a sound server.
  auto system = Platform::AudioLoopback::OpenAudioSystem();
  ASSERT_TRUE(system.has_value()) << system.error().Description;
  EXPECT_TRUE(Platform::Tests::IsLoaded("libpulse.so.0"));
  system->reset();
  // A second opening finds the library loaded and works as the first.
  auto again = Platform::AudioLoopback::OpenAudioSystem();
  ASSERT_TRUE(again.has_value()) << again.error().Description;
}

}  // namespace
