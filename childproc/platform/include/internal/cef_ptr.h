/*
 * Gives framework objects shared ownership: each non-null pointer accounts for one reference,
 * copies take their own through the raw-pointer constructor, and moves hand the existing one over
 * uncounted.
 */
#ifndef CHILDPROC_PLATFORM_INCLUDE_INTERNAL_CEF_PTR_H_
#define CHILDPROC_PLATFORM_INCLUDE_INTERNAL_CEF_PTR_H_

#include <cstddef>
#include <utility>

// Owning pointer to a reference-counted framework object: holds one
// reference (AddRef on taking, Release on letting go).
template <class T>
class CefRefPtr {
 public:
  CefRefPtr() = default;
  CefRefPtr(std::nullptr_t) {}              // NOLINT
  CefRefPtr(T* object) : object_(object) {  // NOLINT
    if (object_) object_->AddRef();
  }
  CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.object_) {}
  template <class U>
  CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get()) {}  // NOLINT
  CefRefPtr(CefRefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~CefRefPtr() {
    if (object_) object_->Release();
  }

  // Taking other by value acquires the new reference before the swap, and the old one is released
  // when other is destroyed, so self-assignment cannot drop the last reference early.
  CefRefPtr& operator=(CefRefPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

#endif  // CHILDPROC_PLATFORM_INCLUDE_INTERNAL_CEF_PTR_H_
