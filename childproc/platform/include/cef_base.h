#ifndef CHILDPROC_PLATFORM_INCLUDE_CEF_BASE_H_
#define CHILDPROC_PLATFORM_INCLUDE_CEF_BASE_H_

#include <atomic>
#include <cstdint>

#include "include/internal/cef_ptr.h"
#include "include/internal/cef_string.h"
#include "include/internal/cef_types.h"

// Shared base of every framework interface: one reference count per object,
// whatever the number of interfaces it implements (they derive virtually).
class CefBaseRefCounted {
 public:
  virtual void AddRef() const = 0;
  // Drops one reference; returns true when it was the last and the object is gone.
  virtual bool Release() const = 0;
  virtual bool HasOneRef() const = 0;
  virtual bool HasAtLeastOneRef() const = 0;

 protected:
  virtual ~CefBaseRefCounted() = default;
};

// The 32-bit atomic counter behind IMPLEMENT_REFCOUNTING, starting at 0.
class CefRefCount {
 public:
  void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
  // Returns true when the count reached 0.
  bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }
  bool HasAtLeastOneRef() const { return count_.load(std::memory_order_acquire) != 0; }

 private:
  mutable std::atomic<int32_t> count_{0};
};

// Implements the four reference-counting methods of CefBaseRefCounted for
// ClassName; the object deletes itself when its last reference is released.
#define IMPLEMENT_REFCOUNTING(ClassName)                                           \
 public:                                                                           \
  void AddRef() const override { ref_count_.AddRef(); }                            \
  bool Release() const override {                                                  \
    if (!ref_count_.Release()) return false;                                       \
    delete static_cast<const ClassName*>(this);                                    \
    return true;                                                                   \
  }                                                                                \
  bool HasOneRef() const override { return ref_count_.HasOneRef(); }               \
  bool HasAtLeastOneRef() const override { return ref_count_.HasAtLeastOneRef(); } \
                                                                                   \
 private:                                                                          \
  CefRefCount ref_count_

#endif  // CHILDPROC_PLATFORM_INCLUDE_CEF_BASE_H_
