#pragma once
// WindowHandshake: the host side of the prepare-and-reveal handshake. A page
// calls PrepareWindow when its styles, assets and fonts are loaded: the window is
// fitted and placed for its label and its document recorded as prepared. After
// painting it calls RevealWindow: the document is marked revealed and the window
// shown. Both run as tasks; every window operation and registry update runs in a
// closure on the main thread. Thread: tasks of the run time.

#include "Desktop/Source/Windows/HudWindow.hpp"
#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Desktop/Source/Windows/WindowPlacement.hpp"
#include "Desktop/Source/Windows/WindowReadiness.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/PoisonMutex.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Pages/Config.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace Desktop::WindowHandshake {

// The window preferences the prepare step lays out with: the whole record,
// since the HUD's presentation reads most of it.
using PresentationPreferences = Tracking::Config::WindowPreferences;

// Reads the current window preferences (from the tracker's snapshot).
using PreferencesSource = std::function<Platform::Runtime::Task<Logic::Expected<PresentationPreferences>>()>;

struct HandshakeServices {
  Platform::Shell::Shell* Shell = nullptr;
  WindowReadiness::ReadinessOwner* Readiness = nullptr;
  WindowPlacement::PlacementSet* Placements = nullptr;
  Platform::PoisonMutex::PoisonMutex<double>* ReportHeight = nullptr;  // The report's logical height.
  PreferencesSource Preferences;
  HudWindow::DragOwner* Drag = nullptr;
  const MusicCapture::MusicOwner* Music = nullptr;
};

inline constexpr std::string_view kPreparationInterrupted = "Window preparation interrupted.";
inline constexpr std::string_view kPresentationInterrupted = "Window presentation interrupted.";
inline constexpr std::string_view kUnknownWindow = "Unknown window.";

Platform::Runtime::Task<Logic::Expected<void>> PrepareWindow(HandshakeServices services, std::string label,
                                                             std::string document_url);
Platform::Runtime::Task<Logic::Expected<void>> RevealWindow(HandshakeServices services, std::string label,
                                                            std::string document_url);

// The prepare step proper, on the main thread.
Logic::Expected<void> ApplyWindowLayout(const HandshakeServices& services, const std::string& label,
                                        const std::string& document_url,
                                        const PresentationPreferences& preferences);

}  // namespace Desktop::WindowHandshake
