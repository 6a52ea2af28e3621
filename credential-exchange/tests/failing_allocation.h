#pragma once

// Allocation failures on demand for the tests: this program replaces the
// global operator new (the library, once loaded, allocates through it too).
// Once armed, the n-th allocation made on the arming thread throws
// std::bad_alloc; allocations on other threads, and every later one, succeed.

namespace failing_allocation {

// Arms the failure of the `nth` allocation (1 is the next one) on the calling
// thread.
void failNth(int nth);

// Disarms; returns whether an allocation failed since failNth.
bool stop();

}  // namespace failing_allocation
