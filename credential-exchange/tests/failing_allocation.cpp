#include "failing_allocation.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace failing_allocation {
namespace {

std::atomic<bool> armed{false};
std::atomic<bool> failed{false};
std::atomic<int> remaining{0};
std::atomic<pthread_t> armedThread;

// Whether the allocation being made is the one to fail.
bool failsNow() {
    if (!armed.load() || !pthread_equal(pthread_self(), armedThread)) return false;
    if (--remaining > 0) return false;
    armed = false;
    failed = true;
    return true;
}

void* allocate(std::size_t size) {
    if (failsNow()) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

}  // namespace

void failNth(int nth) {
    armedThread = pthread_self();
    failed = false;
    remaining = nth;
    armed = true;
}

bool stop() {
    armed = false;
    return failed.load();
}

}  // namespace failing_allocation

// Every plain and nothrow form, so that each allocation and its release stay
// with malloc and free (an address sanitizer checks that they pair up).
void* operator new(std::size_t size) { return failing_allocation::allocate(size); }
void* operator new[](std::size_t size) { return failing_allocation::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return failing_allocation::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
