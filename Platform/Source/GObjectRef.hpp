#pragma once
// GObjectRef: owns one reference of a GObject and drops it on destruction.
// Move-only; the thread rules are those of the object held.

#include <glib-object.h>

#include <utility>

namespace Platform::GObjects {

// Tag: take a new reference instead of adopting the caller's.
struct AddRefTag {};
inline constexpr AddRefTag AddRef{};

template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Adopts a reference the caller owns (a *_new() result).
  explicit GObjectRef(T* object) : object_(object) {}
  GObjectRef(T* object, AddRefTag) : object_(object) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) {
      Reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() { Reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void Reset() {
    if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  T* object_ = nullptr;
};

}  // namespace Platform::GObjects
