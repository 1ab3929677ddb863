// GlobalShortcuts: shortcut texts, the fake service and the keybinder backend.

#include "Platform/Source/GlobalShortcuts.hpp"

#include "Logic/Source/AsciiText.hpp"
#include "Platform/Source/Shortcuts.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <X11/XKBlib.h>

#include <vector>

namespace Platform::GlobalShortcuts {

namespace {

// The X11 keysym of a key as the settings write it (key codes without
// "Key"/"Digit"), from the shortcut parser's own key table.
std::optional<std::string> X11KeyName(std::string_view key) {
  // The key table is asked with a prefix for single capitals and digits: "A" is looked up as
  // "KeyA" and "1" as "Digit1", while "F9", "Space" and a small "a" go through as they stand.
  const bool letter = key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z';
  const bool digit = key.size() == 1 && key[0] >= '0' && key[0] <= '9';
  if (letter) return Shortcuts::X11KeyName("Key" + std::string(key));
  if (digit) return Shortcuts::X11KeyName("Digit" + std::string(key));
  return Shortcuts::X11KeyName(key);
}

}  // namespace

// Cuts the text at each "+": the last part is the key, the parts before it are modifiers.
// "Ctrl+Alt+F9" gives the parts "Ctrl", "Alt" and "F9", so Ctrl and Alt are set and Key is "F9".
Shell::ShellResult<Shortcut> ParseShortcut(std::string_view text) {
  const auto invalid = [&] { return Shell::ShellFail("The shortcut \"" + std::string(text) + "\" is not valid."); };
  Shortcut shortcut;
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The "<=" adds a final empty part for an empty text or a trailing "+": "Ctrl+" yields "Ctrl"
  // and "". So parts is never empty, parts.back() below is valid, and the empty key goes to the
  // table check.
  while (start <= text.size()) {
    const size_t end = std::min(text.find('+', start), text.size());
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string modifier = Logic::AsciiText::AsciiLowerCase(parts[i]);
    // Points into the shortcut being built, so the duplicate check and the setting share one flag;
    // "Ctrl+Control+A" is refused because both spellings lead to the same one.
    bool* flag = modifier == "ctrl" || modifier == "control" ? &shortcut.Ctrl
                 : modifier == "alt"                          ? &shortcut.Alt
                 : modifier == "shift"                        ? &shortcut.Shift
                 : modifier == "super" || modifier == "meta"  ? &shortcut.Super
                                                              : nullptr;
    if (flag == nullptr || *flag) return invalid();
    *flag = true;
  }
  shortcut.Key = std::string(parts.back());
  // The same lookup AcceleratorText makes, so a key without an X11 name is refused here and not
  // first at registration.
  if (!X11KeyName(shortcut.Key)) return invalid();
  return shortcut;
}

// Writes the modifiers in a fixed order, so "Alt+Ctrl+F9" and "Ctrl+Alt+F9" both become
// "<Ctrl><Alt>F9".
std::optional<std::string> AcceleratorText(const Shortcut& shortcut) {
  const auto key = X11KeyName(shortcut.Key);
  if (!key) return std::nullopt;
  std::string text;
  if (shortcut.Ctrl) text += "<Ctrl>";
  if (shortcut.Alt) text += "<Alt>";
  if (shortcut.Shift) text += "<Shift>";
  if (shortcut.Super) text += "<Super>";
  return text + *key;
}

Shell::ShellResult<void> FakeGlobalShortcuts::Register(const Shortcut& shortcut) {
  if (FailNext) {
    std::string text = std::move(*FailNext);
    // Moving the text out leaves the optional engaged; without the reset the following call would
    // fail too.
    FailNext.reset();
    return Shell::ShellFail(std::move(text));
  }
  if (!Registered.insert(shortcut).second) return Shell::ShellFail("The shortcut is already registered.");
  return {};
}

Shell::ShellResult<void> FakeGlobalShortcuts::Unregister(const Shortcut& shortcut) {
  if (Registered.erase(shortcut) == 0) return Shell::ShellFail("The shortcut is not registered.");
  return {};
}

// One registered shortcut. Thread: main.
struct Binding {
  // Not owning: the owner's Bindings map owns this record. OnPress receives only the binding and
  // reaches the handler through here.
  KeybinderShortcutsImpl* Owner = nullptr;
  Shortcut Keys;
  // Kept because keybinder_unbind must be given the text the shortcut was bound with.
  std::string Accelerator;
  // X key events carry keycodes, not keysyms, so releases are matched by this.
  unsigned Keycode = 0;
  RepeatFilter Filter;
};

// Its address is handed to the GDK filter and to each Binding, so it lives on the heap and must
// not move while either is in use.
class KeybinderShortcutsImpl {
 public:
  ShortcutHandler Handler;
  // The map holds pointers because keybinder keeps the address of each Binding as callback data.
  std::map<Shortcut, std::unique_ptr<Binding>> Bindings;
  bool Filtering = false;
};

namespace {

// Called again for auto-repeats of a held key; the filter lets only the first press through to the
// handler.
void OnPress(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  if (binding->Filter.Press()) binding->Owner->Handler(binding->Keys, ShortcutState::Pressed);
}

// Releases go to the grabbing client too; keybinder only reports presses.
GdkFilterReturn OnRootEvent(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* owner = static_cast<KeybinderShortcutsImpl*>(data);
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  // Modifiers are not compared, so letting go of Ctrl before the key still ends the hold. With
  // Ctrl+A and Shift+A both bound the keycode matches twice, and the filter answers true only for
  // the one that was pressed.
  for (auto& [keys, binding] : owner->Bindings) {
    if (binding->Keycode == event->xkey.keycode && binding->Filter.Release())
      owner->Handler(binding->Keys, ShortcutState::Released);
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

KeybinderShortcuts::KeybinderShortcuts(ShortcutHandler handler) : impl_(std::make_unique<KeybinderShortcutsImpl>()) {
  impl_->Handler = std::move(handler);
  keybinder_init();
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    // Held keys then repeat as presses alone, which the filter drops.
    XkbSetDetectableAutoRepeat(GDK_DISPLAY_XDISPLAY(display), True, nullptr);
    gdk_window_add_filter(gdk_get_default_root_window(), OnRootEvent, impl_.get());
    impl_->Filtering = true;
  }
}

// Runs while impl_ is still alive: keybinder and GDK hold raw pointers into it and must let go of
// them first.
KeybinderShortcuts::~KeybinderShortcuts() {
  for (auto& [keys, binding] : impl_->Bindings) keybinder_unbind(binding->Accelerator.c_str(), OnPress);
  if (impl_->Filtering) gdk_window_remove_filter(gdk_get_default_root_window(), OnRootEvent, impl_.get());
}

Shell::ShellResult<void> KeybinderShortcuts::Register(const Shortcut& shortcut) {
  if (impl_->Bindings.contains(shortcut)) return Shell::ShellFail("The shortcut is already registered.");
  const auto accelerator = AcceleratorText(shortcut);
  if (!accelerator) return Shell::ShellFail("The shortcut's key is not known.");
  guint keysym = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(accelerator->c_str(), &keysym, &modifiers);
  GdkDisplay* display = gdk_display_get_default();
  if (keysym == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display))
    return Shell::ShellFail("The shortcut cannot be registered on this display.");
  // Filled in completely before the bind, since OnPress may use it from then on. When the bind
  // fails it is freed on return and the map stays as it was.
  auto binding = std::make_unique<Binding>();
  binding->Owner = impl_.get();
  binding->Keys = shortcut;
  binding->Accelerator = *accelerator;
  binding->Keycode = XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(display), keysym);
  if (!keybinder_bind(accelerator->c_str(), OnPress, binding.get()))
    return Shell::ShellFail("The shortcut is taken by another program.");
  // Moves only the pointer; the Binding stays at the address keybinder was given.
  impl_->Bindings.emplace(shortcut, std::move(binding));
  return {};
}

Shell::ShellResult<void> KeybinderShortcuts::Unregister(const Shortcut& shortcut) {
  auto it = impl_->Bindings.find(shortcut);
  if (it == impl_->Bindings.end()) return Shell::ShellFail("The shortcut is not registered.");
  // Must come before the erase, which frees the Binding that OnPress would be called with. A
  // shortcut removed while held reports no release, as its filter goes with it.
  keybinder_unbind(it->second->Accelerator.c_str(), OnPress);
  impl_->Bindings.erase(it);
  return {};
}

bool KeybinderShortcuts::IsRegistered(const Shortcut& shortcut) const { return impl_->Bindings.contains(shortcut); }

}  // namespace Platform::GlobalShortcuts
