#pragma once
// WindowEffects: `EffectOwner`, what the desktop last did about the user's
// window preferences: the global shortcut it registered and the preferences
// it last applied in full. Thread: main for the applying; the lock is short
// everywhere else.

#include "Platform/Source/PoisonMutex.hpp"
#include "Tracking/Source/Config.hpp"

#include <optional>
#include <string>

namespace Desktop::WindowEffects {

struct EffectState {
  std::string RegisteredShortcut;  // Empty: none registered.
  std::optional<Tracking::Config::WindowPreferences> Applied;
};

class EffectOwner {
 public:
  Platform::PoisonMutex::PoisonMutex<EffectState> State;
};

}  // namespace Desktop::WindowEffects
