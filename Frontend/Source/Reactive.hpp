#pragma once
// Reactive: the page's small reactive core. A Signal holds a value; an Effect runs
// a function and reruns it whenever a signal it read last time changes. Changes
// inside Scope::Batch() rerun each touched effect once, at the end. Signals and
// effects belong to one Scope, which outlives them. Thread: the page's one thread
// (WebAssembly without threads).
//
//   Scope scope;
//   Signal<std::string> error(scope);
//   Effect show(scope, [&] { Render(error.Get()); });  // runs now, and after each change
//   error.Set("Busy.");                                // reruns `show`

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace Frontend::Reactive {

class Effect;

// The effect now running (whose reads are recorded) and the effects waiting to rerun.
class Scope {
 public:
  Scope() = default;
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Runs `body`; effects touched inside run once when the outermost batch ends.
  void Batch(const std::function<void()>& body) {
    ++BatchDepth;
    body();
    --BatchDepth;
    Flush();
  }

  void Flush();

  Effect* Running = nullptr;
  int BatchDepth = 0;
  std::vector<Effect*> Pending;
};

class SignalBase {
 public:
  explicit SignalBase(Scope& scope) : scope_(scope) {}
  SignalBase(const SignalBase&) = delete;
  SignalBase& operator=(const SignalBase&) = delete;
  virtual ~SignalBase();

 protected:
  void Track() const;
  void Notify();

 private:
  friend class Effect;
  Scope& scope_;
  mutable std::vector<Effect*> observers_;
};

class Effect {
 public:
  Effect(Scope& scope, std::function<void()> body) : scope_(scope), body_(std::move(body)) { Run(); }
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;
  ~Effect() { Detach(); }

  void Run() {
    Detach();
    Effect* outer = std::exchange(scope_.Running, this);
    body_();
    scope_.Running = outer;
  }

 private:
  friend class SignalBase;
  void Detach() {
    for (const SignalBase* source : sources_) {
      auto& list = source->observers_;
      list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    sources_.clear();
    scope_.Pending.erase(std::remove(scope_.Pending.begin(), scope_.Pending.end(), this),
                         scope_.Pending.end());
  }
  Scope& scope_;
  std::function<void()> body_;
  std::vector<const SignalBase*> sources_;
};

inline SignalBase::~SignalBase() {
  for (Effect* effect : observers_) {
    auto& list = effect->sources_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

inline void SignalBase::Track() const {
  Effect* running = scope_.Running;
  if (running == nullptr) return;
  if (std::find(observers_.begin(), observers_.end(), running) != observers_.end()) return;
  observers_.push_back(running);
  running->sources_.push_back(this);
}

inline void SignalBase::Notify() {
  for (Effect* effect : observers_) {
    if (std::find(scope_.Pending.begin(), scope_.Pending.end(), effect) == scope_.Pending.end())
      scope_.Pending.push_back(effect);
  }
  scope_.Flush();
}

inline void Scope::Flush() {
  if (BatchDepth > 0) return;
  while (!Pending.empty()) {
    Effect* next = Pending.front();
    Pending.erase(Pending.begin());
    next->Run();
  }
}

template <class T>
class Signal final : public SignalBase {
 public:
  explicit Signal(Scope& scope) : SignalBase(scope) {}
  Signal(Scope& scope, T value) : SignalBase(scope), value_(std::move(value)) {}

  const T& Get() const {
    Track();
    return value_;
  }
  // Reads without subscribing the running effect.
  const T& Peek() const { return value_; }
  // Reruns the observers only when the value changed.
  void Set(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    Notify();
  }

 private:
  T value_{};
};

}  // namespace Frontend::Reactive
