#pragma once
// ServiceViews: the bundles of shared services the run's window code takes
// (the close sequence, the overlay keeper, the shortcut toggle), each built
// from the registered services; the window effects' own bundle is
// WindowEffects::EffectServicesOf. A bundle holds plain
// references into objects the services keep for the life of the program.
// Each is none while a service it needs is not registered yet.
// Thread: any.

#include "Desktop/Source/Services/CloseLatch.hpp"
#include "Desktop/Source/Run/CloseSequence.hpp"
#include "Desktop/Source/Services/Services.hpp"
#include "Desktop/Source/Run/StartupTasks.hpp"
#include "Desktop/Source/Windows/HudWindow.hpp"
#include "Desktop/Source/Windows/WindowEffects.hpp"

#include <optional>

namespace Desktop::ServiceViews {

std::optional<CloseSequence::CloseServices> CloseServicesOf(Services::SharedServices& services,
                                                            CloseLatch::CloseLatch& latch);

std::optional<StartupTasks::KeeperServices> KeeperServicesOf(Services::SharedServices& services,
                                                             CloseLatch::CloseLatch& latch);

std::optional<StartupTasks::ShortcutServices> ShortcutServicesOf(Services::SharedServices& services);

// The HUD's drag saves, waiting the real 500 ms.
std::optional<HudWindow::DragSaveServices> DragSaveServicesOf(Services::SharedServices& services);

}  // namespace Desktop::ServiceViews
