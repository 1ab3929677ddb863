#pragma once
// LatestSignature: the body of the settings page's "Fetch Latest Signature"
// command, for the main window only and at most once a minute: a forced
// manifest check, the published runtime-resource set installed and accepted
// by the capture worker and selected for the next start, and whether a
// restart is needed. It holds the update-state lock from the cooldown to the
// reply and counts itself among the refresh owner's active jobs, so a close
// waits for it. Thread: a task of the run time; file work on the blocking pool.

#include <functional>
#include <optional>
#include <string>

#include "Desktop/Source/Market/HostedResourceUpdater.hpp"
#include "Desktop/Source/Services/ActivityLog.hpp"

namespace Desktop::HostedResources {

inline constexpr std::int64_t kSignatureCooldown = 60;

// Reply: {"RestartRequired": bool, "Message": text}.
struct SignatureUpdate {
  bool RestartRequired = false;
  std::string Message;
};
std::string SignatureUpdateJson(const SignatureUpdate& update);

// Undoes one active-job registration with the refresh owner when dropped.
class ActiveJob {
 public:
  explicit ActiveJob(std::function<void()> release) : release_(std::move(release)) {}
  ActiveJob(ActiveJob&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
  ActiveJob& operator=(ActiveJob&&) = delete;
  ActiveJob(const ActiveJob&) = delete;
  ~ActiveJob() {
    if (release_) release_();
  }

 private:
  std::function<void()> release_;
};

// What the command needs of the refresh owner.
struct SignatureOwner {
  // Under the owner's lock: "MarketData" "Application is closing." while it
  // closes, else the registration.
  std::function<Logic::Expected<ActiveJob>()> RegisterActiveJob;
  std::optional<HostedResourceUpdater> Updater;  // None: "Hosted resource updates are unavailable."
  CancelReceiver Cancel;                         // The owner's: true once the application closes.
};

// Errors: "CommandRejected" "Capture settings are restricted to the main
// window." (not logged), "MarketData" "Application is closing." or "Hosted
// resource updates are unavailable.", "SignatureCooldown" "Please wait a
// minute before checking the signature again.", and those of the manifest
// check, the set installation and the cache. Every failure after the window
// check is logged under "Signature update failed.".
Task<Logic::Expected<SignatureUpdate>> FetchLatestSignature(std::string window_label, SignatureOwner owner,
                                                            ActivityLog::ActivityLog log);

}  // namespace Desktop::HostedResources
