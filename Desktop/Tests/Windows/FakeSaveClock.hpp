#pragma once
// FakeSaveClock: the HUD's save pace on a fake clock, for the tests of the
// HUD drag: the test moves the clock, the saves' waits end when it reaches
// them. Test code only; the waits may begin on any thread.

#include "Desktop/Source/Windows/HudWindow.hpp"
#include "Platform/Source/Channels.hpp"
#include "Platform/Source/Runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace Desktop::WindowTesting {

// A pace on a fake clock: each wait ends once the test has moved the clock to
// 500 ms after the time at which the wait began.
class FakeSaveClock {
 public:
  HudWindow::HudSavePace Pace() {
    return [this]() -> Platform::Runtime::Task<bool> {
      auto receiver = Register();
      const std::optional<bool> fired = co_await receiver.Receive();
      co_return fired.value_or(false);
    };
  }

  // Blocks until `count` waits have begun (the saves start on the run time).
  void AwaitWaits(size_t count) {
    std::unique_lock lock(mutex_);
    began_.wait(lock, [&] { return waits_.size() >= count; });
  }

  void SetNow(std::chrono::milliseconds now) {
    std::lock_guard lock(mutex_);
    now_ = now;
    for (Wait& wait : waits_) {
      if (wait.Sender && wait.Due <= now_) {
        wait.Sender->Send(true);
        wait.Sender.reset();
      }
    }
  }

 private:
  struct Wait {
    std::chrono::milliseconds Due;
    std::optional<Platform::Channels::OneShotSender<bool>> Sender;
  };

  Platform::Channels::OneShotReceiver<bool> Register() {
    auto [sender, receiver] = Platform::Channels::MakeOneShot<bool>();
    std::lock_guard lock(mutex_);
    waits_.push_back({now_ + HudWindow::kHudSaveDelay, std::move(sender)});
    began_.notify_all();
    return std::move(receiver);
  }

  std::mutex mutex_;
  std::condition_variable began_;
  std::chrono::milliseconds now_{0};  // Guarded by mutex_.
  std::vector<Wait> waits_;           // Guarded by mutex_.
};

}  // namespace Desktop::WindowTesting
