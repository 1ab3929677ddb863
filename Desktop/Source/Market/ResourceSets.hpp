#pragma once
// ResourceSets: `InstallRuntimeResourceSet` puts the manifest's reference
// bundle and loot signature into their own set folder of the resource cache
// (from a verified local copy when one exists, else downloaded), lets the
// capture worker accept the signature, and selects the set in
// "Current.json" for the next start. Files published before a failure stay
// and are reused; the previous selection stays on every failure. The caller
// holds the update-state lock. Thread: tasks of the run time; file work on
// the blocking pool.
//
// Errors (CommandError), besides those of the download, the signature check
// and the resource cache:
//   "HostedResources" "Published runtime resources have no matching compatibility declaration; bundled files retained."
//   "ResourcePath"    "Application resource directory unavailable."
//   "Cancelled"       "Resource update cancelled before activation."
//   "HostedResources" "Resource cache task stopped."

#include "Desktop/Source/Market/HostedResourceUpdater.hpp"

namespace Desktop::HostedResources {

// True when this call selected the set; false when "Current.json" already did.
Task<Logic::Expected<bool>> InstallRuntimeResourceSet(const HostedResourceUpdater& updater, State& state,
                                                      Tracking::ResourceDocuments::Manifest manifest,
                                                      CancelReceiver cancel);

}  // namespace Desktop::HostedResources
