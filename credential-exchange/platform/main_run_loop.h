#pragma once

// The application's main run loop: a queue of tasks that the application runs
// on its main thread. Any thread may post; tasks run one at a time, in the
// order they were posted, on the thread that drives the loop.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class MainRunLoop {
public:
    // The one loop of the process.
    static MainRunLoop& shared();

    // Queues `task`; never runs it on the calling thread right away.
    void post(std::function<void()> task);

    // Runs tasks on the calling thread, waiting for new ones when the queue is
    // empty, until `done` holds (checked before waiting and after every task)
    // or `timeout` has passed. Returns whether `done` holds.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Runs tasks on the calling thread until the queue is empty, including
    // tasks that those tasks post. Never waits.
    void runUntilIdle();

private:
    MainRunLoop() = default;

    // The next task, or an empty function when none is queued.
    std::function<void()> takeTask();

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace platform
