#pragma once
// GlobalShortcuts: the desktop-wide keyboard shortcut service: parses the
// settings' shortcut text ("Ctrl+Alt+F9"), registers and unregisters shortcuts,
// and reports each press and release to one handler. Holding a key down reports
// one press: the keyboard's auto-repeats are filtered. KeybinderShortcuts is the
// X11 backend (keybinder-3.0); FakeGlobalShortcuts stands in for unit tests.
// Thread: main (the handler runs there too).

#include "Platform/Source/Shell.hpp"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace Platform::GlobalShortcuts {

struct Shortcut {
  bool Ctrl = false;
  bool Alt = false;
  bool Shift = false;
  bool Super = false;
  std::string Key;  // The key's name as the settings write it: "F9", "A", "1", "Space".
  friend auto operator<=>(const Shortcut&, const Shortcut&) = default;
};

enum class ShortcutState { Pressed, Released };

using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

// "Ctrl", "Alt", "Shift", "Super" (any order, each at most once, compared in
// ASCII lower case) and one key, joined by "+". Fails with a sentence.
Shell::ShellResult<Shortcut> ParseShortcut(std::string_view text);

// The accelerator text of the X11 backend ("<Ctrl><Alt>F9"); none for a key it
// does not know.
std::optional<std::string> AcceleratorText(const Shortcut& shortcut);

// Turns the key events of one key into presses and releases: a press while the
// key is held is an auto-repeat and dropped; so is a release the key did not
// have. Pure; one per registered key.
class RepeatFilter {
 public:
  // True when the press is the first of a hold.
  bool Press() {
    if (held_) return false;
    held_ = true;
    return true;
  }
  // True when the release ends a hold.
  bool Release() {
    if (!held_) return false;
    held_ = false;
    return true;
  }

 private:
  bool held_ = false;
};

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  virtual Shell::ShellResult<void> Register(const Shortcut& shortcut) = 0;
  virtual Shell::ShellResult<void> Unregister(const Shortcut& shortcut) = 0;
  virtual bool IsRegistered(const Shortcut& shortcut) const = 0;
};

class FakeGlobalShortcuts final : public GlobalShortcuts {
 public:
  Shell::ShellResult<void> Register(const Shortcut& shortcut) override;
  Shell::ShellResult<void> Unregister(const Shortcut& shortcut) override;
  bool IsRegistered(const Shortcut& shortcut) const override { return Registered.contains(shortcut); }
  std::set<Shortcut> Registered;
  std::optional<std::string> FailNext;  // Set by the test.
};

class KeybinderShortcutsImpl;

class KeybinderShortcuts final : public GlobalShortcuts {
 public:
  // Needs GTK initialised on this thread (the shell does it).
  explicit KeybinderShortcuts(ShortcutHandler handler);
  ~KeybinderShortcuts() override;
  KeybinderShortcuts(const KeybinderShortcuts&) = delete;
  KeybinderShortcuts& operator=(const KeybinderShortcuts&) = delete;

  Shell::ShellResult<void> Register(const Shortcut& shortcut) override;
  Shell::ShellResult<void> Unregister(const Shortcut& shortcut) override;
  bool IsRegistered(const Shortcut& shortcut) const override;

 private:
  std::unique_ptr<KeybinderShortcutsImpl> impl_;
};

}  // namespace Platform::GlobalShortcuts
