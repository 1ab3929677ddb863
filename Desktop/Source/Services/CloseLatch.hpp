#pragma once
// CloseLatch: the one flag that says a close of the main window is under way.
// The window-event hook sets it once per close, an abandoned close clears it,
// and the start-up tasks pause while it is set. Shared by every holder.
// Thread: any.

#include <atomic>
#include <memory>

namespace Desktop::CloseLatch {

class CloseLatch {
 public:
  // Sets the flag; true when this call set it (no close was under way).
  bool TrySet() { return !set_.exchange(true); }
  void Clear() { set_.store(false); }
  bool IsSet() const { return set_.load(); }

 private:
  std::atomic<bool> set_ = false;
};

using LatchHandle = std::shared_ptr<CloseLatch>;

}  // namespace Desktop::CloseLatch
