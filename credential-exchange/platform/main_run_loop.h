#pragma once

// The application's main run loop: a queue of tasks that the application runs
// on its main thread. Any thread may post; tasks run one at a time, in the
// order they were posted, on the thread that drives the loop.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

namespace exchange_platform {

class MainRunLoop {
public:
    // A task with the memory it takes in the queue, made ahead of posting it,
    // so that posting it later cannot fail.
    class PreparedTask {
    private:
        friend class MainRunLoop;
        std::list<std::function<void()>> node_;
    };

    // The one loop of the process.
    static MainRunLoop& shared();

    // Makes `task` ready to be posted; throws std::bad_alloc when memory runs
    // out.
    PreparedTask prepare(std::function<void()> task);

    // Queues `task`; never runs it on the calling thread right away.
    void post(std::function<void()> task);

    // Queues a prepared task. Never fails.
    void post(PreparedTask task) noexcept;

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
    std::list<std::function<void()>> tasks_;
};

}  // namespace exchange_platform
